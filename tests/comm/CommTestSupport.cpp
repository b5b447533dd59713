/*
 * Shared helpers for the communication tests: byte patterns, folder listings, scoped environment
 * variables, time and speed limits written to the settings, a scoped INet module, and a recorder
 * of work callbacks.
 */
#include "CommTestSupport.h"

#include "TestRoot.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

QByteArray Pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // Byte i is i mod 251: byte 300 is 49, and byte 251 starts again at 0.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

QStringList FolderEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : FName(name), FOld(qgetenv(name)), FHadValue(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
    if (FHadValue)
        qputenv(FName, FOld);
    else
        qunsetenv(FName);
}

void SetTimeLimits(int connectSeconds, int stallSeconds) {
    // Creates the ini file's folder before the settings are written.
    QDir().mkpath(QFileInfo(GetIniFileName()).absolutePath());
    Settings::ConnectTimeout.Write(QString::number(connectSeconds));
    Settings::StallTimeout.Write(QString::number(stallSeconds));
}

void SetMinimumSpeed(int bytesPerSecond, int windowSeconds) {
    QDir().mkpath(QFileInfo(GetIniFileName()).absolutePath());
    Settings::MinimumSpeed.Write(QString::number(bytesPerSecond));
    Settings::SpeedWindow.Write(QString::number(windowSeconds));
}

ScopedINet::ScopedINet() {
    TestRoot::Clean();
    FModule = std::make_unique<TdmINet>();
    dmINet = FModule.get();
}

ScopedINet::~ScopedINet() {
    // Cleared in the body, so it is null before the module member is destroyed.
    dmINet = nullptr;
    TestRoot::Clean();
}

TWorkCallback WorkRecorder::Callback() {
    return [this](QObject* sender, qint64 position, qint64 max, TWorkState state,
                  const QString& text, bool& abort) {
        EXPECT_EQ(sender, nullptr);
        EXPECT_TRUE(text.isEmpty());
        EXPECT_FALSE(abort);
        // Abort is requested on the call whose index equals AbortAtCall: a value of 2 aborts the
        // third call, which is still recorded.
        abort = Calls.size() == AbortAtCall;
        Calls.append({position, max, state});
    };
}
