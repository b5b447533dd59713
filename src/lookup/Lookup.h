#pragma once

#include "core/LookupComparison.h"
#include "core/LookupReport.h"
#include "platform/DataSet.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

class LookupNews;
struct Setting;
class TfmLookupShowUpd;

// One lookup pass: compares the server's catalogue and the update folder with the lists
// saved at the previous look, shows what is new in the updates window, and otherwise the
// news the operator has not read. A failing source counts as having found nothing, without
// a message. The pass as a whole has a time limit ([Lookup] TimeLimit, the time its windows
// are shown not counted): a download still running when it runs out is stopped, and the
// pass ends there, as silently as a failing source.
class TdmLookup {
public:
    TdmLookup();
    TdmLookup(const TdmLookup&) = delete;
    TdmLookup& operator=(const TdmLookup&) = delete;

    // Raises EConvertError when Param/LastMode is not a whole number.
    void RunLookup();
    bool ShowInternetUpdates();
    bool ShowLocalUpdates();
    bool LookupInternet();
    bool LookupLocal();
    // Compares, writes the page, the style sheet beside it and the pre-selection list.
    void CompareLists(TLookupKind kind, DataSet& current, const QString& pagePath,
                      QList<TPkgDescriptor>& descriptors, DataSet& previous);
    // Raises EFCreateError when the list cannot be written.
    void SaveUpdatedList();
    void CheckNews();
    // Lets the updates window's "Aggiorna" write this pass's pre-selection list again.
    void Attach(TfmLookupShowUpd& window);
    bool IsNewsTarget(const LookupNews& news) const;

    const QStringList& UpdatedZips() const { return FUpdatedZips; }
    // Set once "Leggi" has asked the program to end: no further window is shown.
    bool EndRequested() const { return FEndRequested; }

private:
    static void RecordLook();
    void ShowModal(TfmLookupShowUpd& window);
    bool TimeIsUp() const { return FPassDeadline.hasExpired(); }
    void ShowNewsItem(TfmLookupShowUpd& window, const QString& expiry, const Setting& seenId,
                      const QString& id);
    static QList<PackageRecord> Records(DataSet& list);
    static QString NewDownloadFileName(const QString& extension);

    DataSet cdsINetCurr;
    DataSet cdsINetPrev;
    DataSet cdsLocCurr;
    DataSet cdsLocPrev;
    QList<TPkgDescriptor> FDescriptors;
    QStringList FUpdatedZips;
    bool FEndRequested = false;
    QDeadlineTimer FPassDeadline{QDeadlineTimer::Forever};
};
