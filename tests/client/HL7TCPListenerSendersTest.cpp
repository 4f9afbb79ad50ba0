// The HL7 TCP listener in a process of its own (hl7_listener_host) against one kind of sender at a time
// over 1, 32 and 200 connections: good senders (python3-hl7's MLLP client, and senders that frame
// loosely) and bad peers on raw sockets (garbage, idle, a byte at a time, an unfinished 17 MB frame, a
// 100 MB frame), and over 2 and 10 connections peers that stall in a large frame (or in line ends), and
// over 32 senders of 46-64 KiB messages in pieces. Every good message is saved once, byte for byte, and
// acknowledged with its control ID; a good sender gets its acknowledgement within 2 s while the bad
// peers are connected, and a laboratory's 2 MB message within 5 s beside stalled frames and pieces; the
// listener's memory stays under 100 MB and falls back under 30 MB once they have gone. The rows of
// memory and latency run against the sanitizer's build of the host and against a plain one (the
// allocator practices run). The listener's time-outs are scaled down (a "minute" of the trickling peer
// is 400 ms).
#include "../foundation/FileTestSupport.h"
#include "../testing/PracticeTestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using practicetest::ReadFile;
using practicetest::TempFolder;
using practicetest::WriteFile;
using test::WaitUntil;
using TClock = std::chrono::steady_clock;

constexpr char VT = 0x0B, FS = 0x1C, CR = 0x0D;
constexpr int kIdleTimeoutMs = 3000;
constexpr int kFrameTimeoutMs = 1500;
constexpr auto kTrickleEvery = 400ms; // "a minute" of the trickling peer
constexpr long kMaxRssKiB = 100 * 1024;
constexpr long kSettledRssKiB = 30 * 1024;

enum class TSender {
    Standard,
    NoVT,
    FsCrLf,
    CrLfBetween,
    CustomSeparators,
    Garbage,
    Idle,
    Trickle,
    Unfinished17MB,
    Frame100MB,
    StalledLarge, // VT, an MSH and 200 KB, then nothing (every other peer: 200 KB of line ends)
    Pieces,       // good senders of 46-64 KiB messages, each in three pieces
    TrickleLarge  // VT, an MSH and 200 KB at once, then a byte every 20 ms (a turn holder)
};

// Which build of the host: the one of this test program (with the sanitizers in ./run.sh test), or
// the plain one.
enum class TBuild { Test, Plain };

const std::map<TSender, std::string>& SenderNames() {
    static const std::map<TSender, std::string> names = {{TSender::Standard, "Standard"},
                                                         {TSender::NoVT, "NoVT"},
                                                         {TSender::FsCrLf, "FsCrLf"},
                                                         {TSender::CrLfBetween, "CrLfBetweenFrames"},
                                                         {TSender::CustomSeparators, "CustomSeparators"},
                                                         {TSender::Garbage, "Garbage"},
                                                         {TSender::Idle, "Idle"},
                                                         {TSender::Trickle, "OneByteAMinute"},
                                                         {TSender::Unfinished17MB, "Unfinished17MB"},
                                                         {TSender::Frame100MB, "Frame100MB"},
                                                         {TSender::StalledLarge, "StalledLargeFrame"},
                                                         {TSender::Pieces, "Pieces46to64KiB"},
                                                         {TSender::TrickleLarge, "TrickleLarge"}};
    return names;
}
void PrintTo(TSender s, std::ostream* os) {
    *os << SenderNames().at(s);
}
bool IsGood(TSender s) {
    return s <= TSender::CustomSeparators || s == TSender::Pieces;
}

std::string HostBinary(TBuild build) {
#ifdef __SANITIZE_ADDRESS__
    if (build == TBuild::Plain)
        return std::string(HV_BINARY_DIR) + "/apps/hl7_listener_host_plain";
#endif
    (void)build;
    return std::string(HV_BINARY_DIR) + "/apps/hl7_listener_host";
}

std::string Message(const std::string& controlId, bool custom = false) {
    std::string m = "MSH|^~\\&|LAB|LABFAC|EMR|CLINIC|20240101120000||ORU^R01|" + controlId +
                    "|P|2.3\rPID|1||12345||M\xDC"
                    "LLER^J\xC9R\xD4ME|x|y\rOBR|1|||CBC\rOBX|1|NM|WBC||7.2|10*3/uL";
    if (custom) // '#' between fields, '!' between components; '|' and '^' are plain data there
        for (char& c : m)
            c = c == '|' ? '#' : c == '^' ? '!' : c == '#' ? '|' : c;
    return m;
}

long RssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// What the listener's process holds: its resident size, less the sanitizer's shadow where there is
// one. The shadow is an eighth of every byte of heap the process has ever touched and the sanitizer
// never gives it back, so after a burst of connections it stays however much the listener returns.
long HeldKiB(pid_t pid) {
    return RssKiB(pid) - test::SanitizerShadowKiB(pid);
}

// Once the peers have gone, the listener's process holds less than kSettledRssKiB within a minute.
::testing::AssertionResult MemoryGoesBack(pid_t pid) {
    if (WaitUntil([&] { return HeldKiB(pid) < kSettledRssKiB; }, 60s))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << RssKiB(pid) << " KiB resident, " << test::SanitizerShadowKiB(pid)
                                         << " KiB of them the sanitizer's shadow";
}

// hl7_listener_host with its standard input and output on pipes; ends when the object goes.
class THost {
public:
    THost(const std::string& binary, const std::vector<std::string>& options,
          const std::vector<std::string>& moreEnvironment = {}) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> args = {binary};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // In a sanitizer build the freed memory would wait in AddressSanitizer's quarantine (256 MB) and
        // hide what the listener gives back; a small one keeps the figures the program's own.
        std::vector<std::string> env =
            test::EnvironmentWithAsanOptions("quarantine_size_mb=4:thread_local_quarantine_size_kb=256");
        env.insert(env.end(), moreEnvironment.begin(), moreEnvironment.end());
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int r = ::posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        FStdin = in[1];
        if (r != 0)
            throw std::runtime_error("cannot start hl7_listener_host");
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        FPort = static_cast<uint16_t>(std::stoi(line));
    }
    ~THost() {
        ::close(FStdin);
        if (!WaitUntil([&] { return ::waitpid(FPid, nullptr, WNOHANG) == FPid; }, 20s)) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    pid_t Pid() const { return FPid; }
    uint16_t Port() const { return FPort; }

private:
    pid_t FPid = -1;
    int FStdin = -1;
    uint16_t FPort = 0;
};

