// Opening the application again while it runs: the first launch takes a lock that it holds for its whole
// life and becomes the controller; a later launch that finds the lock held hands a reopen request to the
// running controller over a local socket and exits. It never becomes a second controller.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

namespace tolvane {

enum class LaunchRole {
    Controller, // this process holds the lock: it is the controller
    HandedOver, // another controller runs and has taken the reopen: this launch ends
    NoAnswer,   // another controller holds the lock but did not answer in time: this launch ends
    CannotTell, // the lock cannot be taken or tested: this launch must not become a controller
};

class ReopenChannel : public QObject {
    Q_OBJECT
public:
    // How long a second launch waits for the running controller to take its reopen. The controller
    // answers from its event loop, which nothing holds up for long; one that does not answer within
    // this is stopped or wedged.
    static constexpr std::chrono::milliseconds DefaultAnswerWait{15000};

    // The lock and the socket live in `folder`, which must be private to the user.
    explicit ReopenChannel(const QString& folder, std::chrono::milliseconds answerWait = DefaultAnswerWait);
    ~ReopenChannel() override;

    // Takes the lock, or hands over to the controller that holds it. While the running one has not
    // answered, a lock it gave up meanwhile is taken.
    LaunchRole claim();
    // Why the last claim ended in NoAnswer or CannotTell (English, for the log).
    QString failure() const { return m_failure; }

    // From now on each later launch calls `onReopen`. Only the holder of the lock listens; false when the
    // socket cannot be made (the controller then runs without the hand-over, still the only one).
    bool listen(std::function<void()> onReopen);

    QString socketPath() const { return m_socketPath; }
    QString lockPath() const { return m_lockPath; }
    bool holdsLock() const { return m_lockFd >= 0; }

private:
    enum class Lock { Taken, Held, Failed };
    Lock tryLock();
    // One attempt to hand the reopen over; true once the running controller acknowledged it.
    enum class Attempt { Acknowledged, Refused, NotListening, NoAnswer };
    Attempt handOver(std::chrono::milliseconds wait);

    QString m_socketPath;
    QString m_lockPath;
    std::chrono::milliseconds m_answerWait;
    int m_lockFd = -1;
    QString m_failure;
    QLocalServer m_server;
    std::function<void()> m_onReopen;
};

} // namespace tolvane
