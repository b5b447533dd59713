/*
 * Starts a private Xvfb server, learns its display number from the server's own output, and drives
 * programs on it by running xdotool and import as child processes whose DISPLAY names that server.
 * Every query or action goes through Run, which waits for the child to end and returns its
 * standard output. Window reads the first window id that xdotool prints, and WaitForWindow and
 * WaitUntilGone poll it through WaitUntil. FDisplay stays empty when the server does not start or
 * names no display, and IsRunning reports exactly that.
 */
#include "XDesktop.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

// title as a POSIX extended expression matching just that title.
QString ExactTitlePattern(const QString& title) {
    // Every character with a meaning in an extended expression gets a backslash, and the anchors
    // make the whole title match: "a.b" becomes "^a\.b$", so it matches neither "axb" nor "a.bc".
    QString pattern = QStringLiteral("^");
    for (const QChar c : title) {
        if (QStringLiteral(".[]()*+?{}|^$\\").contains(c))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern + QLatin1Char('$');
}

} // namespace

XDesktop::XDesktop() {
    // -displayfd 1: the server takes a free display number and names it on its output.
    FServer.setStandardErrorFile(QProcess::nullDevice());
    FServer.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    // If the server never starts, FDisplay stays empty and IsRunning is false.
    if (!FServer.waitForStarted(10000))
        return;
    const QDeadlineTimer deadline(20000);
    // The number comes as one line once the server is ready; waiting for a whole line, for up to
    // 20 seconds, avoids reading half a number.
    while (!deadline.hasExpired() && !FServer.canReadLine())
        FServer.waitForReadyRead(100);
    // If the server wrote nothing, the line is empty and FDisplay stays empty; a line "99" gives
    // ":99".
    const QByteArray number = FServer.readLine().trimmed();
    if (!number.isEmpty())
        FDisplay = QStringLiteral(":") + QString::fromLatin1(number);
}

XDesktop::~XDesktop() {
    // terminate asks the server to quit, kill follows only if it has not ended within 5 seconds,
    // and the last wait reaps the process before FServer is destroyed.
    FServer.terminate();
    if (!FServer.waitForFinished(5000))
        FServer.kill();
    FServer.waitForFinished();
}

QString XDesktop::Run(const QString& program, const QStringList& arguments) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), FDisplay);
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Output is read only once the child ends or 30 seconds pass, so a child that hangs yields
    // only what it wrote by then.
    process.waitForFinished(30000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

qulonglong XDesktop::Window(const QString& title) const {
    const QString found =
        Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), ExactTitlePattern(title)});
    // xdotool prints one id per line and only the first is used; no output or an unreadable line
    // gives 0, which callers take as no window.
    return found.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0).toULongLong();
}

qulonglong XDesktop::WaitForWindow(const QString& title, int timeoutMs) const {
    qulonglong window = 0;
    // The lambda stores each lookup, so the id of the last check is returned, and that is 0 on
    // timeout.
    WaitUntil([&] { return (window = Window(title)) != 0; }, timeoutMs);
    return window;
}

bool XDesktop::WaitUntilGone(const QString& title, int timeoutMs) const {
    return WaitUntil([&] { return Window(title) == 0; }, timeoutMs);
}

void XDesktop::Keys(const QStringList& keys) const {
    for (const QString& key : keys) {
        Run(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
        // A person's pace: each key is handled before the next arrives.
        QThread::msleep(150);
    }
}

void XDesktop::Click(qulonglong window, QPoint place, bool withControl) const {
    QStringList arguments{QStringLiteral("mousemove"), QStringLiteral("--window"),
                          QString::number(window), QString::number(place.x()),
                          QString::number(place.y())};
    // keydown, click and keyup are chained in one xdotool command, so Ctrl is held just around the
    // click.
    if (withControl)
        arguments << QStringLiteral("keydown") << QStringLiteral("ctrl");
    arguments << QStringLiteral("click") << QStringLiteral("1");
    if (withControl)
        arguments << QStringLiteral("keyup") << QStringLiteral("ctrl");
    Run(QStringLiteral("xdotool"), arguments);
    // The pause gives the program time to handle the click before the next action.
    QThread::msleep(300);
}

void XDesktop::Screenshot(const QString& fileName) const {
    Run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), fileName});
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before the deadline, so a condition that is already true returns
    // true even with a zero timeout.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}
