#pragma once
// The real partner servers of the transfer plug-in tests, and what stands in front of them to make
// them stall: OpenSSH's sshd (scripts/sftp-test-peer.sh), an FTP server (pyftpdlib or vsftpd), a
// relay that stops forwarding at a chosen point of the exchange, and a port that never answers a
// connect. Every peer listens on 127.0.0.1 only and is stopped by its process id.
#include "PlugInTestSupport.h"
#include "net/Socket.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hv::test {

namespace peers {

namespace fs = std::filesystem;

inline const char* const SshUser = "hvsftptest";
inline const char* const SshPassword = "hv-Sftp-Test-19";
inline const char* const Sshd = "/usr/sbin/sshd";
inline const char* const Python = "/usr/bin/python3";

inline bool CanConnect(int port) {
    try {
        return TSocket::Connect("127.0.0.1", uint16_t(port), 1000).Valid();
    } catch (const std::exception&) {
        return false;
    }
}

// sshd on a free loopback port, stopped by pid; Restart keeps the port and takes a new host key.
class TSshd {
public:
    TSshd() {
        if (::geteuid() != 0 || ::access(Sshd, X_OK) != 0)
            return;
        ::close(ListenLoopback(Port));
        Start("");
    }
    ~TSshd() { Stop(); }
    bool Running() const { return FPid > 0 && Port > 0; }
    std::string Home(const std::string& name = "") const { return Dir / ("home/" + name); }
    std::string Log() const { return ReadFile(Dir / "sshd.log"); }
    void Restart(const std::string& hostKey) {
        Stop();
        Start(hostKey);
    }
    // Makes files written by the test belong to the login user.
    void GiveToUser() const {
        const passwd* pw = ::getpwnam(SshUser);
        if (!pw)
            return;
        for (auto& e : fs::recursive_directory_iterator(Home()))
            ::lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
    }
    TTempFolder Dir{"sshd"};
    int Port = 0;

private:
    void Start(const std::string& hostKey) {
        std::vector<std::string> args{"/bin/bash", std::string(HV_SOURCE_DIR) + "/scripts/sftp-test-peer.sh",
                                      Dir.Path(), std::to_string(Port)};
        if (!hostKey.empty())
            args.push_back(hostKey);
        int status = 0;
        const pid_t helper = SpawnChild(args);
        if (helper <= 0 || ::waitpid(helper, &status, 0) != helper || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = Dir / "sshd.log";
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        FPid = SpawnChild({Sshd, "-D", "-e", "-f", Dir / "sshd_config"}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        if (!WaitUntil([&] { return CanConnect(Port); }, PeerStartLimit))
            Stop();
    }
    void Stop() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            int status = 0;
            ::waitpid(FPid, &status, 0);
            FPid = -1;
        }
    }
    pid_t FPid = -1;
};

// The FTP server of one test (pyftpdlib, or vsftpd when it can run here): its root folder, its
// port and login, stopped by pid.
class TFTPServer {
public:
    // rate: bytes a second the server sends on data connections at most (0: no limit).
    explicit TFTPServer(const std::string& kind, int rate = 0) : Kind(kind), Rate(rate) {
        if (kind == "pyftpdlib")
            StartPyftpdlib();
        else
            StartVsftpd();
    }
    ~TFTPServer() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            int status = 0;
            ::waitpid(FPid, &status, 0);
        }
    }
    std::string Dir(const std::string& name = "") const { return Root / ("root/" + name); }
    // Makes what the test wrote in the server's folder belong to the login user.
    void GiveToUser() const {
        if (const passwd* pw = ::getpwnam(VsftpdUser); pw && Kind == "vsftpd")
            for (auto& e : fs::recursive_directory_iterator(Dir()))
                ::lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
    }
    // Stops (SIGSTOP) or resumes (SIGCONT) the server and its session processes: a server that stalls
    // in the middle of a transfer, its connections open.
    void Pause(bool paused) const {
        if (FPid <= 0)
            return; // kill(-1, ...) would reach every process
        std::vector<pid_t> family{FPid};
        for (size_t known = 0; known != family.size();) { // children, grandchildren, ...
            known = family.size();
            for (const auto& e : fs::directory_iterator("/proc")) {
                const pid_t pid = std::atoi(e.path().filename().c_str());
                std::ifstream stat(e.path() / "stat");
                std::string line;
                if (pid <= 0 || !std::getline(stat, line) || line.rfind(')') == std::string::npos)
                    continue;
                std::istringstream rest(line.substr(line.rfind(')') + 2));
                char state = 0;
                pid_t parent = 0;
                rest >> state >> parent;
                if (std::count(family.begin(), family.end(), parent) &&
                    !std::count(family.begin(), family.end(), pid))
                    family.push_back(pid);
            }
        }
        for (const pid_t pid : family)
            ::kill(pid, paused ? SIGSTOP : SIGCONT);
    }
    std::string Kind;
    int Rate = 0;
    TTempFolder Root{"ftpserver"};
    int Port = 0;
    std::string User = "edi", Password = "S3cr3t-Pw19";

