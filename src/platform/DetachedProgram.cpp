#include "platform/DetachedProgram.h"

#include <QDir>
#include <QStandardPaths>

namespace DetachedProgram {

QStringList CommandLine(const QString& program, const QProcessEnvironment& environment) {
    if (environment.value(QStringLiteral("MANAGERPID")).isEmpty())
        return {program};
    const QString scopeStarter = QStandardPaths::findExecutable(
        QStringLiteral("systemd-run"),
        environment.value(QStringLiteral("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts));
    if (scopeStarter.isEmpty())
        return {program};
    return {scopeStarter,
            QStringLiteral("--user"),
            QStringLiteral("--scope"),
            QStringLiteral("--quiet"),
            QStringLiteral("--collect"),
            QStringLiteral("--"),
            program};
}

} // namespace DetachedProgram