// The highest resident size of a process while the object lives.
class TRssWatch {
public:
    explicit TRssWatch(pid_t pid)
        : FThread([this, pid] {
              while (!FStop) {
                  FMax = std::max(FMax.load(), RssKiB(pid));
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~TRssWatch() {
        FStop = true;
        FThread.join();
    }
    long MaxKiB() const { return FMax; }

private:
    std::atomic<bool> FStop{false};
    std::atomic<long> FMax{0};
    std::thread FThread;
};

// The sockets of local port as /proc/net/tcp lists them: found(state, queues) for each, in hex as there.
template <typename TFound> void SocketsOfPort(uint16_t port, TFound found) {
    std::ifstream in("/proc/net/tcp");
    char local[16];
    std::snprintf(local, sizeof local, ":%04X", port);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remote, state, queues;
        fields >> slot >> localAddress >> remote >> state >> queues;
        if (localAddress.size() > 5 && localAddress.compare(localAddress.size() - 5, 5, local) == 0)
            found(state, queues);
    }
}

// Connections that the kernel has completed on the listening socket of port but the listener has not
// taken yet (its accept queue), or -1 when there is no such socket.
long AcceptQueue(uint16_t port) {
    long queued = -1;
    SocketsOfPort(port, [&](const std::string& state, const std::string& queues) {
        if (state == "0A")
            queued = std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
    });
    return queued;
}

// Connections on the listener's side of port (its listening socket and TIME_WAIT not counted).
long ListenerSideConnections(uint16_t port) {
    long found = 0;
    SocketsOfPort(
        port, [&](const std::string& state, const std::string&) { found += state != "0A" && state != "06"; });
    return found;
}

int ConnectFrom(const std::string& source, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    remote.sin_port = htons(port);
    // The local port is chosen at the connect, for this peer only, and what is left waiting in TIME_WAIT
    // does not keep other programs from binding: floods of thousands of connections, run again and
    // again, must not use up the machine's ephemeral ports (the listener's own bind to port 0 among them).
    const int one = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Bad peers on raw sockets, from 16 addresses (so that some addresses pass their share of places),
// driven by one thread: each sends what its kind sends, as fast as the listener reads or a byte at a
// time, and then waits. A peer counts as closed when the listener has closed its connection.
class TBadPeers {
public:
    // From count connections over addresses addresses of prefix ("127.0.1." + 1, 2, ...); with reconnect, a
    // connection the listener closes is opened again at once (a flood).
    TBadPeers(TSender kind, int count, uint16_t port, const std::string& prefix = "127.0.1.",
              int addresses = 16, bool reconnect = false)
        : FKind(kind), FPort(port), FReconnect(reconnect) {
        std::mt19937 random(7);
        switch (kind) {
        case TSender::Garbage: // random bytes, no capital letter (so no frame starts like a segment), FS
                               // last; every frame begins with a small letter (none is empty)
            for (int i = 0; i < 128 * 1024 - 1; ++i) {
                char c = static_cast<char>(random() % 256);
                if (FHead.empty() || FHead.back() == FS)
                    c = static_cast<char>('a' + random() % 26);
                FHead += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            }
            FHead += FS;
            FTotal = FHead.size();
            break;
        case TSender::Idle:
            break;
        case TSender::Trickle:
            FHead = "\r\n" + std::string(1, VT) + Message("TRICKLE");
            FTotal = FHead.size();
            break;
        case TSender::Unfinished17MB:
            FHead = std::string(1, VT) + Message("BIG17");
            FTotal = 17'000'000;
            break;
        case TSender::StalledLarge:
            FHead = std::string(1, VT) + Message("STALLED");
            FTotal = 200 * 1024;
            break;
        case TSender::TrickleLarge:
            FHead = std::string(1, VT) + Message("TRICKLE-TURN");
            FTotal = 16'000'000;
            break;
        default:
            FHead = std::string(1, VT) + Message("BIG100");
            FTail = std::string(1, FS) + CR;
            FTotal = 100'000'000;
            break;
        }
        for (int i = 0; i < count; ++i) {
            TPeer p;
            p.LineEnds = kind == TSender::StalledLarge && i % 2 == 1;
            p.Source = prefix + std::to_string(1 + i % addresses);
            p.Fd = ConnectFrom(p.Source, port);
            if (p.Fd < 0) {
                p.Closed = true;
                ++FFailedConnects;
            } else {
                ::fcntl(p.Fd, F_SETFL, O_NONBLOCK);
            }
            FPeers.push_back(p);
        }
        FThread = std::thread([this] { Drive(); });
    }
    ~TBadPeers() {
        FStop = true;
        FThread.join();
        for (auto& p : FPeers)
            if (p.Fd >= 0)
                ::close(p.Fd);
    }
    const std::string& Garbage() const { return FHead; }
    int FailedConnects() const { return FFailedConnects; }
    // Every peer has sent its first 64 KiB (or all it has), begun to trickle, or been closed.
    bool Started() const { return FStarted; }
    bool AllClosed() const { return FAllClosed; }
    // Connections the listener has closed so far.
    int ClosedCount() const { return FClosedCount; }

private:
    struct TPeer {
        std::string Source;
        int Fd = -1;
        size_t Sent = 0;
        bool Closed = false;
        bool LineEnds = false; // sends line ends only
        TClock::time_point Next{};
    };
    // The bytes at offset of the stream: head, filler, tail.
    std::string_view Piece(const TPeer& p, size_t offset) const {
        static const std::string filler(256 * 1024, 'x');
        static std::string lineEnds;
        if (lineEnds.empty())
            for (int i = 0; i < 128 * 1024; ++i)
                lineEnds += "\r\n";
        if (p.LineEnds)
            return std::string_view(lineEnds).substr(offset % 2,
                                                     std::min<size_t>(lineEnds.size() - 1, FTotal - offset));
        if (offset < FHead.size())
            return std::string_view(FHead).substr(offset);
        const size_t tailAt = FTotal - FTail.size();
        if (offset < tailAt)
            return std::string_view(filler).substr(0, std::min(filler.size(), tailAt - offset));
        return std::string_view(FTail).substr(offset - tailAt);
    }
    void Drive() {
        std::vector<pollfd> polls(FPeers.size());
        char sink[4096];
        while (!FStop) {
            const auto now = TClock::now();
            bool started = true, allClosed = true;
            for (size_t i = 0; i < FPeers.size(); ++i) {
                TPeer& p = FPeers[i];
                if (FReconnect && p.Closed && now >= p.Next) {
                    p.Fd = ConnectFrom(p.Source, FPort);
                    p.Closed = p.Fd < 0;
                    if (p.Fd >= 0)
                        ::fcntl(p.Fd, F_SETFL, O_NONBLOCK);
                }
                polls[i] = {p.Closed ? -1 : p.Fd, 0, 0};
                if (p.Closed)
                    continue;
                allClosed = false;
                if (FReconnect && now < p.Next && p.Sent == 0)
                    continue;
                polls[i].events = POLLIN;
                if (p.Sent < FTotal && now >= p.Next)
                    polls[i].events |= POLLOUT;
                if (p.Sent < std::min<size_t>(FTotal, 64 * 1024) &&
                    !(FKind == TSender::Trickle && p.Sent > 0))
                    started = false;
                if (FKind == TSender::TrickleLarge && p.Sent < 200 * 1024)
                    started = false;
            }
            FStarted = started;
            FAllClosed = allClosed;
            ::poll(polls.data(), polls.size(), FKind == TSender::Trickle ? 50 : 20);
            for (size_t i = 0; i < FPeers.size(); ++i) {
                TPeer& p = FPeers[i];
                if (p.Closed || !polls[i].revents)
                    continue;
                if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(p.Fd, sink, sizeof sink, 0);
                    if (n == 0 || (n < 0 && errno != EAGAIN)) {
                        ++FClosedCount;
                        p.Closed = true;
                        if (FReconnect) { // opened again 50 ms later, by each of the flood's connections
                            ::close(p.Fd);
                            p.Fd = -1;
                            p.Sent = 0;
                            p.Next = TClock::now() + 50ms;
                        }
                        continue;
                    }
                }
                if (polls[i].revents & POLLOUT) {
                    std::string_view piece = Piece(p, p.Sent);
                    if (FKind == TSender::Trickle) {
                        piece = piece.substr(0, 1);
                        p.Next = TClock::now() + kTrickleEvery;
                    } else if (FKind == TSender::TrickleLarge && p.Sent >= 200 * 1024) {
                        piece = piece.substr(0, 1);
                        p.Next = TClock::now() + 20ms;
                    }
                    const ssize_t n = ::send(p.Fd, piece.data(), piece.size(), MSG_NOSIGNAL);
                    if (n > 0)
                        p.Sent += static_cast<size_t>(n);
                    else if (n < 0 && errno != EAGAIN)
                        p.Closed = true;
                }
            }
        }
    }

    TSender FKind;
    uint16_t FPort;
    bool FReconnect;
    std::atomic<int> FClosedCount{0};
    std::string FHead, FTail;
    size_t FTotal = 0;
    std::vector<TPeer> FPeers;
    int FFailedConnects = 0;
    std::atomic<bool> FStop{false}, FStarted{false}, FAllClosed{false};
    std::thread FThread;
};

// One connection from source that sends head and body (in pieces of piece bytes, pause after each
// piece) and waits for the acknowledgement; "" when the listener closed it or none came within bound.
std::string SendFrame(const std::string& source, uint16_t port, std::string_view head, std::string_view body,
                      size_t piece, std::chrono::milliseconds pause, std::chrono::milliseconds bound) {
    const auto deadline = TClock::now() + bound;
    const int fd = ConnectFrom(source, port);
    if (fd < 0)
        return "";
    const auto sendAll = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    };
    bool sent = sendAll(std::string(1, VT)) && sendAll(head);
    for (size_t at = 0; sent && at < body.size(); at += piece) {
        sent = sendAll(body.substr(at, piece));
        if (pause.count() > 0 && at + piece < body.size())
            std::this_thread::sleep_for(pause);
    }
    sent = sent && sendAll(std::string(1, FS) + CR);
    std::string in;
    while (sent && in.find(std::string(1, FS) + CR) == std::string::npos && TClock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        in.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    const size_t end = in.find(std::string(1, FS) + CR);
    return end == std::string::npos ? "" : in.substr(1, end - 1);
}

// One message from 127.0.0.1 on a raw socket: the acknowledgement (without its frame), or "" when none
// came within the bound.
std::string ExchangeOne(uint16_t port, const std::string& message, std::chrono::milliseconds bound) {
    return SendFrame("127.0.0.1", port, message, "", 1, 0ms, bound);
}

int RunSenders(const std::string& kind, uint16_t port, int connections, const std::string& messageFile,
               const std::string& errFile) {
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(HV_SOURCE_DIR) + "/tests/client/hl7_senders.py",
                                     kind,
                                     std::to_string(port),
                                     std::to_string(connections),
                                     messageFile};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = test::SpawnChild(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid <= 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using TRow = std::tuple<TSender, int, TBuild>;

// A laboratory's result of about 2 MB (an embedded document).
std::string LargeMessage(const std::string& controlId) {
    return Message(controlId) + "\rOBX|2|ED|PDF||^application^pdf^Base64^" + std::string(2'000'000, 'Q');
}

// A message of 46-64 KiB.
std::string PiecesMessage(int i) {
    const size_t size = 46 * 1024 + static_cast<size_t>(i) * 997 % (18 * 1024);
    std::string m = Message("P" + std::to_string(i) + "-" + std::string(8, 'k'));
    return m + "\rNTE|1||" + std::string(size > m.size() + 8 ? size - m.size() - 8 : 1, 'n');
}

// A folder in memory (tmpfs) where the machine has one with room for the listener's reserve, else in
// the temporary folder. The senders table measures how soon the listener answers a good sender among
// bad peers; on a machine whose disk is busy with other work (another suite's flushes) a flush alone
// can take seconds, which says nothing about the listener. Flushing before the answer is tested on disk
// elsewhere.
struct TMemoryFolder {
    TMemoryFolder() {
        struct statfs fsInfo {};
        struct statvfs room {};
        if (::statfs("/dev/shm", &fsInfo) == 0 && fsInfo.f_type == 0x01021994 /* TMPFS_MAGIC */ &&
            ::statvfs("/dev/shm", &room) == 0 &&
            static_cast<uint64_t>(room.f_bavail) * room.f_frsize > (1ULL << 30)) {
            std::string templ = "/dev/shm/hv-listener-XXXXXX";
            if (::mkdtemp(templ.data())) {
                Path = templ;
                return;
            }
        }
        Path = Fallback.Path;
    }
    ~TMemoryFolder() {
        std::error_code ec;
        if (Path != Fallback.Path)
            fs::remove_all(Path, ec);
    }
    TempFolder Fallback;
    fs::path Path;
};

class HL7TCPListenerSenders : public ::testing::TestWithParam<TRow> {
protected:
    std::vector<std::string> SavedFiles(const std::string& prefix) const {
        std::vector<std::string> files;
        if (fs::exists(SaveDir))
            for (const auto& e : fs::directory_iterator(SaveDir))
                if (e.path().filename().string().rfind(prefix, 0) == 0)
                    files.push_back(ReadFile(e.path()));
        std::sort(files.begin(), files.end());
        return files;
    }
    // The laboratory's 2 MB result, sent while the row's peers are at work: acknowledged within 5 s.
    void SendLargeResult(uint16_t port, std::vector<std::string>& expected) {
        expected.push_back(LargeMessage("LAB-2MB"));
        const auto start = TClock::now();
        const std::string ack = ExchangeOne(port, expected.back(), 5s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
        EXPECT_LT(took, 5s);
        std::cout << "2 MB result acknowledged after " << took.count() << " ms\n";
        EXPECT_NE(ack.find("\rMSA|CA|LAB-2MB\r"), std::string::npos) << ack;
    }

    TempFolder Dir;
    TMemoryFolder Saves;
    std::string SaveDir = Saves.Path.string() + "/in";
};

TEST_P(HL7TCPListenerSenders, GoodMessagesAreSavedOnceAndAcknowledgedAndMemoryStaysBounded) {
    const auto [sender, connections, build] = GetParam();
    // Stalled frames are not left to the time-outs: they must not hold anyone back while they last.
    const bool stalled = sender == TSender::StalledLarge;
    THost host(HostBinary(build), {"PORT=0", "SAVEPATH=" + SaveDir,
                                   "IdleTimeoutMs=" + std::to_string(stalled ? 120000 : kIdleTimeoutMs),
                                   "FrameTimeoutMs=" + std::to_string(stalled ? 120000 : kFrameTimeoutMs)});
    std::vector<std::string> expected;
    long peakKiB = 0;
    {
        TRssWatch rss(host.Pid());
        if (IsGood(sender)) {
            static const std::map<TSender, std::string> kinds = {
                {TSender::Standard, "standard"},       {TSender::NoVT, "novt"},
                {TSender::FsCrLf, "fscrlf"},           {TSender::CrLfBetween, "crlf"},
                {TSender::CustomSeparators, "custom"}, {TSender::Pieces, "pieces"}};
            // Two messages a connection, the second on the same connection as the first.
            std::string text;
            for (int i = 0; i < 2 * connections; ++i) {
                expected.push_back(sender == TSender::Pieces
                                       ? PiecesMessage(i)
                                       : Message("C" + std::to_string(i) + "-" + std::string(8, 'k'),
                                                 sender == TSender::CustomSeparators));
                text += (i ? "\n" : "") + expected.back();
            }
            WriteFile(Dir.Path / "messages.hl7", text);
            const std::string err = (Dir.Path / "senders.err").string();
            int result = -1;
            std::thread senders([&] {
                result = RunSenders(kinds.at(sender), host.Port(), connections,
                                    (Dir.Path / "messages.hl7").string(), err);
            });
            if (sender == TSender::Pieces)
                SendLargeResult(host.Port(), expected);
            senders.join();
            EXPECT_EQ(result, 0) << ReadFile(err);
        } else {
            TBadPeers bad(sender, connections, host.Port());
            ASSERT_EQ(bad.FailedConnects(), 0);
            // Connected: the listener has taken every one of them, and they have begun to send.
            ASSERT_TRUE(WaitUntil([&] { return bad.Started() && AcceptQueue(host.Port()) == 0; }, 60s));
            // A laboratory among them still gets in, and its answer comes at once: well inside the 5 s a
            // laboratory waits, not behind the bad peers' time-outs. (The saves go to memory where the
            // machine has room for them there: a flush to a disk busy with other work can take seconds.)
            expected.push_back(Message("GOOD-1"));
            const auto start = TClock::now();
            const std::string ack = ExchangeOne(host.Port(), expected.back(), 5s);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
            EXPECT_LT(took, 5s);
            std::cout << "acknowledged after " << took.count() << " ms\n";
            EXPECT_NE(ack.find("\rMSA|CA|GOOD-1\r"), std::string::npos) << ack;
            if (stalled) {
                SendLargeResult(host.Port(), expected);
            } else {
                // Every bad peer is closed: idle ones and trickling ones too, within the time-outs.
                EXPECT_TRUE(WaitUntil([&] { return bad.AllClosed(); }, 60s));
            }
            if (sender == TSender::Garbage) {
                const auto kept = SavedFiles("NotHL7_");
                EXPECT_GE(kept.size(), 1u);
                EXPECT_LE(kept.size(), static_cast<size_t>(connections));
                if (connections == 1) {
                    EXPECT_TRUE(kept.size() == 1 && kept[0] == bad.Garbage()); // as it came, FS included
                }
            }
        }
        peakKiB = rss.MaxKiB();
        EXPECT_LT(peakKiB, kMaxRssKiB);
    }
    // Once the peers have gone the memory goes back.
    const auto gone = TClock::now();
    EXPECT_TRUE(MemoryGoesBack(host.Pid()));
    std::cout << "held " << HeldKiB(host.Pid()) << " KiB (peak " << peakKiB << " KiB resident) "
              << std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - gone).count()
              << " ms after the peers left\n";
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SavedFiles("LabcorpResult_"), expected); // each once, byte for byte
}

// A connection for which the system has no thread (the listener's process at its limit of tasks, in a
// control group of its own) is refused, and the listener goes on: once a thread is free again the next
// laboratory's message is saved and acknowledged.
TEST(HL7TCPListenerThreads, AConnectionWithoutAThreadIsRefusedAndTheListenerRunsOn) {
    TempFolder dir;
    const std::string saveDir = dir.Path.string() + "/in";
    std::string group;
    for (const std::string root : {"/sys/fs/cgroup/pids", "/sys/fs/cgroup"}) {
        const std::string candidate = root + "/hv_listener_test_" + std::to_string(::getpid());
        if (fs::exists(root + "/cgroup.procs") && ::mkdir(candidate.c_str(), 0755) == 0) {
            if (fs::exists(candidate + "/pids.max")) {
                group = candidate;
                break;
            }
            ::rmdir(candidate.c_str());
        }
    }
    if (group.empty())
        GTEST_SKIP() << "no control group of tasks can be made here";
    THost host(HostBinary(TBuild::Plain), {"PORT=0", "SAVEPATH=" + saveDir});
    struct TGroup {
        std::string Path;
        pid_t Pid;
        ~TGroup() {
            std::ofstream(fs::path(Path).parent_path() / "cgroup.procs") << Pid << "\n";
            ::rmdir(Path.c_str());
        }
    } guard{group, host.Pid()};
    const auto tasks = [&] { return std::stol(ReadFile(group + "/pids.current")); };
    std::ofstream(group + "/cgroup.procs") << host.Pid() << "\n";
    ASSERT_TRUE(WaitUntil([&] { return tasks() >= 2; }));
    const long limit = tasks() + 1; // one connection thread
    std::ofstream(group + "/pids.max") << limit << "\n";
    const int held = ConnectFrom("127.0.0.1", host.Port()); // takes the one thread
    ASSERT_GE(held, 0);
    ASSERT_TRUE(WaitUntil([&] { return tasks() == limit; }));
    // No thread for this one: closed at once, unanswered.
    const int refused = ConnectFrom("127.0.0.1", host.Port());
    ASSERT_GE(refused, 0);
    const std::string frame = std::string(1, VT) + Message("T1") + FS + CR;
    ::send(refused, frame.data(), frame.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(WaitUntil([&] {
        char c;
        const ssize_t n = ::recv(refused, &c, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN);
    }));
    ::close(refused);
    EXPECT_EQ(::waitpid(host.Pid(), nullptr, WNOHANG), 0); // still running
    ::close(held);
    ASSERT_TRUE(WaitUntil([&] { return tasks() < limit; }));
    EXPECT_NE(ExchangeOne(host.Port(), Message("T2"), 5s).find("\rMSA|CA|T2\r"), std::string::npos);
    std::vector<std::string> saved;
    for (const auto& e : fs::directory_iterator(saveDir))
        if (e.path().filename().string().rfind("LabcorpResult_", 0) == 0)
            saved.push_back(ReadFile(e.path()));
    EXPECT_EQ(saved, std::vector<std::string>{Message("T2")});
}

// Under a low limit of open files, idle peers cannot use up the listener's descriptors and keep a
// laboratory out (nor make it spin on connections it cannot accept): it serves as many places as the
// limit leaves room for, and a laboratory takes an idle peer's place.
TEST(HL7TCPListenerThreads, UnderALowLimitOfOpenFilesIdlePeersCannotKeepALaboratoryOut) {
    TempFolder dir;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 24; // the listener's process inherits it
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::unique_ptr<THost> host;
    try {
        host = std::make_unique<THost>(
            HostBinary(TBuild::Plain),
            std::vector<std::string>{"PORT=0", "SAVEPATH=" + dir.Path.string() + "/in"});
    } catch (...) {
        ::setrlimit(RLIMIT_NOFILE, &saved);
        throw;
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    std::vector<int> idle;
    for (int i = 0; i < 60; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval bound{2, 0}; // a connect the listener never accepts ends
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        sockaddr_in local{}, remote{};
        local.sin_family = remote.sin_family = AF_INET;
        ::inet_pton(AF_INET, ("127.0.2." + std::to_string(1 + i)).c_str(), &local.sin_addr);
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        remote.sin_port = htons(host->Port());
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
        idle.push_back(fd);
    }
    // The laboratory sends again when it is closed without an answer, as laboratories do.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return ExchangeOne(host->Port(), Message("F1"), 2s).find("\rMSA|CA|F1\r") != std::string::npos;
        },
        20s));
    // Once the idle peers have gone (the listener may still be taking their closed connections off
    // its queue), the laboratory gets through again.
    for (const int fd : idle)
        ::close(fd);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return ExchangeOne(host->Port(), Message("F2"), 2s).find("\rMSA|CA|F2\r") != std::string::npos;
        },
        20s));
}