private:
    static constexpr const char* VsftpdUser = "hvsftptest";
    void StartPyftpdlib() {
        fs::create_directory(Root / "root");
        if (::access(Python, X_OK) != 0)
            return;
        FPid = SpawnChild({Python, std::string(HV_SOURCE_DIR) + "/scripts/ftp-test-server.py", Root / "root",
                           User, Password, Root / "port", std::to_string(Rate)});
        if (WaitUntil([&] { return fs::exists(Root / "port"); }, PeerStartLimit))
            Port = std::stoi(ReadFile(Root / "port"));
    }
    void StartVsftpd() {
        if (::geteuid() != 0 || ::access("/usr/sbin/vsftpd", X_OK) != 0)
            return;
        User = VsftpdUser;
        Password = "hv-Sftp-Test-19";
        int port = 0;
        ::close(ListenLoopback(port));
        int status = 0;
        const pid_t helper =
            SpawnChild({"/bin/bash", std::string(HV_SOURCE_DIR) + "/scripts/ftp-test-vsftpd.sh", Root.Path(),
                        std::to_string(port), std::to_string(Rate)});
        if (helper <= 0 || ::waitpid(helper, &status, 0) != helper || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return;
        FPid = SpawnChild({"/usr/sbin/vsftpd", Root / "vsftpd.conf"});
        if (WaitUntil([&] { return CanConnect(port); }, PeerStartLimit))
            Port = port;
    }
    pid_t FPid = -1;
};

// A relay between the client and a server on loopback that forwards both ways until it stalls:
// from then on it forwards nothing more (or, with StallAfter, only so many bytes more in one
// direction), the connections staying open - a server, or the network before it, that stops
// answering in the middle of an exchange.
class TStallingRelay {
public:
    // Sees everything the client sent on its connection so far, after each piece was forwarded;
    // true stalls the relay there (the server has the piece, its answer never comes back).
    using TRule = std::function<bool(const std::string& fromClient)>;

