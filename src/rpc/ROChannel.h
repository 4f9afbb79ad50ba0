#pragma once
// The client end of a transport channel. A concrete channel (HTTP, TCP, SuperTCP) moves one payload out and
// one payload back; the base class turns that into a call: it packs the frame, opens the answer, recreates
// server exceptions by class name and retries once after a login when the server asks for a session.
#include "net/Socket.h"
#include "rpc/ROException.h"
#include "rpc/ROMessage.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace hv {

// Finite time-outs of every channel (the platform's "none" becomes these defaults).
struct TROChannelTimeouts {
    int ConnectTimeoutMs = 30000;
    int RequestTimeoutMs = 600000;
    // Once a packet has begun, it ends when nothing more of it comes for this long (each byte that comes
    // starts the wait again): a peer that announces a packet and stalls is dropped then, not at the request
    // time-out, while a slow line that keeps sending is bounded by the request time-out alone.
    int ReadTimeoutMs = 30000;
};

// Ends the remote calls the thread that makes it makes while it lives, on whatever channel they go (a
// profile run's stop request): on a channel that several threads share, only this thread's calls end.
class TROCallCancelScope {
public:
    explicit TROCallCancelScope(TNetCancelled cancelled);
    ~TROCallCancelScope();
    TROCallCancelScope(const TROCallCancelScope&) = delete;
    TROCallCancelScope& operator=(const TROCallCancelScope&) = delete;
    // The request of this thread's innermost scope; empty when none.
    static const TNetCancelled& Current();

private:
    TNetCancelled FPrevious;
};

class TROTransportChannel;
// Handler of the login-needed event: the channel, the exception that asked for it, and the retry flag.
using TROLoginNeededHandler = std::function<void(TROTransportChannel&, const EROException&, bool& retry)>;
// Handler of failures (transport errors and server exceptions); retry is informational only.
using TROChannelExceptionHandler =
    std::function<void(TROTransportChannel&, const std::exception&, bool& retry)>;

class TROTransportChannel {
public:
    virtual ~TROTransportChannel() = default;

    // Sends one payload and returns the answer payload; raises EROTransportError (or EROTimeout).
    virtual std::string Exchange(const std::string& payload) = 0;
    // A channel whose server pushes events (SuperTCP).
    virtual bool PushesEvents() const { return false; }
    // Push channels: every pushed payload goes to sink; subscribePayload is sent again after each reconnect.
    virtual void SetEventPush(std::function<void(const std::string&)> sink, std::string subscribePayload);
    // Closes connections; the next call connects again.
    virtual void Close() {}
    virtual std::string Description() const = 0;

    // One call: request (or subscribe, unsubscribe, poll) out, the answer frame back. A server exception is
    // raised as its registered class.
    TROFrame Call(const TROBinMessage& message, TROFrameKind kind, const std::string& body);

    void SetOnLoginNeeded(TROLoginNeededHandler handler);
    void SetOnException(TROChannelExceptionHandler handler);
    TROChannelTimeouts Timeouts() const;
    void SetTimeouts(const TROChannelTimeouts& timeouts);
    // Asked while a call waits (connect, send, answer): true ends the call at once with EROTransportError.
    // Channels that serve a profile run get the run's stop request here; the calling thread's
    // TROCallCancelScope is asked as well.
    TNetCancelled Cancelled() const;
    void SetCancelled(TNetCancelled cancelled);

private:
    void FireException(const std::exception& e);

    mutable std::mutex FHandlerLock;
    TROLoginNeededHandler FOnLoginNeeded;
    TROChannelExceptionHandler FOnException;
    TROChannelTimeouts FTimeouts;
    TNetCancelled FCancelled;
};

// Recreates the exception of an exception body: the registered class with the prefixed message and its
// fields, or EROUnregisteredServerException.
std::unique_ptr<EROException> ROCreateServerException(std::string_view body, const TROLimits& limits);

} // namespace hv
