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

// Starts program with the command CommandLine gives, without a shell. A program given a scope
// is waited for until systemd-run has moved it out of this program's control group (at most
// a few seconds): until then, the end of this program's service would end it too. False,
// with the reason in error, when it cannot be started.
bool Start(const QString& program, const QProcessEnvironment& environment, QString& error);

} // namespace DetachedProgram
