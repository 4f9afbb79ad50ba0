/*
 * Sends each payload as the body of an HTTP POST to the target URL through a single client.
 * Network errors are turned into runtime exceptions, and any answer whose status is not 200 is
 * refused.
 */
#include "rpc/ROHTTPChannel.h"

#include "foundation/text/UrlText.h"
#include "net/NetError.h"

namespace hv {

THTTPChannel::THTTPChannel(std::string targetUrl) : FTargetURL(std::move(targetUrl)) {}

void THTTPChannel::SetTargetURL(std::string url) {
    std::lock_guard lock(FLock);
    FTargetURL = std::move(url);
}

std::string THTTPChannel::TargetURL() const {
    std::lock_guard lock(FLock);
    return FTargetURL;
}

std::string THTTPChannel::Exchange(const std::string& payload) {
    TROChannelTimeouts t = Timeouts();
    THttpOptions options;
    options.UserAgent = kUserAgent;
    options.ConnectTimeoutMs = t.ConnectTimeoutMs;
    options.TimeoutMs = t.RequestTimeoutMs;
    options.Cancelled = Cancelled();
    // Timeouts and the cancel flag are read before locking. The lock then covers the whole
    // request, so a second caller waits until the first answer has arrived.
    std::lock_guard lock(FLock);
    THttpResponse r;
    try {
        r = FClient.Post(FTargetURL, payload, options);
    } catch (const ENetTimeout& e) {
        throw EROTimeout(e.Message());
    } catch (const ENetError& e) {
        throw EROTransportError(e.Message());
    }
    // Any other status fails, even another 2xx, and the URL in the message has its user info
    // masked.
    if (r.Status != 200)
        throw EROTransportError("HTTP status " + std::to_string(r.Status) + " from " +
                                MaskUrlUserInfo(FTargetURL));
    return std::move(r.Body);
}

} // namespace hv
