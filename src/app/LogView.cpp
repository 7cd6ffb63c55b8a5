// The log view: time-stamped pieces of command output, appended from whichever thread reads them.
#include "app/LogView.h"

#include "app/AppDelegate.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace tolvane {

QString logTimeStamp(const QDateTime& when)
{
    // The hour is that of the 12-hour clock (01 to 12) and no AM/PM marker follows. Qt's "hh" gives
    // the 24-hour clock unless an AM/PM field is present, so the hour is written by hand.
    const int hour = when.time().hour() % 12 == 0 ? 12 : when.time().hour() % 12;
    return when.toString(QStringLiteral("yyyy-MM-dd ")) +
           QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')) + when.toString(QStringLiteral(":mm:ss"));
}

QString logEntry(const QDateTime& when, const QString& text)
{
    return QStringLiteral("\n") + logTimeStamp(when) + QLatin1Char(' ') + text;
}

namespace {

// The view keeps the last few megabytes: past the limit, the oldest lines go, down to what is kept.
constexpr int LogViewLimit = 4 * 1024 * 1024;
constexpr int LogViewKept = 3 * 1024 * 1024;

void dropOldestLines(QTextDocument& document)
{
    if (document.characterCount() <= LogViewLimit)
        return;
    QTextCursor oldest(&document);
    oldest.setPosition(document.characterCount() - 1 - LogViewKept, QTextCursor::KeepAnchor);
    oldest.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    // What went is said where it was, once (an earlier notice goes with the lines after it).
    oldest.insertText(QCoreApplication::translate("LogView", "[Older lines were dropped: the log view keeps "
                                                             "the last few megabytes.]"));
}

} // namespace

void AppDelegate::displayLogs(const QString& text)
{
    auto append = [this, text] {
        if (!outlets.taskLogs)
            return;
        // Appending at the end gives the same content as replacing the whole text with the old text
        // and the entry, without copying a log that grows for as long as the controller runs.
        QTextCursor end(outlets.taskLogs->document());
        end.movePosition(QTextCursor::End);
        end.insertText(logEntry(host().currentDateTime(), text));
        dropOldestLines(*outlets.taskLogs->document());
        // While the user reads the start that Show Log brought up, new entries do not take the view away.
        if (m_logViewHeld && outlets.window && outlets.window->isVisible())
            return;
        outlets.taskLogs->moveCursor(QTextCursor::End);
        outlets.taskLogs->ensureCursorVisible();
        QScrollBar* scrollBar = outlets.taskLogs->verticalScrollBar();
        scrollBar->setValue(scrollBar->maximum());
    };
    // Output may be read on another thread, which then waits for the view to be updated; on the main
    // thread the update runs at once (a synchronous hand-over to itself would never return).
    m_mainThreadWork.runAndWait(append);
}

void AppDelegate::showLogs(const QTextCursor& at)
{
    showPreferences();
    m_logViewHeld = true;
    if (outlets.tabs && outlets.serverTab)
        outlets.tabs->setCurrentWidget(outlets.serverTab);
    QPlainTextEdit* view = outlets.taskLogs;
    if (!view)
        return;
    // The caret goes to the line, and the line to the top of the view (each line of the log view is
    // one block, and its scroll bar counts blocks); a mark of another document (none) leaves the end.
    QTextCursor caret(view->document());
    caret.setPosition(at.document() == view->document() ? at.position()
                                                        : caret.document()->characterCount() - 1);
    caret.movePosition(QTextCursor::StartOfBlock);
    view->setTextCursor(caret);
    const int line = caret.blockNumber();
    view->verticalScrollBar()->setValue(line);
    view->setFocus(Qt::OtherFocusReason);
    // A window just shown lays its view out once the loop turns, which sets the scroll bar's range anew.
    QTimer::singleShot(0, view, [view, line] { view->verticalScrollBar()->setValue(line); });
}

void AppDelegate::clearLogs(QObject*)
{
    if (outlets.taskLogs)
        outlets.taskLogs->setPlainText(QString());
}

} // namespace tolvane
