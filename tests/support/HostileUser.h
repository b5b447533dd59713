#pragma once

#include <QByteArray>
#include <QString>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <sys/types.h>

// Another local user at work while a test runs: a forked child that takes another user's
// identity (which needs root, see TestRoot::CanActAsOthers) and holds a lock or plants files
// and links in the shared folders.
namespace HostileUser {

struct Identity {
    uid_t Uid;
    gid_t Gid;
};
// nobody, whose group stands in for the suite's group in TestRoot::SharedFolder().
Identity GroupMember();
// A user and group no account has: outside the suite's group.
Identity Outsider();

// A child process acting as another user; it is killed when the object goes.
class Child {
public:
    Child(Child&& other) noexcept;
    ~Child();
    Child& operator=(Child&&) = delete;

    // What the child reported once it was set up: true when it could do its work.
    bool Started() const { return FStarted; }
    // Waits until the child has ended by itself (or kills it after limit).
    void Wait(std::chrono::milliseconds limit);

private:
    friend Child HoldLock(const QString&, Identity);
    friend Child KeepLinkAt(const QString&, const QString&, Identity, std::chrono::milliseconds);
    Child(pid_t pid, bool started) : FPid(pid), FStarted(started) {}

    pid_t FPid;
    bool FStarted;
};

// Opens fileName for reading as who and holds an exclusive flock on it until the child is
// killed. Started() is false when the file could not be opened or locked.
Child HoldLock(const QString& fileName, Identity who);

// As who, for the given time, keeps putting a link to target at name: a new link made beside
// it and renamed over the name, again and again, whatever stands there.
Child KeepLinkAt(const QString& target, const QString& name, Identity who,
                 std::chrono::milliseconds duration);

// Run to their end as who; true when they worked.
bool PlantLink(const QString& target, const QString& name, Identity who);
bool PlantFile(const QString& name, const QByteArray& bytes, mode_t mode, Identity who);

// The ground of an attack: a folder shared as the package shares the suite's folders
// (TestRoot::SharedFolder: root's, set-group-ID, 2775, the group nobody's), beside a folder of
// root's alone holding the file "secret", the target of the links planted.
class Stage {
public:
    Stage();
    QString Shared(const QString& name = QString()) const;
    QString Secret() const;
    static QByteArray SecretText() { return "root's alone"; }
    // The secret as it is now, whatever was done through links to it.
    QByteArray SecretNow() const;

private:
    std::unique_ptr<QTemporaryDir> FScratch;
};

} // namespace HostileUser
