#pragma once
// A minimal HTTP/1.1 server for loopback peers: POST and GET with Content-Length bodies, one thread per
// connection (at most MaxConnections), bounded heads and bodies, keep-alive. A request must arrive whole
// within RequestTimeoutMs of its first byte, and its body buffer grows only with the bytes that arrived.
// Each answer leaves in one write on a connection without Nagle's delay.
#include "net/TcpServer.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hv {

struct THttpRequest {
    std::string Method;
    std::string Path;
    std::map<std::string, std::string> Headers; // names in lower case
    std::string Body;
};

struct THttpReply {
    int Status = 200;
    std::string ContentType = "application/octet-stream";
    std::string Body;
    // For test peers that play a broken server: the head and half the body go out, then the connection drops.
    bool CutOff = false;
};

// What an HTTP server starts with (the fields of the same names below).
struct THttpServerLimits {
    size_t MaxHeadSize = 16 * 1024;
    size_t MaxBodySize = 64u * 1024 * 1024 + 4096;
    int IdleTimeoutMs = 30000;
    int RequestTimeoutMs = 60000;
    int WriteTimeoutMs = 30000;
    size_t MaxConnections = TTcpServer::kDefaultMaxConnections;
};

class THttpServer {
public:
    using THandler = std::function<THttpReply(const THttpRequest&)>;

    // Accepts from the end of the constructor on, with the limits already in force; the fields below
    // are read by the serving threads and are best left as they started.
    THttpServer(THandler handler, uint16_t port = 0, const std::string& host = "127.0.0.1",
                const THttpServerLimits& limits = {});
    uint16_t Port() const { return FTcp.Port(); }
    void Stop() { FTcp.Stop(); }
    // Closes every open connection (their peers see the server go away); the listener keeps running.
    void DropConnections() { FTcp.DropConnections(); }
    void SetMaxConnections(size_t count) { FTcp.SetMaxConnections(count); }
    size_t Connections() const { return FTcp.Connections(); }

    size_t MaxHeadSize;
    size_t MaxBodySize;
    int IdleTimeoutMs;    // between requests on a kept-alive connection
    int RequestTimeoutMs; // one request's head and body, from its first byte
    int WriteTimeoutMs;   // one answer

private:
    void Serve(TSocket& socket);

    THandler FHandler;
    TTcpServer FTcp; // last: its threads use the members above
};

} // namespace hv