// The listener's round of laboratories at the size bound, hostile echoes, trickling turn holders, idle
// floods, hiccups and garbage floods: one row a drill and a count, against both builds of the host. Each
// prints its figures (peak and settled memory, times, what is on disk).
enum class TDrill {
    WholeAscii,
    WholeHighBytes,
    LongControlId,
    TrickleHolders,
    IdleFlood,
    Hiccups,
    GarbageFlood,
    ShareIdle,    // count connections from one address: a laboratory's paced result and idle ones
    ShareSending, // the same, with 7 of them sending small frames slowly and the rest idle newcomers
    TurnSlice,    // two turn holders sending 8 MB at 1 MB/s beside a laboratory's 2 MB result
    RateFlood // count addresses sending 16 MB at 80 KB/s, just above the minimal rate, beside a laboratory
};
using TDrillRow = std::tuple<TDrill, int, TBuild>;

const std::map<TDrill, std::string>& DrillNames() {
    static const std::map<TDrill, std::string> names = {{TDrill::WholeAscii, "WholeAtTheBoundAscii"},
                                                        {TDrill::WholeHighBytes, "WholeAtTheBoundHighBytes"},
                                                        {TDrill::LongControlId, "ControlId15MB"},
                                                        {TDrill::TrickleHolders, "TricklingTurnHolders"},
                                                        {TDrill::IdleFlood, "IdleFloodAddresses"},
                                                        {TDrill::Hiccups, "Hiccups400ms"},
                                                        {TDrill::GarbageFlood, "GarbageFloodAddresses"},
                                                        {TDrill::ShareIdle, "OneAddressIdleBesideALab"},
                                                        {TDrill::ShareSending, "OneAddressSendingBesideALab"},
                                                        {TDrill::TurnSlice, "TurnSliceGoodRateHolders"},
                                                        {TDrill::RateFlood, "MinimalRateFloodBesideALab"}};
    return names;
}

