/*
 * Checks archive names and builds from them the download address and the target path in the update
 * folder. Url and Target both send the name through CheckedName first, so an unsafe name throws
 * before any address or path exists. The DownloadLog functions only format the Italian texts shown
 * during the download.
 */
#include "core/DownloadPlan.h"

#include "platform/FilePaths.h"

namespace {

// With truncation enabled, a 30-character name shows only its first 25 characters, keeping the
// columns aligned.
constexpr int LoggedNameWidth = 25;

QString LoggedName(const QString& zipName) {
    return zipName.leftJustified(LoggedNameWidth, QLatin1Char(' '), true);
}

// Returns the same reference, unchanged, once the name passes Accepts.
const QString& CheckedName(const QString& zipName) {
    if (!DownloadPlan::Accepts(zipName))
        throw EUnsafeArchiveName(zipName);
    return zipName;
}

// Reads a negative count as an unsigned 32-bit value: -1 gives 4294967295, and -2147483648 gives
// 2147483648.
quint64 ByteCount(qint64 value) {
    return value < 0 ? quint64(quint32(value)) : quint64(value);
}

} // namespace

EUnsafeArchiveName::EUnsafeArchiveName(const QString& zipName)
    : Exception(QStringLiteral("Il nome del pacchetto \"%1\" non è un semplice nome di file:\n"
                               "il pacchetto non viene scaricato.")
                    .arg(zipName)) {
}

// The folder is stored with a trailing separator, which ZipFolder returns.
DownloadPlan::DownloadPlan(const QString& reposUrl, const QString& zipFolder)
    : FReposUrl(reposUrl), FZipFolder(FilePaths::WithTrailingSeparator(zipFolder)) {
}

bool DownloadPlan::Accepts(const QString& zipName) {
    return FilePaths::IsBareFileName(zipName);
}

// For example, " 1234 " gives 1234, while "12a" or "-5" give -1, meaning no limit.
qint64 DownloadPlan::ListedSize(const QString& zipByteSize) {
    bool valid = false;
    const qint64 size = zipByteSize.trimmed().toLongLong(&valid);
    return valid && size >= 0 ? size : -1;
}

// Lower-cases the whole address, repository part included: "R/Repo/" plus "Pkg.ZIP" gives
// "r/repo/pkg.zip".
QString DownloadPlan::Url(const QString& zipName) const {
    return (FReposUrl + CheckedName(zipName)).toLower();
}

// Only the archive name is lower-cased; the folder keeps its case.
QString DownloadPlan::Target(const QString& zipName) const {
    return FilePaths::Join(FZipFolder, CheckedName(zipName).toLower());
}

namespace DownloadLog {

QString FolderRightWord(FolderRight right) {
    switch (right) {
    case FolderRight::Access:
        return QStringLiteral("ACCESSO");
    case FolderRight::Deletion:
        return QStringLiteral("CANCELLAZIONE");
    case FolderRight::Creation:
        return QStringLiteral("CREAZIONE");
    case FolderRight::Writing:
        return QStringLiteral("SCRITTURA");
    }
    // Every enum value returns above, so this is reached only by a value outside the enum.
    Q_UNREACHABLE();
    return {};
}

QString FolderRightsMessage(const QString& zipFolder, const QString& userName,
                            const QString& reason) {
    return QStringLiteral("ERRORE durante l'accesso alla cartella\n\n%1\n\nL'utente %2 NON "
                          "DISPONE dei diritti di %3.")
        .arg(zipFolder, userName, reason);
}

QString StartLine() {
    return QStringLiteral("Inizio procedura di download...");
}

QString AlreadyPresentLine(const QString& zipName) {
    return QStringLiteral("  Pacchetto   %1 ... Già presente").arg(LoggedName(zipName));
}

QString DownloadingLine(const QString& zipName) {
    return QStringLiteral("  Downloading %1 ...").arg(LoggedName(zipName));
}

QString OkSuffix() {
    return QStringLiteral(" OK");
}

QString ErrorSuffix() {
    return QStringLiteral(" <<< ERRORE >>>");
}

QString CannotDeleteMessage(const QString& target) {
    return QStringLiteral("Impossibile cancellare la precedente versione del file\n%1").arg(target);
}

QString PackageCountText(int done, int total) {
    return QStringLiteral("Numero pacchetti: %1 / %2").arg(done).arg(total);
}

// Works on a copy, so the caller's locale keeps its options, and turns grouping on even when that
// locale leaves it off.
QString BytesText(qint64 position, qint64 max, const QLocale& locale) {
    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return QStringLiteral("Bytes: %1 / %2")
        .arg(grouped.toString(ByteCount(position)), grouped.toString(ByteCount(max)));
}

// The prompt comes after a further blank line, and only when prompt is true.
QStringList ClosingLines(const QString& zipFolder, bool prompt) {
    QStringList lines{QString(),
                      QStringLiteral("Tutti i file scaricati sono disponibili nella cartella"),
                      QStringLiteral("  ") + zipFolder};
    if (prompt)
        lines << QString() << QStringLiteral("Premere \"Avanti\" per continuare...");
    return lines;
}

QString GoBackLine() {
    return QStringLiteral("Premere \"Indietro\" ...");
}

} // namespace DownloadLog
