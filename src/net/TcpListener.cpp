/*
 * Builds a listening TCP socket on a numeric IPv4 or IPv6 address and hands out accepted
 * connections as TSocket objects. The constructor parses the address, creates a non-blocking,
 * close-on-exec socket, binds it, listens with a backlog of 64, and reads back the bound port, so
 * port 0 yields the one the kernel picked. Accept waits with poll for up to timeoutMs and then
 * takes one connection. Close only shuts the socket down, which wakes a poll in another thread.
 */
#include "net/TcpListener.h"

#include "net/NetError.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hv {

TTcpListener::TTcpListener(uint16_t port, const std::string& host) : FHost(host) {
    sockaddr_storage ss{};
    socklen_t len = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
    // IPv4 is tried first, then IPv6; a host name such as "localhost" is not looked up and ends in
    // the throw below.
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        len = sizeof(sockaddr_in6);
    } else {
        throw ENetError("Listener address is not a numeric address: '" + host + "'");
    }
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw ENetError(std::string("Cannot create a socket: ") + std::strerror(errno));
    // FSocket holds the descriptor from here on, before the bind and listen that may throw, so it
    // is not left without an owner.
    FSocket = TSocket(fd);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0)
        throw ENetError("Cannot bind " + host + ":" + std::to_string(port) + ": " + std::strerror(errno));
    if (::listen(fd, 64) != 0)
        throw ENetError(std::string("Cannot listen: ") + std::strerror(errno));
    // The bound port is read back from the kernel, using the same family as the parsed address.
    sockaddr_storage bound{};
    socklen_t boundLen = sizeof(bound);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLen);
    FPort = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                              : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
}

TSocket TTcpListener::Accept(int timeoutMs) {
    if (!FSocket.Valid())
        return TSocket();
    pollfd p{FSocket.Fd(), POLLIN, 0};
    int rc = ::poll(&p, 1, timeoutMs);
    // A result of 0 is a time-out and a negative one is a poll error. A hang-up or error result is
    // how a Close from another thread ends a waiting Accept.
    if (rc <= 0 || !FSocket.Valid() || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
        return TSocket();
    // The listener is non-blocking, so if the pending connection went away between poll and
    // accept, this fails instead of blocking.
    int fd = ::accept4(FSocket.Fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        // Out of descriptors or memory, the connection stays waiting and the listener stays readable:
        // a pause, so that the caller's loop does not spin until something is closed.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            ::poll(nullptr, 0, std::min(timeoutMs, 50));
        return TSocket();
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return TSocket(fd);
}

void TTcpListener::Close() {
    // The descriptor stays open, so a thread inside Accept still polls a valid descriptor and sees
    // the hang-up.
    FSocket.Shutdown();
}

} // namespace hv
