// The uninstall tool's standard error through the real host: mirrored to the controller's own, handed back,
// and a refusal's reason shown in the log view. A script stands in for the tool.
#include "Files.h"
#include "RecordingHost.h"
#include "app/AppDelegate.h"
#include "platform/QtHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace tolvane::testing {
namespace {

// Our own standard error goes to a file while it lives.
class CapturedStandardError {
public:
    explicit CapturedStandardError(const QString& path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~CapturedStandardError()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(UninstallRealHost, TheCommandsStandardErrorIsHandedBackAndStillMirrored)
{
    QTemporaryDir folder;
    const QString mirror = folder.filePath(QStringLiteral("stderr"));
    QtHost host;
    QByteArray errors;
    int status = 0;
    {
        CapturedStandardError captured(mirror);
        status = host.runSystem(QStringLiteral("echo out; echo one >&2; echo two >&2; exit 3"), &errors);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(errors, QByteArray("one\ntwo\n"));
    EXPECT_EQ(readFile(mirror), QByteArray("one\ntwo\n"));
}

// A command that leaves a process behind holding its standard error does not keep the controller waiting.
TEST(UninstallRealHost, AProcessLeftBehindWithThePipeDoesNotHoldTheWait)
{
    QtHost host;
    QByteArray errors;
    const int status = host.runSystem(QStringLiteral("sleep 5 & echo done >&2; exit 0"), &errors);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, QByteArray("done\n"));
}

bool processIsGone(const QString& pidFile)
{
    const QByteArray pid = readFile(pidFile).trimmed();
    if (pid.isEmpty())
        return false;
    // Gone, or a zombie left for its parent (the shell that was ended) to reap: it runs no more.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    const qsizetype close = stat.lastIndexOf(')');
    return stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z");
}

// A command that does not end by its time limit is ended, with what it started (a child still running,
// one that ignores the request to end): the wait is over, the status is not success, and none of them
// runs on.
struct OverrunCase {
    const char* name;
    const char* command; // %1: a file for the pid of the process that must not outlive the limit
    std::chrono::milliseconds limit;
};

void PrintTo(const OverrunCase& row, std::ostream* os)
{
    *os << row.name;
}

class CommandPastItsLimit : public ::testing::TestWithParam<OverrunCase> {};

TEST_P(CommandPastItsLimit, IsEndedWithWhatItStarted)
{
    const OverrunCase& c = GetParam();
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(QStringLiteral("pid"));
    QtHost host;
    QByteArray errors;
    const int status = host.runSystemShowingProgress(QString::fromLatin1(c.command).arg(pidFile), &errors,
                                                     c.limit, [](const QByteArray&) {});
    EXPECT_NE(status, 0);
    EXPECT_TRUE(processIsGone(pidFile))
        << "process " << readFile(pidFile).trimmed().constData() << " still runs";
}

INSTANTIATE_TEST_SUITE_P(
    Overruns, CommandPastItsLimit,
    ::testing::Values(
        OverrunCase{"Sleeper", "echo $$ > %1; exec sleep 600", std::chrono::milliseconds(500)},
        OverrunCase{"ChildOfTheShell", "sleep 600 & echo $! > %1; wait", std::chrono::milliseconds(500)},
        OverrunCase{"IgnoresTheRequestToEnd", "trap '' TERM; sleep 600 & echo $! > %1; wait; wait",
                    std::chrono::milliseconds(500)},
        OverrunCase{"EndsWithSuccessWhenAskedToEnd", "trap 'exit 0' TERM; echo $$ > %1; sleep 600 & wait",
                    std::chrono::milliseconds(500)}),
    [](const ::testing::TestParamInfo<OverrunCase>& param) { return std::string(param.param.name); });

// Started from a terminal, the controller hands it to the command it waits for, so that a prompt there
// (sudo where there is no graphical one) reads the answer, and takes it back after. Runs on a terminal
// only: the integration tier runs it through terminal_prompt.py, which gives it one and types the answers.
TEST(UninstallRealHostOnATerminal, APromptOnTheControllersTerminalReadsTheAnswer)
{
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::tcgetpgrp(terminal) != ::getpgrp())
        GTEST_SKIP() << "not in the foreground of a terminal";
    QtHost host;
    for (const char* answer : {"first", "second"}) {
        QByteArray errors;
        const int status = host.runSystemShowingProgress(
            QStringLiteral(
                "echo 'asking on the terminal' >/dev/tty; read answer </dev/tty && echo \"got $answer\" >&2"),
            &errors, std::chrono::seconds(10), [](const QByteArray&) {});
        EXPECT_EQ(status, 0) << answer;
        EXPECT_EQ(errors, QByteArray("got ") + answer + '\n');
        EXPECT_EQ(::tcgetpgrp(terminal), ::getpgrp()) << "the terminal was not given back";
    }
    ::close(terminal);
}

// A widget that counts how often it was painted.
class CountingWidget : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// While the tool runs, the windows keep painting and each of its lines is handed on as it comes; the
// controller's timers wait, as under a modal alert, and fire after.
TEST(UninstallRealHost, WhileTheToolRunsTheWindowsPaintAndEachLineIsHandedOnAsItComes)
{
    QtHost host;
    CountingWidget window;
    window.resize(100, 40);
    window.show();
    QCoreApplication::processEvents();
    bool timerFired = false;
    host.scheduleTimer(std::chrono::milliseconds(50), false, [&] { timerFired = true; });
    // Asks for a repaint while the command runs.
    QTimer::singleShot(300, &window, [&] { window.update(); });
    const int paintsBefore = window.paints;
    QStringList lines;
    std::vector<int> paintsAtLine;
    bool timerFiredDuring = false;
    QByteArray errors;
    const int status = host.runSystemShowingProgress(
        QStringLiteral("echo 'step one' >&2; sleep 1; echo 'step two' >&2; sleep 0.5"), &errors,
        std::chrono::minutes(1), [&](const QByteArray& line) {
            lines.append(QString::fromUtf8(line));
            paintsAtLine.push_back(window.paints);
            timerFiredDuring = timerFiredDuring || timerFired;
        });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("step one"), QStringLiteral("step two")}));
    EXPECT_EQ(errors, QByteArray("step one\nstep two\n"));
    ASSERT_EQ(paintsAtLine.size(), 2u);
    EXPECT_GT(paintsAtLine[1], paintsBefore) << "the window did not paint while the command ran";
    EXPECT_FALSE(timerFiredDuring) << "a timer fired while the tool ran";
    EXPECT_FALSE(timerFired);
    for (int i = 0; i < 20 && !timerFired; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(timerFired) << "the timer held back during the run never fired";
}

