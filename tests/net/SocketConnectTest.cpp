// Connecting to a name with two addresses, the first of which never answers: the connect goes on to
// the second within the caller's time-out. The name is given by a hosts file of the test's own (a
// private mount namespace in a child process), both addresses on loopback.
#include "../foundation/ServiceTestSupport.h"
#include "net/NetError.h"
#include "net/Socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hv;

namespace {

// A listening socket on addr; its port is written back into addr.
int Listen(sockaddr* addr, socklen_t size, int backlog) {
    const int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, addr, size) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    ::getsockname(fd, addr, &size);
    return fd;
}

// Exit codes of the child.
constexpr int kConnected = 0, kTimedOut = 2, kFailed = 3, kNoNamespace = 77;

} // namespace

TEST(SocketConnect, TimeOutOnOneAddressGoesOnToTheNext) {
    // ::1 drops every SYN: a listener of backlog 0 whose one place is taken and that never accepts.
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    six.sin6_addr = in6addr_loopback;
    const int dropping = Listen(reinterpret_cast<sockaddr*>(&six), sizeof six, 0);
    if (dropping < 0)
        GTEST_SKIP() << "no IPv6 loopback";
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&six), sizeof six);
        fillers.push_back(fd);
    }
    // 127.0.0.1 on the same port serves (the kernel completes the connection from the backlog).
    sockaddr_in four{};
    four.sin_family = AF_INET;
    four.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    four.sin_port = six.sin6_port;
    const int serving = Listen(reinterpret_cast<sockaddr*>(&four), sizeof four, 16);
    ASSERT_GE(serving, 0) << "port " << ntohs(six.sin6_port) << " taken on IPv4";
    const uint16_t port = ntohs(six.sin6_port);

    test::TTempDir dir;
    const std::string hosts = dir.Path() + "/hosts";
    std::ofstream(hosts) << "::1 two-addresses.test\n127.0.0.1 two-addresses.test\n";

    // One case a time-out that leaves room for both, one that a time-out on the first would exhaust
    // without the share.
    for (int timeoutMs : {4000, 1500}) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(kNoNamespace);
            try {
                TSocket s = TSocket::Connect("two-addresses.test", port, timeoutMs);
                ::_exit(s.Valid() ? kConnected : kFailed);
            } catch (const ENetTimeout&) {
                ::_exit(kTimedOut);
            } catch (...) {
                ::_exit(kFailed);
            }
        }
        int status = 0;
        ASSERT_TRUE(test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                    std::chrono::seconds(30)));
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == kNoNamespace)
            GTEST_SKIP() << "no private mount namespace here (needs administrator rights)";
        EXPECT_EQ(WEXITSTATUS(status), kConnected) << "time-out " << timeoutMs << " ms";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeoutMs + 2000));
    }
    for (int fd : fillers)
        ::close(fd);
    ::close(dropping);
    ::close(serving);
}
