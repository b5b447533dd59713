/*
 * Builds the application object, which installs Qt's own translations for the system locale at
 * start and passes each event through a guard that catches a std::exception escaping a handler and
 * hands it to ShowHandlerException.
 */
#include "forms/QnApplication.h"

#include "forms/ErrorDisplay.h"

#include <QLibraryInfo>
#include <QLocale>

QnApplication::QnApplication(int& argc, char** argv) : QApplication(argc, argv) {
    InstallQtTranslations(FQtTranslator, QLocale::system());
}

bool QnApplication::InstallQtTranslations(QTranslator& translator, const QLocale& locale) {
    if (!translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

bool QnApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowHandlerException(error);
    }
    // Reached only after a caught exception: the event then counts as not handled.
    return false;
}
