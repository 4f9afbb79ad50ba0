#include "PracticeTransports.h"

#include "foundation/logging/CodeSite.h"
#include "rpc/ROServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace hv {

namespace {

thread_local TPracticeWireFault GWireFault = TPracticeWireFault::None;

std::string GarbageBytes(size_t n) {
    static std::mutex lock;
    static std::mt19937 rng(12345);
    std::lock_guard guard(lock);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng() & 0xFF);
    // Never a valid frame or envelope start.
    s[0] = 'X';
    return s;
}

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string Packet(uint32_t id, const std::string& payload) {
    std::string p;
    PutU32(p, static_cast<uint32_t>(payload.size()));
    PutU32(p, id);
    p += payload;
    return p;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly size bytes; False on close, error or stop.
bool ReadAll(int fd, char* data, size_t size, const std::atomic<bool>& stop) {
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (stop)
            return false;
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            continue;
        ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The answer as the fault of the call wants it on a stream: whole, cut in the middle, or garbage.
// Returns False when the connection is to be closed.
bool SendAnswer(int fd, uint32_t id, const std::string& answer, TPracticeWireFault fault) {
    if (fault == TPracticeWireFault::Close) {
        std::string p = Packet(id, answer);
        WriteAll(fd, p.data(), 8 + answer.size() / 2);
        return false;
    }
    std::string p =
        Packet(id, fault == TPracticeWireFault::Garbage ? GarbageBytes(answer.size() + 16) : answer);
    return WriteAll(fd, p.data(), p.size());
}

} // namespace

void SetPracticeWireFault(TPracticeWireFault fault) {
    GWireFault = fault;
}

TPracticeWireFault TakePracticeWireFault() {
    TPracticeWireFault f = GWireFault;
    GWireFault = TPracticeWireFault::None;
    return f;
}

struct TPracticeTransports::THTTP {
    httplib::Server Server;
};

TPracticeTransports::TPracticeTransports(TROServer& server, std::string host)
    : FServer(server), FHost(std::move(host)) {}

TPracticeTransports::~TPracticeTransports() {
    Stop();
}

void TPracticeTransports::Start(int httpPort, int tcpPort, int superTcpPort) {
    FStop = false;
    if (httpPort >= 0) {
        FHTTP = std::make_unique<THTTP>();
        FHTTP->Server.set_payload_max_length(kMaxPacket);
        // Idle keep-alive connections end soon, so stopping the server never waits long for them.
        FHTTP->Server.set_keep_alive_timeout(1);
        FHTTP->Server.Post(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::string answer = FServer.ProcessPayload(req.body);
            TPracticeWireFault fault = TakePracticeWireFault();
            if (fault == TPracticeWireFault::Close) {
                auto shared = std::make_shared<std::string>(std::move(answer));
                res.set_content_provider(shared->size(), "application/octet-stream",
                                         [shared](size_t, size_t, httplib::DataSink& sink) {
                                             sink.write(shared->data(), shared->size() / 2);
                                             return false; // aborts the connection mid-body
                                         });
                return;
            }
            if (fault == TPracticeWireFault::Garbage)
                answer = GarbageBytes(answer.size() + 16);
            res.set_content(answer, "application/octet-stream");
        });
        FHTTPPort = httpPort == 0 ? FHTTP->Server.bind_to_any_port(FHost) : httpPort;
        if (httpPort != 0 && !FHTTP->Server.bind_to_port(FHost, httpPort))
            FHTTPPort = -1;
        if (FHTTPPort <= 0)
            throw Exception("Cannot bind the HTTP port " + std::to_string(httpPort) + " on " + FHost);
        FHTTPThread = std::thread([this] {
            SetLogThreadName("PracticeServer HTTP");
            try {
                FHTTP->Server.listen_after_bind();
            } catch (const std::exception& e) {
                CodeSite().SendException("PracticeServer HTTP", e);
            }
        });
        // The socket is bound already, so clients can connect; wait briefly for the accept loop anyway.
        for (int i = 0; i < 200 && !FHTTP->Server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (tcpPort >= 0)
        StartStream(tcpPort, false, FTCPPort, FTCPListen);
    if (superTcpPort >= 0)
        StartStream(superTcpPort, true, FSuperTCPPort, FSuperListen);
}

void TPracticeTransports::StartStream(int port, bool super, int& boundPort, int& listenFd) {
    bool v6 = FHost == "::1";
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw Exception("Cannot create a socket: " + std::string(std::strerror(errno)));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage addr{};
    socklen_t len;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        a->sin6_addr = in6addr_loopback;
        len = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(port));
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 64) != 0) {
        int err = errno;
        ::close(fd);
        throw Exception("Cannot listen on port " + std::to_string(port) + ": " + std::strerror(err));
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    boundPort = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                   : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    listenFd = fd;
    FAcceptThreads.emplace_back([this, fd, super] { AcceptLoop(fd, super); });
}

