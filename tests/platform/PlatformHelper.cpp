// Child process for the tests that need a second program:
//   ini FILE SECTION N   writes keys K0..K(N-1) of SECTION, one value per access
//   lock NAME            takes the single-instance lock NAME, prints "held" or "busy", then
//                        waits for standard input to close
#include "platform/IniFile.h"
#include "platform/SingleInstanceLock.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int WriteKeys(const QString& fileName, const QString& section, int count) {
    IniFile ini(fileName);
    for (int i = 0; i < count; ++i) {
        if (!ini.WriteString(section, QStringLiteral("K%1").arg(i), QString::number(i))) {
            std::fprintf(stderr, "write %d failed\n", i);
            return 1;
        }
    }
    return 0;
}

int HoldLock(const QString& name) {
    SingleInstanceLock lock(name);
    std::puts(lock.TryAcquire() ? "held" : "busy");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("ini"))
        return WriteKeys(args.at(2), args.at(3), args.at(4).toInt());
    if (args.size() == 3 && args.at(1) == QLatin1String("lock"))
        return HoldLock(args.at(2));
    return 2;
}
