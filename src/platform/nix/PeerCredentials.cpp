// The peer of a local socket on Linux: the credentials the kernel recorded when it connected.
#include "platform/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace tolvane {

bool peerIsThisUser(int fd)
{
    ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace tolvane
