/*
 * Builds a Unix datagram address from NOTIFY_SOCKET, sends the state string once on a new socket
 * and closes it; Ready and Stopping send fixed messages.
 */
#include "foundation/system/SystemdNotify.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hv {

bool SystemdNotify(std::string_view state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path)
        return false;
    // A path name, or an abstract socket written with a leading "@".
    size_t len = std::strlen(path);
    if ((path[0] != '/' && path[0] != '@') || len >= sizeof(sockaddr_un::sun_path))
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path, len);
    if (path[0] == '@')
        addr.sun_path[0] = '\0';
    // An abstract name counts exactly len bytes, its leading "@" replaced by a zero byte; a path
    // name also counts its terminating zero.
    socklen_t addrLen =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len + (path[0] == '@' ? 0 : 1));

    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ssize_t sent;
    do {
        sent =
            sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), addrLen);
    } while (sent < 0 && errno == EINTR);
    close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

bool SystemdNotifyReady() {
    return SystemdNotify("READY=1");
}

bool SystemdNotifyStopping() {
    return SystemdNotify("STOPPING=1");
}

} // namespace hv
