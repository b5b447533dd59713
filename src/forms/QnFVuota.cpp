/*
 * Base of the forms. On the first program-driven show of a sizeable top-level window in normal
 * state with Scaled set, it rescales the geometry from a 640 x 480 reference to the current
 * screen. On a help request, it picks the help file to name. The chosen file and the main form are
 * process-wide state in an anonymous namespace, shared by every form. SetMainForm must have been
 * called for a modal form without its own HelpFile to borrow the main form's.
 */
#include "forms/QnFVuota.h"

#include "forms/ErrorDisplay.h"
#include "foundation/QnExceptions.h"
#include "foundation/QnParam.h"
#include "platform/FilePaths.h"

#include <QApplication>
#include <QScreen>
#include <QShowEvent>
#include <QVariant>

namespace {
QString TheApplicationHelpFile;
TfmQnVuota* TheMainForm = nullptr;

// Either separator or a drive makes a folder part, whatever the system the program runs on.
bool HasFolderPart(const QString& name) {
    return name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
           name.contains(QLatin1Char(':'));
}
} // namespace

TfmQnVuota::TfmQnVuota(QWidget* parent) : QDialog(parent) {
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    // A virtual call in a constructor: only this class's FormCreate runs here, whatever a derived
    // class overrides.
    FormCreate();
}

void TfmQnVuota::FormCreate() {
    ShownOnce = false;
}

QRect TfmQnVuota::ProportionalGeometry(const QRect& geometry, const QSize& screen) {
    QRect result = geometry;
    // Multiplying before dividing keeps integer precision. Example: a 320 x 240 form at left 700
    // on a 1280-wide screen becomes 640 wide (1280*320/640); since 1280-640=640 is less than 700,
    // it is moved to left 640, and a form wider than the screen goes to 0.
    if (screen.width() != 640) {
        result.setWidth(screen.width() * geometry.width() / 640);
        if (screen.width() - result.width() < result.left())
            result.moveLeft(std::max(0, screen.width() - result.width()));
    }
    if (screen.height() != 480) {
        result.setHeight(screen.height() * geometry.height() / 480);
        if (screen.height() - result.height() < result.top())
            result.moveTop(std::max(0, screen.height() - result.height()));
    }
    return result;
}

bool TfmQnVuota::IsBorderSizeable() const {
    // Counts as fixed when it has the fixed-size hint or equal minimum and maximum size; such
    // forms are never rescaled.
    return !(windowFlags() & Qt::MSWindowsFixedSizeDialogHint) && minimumSize() != maximumSize();
}

void TfmQnVuota::FormShow() {
    if (Scaled && !ShownOnce && IsBorderSizeable() && windowState() == Qt::WindowNoState &&
        isWindow()) {
        if (const QScreen* current = screen())
            setGeometry(ProportionalGeometry(geometry(), current->size()));
    }
    // Set even when no resize took place, so the rescale is tried on the first show only.
    ShownOnce = true;
}

void TfmQnVuota::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Shows that the window system starts, such as restoring a minimized window, skip FormShow;
    // only shows the program asks for run it.
    if (!event->spontaneous())
        RunHandler([this] { FormShow(); });
}

QString TfmQnVuota::ApplicationHelpFile() {
    return TheApplicationHelpFile;
}

void TfmQnVuota::SetMainForm(TfmQnVuota* form) {
    TheMainForm = form;
}

void TfmQnVuota::AssignHelpFile() {
    QString name = HelpFile;
    // The active window's own HelpFile wins; a modal active form without one takes the main form's
    // (possibly empty); otherwise this form's HelpFile stays.
    const auto* active = qobject_cast<TfmQnVuota*>(QApplication::activeWindow());
    if (active && !active->HelpFile.isEmpty()) {
        name = active->HelpFile;
    } else if (active && active->isModal() && TheMainForm) {
        name = TheMainForm->HelpFile;
    }
    // Checked after the choice, so a folder in whichever candidate won raises the error and the
    // stored file is left unchanged.
    if (HasFolderPart(name))
        throw EQnInternalError(
            QStringLiteral("nella propietà HelpFile non bisogna specificare il percorso!"), 0);
    // An empty name clears the stored file instead of naming the bare HELP folder.
    TheApplicationHelpFile = name.isEmpty() ? QString()
                                            : FilePaths::Join(InstallParams->GetMainDir(),
                                                              QStringLiteral("HELP\\") + name);
}

void TfmQnVuota::ShowContextHelp() {
    AssignHelpFile();
}
