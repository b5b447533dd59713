#include "OtherUser.h"
#include "TestRoot.h"

#include <QCoreApplication>

#include <grp.h>
#include <unistd.h>

namespace OtherUser {

void StartHelper(QProcess& process, const QStringList& arguments, bool asNobody) {
    if (asNobody) {
        const TestRoot::Ownership nobody = TestRoot::Nobody(0);
        process.setChildProcessModifier([nobody] {
            if (setgroups(0, nullptr) != 0 || setgid(nobody.gid) != 0 || setuid(nobody.uid) != 0)
                _exit(126);
        });
    }
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/platform_helper"),
                  arguments);
}

} // namespace OtherUser
