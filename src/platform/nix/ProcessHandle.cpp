// Process descriptors on Linux (pidfd, since 5.3): signal 0 through the descriptor reaches the very
// process that was started, or fails once it has been reaped.
#include "platform/ProcessHandle.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace tolvane {

ProcessHandle::ProcessHandle(pid_t pid)
{
#if defined(SYS_pidfd_open)
    m_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
#endif
}

ProcessHandle::~ProcessHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ProcessHandle::stillTheOneStarted() const
{
    if (m_fd < 0)
        return true;
#if defined(SYS_pidfd_send_signal)
    return ::syscall(SYS_pidfd_send_signal, m_fd, 0, nullptr, 0) == 0;
#else
    return true;
#endif
}

} // namespace tolvane
