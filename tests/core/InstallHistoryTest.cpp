/*
 * Tests the installation history, a tab-separated file with a fixed header and one line per entry,
 * kept under a byte limit by dropping its oldest whole lines. Line renders an entry with its time
 * in UTC, "-" for missing or blank fields, and control characters turned into spaces. Appended
 * computes the trimmed content. An InstallHistory object appends under a lock it waits for up to a
 * given time, reads back its last lines, and keeps the owner, group and mode of the file it
 * rewrites.
 */
#include "core/InstallHistory.h"

#include "TestRoot.h"
#include "platform/SharedFile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Ten column names; every written line must therefore hold nine tabs.
const QByteArray Header = "TIME\tWORKSTATION\tUSER\tPACKAGE\tBEFORE\tAFTER\tRESULT\tEXIT\tSECONDS\t"
                          "DETAIL\n";

// Fixed values for every field except package and result, with a 2.5-second duration, so that
// expected lines can be written out in full.
InstallHistoryEntry Entry(const QString& package,
                          const QString& result = QStringLiteral("installed")) {
    InstallHistoryEntry entry;
    entry.Time = QDateTime(QDate(2026, 12, 14), QTime(21, 30, 5), Qt::UTC);
    entry.Workstation = QStringLiteral("aula3-pc07");
    entry.User = QStringLiteral("tecnico");
    entry.Package = package;
    entry.VersionBefore = QStringLiteral("1.0");
    entry.VersionAfter = QStringLiteral("1.1");
    entry.Result = result;
    entry.ExitCode = 0;
    entry.Duration = 2500ms;
    return entry;
}

class InstallHistoryTest : public ::testing::Test {
protected:
    QString FileName() const { return FDir->filePath(QStringLiteral("install-history.tsv")); }
    InstallHistory History(qint64 maxBytes = 1024 * 1024,
                           std::chrono::milliseconds lockWait = 2000ms) const {
        return {FileName(), maxBytes, lockWait};
    }

    // Each test gets its own scratch folder to hold the history file.
    std::unique_ptr<QTemporaryDir> FDir = TestRoot::NewScratchDir();
};

TEST_F(InstallHistoryTest, ALineKeepsItsColumnsWhateverItsFieldsHold) {
    InstallHistoryEntry entry = Entry(QStringLiteral("Programma\tREGISTRO\n"));
    // Shown in UTC whatever zone the time came in.
    entry.Time = QDateTime(QDate(2026, 12, 14), QTime(22, 30, 5), Qt::OffsetFromUTC, 3600);
    // An empty user, a blank version after, and a missing exit code and duration each show as "-".
    entry.User = QString();
    entry.VersionAfter = QStringLiteral("  ");
    entry.Result = QStringLiteral("failed");
    entry.ExitCode = std::nullopt;
    entry.Duration = std::nullopt;
    // Tabs, carriage returns, line feeds and the escape character each become one space, so a
    // field cannot add columns or lines. For example, "\r\n" turns into the two spaces after "2.".
    entry.Detail = QStringLiteral("System Error.  Code: 2.\r\nNo such file\x1b[2J");
    EXPECT_EQ(
        InstallHistory::Line(entry),
        QByteArray("2026-12-14T21:30:05Z\taula3-pc07\t-\tProgramma REGISTRO \t1.0\t-\tfailed\t-"
                   "\t-\tSystem Error.  Code: 2.  No such file [2J\n"));

    entry = Entry(QStringLiteral("Programma è"));
    entry.ExitCode = 3;
    // Exit code 3 is written as is; 61049 ms shows as 61.0 seconds.
    entry.Duration = 61049ms;
    EXPECT_EQ(InstallHistory::Line(entry),
              QStringLiteral("2026-12-14T21:30:05Z\taula3-pc07\ttecnico\tProgramma è\t1.0\t1.1\t"
                             "installed\t3\t61.0\t-\n")
                  .toUtf8());
}

TEST_F(InstallHistoryTest, PastItsLimitTheOldestWholeLinesGo) {
    // Worked sizes: one and two are 4 bytes each and three is 6. One byte over drops one. Exactly
    // 8 over drops one and two; 9 over drops three as well. The new line stays even when it alone
    // exceeds the limit. A header is written only into an empty file, a last line missing its line
    // break gets one, and without a header the dropping starts at the first line.
    const QByteArray one = "one\n", two = "two\n", three = "three\n", added = "added\n";
    const qint64 full = Header.size() + one.size() + two.size() + three.size() + added.size();
    const struct {
        const char* Case;
        QByteArray Content;
        qint64 MaxBytes;
        QByteArray Expected;
    } cases[] = {
        {"a new file gets its header", "", 1000, Header + added},
        {"within the limit", Header + one + two + three, full, Header + one + two + three + added},
        {"one byte over: the oldest line goes", Header + one + two + three, full - 1,
         Header + two + three + added},
        {"just what two lines free", Header + one + two + three, full - 8, Header + three + added},
        {"one byte more: three go", Header + one + two + three, full - 9, Header + added},
        {"the new line stays even alone past the limit", Header + one + two, 3, Header + added},
        {"a last line without its line break", Header + one + "two", 1000,
         Header + one + two + added},
        {"a file without the header keeps its lines", one + two,
         one.size() + two.size() + added.size() - 1, two + added},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallHistory::Appended(c.Content, added, c.MaxBytes), c.Expected) << c.Case;
}

