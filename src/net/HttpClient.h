#pragma once
// HTTP(S) client over libcurl: POST with finite time-outs, verified TLS and a bounded answer.
#include "net/Socket.h"

#include <cstddef>
#include <string>

namespace hv {

struct THttpResponse {
    long Status = 0;
    std::string Body;
    std::string ContentType;
};

struct THttpOptions {
    std::string UserAgent;
    std::string ContentType = "application/octet-stream";
    int ConnectTimeoutMs = 30000;
    int TimeoutMs = 600000;
    size_t MaxResponseSize = 64u * 1024 * 1024 + 4096;
    // Ends the request at once (ENetCancelled): a profile being stopped.
    TNetCancelled Cancelled;
};

class THttpClient {
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Raises ENetError (ENetTimeout, ENetCancelled) when no answer arrives; any status is returned.
    THttpResponse Post(const std::string& url, const std::string& body, const THttpOptions& options);

private:
    void* FCurl = nullptr;  // one handle per client
    void* FMulti = nullptr; // and the pool of its connections, reused between calls
};

} // namespace hv
