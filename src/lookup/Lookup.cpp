/*
 * Runs one unattended lookup pass. It compares the local package list and the downloaded catalogue
 * with snapshots left by earlier passes, writes an HTML report of the changes, and shows a window
 * for a source that changed. It then checks the news switch. LastMode sets the order of the two
 * sources. A deadline from LookupTimeLimit bounds the pass: it is enforced on downloads through
 * dmINet's work callback and paused while a modal window is open. Each stage catches
 * std::exception and ends quietly. The zip names found by the last comparison become the
 * preselection list, which is written again whenever a window reports a chosen update.
 */
#include "lookup/Lookup.h"

#include "comm/mxcomm.h"
#include "core/CheckedDownload.h"
#include "core/LookupNews.h"
#include "core/NewsSwitchDownload.h"
#include "core/WorkstationStateRecorder.h"
#include "foundation/QnFolders.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "lookup/LookupShowUpd.h"
#include "packages/PackageList.h"
#include "packages/PackageSnapshot.h"
#include "packages/UtilZip.h"
#include "platform/AnsiCodec.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>

#include <memory>

namespace {

// Both lists are sorted by area code, order and package name before they are read for the
// comparison.
const QString ComparisonIndex = QStringLiteral("AreaCode;Order;PkgName");

// The fields a comparison reads; a list without one of them cannot be compared.
const char* const ComparedFields[] = {"AreaCode", "AreaName", "Order",     "PkgName",
                                      "ZipName",  "SWName",   "SWVersion", "DepDate"};

qint64 PassTimeLimitMs() {
    // A stored value that is not a number, or is below 1, falls back to the tabled "600", so the
    // default pass gets 600000 ms.
    int seconds = StrToIntDef(Settings::LookupTimeLimit.Read(), 0);
    if (seconds < 1)
        seconds = StrToInt(Settings::LookupTimeLimit.Default());
    // The seconds are widened to qint64 before multiplying, so a large value does not overflow
    // int.
    return qint64{seconds} * 1000;
}

QString BelowRoot(const QString& relative) {
    return FilePaths::Join(GetInstallRoot(), relative);
}

void RemoveFile(const QString& fileName) {
    if (QFile::exists(fileName))
        QFile::remove(fileName);
}

// Deletes a file when the scope ends.
class FileGuard {
public:
    explicit FileGuard(QString fileName) : FFileName(std::move(fileName)) {}
    // The file goes when the scope ends, so a download is deleted on a normal return and on an
    // exception alike.
    ~FileGuard() { RemoveFile(FFileName); }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;

private:
    QString FFileName;
};

} // namespace

TdmLookup::TdmLookup() {
    cdsLocCurr.SetFieldDefs(PackageRecord::FieldDefs());
}

void TdmLookup::RunLookup() {
    // A LastMode other than 0 or 1 leaves both pointers null. Then no update window is shown and
    // no look is recorded, but the news check still runs.
    const int mode = Settings::LastMode.ReadInt();
    bool (TdmLookup::*first)() = nullptr;
    bool (TdmLookup::*second)() = nullptr;
    if (mode == 0) {
        first = &TdmLookup::ShowLocalUpdates;
        second = &TdmLookup::ShowInternetUpdates;
    } else if (mode == 1) {
        first = &TdmLookup::ShowInternetUpdates;
        second = &TdmLookup::ShowLocalUpdates;
    }
    // The limit counts from here, so the downloads below use up the pass's time.
    FPassDeadline.setRemainingTime(PassTimeLimitMs());
    // The previous callback is restored by the guard, so the pass's abort check does not outlive
    // it.
    const TWorkCallback previous = dmINet ? dmINet->WorkCallback() : TWorkCallback();
    const auto restore = qScopeGuard([&] {
        if (dmINet)
            dmINet->SetWorkCallback(previous);
    });
    if (dmINet)
        dmINet->SetWorkCallback([this](QObject*, qint64, qint64, TWorkState, const QString&,
                                       bool& abort) { abort = TimeIsUp(); });
    // However the pass ends, the state file in the update folder tells of this look; a
    // failure there is as silent as the rest of the pass.
    const auto recordLook = qScopeGuard([first] {
        // This guard is declared after restore, so it runs first: the look is recorded before
        // dmINet gets its old callback back.
        if (first)
            RecordLook();
    });
    // When only the second source found something, its window is all this pass shows.
    if (first && !(this->*first)() && !TimeIsUp() && (this->*second)())
        return;
    if (!FEndRequested && !TimeIsUp())
        CheckNews();
}

