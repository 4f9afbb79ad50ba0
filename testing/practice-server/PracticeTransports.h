#pragma once
// The simulator's listeners: HTTP (POST of one payload to /BIN), TCP (one call at a time per connection) and
// SuperTCP (full duplex, pushed events), all on loopback. They are the runtime's own server channels, with
// the runtime's bounds (connection cap, read deadlines, bounded buffers, pushes that never wait for a slow
// subscriber), and can spoil an answer on a handler's request (close mid-frame, garbage).
#include "rpc/ROServerChannels.h"

#include <memory>
#include <string>

namespace hv {

class TROServer;

enum class TPracticeWireFault { None, Close, Garbage };

// Set by a handler for the answer of the call it serves (the listener's thread runs the handler).
void SetPracticeWireFault(TPracticeWireFault fault);
TPracticeWireFault TakePracticeWireFault();

// The bounds of the simulator's listeners (the runtime's defaults; README.md lists them).
struct TPracticeTransportLimits {
    size_t MaxConnections = TTcpServer::kDefaultMaxConnections; // per channel
    int IdleTimeoutMs = 600000;   // a connection without a request is closed after this
    int RequestTimeoutMs = 60000; // one request (packet or HTTP request), from its first byte
    int WriteTimeoutMs = 30000;   // one answer or pushed event; a peer that does not read it is dropped
};

class TPracticeTransports {
public:
    TPracticeTransports(TROServer& server, std::string host, TPracticeTransportLimits limits = {});
    ~TPracticeTransports();
    // A port of -1 leaves that channel off; 0 takes a free port.
    void Start(int httpPort, int tcpPort, int superTcpPort);
    void Stop();
    // Closes every open connection of every channel; the listeners keep running.
    void DropConnections();
    int HTTPPort() const { return FHTTP ? FHTTP->Port() : -1; }
    int TCPPort() const { return FTCP ? FTCP->Port() : -1; }
    int SuperTCPPort() const { return FSuper ? FSuper->Port() : -1; }

    static constexpr const char* kHTTPPath = "/BIN";

private:
    TROServer& FServer;
    std::string FHost;
    TPracticeTransportLimits FLimits;
    std::unique_ptr<TROHTTPServer> FHTTP;
    std::unique_ptr<TROTCPServer> FTCP;
    std::unique_ptr<TROTCPServer> FSuper;
};

} // namespace hv
