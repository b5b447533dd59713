#include "updater/pages/DownloadPage.h"

#include "ui_DownloadPage.h"

#include "core/DownloadPlan.h"
#include "forms/ErrorDisplay.h"
#include "forms/ProgressBarRange.h"
#include "foundation/QnMessageBox.h"
#include "foundation/Settings.h"
#include "packages/ArchiveHash.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/UserName.h"
#include "updater/UpdateSession.h"
#include "updater/WizardShell.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <limits>

TfrDownloadPage::TfrDownloadPage(UpdateSession& session, WizardShell& shell, QWidget* parent)
    : TfrWizardPage(session, shell, parent), ui(std::make_unique<Ui::DownloadPage>()) {
    ui->setupUi(this);
}

TfrDownloadPage::~TfrDownloadPage() = default;

void TfrDownloadPage::PageEnter() {
    Shell.SetProgressBar(ui->pbDldPkg, 2);
    ui->meDldPkg->Clear();
    ui->laProgress->setText(QStringLiteral("---"));
    ui->laProgressCompl->setText(QStringLiteral("---"));
    if (!Session.cdsList.Data().Active()) {
        ui->meDldPkg->Add(DownloadLog::GoBackLine());
        return;
    }
    Session.RunState = TRunState::rsDownloading;
    try {
        DownloadPackages();
    } catch (const EAbort&) {
        Session.RunState = TRunState::rsIdle;
        if (Session.AbortRequested)
            Shell.CloseWizard();
        throw;
    } catch (...) {
        Session.RunState = TRunState::rsIdle;
        throw;
    }
    Session.RunState = TRunState::rsIdle;
}

void TfrDownloadPage::PageLeave(bool& allowChange) {
    allowChange = Session.RunState != TRunState::rsDownloading;
    if (!allowChange)
        return;
    Session.cdsList.Close();
}

void TfrDownloadPage::DownloadPackages() {
    LogMemo* log = ui->meDldPkg;
    log->Clear();
    log->Add(DownloadLog::StartLine());
    CheckFolderRights();

    SelectableList& catalogue = Session.cdsList;
    const int current = catalogue.CurrentRow();
    const RowSelection selection = catalogue.Selection();
    const int total = selection.Count();
    SetProgressMaximum(*ui->pbDldPkgSet, total);
    ui->pbDldPkgSet->setValue(0);
    const auto returnToRow = [&] {
        if (!Session.AbortRequested)
            catalogue.GotoRow(current);
    };
    try {
        for (int i = 0; i < total; ++i) {
            if (Session.AbortRequested)
                throw EAbort();
            catalogue.GotoRow(selection.At(i));
            DownloadPackage(catalogue.Data().FieldByName(QStringLiteral("ZipName")).AsString(),
                            ArchiveHash::OfCurrentRow(catalogue.Data()), ListedSize());
            ui->pbDldPkgSet->setValue(i + 1);
            ui->laProgressCompl->setText(DownloadLog::PackageCountText(i + 1, total));
            QCoreApplication::processEvents();
        }
    } catch (...) {
        returnToRow();
        throw;
    }
    returnToRow();
    log->AddAll(DownloadLog::ClosingLines(Session.ZipFolder()));
}

void TfrDownloadPage::CheckFolderRights() {
    using DownloadLog::FolderRight;
    const QString& folder = Session.ZipFolder();
    const auto fail = [&](const QString& reason) {
        throw Exception(DownloadLog::FolderRightsMessage(folder, LoginUserName(), reason));
    };
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isExecutable())
        fail(DownloadLog::FolderRightWord(FolderRight::Access));
    QFile right(FilePaths::Join(folder, QStringLiteral("right.txt")));
    if (right.exists() && !right.remove())
        fail(DownloadLog::FolderRightWord(FolderRight::Deletion));
    if (!right.open(QIODevice::WriteOnly))
        fail(DownloadLog::FolderRightWord(FolderRight::Creation));
    const bool written = right.write("XXX", 3) == 3 && right.flush();
    right.close();
    if (!written)
        fail(DownloadLog::FolderRightWord(FolderRight::Writing));
}

qint64 TfrDownloadPage::ListedSize() const {
    const Field* size = Session.cdsList.Data().FindField(QStringLiteral("ZipByteSize"));
    return size ? DownloadPlan::ListedSize(size->AsString()) : -1;
}

QStringList TfrDownloadPage::PresentArchives(const DownloadPlan& plan, const QString& zipName) {
    if (!DownloadPlan::Accepts(zipName))
        return {};
    return FilePaths::EntriesAnyCase(plan.ZipFolder(), zipName);
}

void TfrDownloadPage::DownloadPackage(const QString& zipName, const QString& sha256,
                                      qint64 maxBytes) {
    LogMemo* log = ui->meDldPkg;
    const DownloadPlan plan(Settings::ZipReposURL.Read(), Session.ZipFolder());
    const QStringList present = PresentArchives(plan, zipName);
    if (Session.SkipPresent && !present.isEmpty()) {
        log->Add(DownloadLog::AlreadyPresentLine(zipName));
        return;
    }
    log->Add(DownloadLog::DownloadingLine(zipName));
    const TWorkCallback previous = dmINet->WorkCallback();
    try {
        const QString target = plan.Target(zipName);
        for (const QString& archive : present) {
            if (!QFile::remove(archive))
                throw Exception(DownloadLog::CannotDeleteMessage(archive));
        }
        dmINet->SetWorkCallback([this](QObject* sender, qint64 position, qint64 max,
                                       TWorkState state, const QString& text, bool& abort) {
            DownloadProgress(sender, position, max, state, text, abort);
        });
        DownloadFile(plan.Url(zipName), target, sha256, maxBytes);
        dmINet->SetWorkCallback(previous);
    } catch (const std::exception& error) {
        dmINet->SetWorkCallback(previous);
        // Shown here, since the general error display keeps the abort silent.
        ShowMsgBox(MessageOf(error), MsgBox::IconError, 0);
        log->AppendToLast(DownloadLog::ErrorSuffix());
        return;
    }
    log->AppendToLast(DownloadLog::OkSuffix());
}

void TfrDownloadPage::DownloadProgress(QObject*, qint64 Position, qint64 Max, TWorkState State,
                                       const QString&, bool& Abort) {
    if (Session.AbortRequested)
        Abort = true;
    if (Shell.ProgressTarget() == 2) {
        if (State == TWorkState::wsBegin) {
            SetBarRange(Max);
            SetBarPosition(0);
            ui->laProgress->clear();
        } else {
            SetBarPosition(Position);
        }
        ui->laProgress->setText(DownloadLog::BytesText(Position, Max, QLocale()));
    }
    QCoreApplication::processEvents();
}

void TfrDownloadPage::SetBarRange(qint64 max) {
    FBarShift = max > std::numeric_limits<int>::max() ? 10 : 0;
    SetProgressMaximum(*Shell.ProgressBar(), static_cast<int>(max >> FBarShift));
}

void TfrDownloadPage::SetBarPosition(qint64 position) {
    Shell.ProgressBar()->setValue(static_cast<int>(position >> FBarShift));
}
