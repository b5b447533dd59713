#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Programs started to outlive the program that starts them.
namespace DetachedProgram {

// The command (program first, then its arguments, for a start without a shell) that runs
// `program` without arguments. A user's service manager ends every process of a service
// with the service, so under one (MANAGERPID set, systemd-run on the PATH) the program is
// put into a scope of its own with "systemd-run --user --scope": it keeps the starter's
// environment and folder and goes on running when the starter's service ends. Elsewhere
// the command is the program alone.
QStringList CommandLine(const QString& program, const QProcessEnvironment& environment);

} // namespace DetachedProgram