    explicit TStallingRelay(int targetPort) : FTarget(targetPort) {
        FListen = ListenLoopback(Port);
        FAccept = std::thread([this] { AcceptLoop(); });
    }
    ~TStallingRelay() {
        FStop = true;
        ::shutdown(FListen, SHUT_RDWR);
        FAccept.join();
        for (auto& t : FPumps)
            t.join();
        ::close(FListen);
    }
    // From now on, direction toClient (else toServer) passes at most bytes more.
    void StallAfter(bool toClient, uint64_t bytes) {
        FPassed[toClient ? 1 : 0] = 0;
        FLimit[toClient ? 1 : 0] = bytes;
    }
    bool Stalled(bool toClient) const { return FPassed[toClient ? 1 : 0] >= FLimit[toClient ? 1 : 0]; }
    // Nothing more passes either way (a connection made later is accepted and gets nothing).
    void StallNow() {
        StallAfter(false, 0);
        StallAfter(true, 0);
    }
    bool Stalled() const { return Stalled(false) && Stalled(true); }
    // A connection that comes from now on is stalled from its start (no greeting); NewConnection
    // tells when one came.
    void StallNewConnections() {
        FAcceptedBefore = FAccepted;
        StallNow();
    }
    bool NewConnection() const { return FAccepted > FAcceptedBefore; }
    void StallWhen(TRule rule) {
        std::lock_guard lock(FRuleLock);
        FRule = std::move(rule);
    }
    void Resume() {
        StallWhen(nullptr);
        FLimit[0] = FLimit[1] = UINT64_MAX;
    }
    int Accepted() const { return FAccepted; }
    int Port = 0;

private:
    void AcceptLoop() {
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            int port = FTarget;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(port));
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            ++FAccepted;
            FPumps.emplace_back([this, client, server] { Pump(client, server); });
        }
    }
    void Pump(int client, int server) {
        const int from[2] = {client, server}; // [0] to the server, [1] to the client
        const int to[2] = {server, client};
        std::vector<char> buffer(16384);
        std::string fromClient;
        bool open = true;
        while (open && !FStop) {
            pollfd p[2];
            for (int d = 0; d < 2; ++d)
                p[d] = {from[d], short(FPassed[d] < FLimit[d] ? POLLIN : 0), 0};
            if (::poll(p, 2, 100) <= 0)
                continue;
            for (int d = 0; d < 2 && open; ++d) {
                const uint64_t room = FLimit[d] > FPassed[d] ? FLimit[d] - FPassed[d] : 0;
                if (room == 0 || !(p[d].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n =
                    ::read(from[d], buffer.data(), size_t(std::min<uint64_t>(buffer.size(), room)));
                if (n <= 0) {
                    open = false;
                    break;
                }
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::send(to[d], buffer.data() + done, size_t(n - done), MSG_NOSIGNAL);
                    if (w <= 0) {
                        open = false;
                        break;
                    }
                    done += w;
                }
                FPassed[d] += uint64_t(n);
                if (d == 0) {
                    std::lock_guard lock(FRuleLock);
                    if (FRule) {
                        fromClient.append(buffer.data(), size_t(n));
                        if (FRule(fromClient)) {
                            FRule = nullptr;
                            StallNow();
                        }
                    }
                }
            }
        }
        ::close(client);
        ::close(server);
    }

    int FTarget;
    int FListen = -1;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAccepted{0};
    int FAcceptedBefore = 0;
    std::atomic<uint64_t> FPassed[2] = {0, 0};
    std::atomic<uint64_t> FLimit[2] = {UINT64_MAX, UINT64_MAX};
    std::mutex FRuleLock;
    TRule FRule;
    std::thread FAccept;
    std::vector<std::thread> FPumps; // used by the accepting thread only until it is joined
};

// The number of packets the client sent after its NEWKEYS, read from the start of its SSH stream:
// the banner line, then packets whose length stands in clear - before NEWKEYS length and the rest,
// after it (AES-GCM, which the SFTP client asks for first) length, the rest and a 16-byte tag. So a
// relay can stall at the k-th request of the session: 1 the login service, 2 the password, 3 the
// channel, 4 the SFTP subsystem, 5 SFTP's INIT, 6 the first folder opened.
inline int SshPacketsAfterKeys(const std::string& s) {
    size_t at = s.find('\n');
    if (at == std::string::npos)
        return 0;
    ++at;
    bool keys = false;
    int count = 0;
    while (at + 6 <= s.size()) {
        const uint32_t len = uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
                             uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
        const size_t total = 4 + size_t(len) + (keys ? 16 : 0);
        if (at + total > s.size())
            break;
        if (keys)
            ++count;
        else if (s[at + 5] == 21) // SSH_MSG_NEWKEYS
            keys = true;
        at += total;
    }
    return count;
}

