// The service manager passes its sockets from descriptor 3 on and names the process they are for
// in LISTEN_PID, their number in LISTEN_FDS. Only the first one is taken: the program's socket.
#include "sonakern/daemon/activation.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace sonakern {

int activated_socket() {
    constexpr int FIRST = 3;
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    const bool ours = pid && count && std::to_string(::getpid()) == pid && std::atoi(count) >= 1;
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (!ours) return -1;
    int type = 0, listening = 0, domain = 0;
    socklen_t n = sizeof type;
    if (::getsockopt(FIRST, SOL_SOCKET, SO_TYPE, &type, &n) != 0 || type != SOCK_STREAM) return -1;
    n = sizeof listening;
    if (::getsockopt(FIRST, SOL_SOCKET, SO_ACCEPTCONN, &listening, &n) != 0 || !listening) return -1;
    n = sizeof domain;
    if (::getsockopt(FIRST, SOL_SOCKET, SO_DOMAIN, &domain, &n) != 0 || domain != AF_UNIX) return -1;
    ::fcntl(FIRST, F_SETFD, FD_CLOEXEC);
    ::fcntl(FIRST, F_SETFL, ::fcntl(FIRST, F_GETFL) | O_NONBLOCK);
    return FIRST;
}

}  // namespace sonakern
