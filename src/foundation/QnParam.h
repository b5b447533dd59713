#pragma once

#include <QString>

// Installation parameters: the suite's main directory, read once from the registry.
class TQnParam {
public:
    QString GetMainDir();
    QString GetLibDir();
    QString GetEtcDir();

private:
    QString FMainDir;
};

// The process-wide instance, created by InitFoundation.
extern TQnParam* InstallParams;
