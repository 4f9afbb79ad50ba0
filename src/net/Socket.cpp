#include "net/Socket.h"

#include "net/NetError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace hv {

namespace {

using TClock = std::chrono::steady_clock;

int Remaining(TClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

[[noreturn]] void RaiseCancelled(const std::string& what) {
    throw ENetCancelled("Cancelled while " + what);
}

// Waits for events on fd until the deadline; False on time-out. cancelled is asked every slice.
bool WaitFor(int fd, short events, TClock::time_point deadline, const TNetCancelled& cancelled = {}) {
    for (;;) {
        if (cancelled && cancelled())
            RaiseCancelled("waiting on the network");
        pollfd p{fd, events, 0};
        const int left = Remaining(deadline);
        int rc = ::poll(&p, 1, cancelled ? std::min(left, NetCancelSliceMs) : left);
        if (rc > 0)
            return true;
        if (rc == 0) {
            if (TClock::now() >= deadline)
                return false;
            continue;
        }
        if (errno != EINTR)
            throw ENetError(std::string("poll failed: ") + std::strerror(errno));
    }
}

// One name look-up. getaddrinfo has no time-out of its own (the resolver's retries may take half a
// minute) and cannot be interrupted, so it runs on a helper thread that the caller stops waiting
// for at its deadline or its cancel; the helper then ends by itself and frees what it got.
struct TLookup {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    int Rc = 0;
    addrinfo* List = nullptr;
    ~TLookup() {
        if (List)
            ::freeaddrinfo(List);
    }
};

std::shared_ptr<TLookup> Lookup(const std::string& host, uint16_t port, int family,
                                TClock::time_point deadline, int timeoutMs, const TNetCancelled& cancelled) {
    auto lookup = std::make_shared<TLookup>();
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    const std::string service = std::to_string(port);
    // a numeric address needs no resolver
    hints.ai_flags = AI_NUMERICHOST;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &lookup->List) == 0)
        return lookup;
    lookup->List = nullptr;
    hints.ai_flags = 0;
    std::thread([lookup, host, service, hints] {
        addrinfo* list = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        std::lock_guard lock(lookup->Lock);
        lookup->Rc = rc;
        lookup->List = list;
        lookup->Finished = true;
        lookup->Done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->Lock);
    while (!lookup->Finished) {
        if (cancelled && cancelled())
            RaiseCancelled("looking up '" + host + "'");
        const auto now = TClock::now();
        if (now >= deadline)
            throw ENetTimeout("Cannot resolve host '" + host + "' within " + std::to_string(timeoutMs) +
                              " ms");
        const auto slice =
            std::min<TClock::duration>(deadline - now, std::chrono::milliseconds(NetCancelSliceMs));
        lookup->Done.wait_for(lock, slice);
    }
    if (lookup->Rc != 0)
        throw ENetError("Cannot resolve host '" + host + "': " + gai_strerror(lookup->Rc));
    return lookup;
}

// The numeric address of a resolved entry, for messages ("::1", "127.0.0.1").
std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

} // namespace

std::vector<std::string> ResolveHost(const std::string& host, int family, int timeoutMs,
                                     const TNetCancelled& cancelled) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    const std::shared_ptr<TLookup> lookup = Lookup(host, 0, family, deadline, timeoutMs, cancelled);
    std::vector<std::string> out;
    for (addrinfo* a = lookup->List; a; a = a->ai_next)
        out.push_back(AddressText(a->ai_addr));
    return out;
}

TSocket::~TSocket() {
    Close();
}

TSocket::TSocket(TSocket&& other) noexcept : FFd(other.FFd), FCancelled(std::move(other.FCancelled)) {
    other.FFd = -1;
}

TSocket& TSocket::operator=(TSocket&& other) noexcept {
    if (this != &other) {
        Close();
        FFd = other.FFd;
        FCancelled = std::move(other.FCancelled);
        other.FFd = -1;
    }
    return *this;
}

void TSocket::Close() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

void TSocket::Shutdown() {
    if (FFd >= 0)
        ::shutdown(FFd, SHUT_RDWR);
}

