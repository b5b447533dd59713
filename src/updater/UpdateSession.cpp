/*
 * Sets up the wizard's shared state. The local package list is opened empty with the package
 * record fields at construction, and the folder setter adds the trailing separator.
 * PreselectFromList applies the saved pre-selection list to a package list.
 */
#include "updater/UpdateSession.h"

#include "core/PackageRows.h"
#include "core/Preselection.h"
#include "foundation/QnUtils.h"
#include "packages/PackageList.h"
#include "packages/PackageRecord.h"
#include "platform/FilePaths.h"

#include <QCoreApplication>

UpdateSession::UpdateSession() {
    DataSet& local = cdsZipInfo.Data();
    local.SetFieldDefs(PackageRecord::FieldDefs());
    local.CreateDataSet();
}

void UpdateSession::SetZipFolder(const QString& folder) {
    // An empty folder stays empty, so "no folder" remains distinguishable from a path.
    FZipFolder = folder.isEmpty() ? folder : FilePaths::WithTrailingSeparator(folder);
}

int UpdateSession::PreselectFromList(SelectableList& list) {
    list.Data().First();
    list.ClearSelection();
    // Lets the cleared grid show before the list is read.
    QCoreApplication::processEvents();
    const Preselection found =
        Preselection::Find(ZipNamesOf(PackageRows(list.Data())), ReadPreselectionList());
    RowSelection selection;
    found.ApplyTo(selection);
    list.SetSelection(selection);
    list.GotoRow(found.CurrentRow());
    return found.Count();
}
