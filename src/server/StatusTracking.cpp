// The state machine around the server: the poll, and the interpretation of the end of every command
// the controller launched. The decisions are the interpreter's; here the controller's state goes in and
// the step comes out.
#include "app/AppDelegate.h"
#include "app/Messages.h"
#include "common/ShellText.h"
#include "server/CommandRunner.h"
#include "server/Paths.h"
#include "server/PresentationRows.h"
#include "server/ServerContract.h"
#include "server/StatusInterpreter.h"

#include <chrono>

namespace tolvane {

namespace {

using namespace std::chrono_literals;

constexpr auto PollInterval = 8s;

// The account of a start in the log view (English, as every log line).
const QString StartMarkText = QStringLiteral("Starting Tolvane.");
const QString StartExitFormat = QStringLiteral("`%1` ended with exit status %2.");
const QString StartEndedAtLimitFormat = QStringLiteral("`%1` was ended after %2 s: it had not finished.");
const QString StartLastLinesText = QStringLiteral("Its last lines of output:\n");
const QString StartNoOutputText = QStringLiteral("It wrote no output.");
const QString NotRunningAfterStartFormat =
    QStringLiteral("Tolvane did not start: `%1` answered %2 after the start.");
const QString PortTakenText = QStringLiteral("Tolvane was not started: the port is in use.");
const QString MissingAtStartText = QStringLiteral("Tolvane was not started: its executable does not exist.");

const QString ShowLogKey = QStringLiteral("show-log");
const UserText ShowLogLabel = QT_TRANSLATE_NOOP("Tolvane", "Show Log");

} // namespace

void AppDelegate::startTolvaneTimer()
{
    host().scheduleTimer(PollInterval, true, [this] {
        // A status command that hangs must not pile up: the poll waits for the one still running, which
        // is ended at its time limit.
        if (m_runningStatusCommands > 0)
            return;
        getTolvaneStatus();
    });
}

std::int32_t AppDelegate::getTolvaneStatus()
{
    return runTolvane(StatusCommand);
}

std::int32_t AppDelegate::checkRunTask(const TaskTermination& notification)
{
    if (m_terminated)
        return status();
    CommandEnd end;
    end.commandLine = notification.arguments.isEmpty() ? QString() : notification.arguments.last();
    end.exitStatus = notification.terminationStatus;
    end.endedAfter = notification.endedAfter;
    if (commandWord(end.commandLine) == StatusCommand && m_runningStatusCommands > 0)
        --m_runningStatusCommands;
    if (!isTolvaneCommand(commandWord(end.commandLine))) {
        end.portCheckOutput = m_portCheckOutput;
        m_portCheckOutput.clear();
    }
    if (commandWord(end.commandLine) == StartCommand)
        reportStartCommandEnd(notification);
    applyStatusStep(interpretCommandEnd(interpreterState(), end, checkTolvaneExecutable()));
    return status();
}

void AppDelegate::serverCommandNotLaunched(const QString& command)
{
    CommandEnd end;
    end.commandLine = command;
    end.launched = false;
    applyStatusStep(interpretCommandEnd(interpreterState(), end, false));
}

InterpreterState AppDelegate::interpreterState() const
{
    return InterpreterState{status(), isPortAlert(), istolvaneStart(), m_executableMissingShown};
}

void AppDelegate::applyStatusStep(const InterpreterStep& step)
{
    setIsPortAlert(step.flags.portAlert);
    setIstolvaneStart(step.flags.startPending);
    m_executableMissingShown = step.flags.missingShown;
    for (const QString& line : step.logLines)
        host().log(line);
    if (m_startReport.following) {
        for (const QString& line : step.startLines)
            displayLogs(line);
    }

    // Whether this step ends a start under way without a running server: the port was in use, the
    // server executable is missing, or the server's first answer after `start` ended is not "running".
    std::optional<FailedStart> failedStart;
    if (m_startReport.following) {
        if (step.alert) {
            reportStartLine(PortTakenText);
            failedStart = FailedStart{showLogAction(), false};
        } else if (step.notification) {
            reportStartLine(MissingAtStartText);
            reportStartLine(executableLookedFor());
            failedStart = FailedStart{showLogAction(), false};
        } else if (m_startReport.ended && step.record && !step.next && *step.record != ServerStatusStarting) {
            if (*step.record == ServerStatusRunning) {
                m_startReport.following = false;
            } else {
                reportStartLine(NotRunningAfterStartFormat.arg(StatusCommand).arg(*step.record));
                failedStart = FailedStart{showLogAction(), true};
            }
        }
        if (failedStart)
            m_startReport.following = false;
    }

    if (step.alert)
        alert(*step.alert);
    if (step.record)
        setNewStatus(*step.record);
    if (step.present) {
        showStatus(step.record.value_or(status()), step.notification ? std::nullopt : failedStart);
    } else if (failedStart && failedStart->notifyAlways) {
        // Nothing changed to present (an earlier answer showed the same state): the failure is told.
        showNotification(FailedToStartText, QString(), failedStart->showLog);
    }
    if (step.notification) {
        showNotification(*step.notification, QString(),
                         failedStart ? std::optional(failedStart->showLog) : std::nullopt);
    }
    if (step.next == StartCommand) {
        // A start asked for earlier (held back by the port alert) goes ahead: its account begins here.
        if (!m_startReport.following)
            beginStartReport();
        m_startReport.sent = true;
    }
    if (step.next)
        runTolvane(*step.next);
}

void AppDelegate::beginStartReport()
{
    m_startReport = StartReport{};
    m_startReport.following = true;
    reportStartLine(StartMarkText);
    // The mark is a cursor of the log view's document: it keeps its line while lines are added after
    // it or dropped before it.
    if (outlets.taskLogs) {
        m_startReport.mark = QTextCursor(outlets.taskLogs->document());
        m_startReport.mark.movePosition(QTextCursor::End);
        m_startReport.mark.movePosition(QTextCursor::StartOfBlock);
    }
}

void AppDelegate::reportStartLine(const QString& line)
{
    host().log(line);
    displayLogs(line);
}

void AppDelegate::reportStartCommandEnd(const TaskTermination& end)
{
    if (!m_startReport.following || !m_startReport.sent)
        return;
    m_startReport.ended = true;
    if (end.endedAfter) {
        const auto seconds = std::chrono::round<std::chrono::seconds>(*end.endedAfter);
        reportStartLine(StartEndedAtLimitFormat.arg(StartCommand).arg(seconds.count()));
    } else {
        reportStartLine(StartExitFormat.arg(StartCommand).arg(end.terminationStatus));
    }
    // What it wrote last, taken whole as one entry: the lines of a failure's explanation stay together.
    QString tail = QString::fromUtf8(end.outputTail);
    if (tail.endsWith(QLatin1Char('\n')))
        tail.chop(1);
    displayLogs(tail.trimmed().isEmpty() ? StartNoOutputText : StartLastLinesText + tail);
}

NotificationAction AppDelegate::showLogAction()
{
    const QPointer<AppDelegate> controller(this);
    const QTextCursor at = m_startReport.mark;
    return NotificationAction{ShowLogKey, ShowLogLabel.shown(), [controller, at] {
                                  if (controller)
                                      controller->showLogs(at);
                              }};
}

} // namespace tolvane
