/*
 * Builds the modal release-notes dialog with a fixed-pitch font and fills it from a package
 * archive's readme. ShowReleaseNotes extracts that file into a temporary folder held by
 * ExtractionFolder, whose destructor removes the folder on every way out, including a return or an
 * exception.
 */
#include "updater/WhatsNew.h"

#include "ui_WhatsNew.h"

#include "packages/UtilZip.h"
#include "platform/AnsiCodec.h"
#include "platform/FilePaths.h"

#include <QFontDatabase>

namespace {

// Removes the extraction folder on every way out of the scope.
class ExtractionFolder {
public:
    explicit ExtractionFolder(QString path) : FPath(std::move(path)) {}
    ~ExtractionFolder() { RemoveTempFolder(FPath); }
    ExtractionFolder(const ExtractionFolder&) = delete;
    ExtractionFolder& operator=(const ExtractionFolder&) = delete;
    const QString& Path() const { return FPath; }

private:
    QString FPath;
};

} // namespace

TfmWhatsNew::TfmWhatsNew(QWidget* parent)
    : TfmQnDialog(parent), ui(std::make_unique<Ui::WhatsNew>()) {
    setObjectName(QStringLiteral("fmWhatsNew"));
    auto* content = new QWidget(this);
    ui->setupUi(content);
    ContentLayout()->addWidget(content);
    meTxt = ui->meTxt;
    QFont font(QStringLiteral("Lucida Console"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // Falls back to the system's fixed font when the requested font does not come out fixed-pitch.
    if (!QFontInfo(font).fixedPitch())
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    meTxt->setFont(font);
    setWindowTitle(QStringLiteral("Cosa c'è di nuovo..."));
    setFixedSize(632, 437);
    TfmWhatsNew::FormCreate();
}

TfmWhatsNew::~TfmWhatsNew() = default;

void TfmWhatsNew::FormCreate() {
    SetFreeOnClose(false);
}

void TfmWhatsNew::ShowReleaseNotes(const QString& zipFolder, const QString& zipName,
                                   QWidget* parent) {
    // Declared before the folder, so the folder is removed first and the window deleted after it,
    // both once exec has returned.
    const auto window = std::make_unique<TfmWhatsNew>(parent);
    // With an empty folder, zipName is used as it stands.
    const QString archive = zipFolder.isEmpty() ? zipName : FilePaths::Join(zipFolder, zipName);
    const ExtractionFolder folder(
        ExtractToTempFolder(archive, QStringLiteral("Readme.txt"), false));
    // An empty path means nothing was extracted; the window is then never shown.
    if (folder.Path().isEmpty())
        return;
    const QString notes =
        FilePaths::ResolveCase(FilePaths::Join(folder.Path(), QStringLiteral("readme.txt")));
    window->meTxt->setPlainText(AnsiCodec::ReadTextFile(notes));
    window->exec();
}
