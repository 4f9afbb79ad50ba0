#pragma once
// A minimal HTTP/1.1 server for loopback peers: POST and GET with Content-Length bodies, one thread per
// connection, bounded heads and bodies, keep-alive.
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
};

class THttpServer {
public:
    using THandler = std::function<THttpReply(const THttpRequest&)>;

    THttpServer(THandler handler, uint16_t port = 0, const std::string& host = "127.0.0.1");
    uint16_t Port() const { return FTcp.Port(); }
    void Stop() { FTcp.Stop(); }

    size_t MaxHeadSize = 16 * 1024;
    size_t MaxBodySize = 64u * 1024 * 1024 + 4096;
    int IdleTimeoutMs = 30000;

private:
    void Serve(TSocket& socket);

    THandler FHandler;
    TTcpServer FTcp; // last: its threads use the members above
};

} // namespace hv
