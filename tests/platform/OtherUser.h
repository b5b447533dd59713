#pragma once

#include <QProcess>
#include <QStringList>

namespace OtherUser {

// Starts tests/platform's helper program with arguments, as the account "nobody" when
// asNobody is set (which needs root, see TestRoot::CanActAsOthers).
void StartHelper(QProcess& process, const QStringList& arguments, bool asNobody);

} // namespace OtherUser
