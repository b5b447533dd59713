#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <sys/types.h>

// Helpers for the private installation root of a test executable and scratch folders.
namespace TestRoot {
// The installation root of the running test executable.
QString Path();
// Removes etc/, usr/ and var/ below the root, so each test starts from a clean installation.
void Clean();
// Points the registry stand-in at a fresh file holding MainDir (or no value when empty),
// and renews InstallParams so the main directory is read again.
void SetMainDir(const QString& mainDir);
void WriteBytes(const QString& fileName, const QByteArray& bytes);
QByteArray ReadBytes(const QString& fileName);
// A scratch folder removed when the object goes.
std::unique_ptr<QTemporaryDir> NewScratchDir();

// Names of what stands in a temporary folder, the private folders of the runs (see
// PrivateTempFolder) replaced by what they hold: what the operations left behind.
QStringList TempLeftovers(const QString& temp);

// Owner, group and permission bits of a file or folder.
struct Ownership {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Ownership&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Ownership& ownership);
Ownership OwnershipOf(const QString& path);
void SetOwnership(const QString& path, const Ownership& ownership);
// Giving files to another user or acting as one needs root; tests that do skip otherwise.
bool CanActAsOthers();
// The account "nobody" with its own group.
Ownership Nobody(mode_t mode);
// A folder shared as the Debian package shares the suite's folders: root's, set-group-ID,
// mode 2775, its group (here nobody's own, standing in for the suite's group) shared by root
// and nobody.
Ownership SharedFolder();
// Starts a program as nobody, in nobody's own group alone.
void StartAsNobody(QProcess& process, const QString& program, const QStringList& arguments);
// Runs a program as nobody to its end; its exit code, or -1 when it did not end normally.
int RunAsNobody(const QString& program, const QStringList& arguments);

// A temporary folder open to every user as /tmp is (mode 1777), made TMPDIR while the object
// lives, beside a folder of root's alone holding the file "secret": the stage of another
// user's attack through links. Needs CanActAsOthers.
class SharedTemp {
public:
    SharedTemp();
    ~SharedTemp();
    SharedTemp(const SharedTemp&) = delete;
    SharedTemp& operator=(const SharedTemp&) = delete;

    QString Path() const;
    QString RootOnly() const;
    QString Secret() const { return RootOnly() + QStringLiteral("/secret"); }
    // The text of the secret file as made.
    static QByteArray SecretText() { return "root's alone"; }
    // Plants, as nobody, a link to target at name; true when that worked.
    static bool PlantLink(const QString& target, const QString& name);

private:
    std::unique_ptr<QTemporaryDir> FScratch;
    QByteArray FPreviousTemp;
};
} // namespace TestRoot