void TdmLookup::RecordLook() {
    try {
        // Exceptions are caught here because this runs inside a scope guard's destructor, where an
        // escaping exception would terminate the program.
        WorkstationStateRecorder::RecordLook(Settings::ZipDir.Read());
    } catch (const std::exception&) {
        return;
    }
}

bool TdmLookup::ShowInternetUpdates() {
    try {
        if (!LookupInternet())
            return false;
        // For example, CustGrp "A", FirstGrp "B" and Delay "5" give "(cA pB r5)".
        const QString delayInfo = QStringLiteral("(c%1 p%2 r%3)")
                                      .arg(Settings::CustGrp.Read(), Settings::FirstGrp.Read(),
                                           Settings::LookupDelay.Read());
        TfmLookupShowUpd window;
        // The handler is attached before the window opens, so choosing an update in it rewrites
        // the preselection list.
        Attach(window);
        window.SetKind(TLookupKind::lkInternet);
        window.SetDelayInfo(delayInfo);
        ShowModal(window);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TdmLookup::ShowLocalUpdates() {
    try {
        if (!LookupLocal())
            return false;
        TfmLookupShowUpd window;
        Attach(window);
        window.SetKind(TLookupKind::lkLocal);
        ShowModal(window);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TdmLookup::LookupInternet() {
    const QString snapshot = PackageSnapshotFileName(SnapshotKind::Catalogue);
    const QString page = BelowRoot(LookupReport::PageFileName(TLookupKind::lkInternet));
    try {
        const QString download = NewDownloadFileName(QStringLiteral(".cds"));
        const FileGuard guard(download);
        const QString url = Settings::ZipListURL.Read();
        // Any exception from the download, the loading or the comparison makes this method return
        // false.
        CheckedDownload::Catalogue(url, download, SystemClock());
        cdsINetCurr.LoadFromFile(download);
        bool found = false;
        // On the first run there is nothing to compare against, so nothing is reported, but the
        // catalogue is saved as the baseline for the next pass.
        const bool hadSnapshot = QFileInfo::exists(snapshot);
        if (hadSnapshot) {
            LoadPackageSnapshot(cdsINetPrev, snapshot);
            FDescriptors.clear();
            CompareLists(TLookupKind::lkInternet, cdsINetCurr, page, FDescriptors, cdsINetPrev);
            found = !FDescriptors.isEmpty();
        }
        // When a snapshot exists and nothing changed, it is not rewritten, so the next pass still
        // compares against the same older snapshot.
        if (found || !hadSnapshot)
            WritePackageSnapshot(cdsINetCurr, SnapshotKind::Catalogue, PacketFormat::Binary);
        return found;
    } catch (const std::exception&) {
        return false;
    }
}

bool TdmLookup::LookupLocal() {
    const QString snapshot = PackageSnapshotFileName(SnapshotKind::Local);
    const QString page = BelowRoot(LookupReport::PageFileName(TLookupKind::lkLocal));
    try {
        BuildLocalPackageList(cdsLocCurr, Settings::ZipDir.Read(), false, true);
        bool found = false;
        if (QFileInfo::exists(snapshot)) {
            LoadPackageSnapshot(cdsLocPrev, snapshot);
            FDescriptors.clear();
            CompareLists(TLookupKind::lkLocal, cdsLocCurr, page, FDescriptors, cdsLocPrev);
            found = !FDescriptors.isEmpty();
        }
        // Unlike the catalogue, the local snapshot is rewritten on every successful pass, even
        // when nothing changed.
        WritePackageSnapshot(cdsLocCurr, SnapshotKind::Local, PacketFormat::Binary);
        return found;
    } catch (const std::exception&) {
        return false;
    }
}

void TdmLookup::CompareLists(TLookupKind kind, DataSet& current, const QString& pagePath,
                             QList<TPkgDescriptor>& descriptors, DataSet& previous) {
    // The list is cleared first, so a failed comparison leaves no names from an earlier comparison
    // for SaveUpdatedList to write.
    FUpdatedZips.clear();
    const QLocale locale;
    descriptors = LookupComparison::Compare(Records(current), Records(previous), locale);
    FUpdatedZips = LookupComparison::UpdatedZips(descriptors);
    const QString folder = QFileInfo(pagePath).absolutePath();
    // The report folder is created if it is missing; a failure throws EInOutError, which the
    // caller catches.
    if (!ForceDirectories(folder))
        throw EInOutError(QStringLiteral("Unable to create directory %1").arg(folder));
    // The page and its style sheet are written into the same folder, each waiting for the shared
    // lock up to LockWait.
    AnsiCodec::WriteTextFile(
        pagePath, LookupReport::UpdatesPage(kind, descriptors, Settings::ZipDir.Read(), locale),
        NewFileRights::Shared, Settings::LockWait());
    AnsiCodec::WriteTextFile(FilePaths::Join(folder, LookupReport::StyleSheetFileName()),
                             LookupReport::StyleSheetText(), NewFileRights::Shared,
                             Settings::LockWait());
    // The preselection list is written after every comparison, including one that found nothing.
    SaveUpdatedList();
}

void TdmLookup::SaveUpdatedList() {
    WritePreselectionList(FUpdatedZips);
}

void TdmLookup::CheckNews() {
    const QString page = BelowRoot(LookupReport::PageFileName(TLookupKind::lkNews));
    try {
        const QString download = NewTempFileName();
        const FileGuard guard(download);
        const std::optional<NewsSwitch> fetched =
            NewsSwitchDownload::Fetch(Settings::NewsSwitchURL.Read(), download, SystemClock());
        // A switch that could not be fetched means no news, silently.
        if (!fetched)
            return;
        const LookupNews news(*fetched);
        if (news.IsSiteLocked())
            return;
        // The special item depends on whether this site is targeted through QnCode and CodMin, and
        // on the special item id last seen.
        const bool special = news.SpecialDue(IsNewsTarget(news), Settings::SpecID.Read());
        const bool general = news.GeneralDue(Settings::NewsID.Read());
        if (!special && !general)
            return;
        TfmLookupShowUpd window;
        // One window serves both items: the special one is shown first, then the general one, each
        // as its own modal showing.
        AnsiCodec::WriteTextFile(page, LookupReport::NewsPageTemplate(), NewFileRights::Shared,
                                 Settings::LockWait());
        window.SetKind(TLookupKind::lkNews);
        if (special) {
            window.FSpecID = news.SpecNewsId;
            ShowNewsItem(window, news.SpecNewsExpired, Settings::SpecID, news.SpecNewsId);
        }
        if (general) {
            window.FNewsID = news.NewsId;
            ShowNewsItem(window, news.NewsExpired, Settings::NewsID, news.NewsId);
        }
    } catch (const std::exception&) {
        return;
    }
}

void TdmLookup::Attach(TfmLookupShowUpd& window) {
    // Each time the window reports a chosen update, FUpdatedZips is written again as the
    // preselection list.
    window.SetUpdateChosenHandler([this] { SaveUpdatedList(); });
}

bool TdmLookup::IsNewsTarget(const LookupNews& news) const {
    return news.IsNewsTarget(Settings::QnCode.Read(), Settings::CodMin.Read());
}

void TdmLookup::ShowModal(TfmLookupShowUpd& window) {
    // Once the operator has asked to end, no further window of this pass opens.
    if (FEndRequested)
        return;
    // The operator's time with the window is no part of the pass's limit.
    const qint64 remaining = FPassDeadline.remainingTime();
    // The remaining time is saved before exec and put back after it. With 200 s left, a window
    // kept open for 5 minutes still leaves 200 s.
    window.exec();
    FPassDeadline.setRemainingTime(remaining);
    FEndRequested = window.EndRequested();
}

void TdmLookup::ShowNewsItem(TfmLookupShowUpd& window, const QString& expiry, const Setting& seenId,
                             const QString& id) {
    // An expired item is not shown, but its id is written as seen so that it is not offered again;
    // a failed write throws, and CheckNews catches it.
    if (NewsItemExpired(expiry, NewsDateText(QDate::currentDate())))
        seenId.Write(id);
    else
        ShowModal(window);
}

QList<PackageRecord> TdmLookup::Records(DataSet& list) {
    // The results are discarded; the lookups only check that every compared field is present
    // before any record is read.
    for (const char* name : ComparedFields)
        list.FieldByName(QLatin1String(name));
    list.SetIndexFieldNames(ComparisonIndex);
    QList<PackageRecord> records;
    // Records are read in the order of the index set above.
    for (list.First(); !list.Eof(); list.Next())
        records.append(PackageRecord::FromDataSet(list));
    return records;
}

// A fresh name in the temporary folder with the extension, no file of that name left.
QString TdmLookup::NewDownloadFileName(const QString& extension) {
    // The temporary name supplies only a folder and base name: /tmp/abc.tmp becomes /tmp/abc.cds.
    // Both files are removed, so the download starts with no old file at either name.
    const QString temporary = NewTempFileName();
    RemoveFile(temporary);
    const QFileInfo info(temporary);
    const QString download =
        FilePaths::Join(info.absolutePath(), info.completeBaseName() + extension);
    RemoveFile(download);
    return download;
}
