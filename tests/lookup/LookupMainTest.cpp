/*
 * Tests how the lookup program's main form reads its command line and how the built program
 * starts. ParseCommandLine turns the argument list, program name first as Arguments builds it,
 * into a name/value list with at most one "--delay" entry. WakeupInterval converts that entry to
 * milliseconds or throws EConvertError. The form built from the same arguments then either arms
 * its wakeup timer with that interval or reports the error through the presenter. The
 * LookupProgram tests start the real program as a child process, once for a single pass with a
 * delay of zero or below and once for "--help" with no display.
 */
#include "LookupFixture.h"

#include "TestRoot.h"
#include "foundation/Settings.h"
#include "lookup/LookupMain.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <climits>

namespace {

// Builds a command line as the program receives it: the program name comes first, so the given
// items follow from the first argument onward.
QStringList Arguments(std::initializer_list<const char*> items) {
    QStringList arguments{QStringLiteral("vorgolookup")};
    for (const char* item : items)
        arguments.append(QString::fromUtf8(item));
    return arguments;
}

// Marks a case whose "--delay" value must not convert; INT_MIN differs from every interval a case
// expects, including 0 and -20.
constexpr int NoNumber = INT_MIN; // the value does not convert

// Read row by row, the table fixes the parse: the last "--delay" wins, so "5000" then "8000" gives
// 8000, and a trailing "--delay" with nothing after it leaves no entry, so the default 60000
// applies. Names match exactly and only as whole arguments, so "--DELAY" and "--delay=5000" are
// ignored. The argument after "--delay" is always its value, even another option, so "--delay
// --delay 300" has the value "--delay", which does not convert.
TEST(LookupCommandLine, DelayIsParsedLeftToRightWholeArgumentsOnly) {
    const struct {
        std::initializer_list<const char*> Arguments;
        const char* Value; // the entry's value; empty when there is none
        int Interval;
    } cases[] = {
        {{}, "", 60000},
        {{"--delay", "5000"}, "5000", 5000},
        {{"--delay"}, "", 60000},
        {{"--delay", "5000", "--delay", "8000"}, "8000", 8000},
        {{"--delay", "5000", "--delay"}, "", 60000},
        {{"--DELAY", "5000"}, "", 60000},
        {{"--delay=5000"}, "", 60000},
        {{"5000", "--delay", "700", "x"}, "700", 700},
        {{"--delay", "--delay", "300"}, "--delay", NoNumber},
        {{"--delay", "--fast"}, "--fast", NoNumber},
        {{"--delay", "", "--fast"}, "", 60000},
        {{"--delay", "0"}, "0", 0},
        {{"--delay", "-20"}, "-20", -20},
    };
    for (const auto& c : cases) {
        const NameValueList params = TfmLookupMain::ParseCommandLine(Arguments(c.Arguments));
        const QString shown = Arguments(c.Arguments).join(u' ');
        EXPECT_EQ(params.Value(QStringLiteral("--delay")), QString::fromUtf8(c.Value))
            << shown.toStdString();
        // An empty expected value means no entry at all, not an entry holding an empty string, so
        // Count must then be 0; this is why "--delay" followed by "" falls back to 60000.
        EXPECT_EQ(params.Count(), *c.Value ? 1 : 0) << shown.toStdString();
        // The interval is judged apart from the value: 0 and -20 convert and come back unchanged
        // here, and only the form raises -20 to 0.
        if (c.Interval == NoNumber)
            EXPECT_THROW(TfmLookupMain::WakeupInterval(params), EConvertError)
                << shown.toStdString();
        else
            EXPECT_EQ(TfmLookupMain::WakeupInterval(params), c.Interval) << shown.toStdString();
    }
}

// Any value that is not a whole decimal number, whether it has a unit suffix or a fraction, throws
// rather than falling back to the default interval.
TEST(LookupCommandLine, ValueThatIsNoWholeNumberIsAConversionError) {
    for (const char* value : {"--fast", "5s", "1.5", "abc"}) {
        const NameValueList params = TfmLookupMain::ParseCommandLine(Arguments({"--delay", value}));
        EXPECT_THROW(TfmLookupMain::WakeupInterval(params), EConvertError) << value;
    }
}

// Building the form never shows it. A delay that converts arms the wakeup timer, with -20 armed as
// 0, and reports nothing. A delay that does not convert leaves the timer unarmed and yields
// exactly one message, and that message names the bad value.
TEST(LookupMainForm, ArmsItsTimerOrReportsAndEnds) {
    const struct {
        std::initializer_list<const char*> Arguments;
        bool Armed;
        int Interval;
    } cases[] = {
        {{}, true, 60000},
        {{"--delay", "5000"}, true, 5000},
        {{"--delay", "0"}, true, 0},
        {{"--delay", "-20"}, true, 0},
        {{"--delay", "--fast"}, false, 0},
    };
    for (const auto& c : cases) {
        ScriptedPresenter presenter;
        const TfmLookupMain form(Arguments(c.Arguments));
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.WakeupArmed(), c.Armed);
        if (c.Armed) {
            EXPECT_EQ(form.WakeupIntervalMs(), c.Interval);
            EXPECT_TRUE(presenter.Messages().isEmpty());
        } else {
            ASSERT_EQ(presenter.Messages().size(), 1);
            EXPECT_TRUE(presenter.Messages().first().text.contains(QStringLiteral("--fast")));
        }
    }
}

