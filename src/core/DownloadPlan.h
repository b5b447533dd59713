#pragma once

#include "platform/Exceptions.h"

#include <QLocale>
#include <QString>
#include <QStringList>

// Raised for a ZipName that is not a bare file name: it would name a file outside the
// update folder, so nothing is fetched or written for it.
class EUnsafeArchiveName : public Exception {
public:
    explicit EUnsafeArchiveName(const QString& zipName);
};

// Where the archives of the selected packages come from and where they go: the address is
// the repository address followed by the archive name, lower-cased as a whole; the target
// is the archive name, lower-cased, in the update folder.
class DownloadPlan {
public:
    DownloadPlan(const QString& reposUrl, const QString& zipFolder);

    // True when zipName is a bare file name, the only kind the plan takes.
    static bool Accepts(const QString& zipName);
    // Both raise EUnsafeArchiveName unless Accepts(zipName).
    QString Url(const QString& zipName) const;
    QString Target(const QString& zipName) const;

    // The largest body accepted for an archive whose catalogue row lists zipByteSize: that
    // size; -1 (any length) when it is no whole number.
    static qint64 ListedSize(const QString& zipByteSize);

    // The update folder with a trailing separator.
    const QString& ZipFolder() const { return FZipFolder; }

private:
    QString FReposUrl;
    QString FZipFolder;
};

// The lines and labels of the package download, in the order they appear.
namespace DownloadLog {
// The words naming the right the update folder lacks.
enum class FolderRight { Access, Deletion, Creation, Writing };
QString FolderRightWord(FolderRight right);
// The message of a failed folder rights check; reason is a right's word or the message of
// the error that stopped the check.
QString FolderRightsMessage(const QString& zipFolder, const QString& userName,
                            const QString& reason);

QString StartLine();
// "  Pacchetto   <name> ... Già presente", the name left-aligned in exactly 25 characters.
QString AlreadyPresentLine(const QString& zipName);
// "  Downloading <name> ...", followed on the same line by OkSuffix() or ErrorSuffix().
QString DownloadingLine(const QString& zipName);
QString OkSuffix();
QString ErrorSuffix();
QString CannotDeleteMessage(const QString& target);
// "Numero pacchetti: done / total".
QString PackageCountText(int done, int total);
// "Bytes: position / max" with the locale's thousands separator. Negative values are
// 32-bit counts that passed 2 GB and are read as unsigned.
QString BytesText(qint64 position, qint64 max, const QLocale& locale);
// Where the archives are, and the wizard's prompt to go on unless prompt is false.
QStringList ClosingLines(const QString& zipFolder, bool prompt = true);
// What an arrival logs when the catalogue was closed by leaving the page before.
QString GoBackLine();
} // namespace DownloadLog
