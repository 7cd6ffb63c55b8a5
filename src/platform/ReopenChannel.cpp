// The lock that makes one controller per user, and the reopen hand-over between two launches.
#include "platform/ReopenChannel.h"

#include "platform/PeerCredentials.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tolvane {

namespace {

const QByteArray ReopenRequest = QByteArrayLiteral("reopen\n");
const QByteArray Acknowledged = QByteArrayLiteral("ok\n");
const QString SocketName = QStringLiteral("tolvane-controller.socket");
const QString LockName = QStringLiteral("tolvane-controller.lock");
// Between two attempts to reach a controller that holds the lock but does not listen yet.
constexpr int RetryPauseMs = 100;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

ReopenChannel::ReopenChannel(const QString& folder, std::chrono::milliseconds answerWait)
    : m_socketPath(QDir(folder).filePath(SocketName)), m_lockPath(QDir(folder).filePath(LockName)),
      m_answerWait(answerWait)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server.nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            // Only a launch of this user may reopen the controller.
            if (!peerIsThisUser(static_cast<int>(client->socketDescriptor()))) {
                client->abort();
                client->deleteLater();
                continue;
            }
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (!client->canReadLine())
                    return;
                if (client->readLine() == ReopenRequest) {
                    client->write(Acknowledged);
                    client->flush();
                    if (m_onReopen)
                        m_onReopen();
                }
                client->disconnectFromServer();
            });
        }
    });
}

ReopenChannel::~ReopenChannel()
{
    // The socket goes with its owner; the lock is given up with the descriptor.
    if (m_server.isListening())
        m_server.close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

ReopenChannel::Lock ReopenChannel::tryLock()
{
    if (m_lockFd >= 0)
        return Lock::Taken;
    // Never inherited by a command the controller starts, which may outlive it and would keep the lock.
    const int fd =
        ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_failure = QStringLiteral("The lock '%1' cannot be opened: %2").arg(m_lockPath, systemError(errno));
        return Lock::Failed;
    }
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_lockFd = fd;
            return Lock::Taken;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Lock::Held;
        m_failure = QStringLiteral("The lock '%1' cannot be taken: %2").arg(m_lockPath, systemError(error));
        return Lock::Failed;
    }
}

ReopenChannel::Attempt ReopenChannel::handOver(std::chrono::milliseconds wait)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    const QDeadlineTimer deadline(wait);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return Attempt::NotListening;
    // The folder is private already; the running controller must be of this user all the same.
    if (!peerIsThisUser(static_cast<int>(socket.socketDescriptor())))
        return Attempt::Refused;
    socket.write(ReopenRequest);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return Attempt::NoAnswer;
    }
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
            return Attempt::NoAnswer;
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return Attempt::NoAnswer;
    }
    return socket.readLine() == Acknowledged ? Attempt::Acknowledged : Attempt::NoAnswer;
}

LaunchRole ReopenChannel::claim()
{
    m_failure.clear();
    const QDeadlineTimer deadline(m_answerWait);
    for (;;) {
        switch (tryLock()) {
        case Lock::Taken:
            return LaunchRole::Controller;
        case Lock::Failed:
            return LaunchRole::CannotTell;
        case Lock::Held:
            break;
        }
        // The running controller may be starting and not listen yet: it is tried again until the wait
        // is over. Once it has the request, its answer is waited for until then too.
        switch (handOver(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)))) {
        case Attempt::Acknowledged:
            return LaunchRole::HandedOver;
        case Attempt::Refused:
            m_failure = QStringLiteral("The reopen socket '%1' belongs to another user.").arg(m_socketPath);
            return LaunchRole::CannotTell;
        case Attempt::NoAnswer:
            m_failure = QStringLiteral("The running controller did not answer within %1 seconds.")
                            .arg(m_answerWait.count() / 1000.0);
            return LaunchRole::NoAnswer;
        case Attempt::NotListening:
            break;
        }
        if (deadline.hasExpired()) {
            m_failure = QStringLiteral("The running controller holds '%1' but does not listen on '%2'.")
                            .arg(m_lockPath, m_socketPath);
            return LaunchRole::NoAnswer;
        }
        QThread::msleep(RetryPauseMs);
    }
}

bool ReopenChannel::listen(std::function<void()> onReopen)
{
    if (m_lockFd < 0)
        return false;
    m_onReopen = std::move(onReopen);
    // Holding the lock, this process is the only one that may own the socket: one still there was
    // left by a controller that ended without removing it.
    QLocalServer::removeServer(m_socketPath);
    return m_server.listen(m_socketPath);
}

} // namespace tolvane