uint64_t FolderBytes(const fs::path& folder, const std::string& prefix, size_t* files = nullptr) {
    uint64_t bytes = 0;
    if (files)
        *files = 0;
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind(prefix, 0) == 0) {
                bytes += fs::file_size(e.path());
                if (files)
                    ++*files;
            }
    return bytes;
}

// A peer that sends one frame from source: VT and head at once, then a piece of piece bytes every so
// often, until total bytes are sent (never, when total is 0: it keeps sending) or the object goes. With
// an empty head and piece 0 it sends nothing (idle). Closed() once the listener has closed its connection.
class TPacedPeer {
public:
    TPacedPeer(const std::string& source, uint16_t port, std::string head, size_t piece,
               std::chrono::milliseconds every, size_t total = 0)
        : FFd(ConnectFrom(source, port)), FThread([this, head = std::move(head), piece, every, total] {
              if (FFd < 0) {
                  FClosed = true;
                  return;
              }
              ::fcntl(FFd, F_SETFL, O_NONBLOCK);
              const std::string filler(piece, 'p');
              std::string pending = head.empty() ? "" : std::string(1, VT) + head; // "": an idle peer
              auto next = TClock::now();
              while (!FStop && !FClosed) {
                  pollfd p{FFd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
                  ::poll(&p, 1, 10);
                  char sink[256];
                  if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && ::recv(FFd, sink, sizeof sink, 0) <= 0) {
                      FClosed = true;
                      break;
                  }
                  if (!pending.empty() && (p.revents & POLLOUT)) {
                      const ssize_t n = ::send(FFd, pending.data(), pending.size(), MSG_NOSIGNAL);
                      if (n > 0) {
                          pending.erase(0, static_cast<size_t>(n));
                          FSent += static_cast<size_t>(n);
                      }
                  }
                  if (piece > 0 && pending.empty() && TClock::now() >= next &&
                      (total == 0 || FSent < total)) {
                      pending = total == 0 ? filler : filler.substr(0, std::min(piece, total - FSent));
                      next += every;
                  }
              }
          }) {}
    ~TPacedPeer() {
        FStop = true;
        FThread.join();
        if (FFd >= 0)
            ::close(FFd);
    }
    bool Closed() const { return FClosed; }
    size_t Sent() const { return FSent; }

private:
    int FFd;
    std::atomic<bool> FStop{false}, FClosed{false};
    std::atomic<size_t> FSent{0};
    std::thread FThread;
};

// A laboratory's 2 MB result from source, sent at once: acknowledged with its control ID within the
// bound. How long it took.
TClock::duration SendLabResult(const std::string& source, uint16_t port, const std::string& controlId,
                               std::chrono::seconds within = 5s) {
    const auto sent = TClock::now();
    const std::string ack =
        SendFrame(source, port, Message(controlId), "\rOBX|2|ED|PDF||" + std::string(2'000'000, 'Q'), 1 << 20,
                  0ms, 2 * within);
    const auto took = TClock::now() - sent;
    EXPECT_NE(ack.find("\rMSA|CA|" + controlId + "\r"), std::string::npos);
    EXPECT_LT(took, within);
    return took;
}

// The folders of a test against the host: its own, the save folder and the log's.
class TListenerFolders {
protected:
    TempFolder Dir;
    std::string SaveDir = Dir.Path.string() + "/in";
    std::string LogDir = Dir.Path.string() + "/log";
};

// A row's name for the build of the host it runs against.
std::string BuildName(const ::testing::TestParamInfo<TBuild>& info) {
    return info.param == TBuild::Plain ? "Plain" : "Sanitizer";
}

class HL7TCPListenerDrills : public ::testing::TestWithParam<TDrillRow>, protected TListenerFolders {};

