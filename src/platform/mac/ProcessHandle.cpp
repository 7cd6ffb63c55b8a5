// macOS has no process descriptor: the host signals a process group only before it has reaped the
// group's leader, whose number stays taken until then.
#include "platform/ProcessHandle.h"

namespace tolvane {

ProcessHandle::ProcessHandle(pid_t pid)
{
    (void)pid;
}

ProcessHandle::~ProcessHandle() = default;

bool ProcessHandle::stillTheOneStarted() const
{
    return true;
}

} // namespace tolvane
