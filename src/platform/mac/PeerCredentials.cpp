// The peer of a local socket on macOS: the effective user the kernel recorded for it.
#include "platform/PeerCredentials.h"

#include <sys/types.h>
#include <unistd.h>

namespace tolvane {

bool peerIsThisUser(int fd)
{
    uid_t user = 0;
    gid_t group = 0;
    if (::getpeereid(fd, &user, &group) != 0)
        return false;
    return user == ::getuid();
}

} // namespace tolvane
