#pragma once
// The simulator's listeners: HTTP (POST of one payload), TCP (one call at a time per connection) and
// SuperTCP (full duplex, pushed events), all on loopback. They move payloads to and from the runtime's
// server, and can spoil an answer on a handler's request (close mid-frame, garbage).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hv {

class TROServer;

enum class TPracticeWireFault { None, Close, Garbage };

// Set by a handler for the answer of the call it serves (the listener's thread runs the handler).
void SetPracticeWireFault(TPracticeWireFault fault);
TPracticeWireFault TakePracticeWireFault();

class TPracticeTransports {
public:
    TPracticeTransports(TROServer& server, std::string host);
    ~TPracticeTransports();
    // A port of -1 leaves that channel off; 0 takes a free port.
    void Start(int httpPort, int tcpPort, int superTcpPort);
    void Stop();
    int HTTPPort() const { return FHTTPPort; }
    int TCPPort() const { return FTCPPort; }
    int SuperTCPPort() const { return FSuperTCPPort; }

    static constexpr uint32_t kMaxPacket = 64u * 1024 * 1024;

private:
    struct THTTP;
    void StartStream(int port, bool super, int& boundPort, int& listenFd);
    void AcceptLoop(int listenFd, bool super);
    void ServeConnection(int fd, bool super);

    TROServer& FServer;
    std::string FHost;
    std::unique_ptr<THTTP> FHTTP;
    std::thread FHTTPThread;
    int FHTTPPort = -1;
    int FTCPPort = -1;
    int FSuperTCPPort = -1;
    int FTCPListen = -1;
    int FSuperListen = -1;
    std::atomic<bool> FStop{false};
    std::vector<std::thread> FAcceptThreads;
    std::mutex FConnLock;
    // One entry per connection; Fd is -1 once the connection is closed, and its thread is then joined.
    struct TConnEntry {
        int Fd = -1;
        std::thread Thread;
    };
    std::vector<std::unique_ptr<TConnEntry>> FConns;
};

} // namespace hv
