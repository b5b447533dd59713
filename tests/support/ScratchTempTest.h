#pragma once

#include "TestRoot.h"
#include "platform/PrivateTempFolder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// A scratch folder of the test's own whose "temp" is the temporary folder while the test
// runs, so that the test sees every temporary file and folder the code leaves behind.
class ScratchTempTest : public ::testing::Test {
protected:
    void SetUp() override {
        FScratch = TestRoot::NewScratchDir();
        FPreviousTemp = qgetenv("TMPDIR");
        QDir().mkpath(Temp());
        qputenv("TMPDIR", Temp().toLocal8Bit());
    }
    void TearDown() override {
        qputenv("TMPDIR", FPreviousTemp);
        QDir::setCurrent(QCoreApplication::applicationDirPath());
    }

    QString Path(const QString& name) const { return FScratch->filePath(name); }
    QString Temp() const { return Path(QStringLiteral("temp")); }
    // What lies in the temporary folder, the run's private folder looked into.
    QStringList TempEntries() const { return TestRoot::TempLeftovers(Temp()); }
    // The run's private folder below the temporary folder.
    static QString RunFolder() { return PrivateTempFolder::OfRun()->Path(); }

    std::unique_ptr<QTemporaryDir> FScratch;

private:
    QByteArray FPreviousTemp;
};