// LastLines returns an optional list: empty when no file exists yet, otherwise the lines below the
// header. A negative count asks for all lines and zero for none.
TEST_F(InstallHistoryTest, AppendsUnderTheHeaderAndReadsTheLastLines) {
    InstallHistory history = History();
    ASSERT_EQ(history.LastLines(20), QStringList()) << "no history yet";
    for (const char* package : {"UNO", "DUE", "TRE"})
        ASSERT_TRUE(history.Append(Entry(QString::fromLatin1(package))))
            << history.ErrorString().toStdString();
    const QByteArray bytes = TestRoot::ReadBytes(FileName());
    EXPECT_TRUE(bytes.startsWith(Header));
    EXPECT_EQ(bytes.count('\n'), 4);
    // A file the history creates gets mode 0664.
    EXPECT_EQ(TestRoot::OwnershipOf(FileName()).mode & 07777, 0664u);

    const auto last = history.LastLines(2);
    ASSERT_TRUE(last);
    ASSERT_EQ(last->size(), 2);
    EXPECT_TRUE(last->at(0).contains(QStringLiteral("\tDUE\t")));
    EXPECT_TRUE(
        last->at(1).startsWith(QStringLiteral("2026-12-14T21:30:05Z\taula3-pc07\ttecnico\tTRE\t")));
    EXPECT_EQ(history.LastLines(-1)->size(), 3);
    EXPECT_EQ(history.LastLines(0), QStringList());

    // What someone else wrote into the file is shown without its control characters.
    TestRoot::WriteBytes(FileName(), Header + "a\tb\x1b]0;x\x07\r\n");
    // The escape, the bell and the carriage return each become a space, while the tab between
    // fields is kept.
    EXPECT_EQ(history.LastLines(5), QStringList{QStringLiteral("a\tb ]0;x  ")});
}

// Forty appends under a 700-byte limit. The file must stay within it, every line must keep its ten
// columns, and the lines left must be the newest, numbered consecutively up to 40.
TEST_F(InstallHistoryTest, ManyAppendsStayWithinTheLimitInWholeLines) {
    const qint64 limit = 700;
    InstallHistory history = History(limit);
    for (int i = 1; i <= 40; ++i)
        ASSERT_TRUE(history.Append(Entry(QStringLiteral("Programma %1").arg(i))));
    const QByteArray bytes = TestRoot::ReadBytes(FileName());
    EXPECT_LE(bytes.size(), limit);
    EXPECT_TRUE(bytes.startsWith(Header));
    const auto lines = history.LastLines(-1);
    ASSERT_TRUE(lines);
    ASSERT_GT(lines->size(), 3);
    for (const QString& line : *lines)
        EXPECT_EQ(line.count(u'\t'), 9) << line.toStdString();
    EXPECT_TRUE(lines->last().contains(QStringLiteral("\tProgramma 40\t")));
    EXPECT_TRUE(
        lines->first().contains(QStringLiteral("\tProgramma %1\t").arg(40 - lines->size() + 1)));
}

// The file is shared: a rewrite keeps the owner, group and mode of the one it replaces.
TEST_F(InstallHistoryTest, AnAppendKeepsTheFilesOwnerGroupAndMode) {
    // Giving the file to another owner needs root; elsewhere the test is skipped.
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to give a file away";
    TestRoot::WriteBytes(FileName(), Header);
    const TestRoot::Ownership shared = TestRoot::Nobody(0660);
    TestRoot::SetOwnership(FileName(), shared);
    InstallHistory history = History();
    ASSERT_TRUE(history.Append(Entry(QStringLiteral("UNO"))));
    EXPECT_EQ(TestRoot::OwnershipOf(FileName()), shared);
    EXPECT_EQ(TestRoot::ReadBytes(FileName()).count('\n'), 2);
}

// With another SharedFile holding the lock, Append gives up after its 100 ms wait. It returns
// false, names the file in ErrorString and leaves the content as it was.
TEST_F(InstallHistoryTest, AWriterHoldingTheLockEndsTheWaitWithoutAChange) {
    TestRoot::WriteBytes(FileName(), Header);
    SharedFile writer(FileName());
    ASSERT_TRUE(writer.Lock());
    InstallHistory history = History(1024 * 1024, 100ms);
    EXPECT_FALSE(history.Append(Entry(QStringLiteral("UNO"))));
    EXPECT_TRUE(history.ErrorString().contains(FileName())) << history.ErrorString().toStdString();
    EXPECT_EQ(TestRoot::ReadBytes(FileName()), Header);
}

} // namespace
