/*
 * Reads the suite's main directory from the machine registry, caches it with a trailing separator,
 * and builds the LIB and ETC folders below it.
 */
#include "foundation/QnParam.h"

#include "platform/FilePaths.h"
#include "platform/Registry.h"

TQnParam* InstallParams = nullptr;

QString TQnParam::GetMainDir() {
    // The registry is read only while the cache is empty, so later calls reuse the first result.
    if (FMainDir.isEmpty()) {
        const auto value = Registry::ReadMachineString(QStringLiteral("SOFTWARE\\QuendraMorlena\\"),
                                                       QStringLiteral("MainDir"));
        FMainDir = FilePaths::WithTrailingSeparator(FilePaths::ToNative(value.value_or(QString())));
    }
    return FMainDir;
}

QString TQnParam::GetLibDir() {
    return FilePaths::Join(GetMainDir(), QStringLiteral("LIB\\"));
}

QString TQnParam::GetEtcDir() {
    return FilePaths::Join(GetMainDir(), QStringLiteral("ETC\\"));
}