// The kernel's TCP states as /proc/net/tcp shows them.
inline constexpr unsigned Established = 1, SynSent = 2;

// Whether a socket of this machine in the state has the port as its remote end.
inline bool SocketTowards(int port, unsigned wanted) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char remote[32];
    unsigned state = 0;
    char want[16];
    std::snprintf(want, sizeof want, ":%04X", unsigned(port));
    while (std::getline(tcp, line))
        if (std::sscanf(line.c_str(), "%*s %*s %31s %x", remote, &state) == 2 && state == wanted &&
            std::string(remote).find(want) != std::string::npos)
            return true;
    return false;
}

// A loopback port that never answers a connect: a listener with no room left (backlog 0, its one
// place taken by a connection nobody accepts), so the kernel drops every later SYN - a host that
// is down or behind a firewall that drops.
class TSilentPort {
public:
    TSilentPort() {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(FListen, 0);
        socklen_t len = sizeof a;
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        Port = ntohs(a.sin_port);
        FFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(FFiller, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~TSilentPort() {
        ::close(FFiller);
        ::close(FListen);
    }
    // Whether a connect to the port waits for its answer now (a socket in SYN-SENT towards it).
    bool Waiting() const { return SocketTowards(Port, SynSent); }
    int Port = 0;

private:
    int FListen = -1;
    int FFiller = -1;
};

// Whether a connection to the loopback port is established (the client's end of it), whether or
// not the peer accepted it: a client that has connected and now waits for its answer.
inline bool ConnectedTo(int port) {
    return SocketTowards(port, Established);
}

// A peer that takes connections and sends pattern over the latest one a byte at a time, a byte
// every intervalMs, again and again (for at most 15 s in all): each byte comes well within a read's
// time-out, the answer never completes. prefix (an answer's start that the client must see whole
// before it reads on, such as a status line) goes out at once on each connection.
class TTricklingPeer {
public:
    TTricklingPeer(std::string pattern, int intervalMs, std::string prefix = {})
        : FPattern(std::move(pattern)), FPrefix(std::move(prefix)), FIntervalMs(intervalMs) {
        FListen = ListenLoopback(Port);
        FThread = std::thread([this] { Trickle(); });
    }
    ~TTricklingPeer() {
        FStop = true;
        FThread.join();
        ::close(FListen);
    }
    // From now on, Waiting tells about the next connection only.
    void Reset() { FWanted = FAccepted.load() + 1; }
    // Whether a byte went to the connection Reset waits for (any, without Reset).
    bool Waiting() const { return FSentOn.load() >= FWanted.load(); }
    int Port = 0;

private:
    void Trickle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        int peer = -1;
        for (size_t i = 0; !FStop && std::chrono::steady_clock::now() < until;) {
            pollfd p{FListen, POLLIN, 0};
            if (::poll(&p, 1, peer < 0 ? 50 : 0) > 0) {
                const int next = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
                if (next >= 0) {
                    if (peer >= 0)
                        ::close(peer);
                    peer = next;
                    i = 0;
                    ++FAccepted;
                    if (!FPrefix.empty())
                        ::send(peer, FPrefix.data(), FPrefix.size(), MSG_NOSIGNAL);
                }
            }
            if (peer < 0)
                continue;
            if (::send(peer, &FPattern[i++ % FPattern.size()], 1, MSG_NOSIGNAL) == 1)
                FSentOn = FAccepted.load();
            for (int waited = 0; waited < FIntervalMs && !FStop; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (peer >= 0)
            ::close(peer);
    }
    std::string FPattern;
    std::string FPrefix;
    int FIntervalMs;
    int FListen = -1;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAccepted{0}, FSentOn{0}, FWanted{1};
    std::thread FThread;
};

} // namespace peers

} // namespace hv::test
