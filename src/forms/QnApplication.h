#pragma once

#include <QApplication>

// The programs' application object: catches whatever slips past the handler guards and
// shows it through the general error display.
class QnApplication : public QApplication {
public:
    QnApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
