// A hold on one started process that no later process with the same number can be taken for: a
// process descriptor where the system has one.
#pragma once

#include <sys/types.h>

namespace tolvane {

class ProcessHandle {
public:
    ProcessHandle() = default;
    // Taken right after the start, while the process cannot have been reaped yet.
    explicit ProcessHandle(pid_t pid);
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Whether the system gave a descriptor; without one the caller answers for the number itself.
    bool held() const { return m_fd >= 0; }
    // True while the process started exists (running, or ended and not yet reaped), so that its number,
    // which is also its process group's, names nothing else. Without a descriptor: true.
    bool stillTheOneStarted() const;

private:
    int m_fd = -1;
};

} // namespace tolvane
