#pragma once

#include "comm/NameValueList.h"

#include <QDialog>

#include <QList>

#include <memory>
#include <utility>

class QLabel;
class QLineEdit;
class TdmxComm;
namespace Ui {
class TfmxComm;
class Tfrxcomm_proxy;
class Tfrxcomm_smtp;
} // namespace Ui

// The communication settings dialog: the proxy of proxy.conf and the outgoing mail of
// smtp.conf, one page each. The caller creates it, chooses the pages with SetPages and
// shows it modally once.
class TfmxComm : public QDialog {
    Q_OBJECT
public:
    // Flags of SetPages.
    static constexpr quint8 ProxyPage = 1;
    static constexpr quint8 MailPage = 2;

    explicit TfmxComm(QWidget* parent = nullptr);
    ~TfmxComm() override;

    // Shows the tabs of the pages named by flags and loads their fields; the fields of a
    // page not shown are neither loaded nor saved.
    void SetPages(quint8 flags);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void ConnectHandlers();
    void SetUpKeys();
    void MarkModified() { ++FModifiedCount; }

    void acOKExecute();
    void acCancExecute();
    void acApplyExecute();
    void acTestSendMailExecute();
    void alMainUpdate();

    void LoadSettings();
    void LoadProxyPage();
    void LoadMailPage();
    // Raises the settings module's error when a file cannot be written, or EQnError naming
    // the field when one holds a character the files cannot store (then nothing is written);
    // the counter of changes is then kept.
    void SaveSettings();
    // The text fields of the pages shown, each with its label.
    QList<std::pair<const QLabel*, const QLineEdit*>> SavedFields() const;
    void RefuseUnstorableText() const;
    void SaveProxyPage();
    void SaveMailPage();
    // The fields, under the names of the settings files.
    NameValueList ProxyFieldValues() const;
    NameValueList MailFieldValues() const;

    Ui::Tfrxcomm_proxy& ProxyFrame() const;
    Ui::Tfrxcomm_smtp& SmtpFrame() const;

    std::unique_ptr<Ui::TfmxComm> ui;
    quint8 FPages = 0;
    int FModifiedCount = 0;
    NameValueList FProxyValues;
    NameValueList FSmtpValues;
    std::unique_ptr<TdmxComm> FComm;
    bool FCentred = false;
};
