// A launched command's process and output pipe.
#include "platform/RunningTask.h"

#include "platform/Pipe.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <cerrno>
#include <unistd.h>
#include <utility>

namespace tolvane {

bool StartedGroup::stillTheOneStarted() const
{
    if (!reaped && handle.stillTheOneStarted())
        return true;
    // The leader is gone: what is left of the group keeps the number from being reused as a pid, so a
    // process that has the number now and leads a group with it is somebody else's.
    errno = 0;
    const pid_t holdersGroup = ::getpgid(id);
    if (holdersGroup < 0)
        return errno == ESRCH;
    return holdersGroup != id;
}

namespace {

// However long its lines, the kept tail of a command's output holds at most this much.
constexpr qsizetype TailBytesPerLine = 1024;

// Where the last `lines` lines of the text begin (a last line without its line feed counts as one).
qsizetype lastLinesStart(const QByteArray& text, int lines)
{
    qsizetype from = text.size();
    if (from > 0 && text.endsWith('\n'))
        --from;
    for (int seen = 0; from > 0; --from) {
        if (text.at(from - 1) == '\n' && ++seen == lines)
            break;
    }
    return from;
}

} // namespace

RunningTask::RunningTask(int readFd, OutputHandler handler, int keptOutputLines)
    : m_readFd(readFd), m_handler(std::move(handler)), m_keptLines(keptOutputLines)
{
    setNonBlocking(m_readFd);
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readOutput(); });
}

RunningTask::~RunningTask()
{
    m_handler = nullptr;
    closeOutput();
    delete process;
}

void RunningTask::markExited()
{
    exited = true;
    if (group)
        group->reaped = true;
    readOutput();
    closeOutput();
}

void RunningTask::readOutput()
{
    constexpr int ReadsPerTurn = 16;
    char buffer[65536];
    for (int reads = 0; m_readFd >= 0 && reads < ReadsPerTurn; ++reads) {
        const ssize_t count = ::read(m_readFd, buffer, sizeof buffer);
        if (count > 0) {
            keepTail(buffer, count);
            if (m_handler)
                deliverFirstOutput(QByteArray(buffer, static_cast<qsizetype>(count)));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        closeOutput(); // end of output, or an error that ends it
    }
}

void RunningTask::deliverEmptyOutputIfNone()
{
    if (m_handler)
        deliverFirstOutput(QByteArray());
}

void RunningTask::keepTail(const char* piece, qsizetype size)
{
    if (m_keptLines <= 0)
        return;
    m_tail.append(piece, size);
    const qsizetype bound = TailBytesPerLine * m_keptLines;
    if (m_tail.size() > 2 * bound)
        m_tail.remove(0, m_tail.size() - bound);
}

QByteArray RunningTask::outputTail() const
{
    if (m_keptLines <= 0)
        return QByteArray();
    const QByteArray recent = m_tail.right(TailBytesPerLine * m_keptLines);
    return recent.mid(lastLinesStart(recent, m_keptLines));
}

int RunningTask::releaseReadFd()
{
    delete m_notifier;
    m_notifier = nullptr;
    return std::exchange(m_readFd, -1);
}

void RunningTask::notifyIfFinished()
{
    if (!finished() || !onFinished)
        return;
    QMetaObject::invokeMethod(this, std::exchange(onFinished, nullptr), Qt::QueuedConnection);
}

void RunningTask::deliverFirstOutput(const QByteArray& piece)
{
    OutputHandler handler = std::move(m_handler);
    m_handler = nullptr;
    handler(piece);
}

void RunningTask::closeOutput()
{
    if (m_readFd < 0) {
        notifyIfFinished();
        return;
    }
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_readFd);
    m_readFd = -1;
    if (m_handler)
        deliverFirstOutput(QByteArray());
    notifyIfFinished();
}

} // namespace tolvane
