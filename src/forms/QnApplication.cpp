#include "forms/QnApplication.h"

#include "forms/ErrorDisplay.h"

QnApplication::QnApplication(int& argc, char** argv) : QApplication(argc, argv) {
}

bool QnApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowHandlerException(error);
    }
    return false;
}