TSocket TSocket::Connect(const std::string& host, uint16_t port, int timeoutMs,
                         const TNetCancelled& cancelled) {
    if (host.empty() || host == "0.0.0.0" || host == "::" || host == "[::]")
        throw ENetError("Refusing to connect to the unspecified address '" + host + "'");
    if (timeoutMs <= 0)
        throw ENetError("Connect time-out must be positive: " + std::to_string(timeoutMs));
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    const std::shared_ptr<TLookup> lookup = Lookup(host, port, AF_UNSPEC, deadline, timeoutMs, cancelled);
    addrinfo* const list = lookup->List;
    // The name may give several addresses (IPv6 and IPv4, or a server moved): one that refuses or does
    // not answer (a firewall or a dead interface drops the SYN) is left for the next. The caller's
    // time-out bounds the whole attempt, so each address gets an equal share of what is left.
    size_t remaining = 0;
    for (addrinfo* a = list; a; a = a->ai_next)
        ++remaining;
    std::string errors;
    bool timedOut = false;
    for (addrinfo* a = list; a; a = a->ai_next, --remaining) {
        const std::string where = AddressText(a->ai_addr);
        const auto note = [&](const std::string& error) {
            errors += (errors.empty() ? "" : "; ") + where + ": " + error;
        };
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            note(std::strerror(errno));
            continue;
        }
        TSocket s(fd);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                note(std::strerror(errno));
                continue;
            }
            const auto now = TClock::now();
            const TClock::time_point share =
                remaining > 1 ? now + (deadline - now) / static_cast<long>(remaining) : deadline;
            if (!WaitFor(fd, POLLOUT, share, cancelled)) {
                timedOut = true;
                note("time-out");
                continue;
            }
            int err = 0;
            socklen_t len = sizeof(err);
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                note(std::strerror(err));
                continue;
            }
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        return s;
    }
    std::string what = "Cannot connect to " + host + ":" + std::to_string(port) + ": " +
                       (errors.empty() ? std::string("no address") : errors);
    if (timedOut)
        throw ENetTimeout(what + " (" + std::to_string(timeoutMs) + " ms in all)");
    throw ENetError(what);
}

void TSocket::SendAll(std::string_view data, int timeoutMs, size_t* written) {
    SendAll(data, std::string_view(), timeoutMs, written);
}

void TSocket::SendAll(std::string_view head, std::string_view body, int timeoutMs, size_t* written) {
    if (written)
        *written = 0;
    if (FFd < 0)
        throw ENetError("Send on a closed socket");
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    const size_t total = head.size() + body.size();
    size_t done = 0;
    while (done < total) {
        iovec parts[2];
        size_t count = 0;
        if (done < head.size())
            parts[count++] = {const_cast<char*>(head.data() + done), head.size() - done};
        const size_t inBody = done > head.size() ? done - head.size() : 0;
        if (inBody < body.size())
            parts[count++] = {const_cast<char*>(body.data() + inBody), body.size() - inBody};
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = count;
        ssize_t n = ::sendmsg(FFd, &msg, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            if (written)
                *written = done;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(FFd, POLLOUT, deadline, FCancelled))
                throw ENetTimeout("Send timed out after " + std::to_string(timeoutMs) + " ms (" +
                                  std::to_string(done) + " of " + std::to_string(total) + " bytes sent)");
            continue;
        }
        throw ENetError(std::string("Send failed: ") + std::strerror(errno));
    }
}

bool TSocket::WaitReadable(int timeoutMs) {
    if (FFd < 0)
        throw ENetError("Wait on a closed socket");
    return WaitFor(FFd, POLLIN, TClock::now() + std::chrono::milliseconds(timeoutMs), FCancelled);
}

void TSocket::RecvExact(char* buffer, size_t size, int timeoutMs) {
    if (FFd < 0)
        throw ENetError("Receive on a closed socket");
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::recv(FFd, buffer + done, size - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            throw ENetError("Connection closed by the peer (" + std::to_string(done) + " of " +
                            std::to_string(size) + " bytes received)");
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(FFd, POLLIN, deadline, FCancelled))
                throw ENetTimeout("Receive timed out after " + std::to_string(timeoutMs) + " ms");
            continue;
        }
        throw ENetError(std::string("Receive failed: ") + std::strerror(errno));
    }
}

size_t TSocket::RecvSome(char* buffer, size_t size, int timeoutMs) {
    if (FFd < 0)
        throw ENetError("Receive on a closed socket");
    if (size == 0)
        return 0;
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ssize_t n = ::recv(FFd, buffer, size, 0);
        if (n > 0)
            return static_cast<size_t>(n);
        if (n == 0)
            throw ENetError("Connection closed by the peer");
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(FFd, POLLIN, deadline, FCancelled))
                throw ENetTimeout("Nothing received for " + std::to_string(timeoutMs) + " ms");
            continue;
        }
        throw ENetError(std::string("Receive failed: ") + std::strerror(errno));
    }
}

bool TSocket::PeerClosed() {
    if (FFd < 0)
        return true;
    pollfd p{FFd, POLLIN, 0};
    int rc = ::poll(&p, 1, 0);
    if (rc <= 0)
        return false;
    if (p.revents & (POLLERR | POLLHUP))
        return true;
    char c;
    ssize_t n = ::recv(FFd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

std::string TSocket::PeerDescription() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    if (FFd < 0 || ::getpeername(FFd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return "?";
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof(host), serv, sizeof(serv),
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(host) + ":" + serv;
}

} // namespace hv
