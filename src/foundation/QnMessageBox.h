#pragma once

#include <QString>

class DialogPresenter;

// Windows message-box flags and results used by the programs.
namespace MsgBox {
constexpr int Ok = 0;
constexpr int OkCancel = 1;
constexpr int AbortRetryIgnore = 2;
constexpr int YesNoCancel = 3;
constexpr int YesNo = 4;
constexpr int RetryCancel = 5;
constexpr int IconError = 16;
constexpr int IconQuestion = 32;
constexpr int IconWarning = 48;
constexpr int IconInformation = 64;
constexpr int DefaultButton2 = 256;
constexpr int DefaultButton3 = 512;

constexpr int IdOk = 1;
constexpr int IdCancel = 2;
constexpr int IdAbort = 3;
constexpr int IdRetry = 4;
constexpr int IdIgnore = 5;
constexpr int IdYes = 6;
constexpr int IdNo = 7;

constexpr int ButtonsMask = 0x0F;
constexpr int IconMask = 0xF0;
constexpr int DefaultMask = 0xF00;
} // namespace MsgBox

class TQnMessageBox {
public:
    int HelpContext = 0;

    // The presenter that shows the boxes; without one a box is written to standard error
    // and answered with its non-destructive choice (OK, Cancel beside OK, No for a question).
    void SetPresenter(DialogPresenter* presenter) { FPresenter = presenter; }
    DialogPresenter* Presenter() const { return FPresenter; }

private:
    DialogPresenter* FPresenter = nullptr;
};

extern TQnMessageBox* AppMessageBox;

// Shows a modal box captioned with the program's title and returns the pressed button.
int ShowMsgBox(const QString& text, int flags, int helpContext);
// The same with a caption of the caller's own (empty for none).
int ShowMsgBoxCaptioned(const QString& caption, const QString& text, int flags, int helpContext);