// The program itself, in an installation of its own: with a delay of zero or below it runs
// its one pass at once and ends. The arguments count as given, also those Qt reads itself:
// "-reverse" is the value of the first "--delay", so the second one's 0 applies.
TEST(LookupProgram, RunsOnePassAndEnds) {
    // The copied program runs from the bin folder of its own scratch root, with its configuration
    // in etc/vorgo beside it, so its pass touches nothing in the fixture's installation.
    const auto root = TestRoot::NewScratchDir();
    QDir().mkpath(root->filePath(QStringLiteral("bin")));
    QDir().mkpath(root->filePath(QStringLiteral("etc/vorgo")));
    const QString program = root->filePath(QStringLiteral("bin/vorgolookup"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORGO_LOOKUP_PROGRAM), program));
    // Only the news check runs, and its address answers 404.
    HttpTestServer server;
    // LastMode=2 leaves only the news check, and the news address answers 404, so the pass shows
    // no window; its one trace is that request in the server's log, which the loop below looks
    // for.
    TestRoot::WriteBytes(root->filePath(QStringLiteral("etc/vorgo/vorgo.ini")),
                         "[Param]\r\nLastMode=2\r\n[News]\r\nNewsSwitchURL=" +
                             server.Url(QStringLiteral("/status?code=404")).toLatin1() + "\r\n");
    const QList<QStringList> commandLines{{QStringLiteral("--delay"), QStringLiteral("0")},
                                          {QStringLiteral("--delay"), QStringLiteral("-5")},
                                          {QStringLiteral("--delay"), QStringLiteral("-reverse"),
                                           QStringLiteral("--delay"), QStringLiteral("0")}};
    for (const QStringList& arguments : commandLines) {
        const std::string delay = arguments.join(QLatin1Char(' ')).toStdString();
        // Requests are counted before each run so that only this run's requests are searched for
        // the news address.
        const qsizetype earlier = server.Requests().size();
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.start();
        // With a delay of 0 or below the program must run its pass and exit by itself; if 60
        // seconds pass first, the case fails instead of hanging.
        ASSERT_TRUE(process.waitForFinished(60000)) << delay;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << delay << process.readAllStandardError().toStdString();
        bool asked = false;
        for (const HttpTestServer::Request& request : server.Requests().mid(earlier))
            asked = asked || request.Line.contains(QStringLiteral("/status?code=404"));
        EXPECT_TRUE(asked) << "the pass ran: " << delay;
    }
}

// "--help" is answered before the application exists, so it needs no display; as the value
// of "--delay" it is no option.
TEST(LookupProgram, HelpNeedsNoDisplay) {
    // HelpRequested works on the argument list alone: "--help" and "-h" count wherever they stand,
    // even after a "--delay" and its value, but not when they are the value of "--delay" and not
    // in the single-dash long form "-help".
    const QStringList program{QStringLiteral("vorgolookup")};
    EXPECT_TRUE(TfmLookupMain::HelpRequested(program + QStringList{QStringLiteral("--help")}));
    EXPECT_TRUE(TfmLookupMain::HelpRequested(program + QStringList{QStringLiteral("--delay"),
                                                                   QStringLiteral("5"),
                                                                   QStringLiteral("-h")}));
    EXPECT_FALSE(TfmLookupMain::HelpRequested(
        program + QStringList{QStringLiteral("--delay"), QStringLiteral("--help")}));
    EXPECT_FALSE(TfmLookupMain::HelpRequested(program + QStringList{QStringLiteral("-help")}));

    QProcess process;
    // With the display variables removed, the child has no display to connect to; exit code 0 and
    // the usage text on standard output show that help was answered without one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VORGO_LOOKUP_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QString usage = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(usage.startsWith(QStringLiteral("usage: vorgolookup [--delay MS]")))
        << usage.toStdString();
}

} // namespace
