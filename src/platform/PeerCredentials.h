// Who is at the other end of a local socket, as the system tells it.
#pragma once

namespace tolvane {

// True when the process at the other end of the connected local socket `fd` runs as this process's
// user. False when it runs as another user or the system cannot tell.
bool peerIsThisUser(int fd);

} // namespace tolvane
