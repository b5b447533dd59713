#pragma once

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// A real X server (Xvfb) of the test's own, and a person's hands on it: key presses and
// mouse clicks sent through the XTEST extension by xdotool, the way the programs get them
// from a keyboard and a mouse.
class XDesktop {
public:
    XDesktop();
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    bool IsRunning() const { return !FDisplay.isEmpty(); }
    // ":<n>", for the DISPLAY of the programs started on this server.
    const QString& Display() const { return FDisplay; }

    // The visible window of that exact title, or 0 when there is none.
    qulonglong Window(const QString& title) const;
    // Waits up to timeoutMs for a visible window of that exact title; 0 when none came.
    qulonglong WaitForWindow(const QString& title, int timeoutMs = 60000) const;
    // Waits up to timeoutMs until no visible window has that title.
    bool WaitUntilGone(const QString& title, int timeoutMs = 60000) const;

    // Keys by their X names, such as "Tab", "space", "Return", "Escape", one after another.
    void Keys(const QStringList& keys) const;
    // A click at a place inside window, from its top left corner, with Ctrl held when asked.
    void Click(qulonglong window, QPoint place, bool withControl = false) const;
    // Saves the whole screen as a PNG file.
    void Screenshot(const QString& fileName) const;

private:
    QString Run(const QString& program, const QStringList& arguments) const;

    QProcess FServer;
    QString FDisplay;
};

// Polls condition every 100 ms for up to timeoutMs while other processes do their work.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
