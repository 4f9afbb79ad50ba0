#pragma once
// Server ends of the channels, listening on the loopback address by default: HTTP (POST to a path), TCP and
// SuperTCP (length-prefixed packets; SuperTCP also pushes events). They move payloads to and from a
// TROServer.
#include "net/HttpServer.h"
#include "net/TcpServer.h"
#include "rpc/ROServer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hv {

class TROHTTPServer {
public:
    TROHTTPServer(TROServer& server, uint16_t port = 0, std::string path = "/BIN",
                  const std::string& host = "127.0.0.1");
    uint16_t Port() const { return FHttp.Port(); }
    std::string URL() const;
    void Stop() { FHttp.Stop(); }

private:
    TROServer& FServer;
    std::string FPath;
    THttpServer FHttp;
};

class TROTCPServer {
public:
    // superTcp: answers may be interleaved with pushed events (request id 0).
    TROTCPServer(TROServer& server, bool superTcp, uint16_t port = 0, const std::string& host = "127.0.0.1");
    uint16_t Port() const { return FTcp.Port(); }
    void Stop() { FTcp.Stop(); }
    // Closes every open connection (the clients see the server go away); the listener keeps running.
    void DropConnections() { FTcp.DropConnections(); }
    int IdleTimeoutMs = 600000;
    int WriteTimeoutMs = 30000;
    // Requests received so far (all connections).
    int Requests() const { return FRequests; }

private:
    void Serve(TSocket& socket);

    TROServer& FServer;
    bool FSuperTCP;
    std::atomic<int> FRequests{0};
    TTcpServer FTcp; // last: its threads use the members above
};

} // namespace hv