TEST(UninstallRealHost, ARefusalOfTheToolReachesTheLogView)
{
    QTemporaryDir folder;
    RecordingHost recorder;
    recorder.bundle = folder.filePath(QStringLiteral("Tolvane.app"));
    ASSERT_TRUE(writeScript(
        folder.filePath(QStringLiteral("Tolvane_Uninstall.tool")),
        "#!/bin/sh\n"
        "echo 'Tolvane_Uninstall: uninstalling Tolvane' >&2\n"
        "echo \"Tolvane_Uninstall: refusing the data folder $HOME: it is the home folder; nothing "
        "removed\" >&2\n"
        "exit 1\n"));
    ScopedHost installed(recorder);
    AppDelegate controller;
    controller.loadInterface();

    controller.tolvaneUninstall(nullptr);

    EXPECT_EQ(
        recorder.alertMessages(),
        (QStringList{QStringLiteral("Are you sure that you want to uninstall the Tolvane application?"),
                     QStringLiteral("The Tolvane uninstall did not succeed. You can see the logs at the "
                                    "Console application.")}));
    const QString logs = controller.outlets.taskLogs->toPlainText();
    EXPECT_TRUE(
        logs.endsWith(QStringLiteral(" Tolvane_Uninstall: refusing the data folder %1: it is the home "
                                     "folder; nothing removed")
                          .arg(qEnvironmentVariable("HOME"))))
        << logs.toStdString();
    EXPECT_FALSE(logs.contains(QStringLiteral("uninstalling Tolvane"))) << logs.toStdString();
}

} // namespace
} // namespace tolvane::testing
