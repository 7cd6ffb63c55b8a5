// The peer of a local socket on macOS: the effective user the kernel recorded for it.
#include "platform/PeerCredentials.h"

#include <sys/types.h>
#include <unistd.h>

// Declared by macOS's <unistd.h>; declared here as well, with the same signature, so that the syntax
// check on other systems, whose headers lack it, reads this file too.
extern "C" int getpeereid(int socket, uid_t* user, gid_t* group);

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
