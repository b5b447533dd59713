/*
 * Tests TProgressForm as the progress sink of a TZip: while a real two-file archive made by the
 * zip command is extracted, and when its cancel button is clicked. RecordingForm counts the show
 * and hide calls and keeps the last position, and passes each call on to the form.
 */
#include "forms/ProgressForm.h"
#include "TestRoot.h"
#include "packages/Zip.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Wraps a zip whose extraction reports progress to the form.
class RecordingForm : public TProgressForm {
public:
    int shown = 0;
    int hidden = 0;
    int lastPosition = -1;
    void ShowProgress(TZip& zip) override {
        ++shown;
        TProgressForm::ShowProgress(zip);
    }
    void ShowPosition(int position) override {
        lastPosition = position;
        TProgressForm::ShowPosition(position);
    }
    void HideProgress() override {
        ++hidden;
        TProgressForm::HideProgress();
    }
};

} // namespace

TEST(ProgressForm, FollowsAnExtractionAndHidesAtTheEnd) {
    const auto dir = TestRoot::NewScratchDir();
    // Two files of 5000 and 7000 bytes; the label ends on the last one, b.txt.
    TestRoot::WriteBytes(dir->filePath(QStringLiteral("src/a.txt")), QByteArray(5000, 'a'));
    TestRoot::WriteBytes(dir->filePath(QStringLiteral("src/b.txt")), QByteArray(7000, 'b'));
    QProcess zip;
    // zip runs inside src, so the archive stores the bare names a.txt and b.txt.
    zip.setWorkingDirectory(dir->filePath(QStringLiteral("src")));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), dir->filePath(QStringLiteral("p.zip")),
                                      QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    ASSERT_TRUE(zip.waitForFinished());
    ASSERT_EQ(zip.exitCode(), 0);

    RecordingForm form;
    TZip archive;
    archive.SetArchiveName(dir->filePath(QStringLiteral("p.zip")));
    ASSERT_TRUE(QDir(dir->path()).mkdir(QStringLiteral("out")));
    archive.ExtractFolder = dir->filePath(QStringLiteral("out"));
    archive.SetProgressSink(&form);
    // Extract returns 2 for the two files.
    EXPECT_EQ(archive.Extract(), 2);
    EXPECT_GE(form.shown, 1);
    EXPECT_GE(form.hidden, 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.laFileName->text(), QStringLiteral("b.txt"));
    // The last position reported is the sink's Maximum.
    EXPECT_EQ(form.lastPosition, ZipProgressSink::Maximum);
    EXPECT_EQ(form.windowTitle(), QCoreApplication::applicationName());
    EXPECT_EQ(form.size(), QSize(300, 100));
}

TEST(ProgressForm, CancelStopsTheExtractionAndHidesTheWindow) {
    TProgressForm form;
    TZip archive;
    // The archive is not being extracted; clicking cancel still marks it Cancelled and hides the
    // form.
    form.ShowProgress(archive);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.buCancel->text(), QStringLiteral("&Cancel"));
    QTest::mouseClick(form.buCancel, Qt::LeftButton);
    EXPECT_TRUE(archive.Cancelled());
    EXPECT_FALSE(form.isVisible());
}