void TPracticeTransports::AcceptLoop(int listenFd, bool super) {
    SetLogThreadName(super ? "PracticeServer SuperTCP" : "PracticeServer TCP");
    while (!FStop) {
        pollfd p{listenFd, POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (r <= 0)
            continue;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(FConnLock);
        if (FStop) {
            ::close(fd);
            break;
        }
        // Threads of closed connections are joined here, so a long run does not pile them up.
        for (auto it = FConns.begin(); it != FConns.end();) {
            if ((*it)->Fd < 0 && (*it)->Thread.joinable()) {
                (*it)->Thread.join();
                it = FConns.erase(it);
            } else {
                ++it;
            }
        }
        auto entry = std::make_unique<TConnEntry>();
        entry->Fd = fd;
        entry->Thread = std::thread([this, fd, super] { ServeConnection(fd, super); });
        FConns.push_back(std::move(entry));
    }
}

void TPracticeTransports::ServeConnection(int fd, bool super) {
    SetLogThreadName(super ? "PracticeServer SuperTCP connection" : "PracticeServer TCP connection");
    // Pushes come from other threads: one lock for every write, and no write once the socket is closed.
    struct TWriter {
        std::mutex Lock;
        bool Open = true;
    };
    auto writer = std::make_shared<TWriter>();
    TROServerConnection connection;
    if (super)
        connection.Push = [writer, fd](const std::string& payload) {
            std::lock_guard lock(writer->Lock);
            if (!writer->Open)
                return false;
            std::string p = Packet(0, payload);
            return WriteAll(fd, p.data(), p.size());
        };
    try {
        for (;;) {
            unsigned char head[8];
            if (!ReadAll(fd, reinterpret_cast<char*>(head), 8, FStop))
                break;
            uint32_t length = GetU32(head);
            uint32_t id = GetU32(head + 4);
            if (length > kMaxPacket)
                break; // refused: the connection is closed
            std::string payload(length, '\0');
            if (!ReadAll(fd, payload.data(), length, FStop))
                break;
            std::string answer = FServer.ProcessPayload(payload, &connection);
            TPracticeWireFault fault = TakePracticeWireFault();
            std::lock_guard lock(writer->Lock);
            if (!SendAnswer(fd, id, answer, fault))
                break;
        }
    } catch (const std::exception& e) {
        CodeSite().SendException("PracticeServer connection", e);
    }
    FServer.ConnectionClosed(connection);
    {
        std::lock_guard lock(writer->Lock);
        writer->Open = false;
        ::shutdown(fd, SHUT_RDWR);
    }
    std::lock_guard lock(FConnLock);
    for (auto& c : FConns)
        if (c->Fd == fd) {
            ::close(fd);
            c->Fd = -1;
        }
}

void TPracticeTransports::Stop() {
    FStop = true;
    if (FHTTP) {
        FHTTP->Server.stop();
        if (FHTTPThread.joinable())
            FHTTPThread.join();
        FHTTP.reset();
    }
    for (auto& t : FAcceptThreads)
        if (t.joinable())
            t.join();
    FAcceptThreads.clear();
    for (int* fd : {&FTCPListen, &FSuperListen})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(FConnLock);
        for (auto& c : FConns) {
            if (c->Fd >= 0)
                ::shutdown(c->Fd, SHUT_RDWR);
            threads.push_back(std::move(c->Thread));
        }
    }
    for (auto& t : threads)
        if (t.joinable())
            t.join();
    std::lock_guard lock(FConnLock);
    FConns.clear();
}

} // namespace hv
