// Readiness notification over a real datagram socket, as systemd would receive it.
#include "foundation/system/SystemdNotify.h"
#include "ServiceTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hv {
namespace {

class TNotifyListener {
public:
    // A path name, or "@name" for the abstract namespace.
    explicit TNotifyListener(const std::string& address) {
        FFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, address.data(), address.size());
        if (address[0] == '@')
            addr.sun_path[0] = '\0';
        socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() +
                                               (address[0] == '@' ? 0 : 1));
        EXPECT_EQ(bind(FFd, reinterpret_cast<sockaddr*>(&addr), len), 0) << strerror(errno);
        timeval tv{5, 0};
        setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~TNotifyListener() { close(FFd); }
    std::string Receive() {
        char buf[512];
        ssize_t n = recv(FFd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

private:
    int FFd = -1;
};

class SystemdNotifyTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("NOTIFY_SOCKET"); }
};

TEST_F(SystemdNotifyTest, SendsReadyToAPathSocket) {
    test::TTempDir dir;
    std::string path = dir.Path() + "/notify";
    TNotifyListener listener(path);
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
    EXPECT_TRUE(SystemdNotifyReady());
    EXPECT_EQ(listener.Receive(), "READY=1");
    EXPECT_TRUE(SystemdNotifyStopping());
    EXPECT_EQ(listener.Receive(), "STOPPING=1");
}

TEST_F(SystemdNotifyTest, SendsToAnAbstractSocket) {
    std::string name = "@hv-notify-test-" + std::to_string(getpid());
    TNotifyListener listener(name);
    setenv("NOTIFY_SOCKET", name.c_str(), 1);
    EXPECT_TRUE(SystemdNotify("STATUS=Registered"));
    EXPECT_EQ(listener.Receive(), "STATUS=Registered");
}

TEST_F(SystemdNotifyTest, DoesNothingOutsideSystemd) {
    unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(SystemdNotifyReady());
    for (const char* bad : {"", "relative/path", "/nonexistent/folder/notify"}) {
        setenv("NOTIFY_SOCKET", bad, 1);
        EXPECT_FALSE(SystemdNotifyReady()) << bad;
    }
    setenv("NOTIFY_SOCKET", ("/" + std::string(200, 'x')).c_str(), 1);
    EXPECT_FALSE(SystemdNotifyReady()) << "too long for a socket address";
}

} // namespace
} // namespace hv
