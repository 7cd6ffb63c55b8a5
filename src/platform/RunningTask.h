// One launched command as the real host keeps it: its QProcess and the reading end of its output pipe.
#pragma once

#include "platform/Host.h"
#include "platform/ProcessHandle.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace tolvane {

// A started command's process group: its number is its leader's. It names the group started while the
// leader has not been reaped, or, once it has, while no other process has taken the number to lead a
// group of its own.
struct StartedGroup {
    explicit StartedGroup(pid_t leader) : id(leader), handle(leader) {}
    pid_t id;
    ProcessHandle handle;
    bool reaped = false;
    bool stillTheOneStarted() const;
};

// Standard output and standard error share one pipe that the host reads itself: the first piece goes to
// the handler, the rest is read and discarded while the command runs. Once the command has ended, what
// it wrote is read and the pipe is closed, even when a program it left behind still holds the other
// end: that program is not the command, and its output is nobody's.
class RunningTask : public QObject {
public:
    RunningTask(int readFd, OutputHandler handler, int keptOutputLines = 0);
    // A task destroyed before its output ended (a command that could not be started, or the host going
    // away) tells its handler nothing: no end of output was seen.
    ~RunningTask() override;

    QProcess* process = new QProcess; // deleted with the task unless released at exit
    bool exited = false;
    QElapsedTimer runningFor;
    // The started process and its group, kept by whatever may still signal the group after the task
    // has gone (see QtHost::endAtTimeLimit).
    std::shared_ptr<StartedGroup> group;
    // Set when the host ended the command at its time limit: how long it had run by then.
    std::optional<std::chrono::milliseconds> endedAfter;
    // Called once, later on the main loop, when the command has ended and its pipe has closed.
    std::function<void()> onFinished;

    // The command has ended: what it wrote is read, the pipe closed, and the task is finished.
    void markExited();
    bool finished() const { return exited && m_readFd < 0; }
    int readFd() const { return m_readFd; }

    // Reads what can be read now, a bounded amount at a time so that a command that writes without pause
    // never holds the event loop. The first piece read goes to the handler, once.
    void readOutput();
    // The command has written nothing so far: the handler hears the end of output as an empty piece.
    void deliverEmptyOutputIfNone();
    // Keeps the pipe out of the object's destruction, for the drainer that outlives the controller.
    int releaseReadFd();
    // The last lines of everything read so far, as many as were asked to be kept (none by default).
    QByteArray outputTail() const;

private:
    void notifyIfFinished();
    void deliverFirstOutput(const QByteArray& piece);
    void closeOutput();
    void keepTail(const char* piece, qsizetype size);

    int m_readFd;
    QSocketNotifier* m_notifier = nullptr;
    OutputHandler m_handler;
    int m_keptLines;
    QByteArray m_tail;
};

} // namespace tolvane
