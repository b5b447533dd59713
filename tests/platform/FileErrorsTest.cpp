#include "platform/FileErrors.h"
#include "TestRoot.h"
#include "platform/AnsiCodec.h"
#include "platform/DataSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The message of the EFOpenError that opening the file raises.
QString OpenErrorMessage(const std::function<void()>& open) {
    try {
        open();
    } catch (const EFOpenError& error) {
        return error.Message();
    }
    return QStringLiteral("no EFOpenError");
}

// Under an Italian desktop the programs load Qt's own Italian texts; the message stays the
// class library's English text with the system's reason in English, the path unquoted.
TEST(FileErrors, OpenErrorIsTheClassLibrarysTextWithTheReasonInOneLanguage) {
    QTranslator italian;
    ASSERT_TRUE(italian.load(QStringLiteral("qtbase_it"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&italian);
    const std::unique_ptr<QTemporaryDir> scratch = TestRoot::NewScratchDir();
    const QString missing = scratch->filePath(QStringLiteral("nessuno.cds"));
    const QString folder = scratch->filePath(QStringLiteral("cartella"));
    QDir().mkpath(folder);
    const struct {
        const char* Name;
        std::function<void()> Open;
        QString Expected;
    } cases[] = {
        {"data set of a missing file", [&] { DataSet().LoadFromFile(missing); },
         QStringLiteral("Cannot open file %1. No such file or directory").arg(missing)},
        {"text of a missing file", [&] { AnsiCodec::ReadTextFile(missing); },
         QStringLiteral("Cannot open file %1. No such file or directory").arg(missing)},
        {"text of a folder", [&] { AnsiCodec::ReadTextFile(folder); },
         QStringLiteral("Cannot open file %1. Is a directory").arg(folder)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenErrorMessage(c.Open).toStdString(), c.Expected.toStdString()) << c.Name;
    QCoreApplication::removeTranslator(&italian);
}

} // namespace