TEST_P(HL7TCPListenerDrills, EndStateAndMemory) {
    const auto [drill, count, build] = GetParam();
    std::vector<std::string> options = {"PORT=0", "SAVEPATH=" + SaveDir, "FreeSpaceReserveBytes=65536"};
    if (drill == TDrill::GarbageFlood) // a minute's garbage in a few seconds: the folder's bound scaled down
        options.insert(options.end(), {"MaxNotHL7Bytes=8388608", "MaxNotHL7Files=100"});
    // The log goes to a file, as in a practice: it gets the size and the first bytes of each message.
    THost host(HostBinary(build), options, {"HV_LISTENER_HOST_LOG=" + LogDir + "/listener.log"});
    const auto start = TClock::now();
    const auto ms = [](TClock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    long peakKiB = 0;
    std::ostringstream figures;
    {
        TRssWatch rss(host.Pid());
        switch (drill) {
        case TDrill::WholeAscii:
        case TDrill::WholeHighBytes: {
            // count laboratories at once, each with a message of 16,000,000 bytes (under MaxFrameBytes).
            std::string body = "\rOBX|1|ED|PDF||^application^pdf^Base64^";
            const size_t bodySize = 16'000'000 - Message("W00").size();
            for (size_t i = 0; body.size() < bodySize; ++i)
                body += drill == TDrill::WholeAscii ? static_cast<char>('A' + i % 26)
                                                    : static_cast<char>(0x80 + i % 0x80);
            std::vector<std::string> acks(static_cast<size_t>(count));
            std::vector<int> attempts(static_cast<size_t>(count), 0);
            std::vector<std::thread> labs;
            for (int i = 0; i < count; ++i)
                labs.emplace_back([&, i] {
                    const std::string head = Message("W" + std::to_string(10 + i));
                    while (acks[static_cast<size_t>(i)].empty() && attempts[static_cast<size_t>(i)] < 20) {
                        ++attempts[static_cast<size_t>(i)];
                        acks[static_cast<size_t>(i)] = SendFrame("127.0.4." + std::to_string(1 + i),
                                                                 host.Port(), head, body, 1 << 20, 0ms, 60s);
                    }
                });
            for (auto& t : labs)
                t.join();
            int retries = 0;
            for (int i = 0; i < count; ++i) {
                EXPECT_NE(acks[static_cast<size_t>(i)].find("\rMSA|CA|W" + std::to_string(10 + i) + "\r"),
                          std::string::npos);
                retries += attempts[static_cast<size_t>(i)] - 1;
            }
            // Each saved once, byte for byte.
            size_t files = 0;
            FolderBytes(SaveDir, "LabcorpResult_", &files);
            EXPECT_EQ(files, static_cast<size_t>(count));
            for (const auto& e : fs::directory_iterator(SaveDir)) {
                const std::string saved = ReadFile(e.path());
                const size_t id = saved.find("|ORU^R01|") + 9;
                EXPECT_EQ(saved, Message(saved.substr(id, 3)) + body) << e.path();
            }
            figures << count << " of " << count << " acknowledged after " << ms(TClock::now() - start)
                    << " ms (" << retries << " resends)";
            break;
        }
        case TDrill::LongControlId: {
            // A control ID of 15 MB: refused unsaved with an AR that says why; the answer and the log stay
            // small.
            const std::string head = "MSH|^~\\&|LAB|LABFAC|EMR|CLINIC|20240101120000||ORU^R01|";
            const std::string body = std::string(15'000'000, 'C') + "|P|2.3\rPID|1||12345||DOE^J";
            const std::string ack = SendFrame("127.0.0.1", host.Port(), head, body, 1 << 20, 0ms, 30s);
            EXPECT_NE(ack.find("\rMSA|AR|"), std::string::npos) << ack.substr(0, 300);
            EXPECT_NE(ack.find("longer than 199 characters"), std::string::npos);
            EXPECT_LT(ack.size(), 4096u);
            EXPECT_EQ(FolderBytes(SaveDir, "LabcorpResult_"), 0u);
            figures << "AR of " << ack.size() << " bytes";
            break;
        }
        case TDrill::TrickleHolders: {
            // count peers hold the large-frame turns with a byte every 20 ms; a laboratory's 2 MB result
            // is acknowledged within 5 s all the same.
            TBadPeers trickling(TSender::TrickleLarge, count, host.Port(), "127.0.5.", count);
            ASSERT_TRUE(WaitUntil([&] { return trickling.Started(); }, 30s));
            const auto took = SendLabResult("127.0.0.1", host.Port(), "LAB-2MB");
            figures << "2 MB result acknowledged after " << ms(took) << " ms";
            break;
        }
        case TDrill::IdleFlood: {
            // Peers from count addresses keep opening connections and sending nothing; a laboratory's 2 MB
            // result paced over 4 s is saved on its first attempt.
            TBadPeers flood(TSender::Idle, 64, host.Port(), "127.0.6.", count, true);
            ASSERT_TRUE(WaitUntil([&] { return flood.ClosedCount() > 0; }, 30s)); // places are full
            const std::string body = "\rOBX|2|ED|PDF||" + std::string(2'000'000, 'Q');
            const auto sent = TClock::now();
            const std::string ack =
                SendFrame("127.0.0.1", host.Port(), Message("LAB-PACED"), body, body.size() / 40, 100ms, 30s);
            EXPECT_NE(ack.find("\rMSA|CA|LAB-PACED\r"), std::string::npos)
                << "not saved on the first attempt";
            figures << "paced 2 MB acknowledged on the first attempt after " << ms(TClock::now() - sent)
                    << " ms; " << flood.ClosedCount() << " idle connections closed";
            break;
        }
        case TDrill::Hiccups: {
            // count laboratories send 14 MB each with a 400 ms pause after every 3 MB: all saved at the
            // first attempt.
            const std::string body = "\rOBX|2|ED|PDF||" + std::string(14'000'000, 'H');
            std::vector<int> attempts(static_cast<size_t>(count), 0);
            std::vector<std::string> acks(static_cast<size_t>(count));
            std::vector<std::thread> labs;
            for (int i = 0; i < count; ++i)
                labs.emplace_back([&, i] {
                    while (acks[static_cast<size_t>(i)].empty() && attempts[static_cast<size_t>(i)] < 10) {
                        ++attempts[static_cast<size_t>(i)];
                        acks[static_cast<size_t>(i)] =
                            SendFrame("127.0.7." + std::to_string(1 + i), host.Port(),
                                      Message("H" + std::to_string(i)), body, 3'000'000, 400ms, 60s);
                    }
                });
            for (auto& t : labs)
                t.join();
            int total = 0;
            for (int i = 0; i < count; ++i) {
                EXPECT_NE(acks[static_cast<size_t>(i)].find("\rMSA|CA|H" + std::to_string(i) + "\r"),
                          std::string::npos);
                EXPECT_EQ(attempts[static_cast<size_t>(i)], 1) << "laboratory " << i;
                total += attempts[static_cast<size_t>(i)];
            }
            size_t files = 0;
            FolderBytes(SaveDir, "LabcorpResult_", &files);
            EXPECT_EQ(files, static_cast<size_t>(count));
            figures << count << " acknowledged in " << total << " attempts after "
                    << ms(TClock::now() - start) << " ms";
            break;
        }
        case TDrill::GarbageFlood: {
            // count addresses send garbage as fast as the listener reads, reconnecting when closed, for 5 s
            // (the drill's minute); the folder's garbage stays under its bound, and a laboratory still gets
            // in.
            TBadPeers garbage(TSender::Garbage, count, host.Port(), "127.0.8.", count, true);
            std::this_thread::sleep_for(5s); // the drill's length, not a wait for a condition
            const std::string ack = ExchangeOne(host.Port(), Message("GOOD-G"), 5s);
            EXPECT_NE(ack.find("\rMSA|CA|GOOD-G\r"), std::string::npos);
            size_t files = 0;
            const uint64_t bytes = FolderBytes(SaveDir, "NotHL7_", &files);
            EXPECT_LE(bytes, 8u * 1024 * 1024);
            EXPECT_LE(files, 100u);
            figures << "garbage on disk " << bytes << " bytes in " << files
                    << " files (bounds 8 MiB, 100 files); " << garbage.ClosedCount() << " connections closed";
            break;
        }
        case TDrill::ShareIdle:
        case TDrill::ShareSending: {
            // count connections from one address (its share is 8 places): a laboratory's 2 MB result sent in
            // pieces every 250 ms over 2 s, and the others; with ShareSending 7 of them send small frames a
            // byte every 20 ms (arriving, never finished) before newcomers come. The result is saved on its
            // first attempt: the address gives up its silent connections, and without one turns the
            // newcomer away rather than closing a frame that is arriving.
            const std::string source = "127.0.10.1";
            std::vector<std::unique_ptr<TPacedPeer>> others;
            const int sending = drill == TDrill::ShareSending ? 7 : 0;
            for (int i = 0; i < sending; ++i)
                others.push_back(std::make_unique<TPacedPeer>(source, host.Port(),
                                                              Message("SLOW" + std::to_string(i)), 1, 20ms));
            if (drill == TDrill::ShareIdle)
                for (int i = 0; i < 7; ++i)
                    others.push_back(std::make_unique<TPacedPeer>(source, host.Port(), "", 0, 1h));
            std::string ack;
            std::thread lab([&] {
                const std::string body = "\rOBX|2|ED|PDF||" + std::string(2'000'000, 'Q');
                ack = SendFrame(source, host.Port(), Message("LAB-SHARE"), body, body.size() / 8, 250ms, 30s);
            });
            std::this_thread::sleep_for(500ms); // the result is on its way, not a wait for a condition
            std::vector<std::unique_ptr<TPacedPeer>> newcomers;
            for (int i = 1 + static_cast<int>(others.size()); i < count; ++i) {
                newcomers.push_back(std::make_unique<TPacedPeer>(source, host.Port(), "", 0, 1h));
                std::this_thread::sleep_for(100ms); // spread over the result's pieces
            }
            const auto sent = TClock::now();
            lab.join();
            EXPECT_NE(ack.find("\rMSA|CA|LAB-SHARE\r"), std::string::npos)
                << "not saved on the first attempt";
            int othersClosed = 0, newcomersClosed = 0;
            for (const auto& p : others)
                othersClosed += p->Closed() ? 1 : 0;
            EXPECT_TRUE(WaitUntil([&] {
                newcomersClosed = 0;
                for (const auto& p : newcomers)
                    newcomersClosed += p->Closed() ? 1 : 0;
                return drill == TDrill::ShareIdle || newcomersClosed == static_cast<int>(newcomers.size());
            }));
            if (drill == TDrill::ShareSending) {
                EXPECT_EQ(othersClosed, 0) << "a frame that was arriving was closed";
            }
            const bool acked = ack.find("\rMSA|CA|LAB-SHARE\r") != std::string::npos;
            figures << count << " connections from one address: the paced 2 MB result "
                    << (acked ? "acknowledged on the first attempt " : "closed, not saved, ")
                    << ms(TClock::now() - sent) << " ms after the last newcomer; " << othersClosed << " of "
                    << others.size() << " others and " << newcomersClosed << " of " << newcomers.size()
                    << " newcomers closed";
            break;
        }
        case TDrill::TurnSlice: {
            // Both large-frame turns are held by peers of two addresses sending 8 MB at 1 MB/s, a good rate;
            // a laboratory of a third address with its 2 MB result ready waits at most a slice (2 s) for a
            // turn, not for their frames to end (8 s).
            TPacedPeer first("127.0.11.1", host.Port(), Message("HOLD1"), 64 * 1024, 64ms, 8'000'000);
            TPacedPeer second("127.0.11.2", host.Port(), Message("HOLD2"), 64 * 1024, 64ms, 8'000'000);
            // Both hold their turns: past the small buffer's worth and still sending.
            ASSERT_TRUE(
                WaitUntil([&] { return first.Sent() > 512 * 1024 && second.Sent() > 512 * 1024; }, 30s));
            const auto took = SendLabResult("127.0.11.3", host.Port(), "LAB-SLICE");
            figures << "2 MB result beside two holders at 1 MB/s acknowledged after " << ms(took)
                    << " ms (holders had sent " << first.Sent() / 1024 << " and " << second.Sent() / 1024
                    << " KiB; closed: " << first.Closed() << ", " << second.Closed() << ")";
            break;
        }
        case TDrill::RateFlood: {
            // count addresses each send a 16 MB frame at 80 KB/s, just above the minimal rate; the turns
            // (two, a slice of 2 s each) go round them once, and their receive windows grow past what a
            // fresh connection's holds. A laboratory's 2 MB result sent at full speed then, from a fresh
            // connection, is acknowledged on its first attempt within the default bound, whatever count.
            std::vector<std::unique_ptr<TPacedPeer>> flood;
            for (int i = 0; i < count; ++i)
                flood.push_back(std::make_unique<TPacedPeer>("127.0.12." + std::to_string(1 + i), host.Port(),
                                                             Message("RATE" + std::to_string(i)), 8000, 100ms,
                                                             16'000'000));
            std::this_thread::sleep_for(2s *
                                        (count / 2 + 1)); // a round of slices, not a wait for a condition
            const auto took = SendLabResult("127.0.12.200", host.Port(), "LAB-RATE");
            int closed = 0;
            for (const auto& p : flood)
                closed += p->Closed() ? 1 : 0;
            figures << "2 MB result beside " << count << " addresses at 80 KB/s acknowledged after "
                    << ms(took) << " ms; " << closed << " of them closed";
            break;
        }
        }
        peakKiB = rss.MaxKiB();
        EXPECT_LT(peakKiB, kMaxRssKiB);
    }
    const auto gone = TClock::now();
    EXPECT_TRUE(MemoryGoesBack(host.Pid()));
    const uint64_t logBytes = FolderBytes(LogDir, "listener");
    std::cout << "end state: " << figures.str() << "; peak " << peakKiB / 1024 << " MiB resident, held "
              << HeldKiB(host.Pid()) / 1024 << " MiB " << ms(TClock::now() - gone) << " ms after; log "
              << logBytes << " bytes\n";
    // The log gets each message's size and first bytes, never a whole one (floods of connections log a
    // few lines each).
    if (drill != TDrill::IdleFlood && drill != TDrill::GarbageFlood) {
        EXPECT_LT(logBytes, 4u * 1024 * 1024);
    }
}

std::string DrillRowName(const ::testing::TestParamInfo<TDrillRow>& info) {
    return std::string(std::get<2>(info.param) == TBuild::Plain ? "Plain_" : "") +
           DrillNames().at(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HL7TCPListenerDrills,
    ::testing::Values(
        TDrillRow{TDrill::WholeAscii, 1, TBuild::Test}, TDrillRow{TDrill::WholeAscii, 32, TBuild::Test},
        TDrillRow{TDrill::WholeHighBytes, 1, TBuild::Test},
        TDrillRow{TDrill::WholeHighBytes, 32, TBuild::Test},
        TDrillRow{TDrill::LongControlId, 1, TBuild::Test}, TDrillRow{TDrill::TrickleHolders, 2, TBuild::Test},
        TDrillRow{TDrill::TrickleHolders, 10, TBuild::Test}, TDrillRow{TDrill::IdleFlood, 5, TBuild::Test},
        TDrillRow{TDrill::Hiccups, 8, TBuild::Test}, TDrillRow{TDrill::GarbageFlood, 200, TBuild::Test},
        TDrillRow{TDrill::WholeAscii, 1, TBuild::Plain}, TDrillRow{TDrill::WholeAscii, 32, TBuild::Plain},
        TDrillRow{TDrill::WholeHighBytes, 1, TBuild::Plain},
        TDrillRow{TDrill::WholeHighBytes, 32, TBuild::Plain},
        TDrillRow{TDrill::LongControlId, 1, TBuild::Plain},
        TDrillRow{TDrill::TrickleHolders, 2, TBuild::Plain},
        TDrillRow{TDrill::TrickleHolders, 10, TBuild::Plain}, TDrillRow{TDrill::IdleFlood, 5, TBuild::Plain},
        TDrillRow{TDrill::Hiccups, 8, TBuild::Plain}, TDrillRow{TDrill::GarbageFlood, 200, TBuild::Plain},
        TDrillRow{TDrill::ShareIdle, 9, TBuild::Test}, TDrillRow{TDrill::ShareIdle, 12, TBuild::Test},
        TDrillRow{TDrill::ShareSending, 9, TBuild::Test}, TDrillRow{TDrill::ShareSending, 12, TBuild::Test},
        TDrillRow{TDrill::ShareIdle, 9, TBuild::Plain}, TDrillRow{TDrill::ShareIdle, 12, TBuild::Plain},
        TDrillRow{TDrill::ShareSending, 9, TBuild::Plain}, TDrillRow{TDrill::ShareSending, 12, TBuild::Plain},
        TDrillRow{TDrill::TurnSlice, 2, TBuild::Test}, TDrillRow{TDrill::TurnSlice, 2, TBuild::Plain},
        TDrillRow{TDrill::RateFlood, 10, TBuild::Test}, TDrillRow{TDrill::RateFlood, 10, TBuild::Plain}),
    DrillRowName);

// One rule decides what is saved and how it is answered: a message is saved and answered CA only when
// its answer carries its control ID whole; anything else (no control ID, one longer than HL7 allows, a
// header beyond its bound) is not saved and is answered AR with the reason and, where the control ID is
// found within what HL7 allows, with it (a 15 MB message type before it does not hide it). Crossed: the
// control ID x the message type x a single message or a batch, each on a connection of its own.
class HL7TCPListenerHeaderRule : public ::testing::TestWithParam<TBuild>, protected TListenerFolders {};

TEST_P(HL7TCPListenerHeaderRule, WhatCannotBeAnsweredWithItsControlIdIsRefusedWithTheReason) {
    THost host(HostBinary(GetParam()), {"PORT=0", "SAVEPATH=" + SaveDir, "FreeSpaceReserveBytes=65536"});
    enum TId { Missing, Empty, Normal, Id199, Id250 };
    const char* idNames[] = {"missing", "empty", "normal", "199 characters", "250 characters"};
    std::vector<std::string> expectedSaved;
    size_t largestAck = 0;
    long slowestMs = 0;
    int cell = 0, savedCells = 0;
    std::ostringstream figures;
    TRssWatch rss(host.Pid());
    for (const TId id : {Missing, Empty, Normal, Id199, Id250})
        for (const bool hugeType : {false, true})
            for (const bool batch : {false, true}) {
                ++cell;
                SCOPED_TRACE(std::string(idNames[id]) + (hugeType ? ", MSH-9 of 15 MB" : ", MSH-9 normal") +
                             (batch ? ", batch" : ", single"));
                const std::string tag = "C" + std::to_string(cell) + "-";
                std::string controlId = id == Normal  ? tag + "ID"
                                        : id == Id199 ? tag + std::string(199 - tag.size(), 'i')
                                        : id == Id250 ? tag + std::string(250 - tag.size(), 'x')
                                                      : "";
                std::string message = "MSH|^~\\&|LAB|LABFAC|EMR|CLINIC|20240101120000||ORU^R01";
                if (hugeType)
                    message += "^" + std::string(15'000'000, 'T');
                if (id != Missing)
                    message += "|" + controlId + "|P|2.3";
                message += "\rPID|1||12345||DOE^J\rOBX|1|NM|WBC||7.2";
                if (batch)
                    message = "FHS|^~\\&|LAB\rBHS|^~\\&|LAB\r" + message + "\rBTS|1\rFTS|1";
                const bool saved = (id == Normal || id == Id199) && !hugeType;
                std::string answer;
                if (saved)
                    answer = "\rMSA|CA|" + controlId + "\r";
                else if (id == Missing || id == Empty)
                    answer = "\rMSA|AR||The message header has no control ID";
                else if (id == Id250)
                    answer =
                        "\rMSA|AR|" + controlId.substr(0, 199) + "|The message control ID is longer than 199";
                else
                    answer =
                        "\rMSA|AR|" + controlId + "|The message header up to its version is longer than 4096";
                const auto sent = TClock::now();
                const std::string ack =
                    SendFrame("127.0.0.1", host.Port(), message.substr(0, 1 << 20),
                              std::string_view(message).substr(std::min<size_t>(message.size(), 1 << 20)),
                              1 << 20, 0ms, 30s);
                slowestMs = std::max<long>(
                    slowestMs,
                    std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - sent).count());
                EXPECT_NE(ack.find(answer), std::string::npos) << ack.substr(0, 400);
                EXPECT_LT(ack.size(), 4096u);
                largestAck = std::max(largestAck, ack.size());
                if (saved) {
                    expectedSaved.push_back(message);
                    ++savedCells;
                }
                // Saved before the answer: what is on disk is known now.
                std::vector<std::string> onDisk;
                for (const auto& e : fs::directory_iterator(SaveDir))
                    if (e.path().filename().string().rfind("LabcorpResult_", 0) == 0)
                        onDisk.push_back(ReadFile(e.path()));
                std::sort(onDisk.begin(), onDisk.end());
                std::vector<std::string> wanted = expectedSaved;
                std::sort(wanted.begin(), wanted.end());
                EXPECT_TRUE(onDisk == wanted) << onDisk.size() << " files for " << wanted.size() << " saved";
            }
    std::cout << "end state: " << cell << " cells, " << savedCells << " saved and answered CA, "
              << cell - savedCells << " refused AR unsaved; largest answer " << largestAck
              << " bytes, slowest answer " << slowestMs << " ms; peak " << rss.MaxKiB() / 1024
              << " MiB resident\n";
}

INSTANTIATE_TEST_SUITE_P(Builds, HL7TCPListenerHeaderRule, ::testing::Values(TBuild::Test, TBuild::Plain),
                         BuildName);

// Floods of connections, each opened and left at once, from one address or from many; and laboratories'
// standing connections closed to make room for newcomers whose own lines are folded. The log gets the first
// connections' lines and count lines, not two lines for each, whatever the number of addresses; the closure
// of every connection it showed coming is logged; the counts are written by the stop at the latest.
// The listener closes first (an idle time-out of a moment, or the place given up) and the peers answer with
// a reset, so neither side is left in TIME_WAIT to use up the machine's ports for the other tests.
// Measured: the log's bytes.
enum class TFlood {
    OneAddress,    // 2,000 connections from one address
    ManyAddresses, // one connection from each of 6,000 addresses
    Standing       // 32 laboratories' standing connections, then 16 newcomers whose lines are folded
};
using TFloodRow = std::tuple<TFlood, TBuild>;

// Connections of a peer, closed on its side once the listener has closed them.
class TOpenConnections {
public:
    ~TOpenConnections() {
        for (const int fd : FFds)
            Reset(fd);
    }
    void Add(int fd) { FFds.push_back(fd); }
    // Closes those the listener has closed; how many are left.
    size_t Sweep() {
        for (auto it = FFds.begin(); it != FFds.end();) {
            char c = 0;
            const ssize_t n = ::recv(*it, &c, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                Reset(*it);
                it = FFds.erase(it);
                ++FClosed;
            } else {
                ++it;
            }
        }
        return FFds.size();
    }
    size_t Closed() const { return FClosed; }

private:
    // Closed with a reset: the listener's side, which closed first, is ended at once rather than left in
    // TIME_WAIT.
    static void Reset(int fd) {
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    std::vector<int> FFds;
    size_t FClosed = 0;
};

class HL7TCPListenerConnectionFlood : public ::testing::TestWithParam<TFloodRow>,
                                      protected TListenerFolders {};

TEST_P(HL7TCPListenerConnectionFlood, TheLogFoldsConnectionsAndBoundsItsLines) {
    const auto [flood, build] = GetParam();
    const int connections = flood == TFlood::OneAddress ? 2000 : flood == TFlood::ManyAddresses ? 6000 : 16;
    const auto source = [&](int i) {
        return flood == TFlood::ManyAddresses
                   ? "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250)
               : flood == TFlood::Standing ? "127.0.14." + std::to_string(1 + i)
                                           : std::string("127.0.9.1");
    };
    const auto logText = [&] {
        std::string log;
        if (fs::exists(LogDir))
            for (const auto& e : fs::directory_iterator(LogDir))
                log += ReadFile(e.path());
        return log;
    };
    const auto lines = [](const std::string& log, const std::string& text) {
        size_t found = 0;
        for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at)
            ++found;
        return found;
    };
    uint64_t floodLogBytes = 0, before = 0;
    long floodMs = 0;
    size_t labsClosed = 0;
    {
        std::vector<std::string> options = {"PORT=0", "SAVEPATH=" + SaveDir, "FreeSpaceReserveBytes=65536"};
        if (flood != TFlood::Standing)
            options.push_back("IdleTimeoutMs=200");
        THost host(HostBinary(build), options, {"HV_LISTENER_HOST_LOG=" + LogDir + "/listener.log"});
        TOpenConnections labs, peers;
        if (flood == TFlood::Standing) {
            // The newcomers' addresses came once before (logged, gone), so their lines are folded now.
            for (int i = 0; i < connections; ++i) {
                const int fd = ConnectFrom(source(i), host.Port());
                ASSERT_GE(fd, 0);
                ::close(fd); // an ordinary close: the listener learns its address all the same
            }
            ASSERT_TRUE(WaitUntil([&] { return ListenerSideConnections(host.Port()) == 0; }, 10s));
            // The laboratories take every place (32) and stay; each is logged.
            for (int i = 0; i < 32; ++i) {
                const std::string lab = "127.0.13." + std::to_string(1 + i);
                const int fd = ConnectFrom(lab, host.Port());
                ASSERT_GE(fd, 0);
                labs.Add(fd);
                ASSERT_TRUE(WaitUntil([&] { return AcceptQueue(host.Port()) == 0; }, 10s));
            }
        }
        before = FolderBytes(LogDir, "listener");
        const auto start = TClock::now();
        int failed = 0;
        for (int i = 0; i < connections; ++i) {
            const int fd = ConnectFrom(source(i), host.Port());
            failed += fd < 0 ? 1 : 0;
            if (fd >= 0)
                peers.Add(fd);
            // As fast as the listener takes them: a full accept queue would only make the peer's system
            // send its connection request again a second later.
            if (i % 16 == 15 || flood == TFlood::Standing) {
                WaitUntil([&] { return AcceptQueue(host.Port()) < (flood == TFlood::Standing ? 1 : 32); },
                          10s);
                peers.Sweep();
            }
        }
        floodMs = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
        EXPECT_EQ(failed, 0);
        // Every connection is taken: a message after them is answered.
        EXPECT_TRUE(WaitUntil([&] { return AcceptQueue(host.Port()) == 0; }, 30s));
        if (flood != TFlood::Standing) {
            EXPECT_TRUE(WaitUntil([&] { return peers.Sweep() == 0; }, 30s)); // the idle time-out closed them
        }
        EXPECT_NE(ExchangeOne(host.Port(), Message("AFTER-FLOOD"), 10s).find("\rMSA|CA|AFTER-FLOOD\r"),
                  std::string::npos);
        if (flood == TFlood::Standing) {
            // Each newcomer, and the message's connection, took the place of the laboratory silent longest.
            WaitUntil([&] { return labs.Sweep() == 32u - connections - 1; }, 10s);
            labsClosed = labs.Closed();
        }
    }
    // The stop waits for every connection's thread: all they wrote is in the log now.
    floodLogBytes = FolderBytes(LogDir, "listener") - before;
    const std::string log = logText();
    const size_t opened = lines(log, "Incoming connection from 127.");
    const size_t closedForRoom = lines(log, ", silent longest, to make room for one from");
    switch (flood) {
    case TFlood::OneAddress:
        // Two lines for the first connection and one for the message after the flood, a few hundred
        // bytes each; two lines for each connection would be some 400 KB.
        EXPECT_LT(floodLogBytes, 16u * 1024) << log.substr(0, 4000);
        EXPECT_LE(opened, 2u);
        EXPECT_NE(log.find("more connections from 127.0.9.1 in the last minute"), std::string::npos)
            << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
        break;
    case TFlood::ManyAddresses:
        // A few hundred addresses' first lines, the rest in one count line; two lines for each would be
        // some 850 KB.
        EXPECT_LT(floodLogBytes, 160u * 1024);
        EXPECT_LE(opened, 257u);
        EXPECT_NE(log.find(" addresses in the last minute, not logged one by one"), std::string::npos)
            << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
        break;
    case TFlood::Standing:
        // Every laboratory closed to make room is named, though the newcomers' own lines are folded.
        EXPECT_GT(labsClosed, 0u);
        EXPECT_EQ(lines(log, "Closed the connection from 127.0.13."), labsClosed);
        break;
    }
    std::cout << "end state: " << connections << " connections from "
              << (flood == TFlood::OneAddress ? 1 : connections) << " addresses in " << floodMs
              << " ms wrote " << floodLogBytes << " bytes of log (" << opened << " connection lines, "
              << closedForRoom << " closures to make room logged, " << labsClosed
              << " laboratories closed)\n";
}

std::string FloodRowName(const ::testing::TestParamInfo<TFloodRow>& info) {
    static const std::map<TFlood, std::string> names = {{TFlood::OneAddress, "OneAddress"},
                                                        {TFlood::ManyAddresses, "ManyAddresses"},
                                                        {TFlood::Standing, "StandingLaboratories"}};
    return std::string(std::get<1>(info.param) == TBuild::Plain ? "Plain_" : "") +
           names.at(std::get<0>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Rows, HL7TCPListenerConnectionFlood,
                         ::testing::Combine(::testing::Values(TFlood::OneAddress, TFlood::ManyAddresses,
                                                              TFlood::Standing),
                                            ::testing::Values(TBuild::Test, TBuild::Plain)),
                         FloodRowName);

// The operator swaps the save folder while the listener runs (moves it aside and makes a new one, or
// puts a link to another folder in its place), and data that is not HL7 arrives, on a connection that began
// before and on a new one: it is kept in the folder under the save path, as the messages after it are,
// never in the one moved away.
enum class TSwap { RenamedAside, LinkToAnother };
using TSwapRow = std::tuple<TSwap, TBuild>;

class HL7TCPListenerFolderSwap : public ::testing::TestWithParam<TSwapRow>, protected TListenerFolders {};

TEST_P(HL7TCPListenerFolderSwap, DataThatIsNotHL7GoesToTheFolderNamed) {
    const auto [swap, build] = GetParam();
    THost host(HostBinary(build), {"PORT=0", "SAVEPATH=" + SaveDir, "FreeSpaceReserveBytes=65536"});
    EXPECT_NE(ExchangeOne(host.Port(), Message("BEFORE"), 10s).find("\rMSA|CA|BEFORE\r"), std::string::npos);
    const auto garbageIn = [](const std::string& folder) {
        size_t files = 0;
        FolderBytes(folder, "NotHL7_", &files);
        return files;
    };
    const auto send = [](int fd, const std::string& text) {
        const std::string frame = std::string(1, VT) + text + FS + CR;
        return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
    };
    // A connection that began before the swap, with its file in the folder then named.
    const int early = ConnectFrom("127.0.0.1", host.Port());
    ASSERT_GE(early, 0);
    ASSERT_TRUE(send(early, "before the swap"));
    ASSERT_TRUE(WaitUntil([&] { return garbageIn(SaveDir) == 1; }, 10s));
    const std::string aside = Dir.Path.string() + "/in.old", other = Dir.Path.string() + "/other";
    fs::rename(SaveDir, aside);
    if (swap == TSwap::RenamedAside) {
        fs::create_directory(SaveDir);
    } else {
        fs::create_directory(other);
        fs::create_directory_symlink(other, SaveDir);
    }
    // After it, the same connection's next frame and a new connection's first: both in the folder named.
    const int late = ConnectFrom("127.0.0.1", host.Port());
    ASSERT_GE(late, 0);
    ASSERT_TRUE(send(early, "after the swap, same connection"));
    ASSERT_TRUE(send(late, "after the swap, new connection"));
    const auto sent = TClock::now();
    const bool kept = WaitUntil([&] { return garbageIn(SaveDir) >= 2; }, 10s);
    const long keptMs = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - sent).count();
    ::close(early);
    ::close(late);
    EXPECT_TRUE(kept);
    EXPECT_EQ(garbageIn(SaveDir), 2u);
    EXPECT_EQ(garbageIn(aside), 1u) << "kept in the folder moved away";
    for (const auto& e : fs::directory_iterator(aside))
        if (e.path().filename().string().rfind("NotHL7_", 0) == 0) {
            EXPECT_EQ(ReadFile(e.path()), VT + std::string("before the swap") + FS) << "grew after the swap";
        }
    EXPECT_NE(ExchangeOne(host.Port(), Message("AFTER"), 10s).find("\rMSA|CA|AFTER\r"), std::string::npos);
    size_t saved = 0;
    FolderBytes(SaveDir, "LabcorpResult_", &saved);
    EXPECT_EQ(saved, 1u);
    std::cout << "end state: garbage after the swap kept after " << keptMs << " ms: " << garbageIn(SaveDir)
              << " files in the folder named (the standing connection's and the new one's), "
              << garbageIn(aside) << " in the one moved away (from before); the message after it saved"
              << " there too (" << saved << ")\n";
}

INSTANTIATE_TEST_SUITE_P(Rows, HL7TCPListenerFolderSwap,
                         ::testing::Combine(::testing::Values(TSwap::RenamedAside, TSwap::LinkToAnother),
                                            ::testing::Values(TBuild::Test, TBuild::Plain)),
                         [](const ::testing::TestParamInfo<TSwapRow>& info) {
                             return std::string(std::get<1>(info.param) == TBuild::Plain ? "Plain_" : "") +
                                    (std::get<0>(info.param) == TSwap::RenamedAside
                                         ? "RenamedAsideAndMadeAgain"
                                         : "LinkToAnotherFolder");
                         });

// A sender at full speed against a small file system of the test's own (tmpfs, 8 MiB) with a reserve
// of 4 MiB: the save folder stops at the reserve, nothing acknowledged is lost, and the sender's resends
// are saved once the operator has made room.
class HL7TCPListenerReserve : public ::testing::TestWithParam<TBuild> {
protected:
    void TearDown() override {
        if (!Mounted.empty())
            ::umount2(Mounted.c_str(), MNT_DETACH);
    }
    TempFolder Dir;
    std::string Mounted;
};

TEST_P(HL7TCPListenerReserve, TheFolderStopsAtTheReserveAndResendsAreSavedOnceThereIsRoom) {
    const std::string mount = Dir.Path.string() + "/mnt", saveDir = mount + "/in",
                      moved = Dir.Path.string() + "/out";
    fs::create_directories(mount);
    fs::create_directories(moved);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "no file system of its own can be mounted here";
    Mounted = mount;
    constexpr uint64_t kReserve = 4u * 1024 * 1024;
    THost host(HostBinary(GetParam()),
               {"PORT=0", "SAVEPATH=" + saveDir, "FreeSpaceReserveBytes=" + std::to_string(kReserve)});
    const auto freeBytes = [&] {
        struct statvfs st {};
        ::statvfs(mount.c_str(), &st);
        return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    };
    // 40 messages of about 200 KB: twice what the file system has above the reserve.
    std::vector<std::string> expected;
    std::string text;
    for (int i = 0; i < 40; ++i) {
        expected.push_back(Message("R" + std::to_string(100 + i)) + "\rOBX|2|ED|PDF||" +
                           std::string(200'000, 'r'));
        text += (i ? "\n" : "") + expected.back();
    }
    WriteFile(Dir.Path / "messages.hl7", text);
    std::atomic<uint64_t> lowest{freeBytes()};
    std::atomic<bool> done{false};
    std::thread watch([&] {
        while (!done) {
            lowest = std::min<uint64_t>(lowest, freeBytes());
            std::this_thread::sleep_for(5ms);
        }
    });
    int result = -1;
    std::thread sender([&] {
        result = RunSenders("standard", host.Port(), 1, (Dir.Path / "messages.hl7").string(),
                            (Dir.Path / "senders.err").string());
    });
    // The folder fills up to the reserve and stays there while the sender sends again and again.
    const auto savedCount = [&] {
        size_t files = 0;
        FolderBytes(saveDir, "LabcorpResult_", &files);
        return files;
    };
    // Full: no further message fits above the reserve (the listener counts a block more for its file).
    EXPECT_TRUE(WaitUntil([&] { return freeBytes() < kReserve + expected[0].size() + 4096; }, 60s));
    const size_t atTheReserve = savedCount();
    std::this_thread::sleep_for(1s); // resends meanwhile, not a wait for a condition
    EXPECT_EQ(savedCount(), atTheReserve);
    EXPECT_LT(atTheReserve, expected.size());
    // The operator moves the saved messages away: the resends are saved.
    size_t movedCount = 0;
    while (movedCount < expected.size() && !(result == 0 && savedCount() == 0)) {
        for (const auto& e : fs::directory_iterator(saveDir))
            if (e.path().filename().string().rfind("LabcorpResult_", 0) == 0) {
                fs::copy_file(e.path(), fs::path(moved) / e.path().filename());
                fs::remove(e.path());
                ++movedCount;
            }
        if (!WaitUntil([&] { return savedCount() > 0 || result == 0; }, 30s))
            break;
    }
    sender.join();
    done = true;
    watch.join();
    EXPECT_EQ(result, 0) << ReadFile(Dir.Path / "senders.err"); // every message acknowledged
    std::vector<std::string> onDisk;
    for (const std::string& folder : {saveDir, moved})
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("LabcorpResult_", 0) == 0)
                onDisk.push_back(ReadFile(e.path()));
    std::sort(onDisk.begin(), onDisk.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(onDisk, expected); // each once, none lost
    // Never below the reserve (the file system counts in pages).
    EXPECT_GE(lowest.load() + 64 * 1024, kReserve);
    std::cout << "end state: stopped at " << atTheReserve << " of 40 messages with " << freeBytes() / 1024
              << " KiB free at the end, lowest " << lowest.load() / 1024 << " KiB (reserve "
              << kReserve / 1024 << " KiB); " << onDisk.size()
              << " saved once each after the room was made, all acknowledged\n";
}

INSTANTIATE_TEST_SUITE_P(Builds, HL7TCPListenerReserve, ::testing::Values(TBuild::Test, TBuild::Plain),
                         BuildName);

std::string RowName(const ::testing::TestParamInfo<TRow>& info) {
    return std::string(std::get<2>(info.param) == TBuild::Plain ? "Plain_" : "") +
           SenderNames().at(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param)) +
           "Connections";
}

INSTANTIATE_TEST_SUITE_P(Rows, HL7TCPListenerSenders,
                         ::testing::Combine(::testing::Values(TSender::Standard, TSender::NoVT,
                                                              TSender::FsCrLf, TSender::CrLfBetween,
                                                              TSender::CustomSeparators, TSender::Garbage,
                                                              TSender::Idle, TSender::Trickle,
                                                              TSender::Unfinished17MB, TSender::Frame100MB),
                                            ::testing::Values(1, 32, 200), ::testing::Values(TBuild::Test)),
                         RowName);
// The rows of memory and latency, against the plain build as well.
INSTANTIATE_TEST_SUITE_P(MemoryRows, HL7TCPListenerSenders,
                         ::testing::Combine(::testing::Values(TSender::Garbage, TSender::Idle,
                                                              TSender::Trickle, TSender::Unfinished17MB,
                                                              TSender::Frame100MB),
                                            ::testing::Values(1, 32, 200), ::testing::Values(TBuild::Plain)),
                         RowName);
INSTANTIATE_TEST_SUITE_P(StalledRows, HL7TCPListenerSenders,
                         ::testing::Combine(::testing::Values(TSender::StalledLarge),
                                            ::testing::Values(2, 10),
                                            ::testing::Values(TBuild::Test, TBuild::Plain)),
                         RowName);
INSTANTIATE_TEST_SUITE_P(PiecesRows, HL7TCPListenerSenders,
                         ::testing::Combine(::testing::Values(TSender::Pieces), ::testing::Values(32),
                                            ::testing::Values(TBuild::Test, TBuild::Plain)),
                         RowName);

} // namespace
} // namespace hv
