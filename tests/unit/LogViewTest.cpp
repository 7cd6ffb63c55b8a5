// The log view: time stamps of the 12-hour clock, one entry per piece of output, clearing.
#include "app/LogView.h"

#include "ControllerTest.h"
#include "platform/HandOver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScrollBar>
#include <atomic>
#include <thread>

namespace tolvane::testing {
namespace {

// One row of the table: a clock time, put on a fixed date by the test, and the exact stamp the log
// should show for it.
struct StampRow {
    QTime time;
    const char* stamp;
};

// GoogleTest calls this to name a failing row; only the time is printed, in 24-hour form, because
// every row shares the same date.
void PrintTo(const StampRow& row, std::ostream* os)
{
    *os << row.time.toString(QStringLiteral("HH:mm:ss")).toStdString();
}

class LogTimeStampTest : public ::testing::TestWithParam<StampRow> {};

// Hour 15 gives 03, hour 0 gives 12, and hour 12 stays 12, with no AM or PM, so 03:04:05 can stand
// for either half of the day.
TEST_P(LogTimeStampTest, UsesTheTwelveHourClockWithoutMarker)
{
    EXPECT_EQ(logTimeStamp(QDateTime(QDate(2026, 3, 7), GetParam().time)),
              QString::fromLatin1(GetParam().stamp));
}

// The rows cover the afternoon, the hour after midnight, the hour after noon, a one-digit morning
// hour padded to two digits, and the last second of the day.
INSTANTIATE_TEST_SUITE_P(Hours, LogTimeStampTest,
                         ::testing::Values(StampRow{QTime(15, 4, 5), "2026-03-07 03:04:05"},
                                           StampRow{QTime(0, 30, 0), "2026-03-07 12:30:00"},
                                           StampRow{QTime(12, 0, 59), "2026-03-07 12:00:59"},
                                           StampRow{QTime(9, 59, 1), "2026-03-07 09:59:01"},
                                           StampRow{QTime(23, 59, 59), "2026-03-07 11:59:59"}));

using LogViewTest = ControllerTest;

// The controller reads the time from the fake clock, so each entry carries the stamp of the moment
// it was added. The first entry also starts with its line feed, which leaves the view's first line
// empty.
TEST_F(LogViewTest, EveryEntryBeginsWithALineFeedAndTheStamp)
{
    fake.now = QDateTime(QDate(2026, 12, 9), QTime(15, 4, 5));
    controller->displayLogs(QStringLiteral("Tolvane is running."));
    fake.now = QDateTime(QDate(2026, 12, 10), QTime(0, 30, 0));
    controller->displayLogs(QStringLiteral("Tolvane is stopped."));
    EXPECT_EQ(
        controller->outlets.taskLogs->toPlainText(),
        QStringLiteral("\n2026-12-09 03:04:05 Tolvane is running.\n2026-12-10 12:30:00 Tolvane is stopped."));
}

// No time is set here, so the expected stamp shows the fixture's clock reading 15:04:05 on
// 2026-12-09. The output is taken as one entry and not split at line feeds: "line two" gets no
// stamp of its own, the trailing line feed leaves an empty line before the next entry, and an
// empty string still gets its stamp and the space after it.
TEST_F(LogViewTest, OutputEndingInALineFeedLeavesAnEmptyLineAndIsTakenWhole)
{
    controller->displayLogs(QStringLiteral("line one\nline two\n"));
    controller->displayLogs(QString());
    EXPECT_EQ(controller->outlets.taskLogs->toPlainText(),
              QStringLiteral("\n2026-12-09 03:04:05 line one\nline two\n\n2026-12-09 03:04:05 "));
}

// The sender passed to clearLogs is null. After clearing, the next entry still opens with its own
// line feed, so the view starts with an empty line again.
TEST_F(LogViewTest, ClearingEmptiesTheViewAndTheNextEntryStartsWithAnEmptyLine)
{
    controller->displayLogs(QStringLiteral("old"));
    controller->clearLogs(nullptr);
    EXPECT_EQ(controller->outlets.taskLogs->toPlainText(), QString());
    controller->displayLogs(QStringLiteral("new"));
    EXPECT_TRUE(controller->outlets.taskLogs->toPlainText().startsWith(QStringLiteral("\n2026-12-09")));
}

// Nobody can undo in a read-only log; an undo history would grow with every entry and keep its
// memory after Clear Logs.
TEST_F(LogViewTest, KeepsNoUndoHistory)
{
    // Fifty entries would leave a large undo history if the document recorded one.
    for (int i = 0; i < 50; ++i)
        controller->displayLogs(QStringLiteral("entry %1").arg(i));
    EXPECT_EQ(controller->outlets.taskLogs->document()->availableUndoSteps(), 0);
    // The count is checked again after clearing, so that clearing does not start an undo history
    // of its own.
    controller->clearLogs(nullptr);
    controller->displayLogs(QStringLiteral("after clearing"));
    EXPECT_EQ(controller->outlets.taskLogs->document()->availableUndoSteps(), 0);
}

TEST_F(LogViewTest, EachEntryScrollsToTheEnd)
{
    // The view is given a fixed small size and its window is shown, so that it has a real viewport
    // and a scroll range to measure.
    QPlainTextEdit* view = controller->outlets.taskLogs;
    view->resize(300, 80);
    controller->outlets.window->show();
    for (int i = 0; i < 200; ++i)
        controller->displayLogs(QStringLiteral("entry %1").arg(i));
    // Scrolling back to the top first means the next entry has to move the bar to the end itself.
    view->verticalScrollBar()->setValue(0);
    controller->displayLogs(QStringLiteral("last"));
    // A maximum above zero shows that 200 entries overflow 80 pixels, so the equality below cannot
    // pass just because there is nothing to scroll.
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}

TEST_F(LogViewTest, AnEntryFromAnotherThreadIsAppendedBeforeThatThreadGoesOn)
{
    // What the view holds when the reader's call returns, read back on the main thread by the reader's
    // next hand-over.
    QString seenAfterReturn;
    HandOver readBack;
    std::atomic<bool> finished{false};
    // displayLogs is called from a thread other than the main one, and the view is read through a
    // hand-over right after it returns.
    std::thread reader([&] {
        controller->displayLogs(QStringLiteral("from the reader"));
        readBack.runAndWait([&] { seenAfterReturn = controller->outlets.taskLogs->toPlainText(); });
        finished = true;
    });
    // Work handed over from the reader runs only while the main thread processes events. A plain
    // join here would leave the reader waiting, so events are pumped in 10 ms slices until the
    // reader sets the flag.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    reader.join();
    // The leading space is the one that follows the stamp, so the match is a whole entry at the
    // very end of the view.
    EXPECT_TRUE(seenAfterReturn.endsWith(QStringLiteral(" from the reader")))
        << seenAfterReturn.toStdString();
}

} // namespace
} // namespace tolvane::testing

