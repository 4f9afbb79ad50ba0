#pragma once
// The HTTP channel: each payload is the body of a POST to the target URL.
#include "net/HttpClient.h"
#include "rpc/ROChannel.h"

#include <mutex>

namespace hv {

class THTTPChannel : public TROTransportChannel {
public:
    static constexpr const char* kUserAgent = "RemObjects SDK";

    explicit THTTPChannel(std::string targetUrl = "http://127.0.0.1:8099/BIN");
    void SetTargetURL(std::string url);
    std::string TargetURL() const;

    std::string Exchange(const std::string& payload) override;
    std::string Description() const override { return "HTTP " + TargetURL(); }

private:
    mutable std::mutex FLock; // one libcurl handle: one request at a time per channel
    std::string FTargetURL;
    THttpClient FClient;
};

} // namespace hv
