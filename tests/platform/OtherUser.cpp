/*
 * Starts the test helper built beside the test program, either directly or through
 * TestRoot::StartAsNobody when asNobody is set.
 */
#include "OtherUser.h"
#include "TestRoot.h"

#include <QCoreApplication>

namespace OtherUser {

void StartHelper(QProcess& process, const QStringList& arguments, bool asNobody) {
    const QString helper =
        QCoreApplication::applicationDirPath() + QStringLiteral("/platform_helper");
    if (asNobody)
        TestRoot::StartAsNobody(process, helper, arguments);
    else
        process.start(helper, arguments);
}

} // namespace OtherUser