namespace tolvane::testing {
namespace {

// Each entry is "entry N " followed by 1,048,576 copies of x. Twelve of them come to over 12 M
// characters, against the limit of 4 × 1024 × 1024 checked below.
TEST_F(LogViewTest, KeepsTheLastFewMegabytesAndSaysThatOlderLinesWentOnce)
{
    // Entries of a megabyte each, numbered: far more than the view keeps.
    for (int entry = 0; entry < 12; ++entry)
        controller->displayLogs(QStringLiteral("entry %1 ").arg(entry) +
                                QString(1024 * 1024, QLatin1Char('x')));
    const QString shown = controller->outlets.taskLogs->toPlainText();
    const QString notice =
        QStringLiteral("[Older lines were dropped: the log view keeps the last few megabytes.]");
    // The notice comes first, on a line of its own.
    EXPECT_TRUE(shown.startsWith(notice + QLatin1Char('\n'))) << shown.left(200).toStdString();
    // Many entries are dropped, but the notice appears only once and is not repeated for each one.
    EXPECT_EQ(shown.count(notice), 1);
    EXPECT_LE(shown.size(), 4 * 1024 * 1024);
    // The newest entries are there whole, the oldest are gone.
    EXPECT_TRUE(shown.contains(QStringLiteral("entry 11 ")));
    // The view ends with the full megabyte of the newest entry, and the line above shows that its
    // start was kept as well.
    EXPECT_TRUE(shown.endsWith(QString(1024 * 1024, QLatin1Char('x'))));
    // "entry 0 " does not match inside "entry 10 ", so this only fails if the oldest entry
    // survived.
    EXPECT_FALSE(shown.contains(QStringLiteral("entry 0 ")));
}

} // namespace
} // namespace tolvane::testing
