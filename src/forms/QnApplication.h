#pragma once

#include <QApplication>
#include <QTranslator>

class QLocale;

// The programs' application object: speaks the system's language in Qt's own dialogs and
// buttons, and catches whatever slips past the handler guards and shows it through the
// general error display.
class QnApplication : public QApplication {
public:
    QnApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Loads Qt's own translations for the locale into the translator and installs it; false
    // when none are installed for that language.
    static bool InstallQtTranslations(QTranslator& translator, const QLocale& locale);

private:
    QTranslator FQtTranslator;
};
