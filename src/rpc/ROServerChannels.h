#pragma once
// Server ends of the channels, listening on the loopback address by default: HTTP (POST to a path), TCP and
// SuperTCP (length-prefixed packets; SuperTCP also pushes events). They move payloads to and from a
// TROServer, and trust no peer: a connection cap, a deadline for every request once its first byte came,
// buffers that grow only with the bytes that arrived, and pushes that never wait for a slow subscriber
// (each connection sends its own client's queued events; one that stops reading is closed after
// WriteTimeoutMs and its queue keeps only the newest events).
#include "net/HttpServer.h"
#include "net/TcpServer.h"
#include "rpc/ROServer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hv {

// Called on the serving thread with each answer before it leaves; may replace it. True: send only the first
// half of it and drop the connection. For test peers that play a broken server.
using TROAnswerHook = std::function<bool(std::string& answer)>;

// Bounds a server channel starts with, in force before it accepts its first connection; an unset
// time-out keeps the channel's default.
struct TROServerChannelLimits {
    size_t MaxConnections = TTcpServer::kDefaultMaxConnections;
    std::optional<int> IdleTimeoutMs;
    std::optional<int> RequestTimeoutMs; // an HTTP request, or a TCP packet, from its first byte
    std::optional<int> WriteTimeoutMs;
};

class TROHTTPServer {
public:
    TROHTTPServer(TROServer& server, uint16_t port = 0, std::string path = "/BIN",
                  const std::string& host = "127.0.0.1", const TROServerChannelLimits& limits = {});
    uint16_t Port() const { return FHttp.Port(); }
    std::string URL() const;
    void Stop() { FHttp.Stop(); }
    void DropConnections() { FHttp.DropConnections(); }
    void SetMaxConnections(size_t count) { FHttp.SetMaxConnections(count); }
    void SetAnswerHook(TROAnswerHook hook);
    THttpServer& Http() { return FHttp; }

private:
    TROServer& FServer;
    std::string FPath;
    std::mutex FHookLock;
    TROAnswerHook FHook;
    THttpServer FHttp;
};

class TROTCPServer {
public:
    // superTcp: answers may be interleaved with pushed events (request id 0).
    TROTCPServer(TROServer& server, bool superTcp, uint16_t port = 0, const std::string& host = "127.0.0.1",
                 const TROServerChannelLimits& limits = {});
    uint16_t Port() const { return FTcp.Port(); }
    void Stop() { FTcp.Stop(); }
    // Closes every open connection (the clients see the server go away); the listener keeps running.
    void DropConnections() { FTcp.DropConnections(); }
    void SetMaxConnections(size_t count) { FTcp.SetMaxConnections(count); }
    size_t Connections() const { return FTcp.Connections(); }
    void SetAnswerHook(TROAnswerHook hook);
    // Read by the serving threads: set them through the limits, before the first connection.
    int IdleTimeoutMs = 600000;  // between packets
    int PacketTimeoutMs = 60000; // one packet, from its first byte
    int WriteTimeoutMs = 30000;  // one answer or pushed event
    // Requests received so far (all connections).
    int Requests() const { return FRequests; }

private:
    void Serve(TSocket& socket);
    void SendPushed(TSocket& socket, TROServerConnection& context);

    TROServer& FServer;
    bool FSuperTCP;
    std::atomic<int> FRequests{0};
    std::mutex FHookLock;
    TROAnswerHook FHook;
    TTcpServer FTcp; // last: its threads use the members above
};

} // namespace hv
