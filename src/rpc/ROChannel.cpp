/*
 * Turns a concrete channel's single payload exchange into a remote call. Call packs the frame,
 * passes it through Exchange and checks the answer's kind; for an exception frame it rebuilds the
 * server exception by class name through the registry. Handlers, time-outs and the channel's
 * cancel request sit behind one mutex and are copied out under it, so handlers run unlocked. A
 * thread-local request set by TROCallCancelScope is merged with the channel's own in Cancelled. On
 * the first attempt, a session-not-found answer may call the login handler and resend once.
 */
#include "rpc/ROChannel.h"

#include "rpc/RORegistry.h"
#include "rpc/ROSerializer.h"

namespace hv {

// The base channel keeps no sink and no subscribe payload; both arguments are dropped.
void TROTransportChannel::SetEventPush(std::function<void(const std::string&)>, std::string) {}

void TROTransportChannel::SetOnLoginNeeded(TROLoginNeededHandler handler) {
    std::lock_guard lock(FHandlerLock);
    FOnLoginNeeded = std::move(handler);
}

void TROTransportChannel::SetOnException(TROChannelExceptionHandler handler) {
    std::lock_guard lock(FHandlerLock);
    FOnException = std::move(handler);
}

TROChannelTimeouts TROTransportChannel::Timeouts() const {
    std::lock_guard lock(FHandlerLock);
    return FTimeouts;
}

void TROTransportChannel::SetTimeouts(const TROChannelTimeouts& timeouts) {
    // Every time-out must be positive before it is stored; the check runs before the lock is
    // taken.
    HV_ASSERT(timeouts.ConnectTimeoutMs > 0 && timeouts.RequestTimeoutMs > 0 && timeouts.ReadTimeoutMs > 0,
              "channel time-outs must be finite");
    std::lock_guard lock(FHandlerLock);
    FTimeouts = timeouts;
}

namespace {
// The calling thread's cancel request. Each TROCallCancelScope swaps its own in and restores the
// one it replaced, so scopes nest per thread.
thread_local TNetCancelled CallCancelled;
}

// Saves the thread's current request for the destructor, so nested scopes unwind innermost first.
TROCallCancelScope::TROCallCancelScope(TNetCancelled cancelled) : FPrevious(std::move(CallCancelled)) {
    CallCancelled = std::move(cancelled);
}

TROCallCancelScope::~TROCallCancelScope() {
    CallCancelled = std::move(FPrevious);
}

const TNetCancelled& TROCallCancelScope::Current() {
    return CallCancelled;
}

// With one side empty, the other is returned as is; with both set, the call ends when either says
// so. The channel's request is captured by value, so a later SetCancelled does not change a
// function already returned.
TNetCancelled TROTransportChannel::Cancelled() const {
    TNetCancelled channel;
    {
        std::lock_guard lock(FHandlerLock);
        channel = FCancelled;
    }
    const TNetCancelled& call = TROCallCancelScope::Current();
    if (!call)
        return channel;
    if (!channel)
        return call;
    return [channel, call] { return call() || channel(); };
}

void TROTransportChannel::SetCancelled(TNetCancelled cancelled) {
    std::lock_guard lock(FHandlerLock);
    FCancelled = std::move(cancelled);
}

// The handler is copied out of the lock, so a handler that calls SetOnException does not block on
// the non-recursive mutex. Nothing here reads the retry flag it sets.
void TROTransportChannel::FireException(const std::exception& e) {
    TROChannelExceptionHandler handler;
    {
        std::lock_guard lock(FHandlerLock);
        handler = FOnException;
    }
    if (!handler)
        return;
    bool retry = false;
    try {
        handler(*this, e, retry);
    } catch (...) {
        // A failing handler must not hide the call's own failure.
    }
}

// Reads the class name, then the Message text, from the body. An unregistered class becomes
// EROUnregisteredServerException naming that class; otherwise the registered factory builds the
// exception, which reads its own fields from the rest of the body.
std::unique_ptr<EROException> ROCreateServerException(std::string_view body, const TROLimits& limits) {
    TROSerializer reader(body, limits);
    std::string className = reader.ReadName();
    std::string text = reader.ReadUnicodeString("Message");
    TROExceptionFactory factory = RORegistry().FindException(className);
    if (!factory)
        return std::make_unique<EROUnregisteredServerException>("An exception of type " + className +
                                                                " was raised on the server: " + text);
    std::unique_ptr<EROException> e = factory("An exception was raised on the server: " + text);
    e->ReadException(reader);
    return e;
}

// A Poll frame expects an EventBatch answer and every other kind a Response; an Exception answer
// is accepted for either.
TROFrame TROTransportChannel::Call(const TROBinMessage& message, TROFrameKind kind, const std::string& body) {
    const TROFrameKind expected =
        kind == TROFrameKind::Poll ? TROFrameKind::EventBatch : TROFrameKind::Response;
    // The loop repeats only to resend after a login, and the attempt count limits that to the
    // first exception.
    for (int attempt = 0;; ++attempt) {
        TROFrame answer;
        try {
            answer = message.Unpack(Exchange(message.Pack(kind, body)));
            if (answer.Kind != expected && answer.Kind != TROFrameKind::Exception)
                RORaiseCannotRead("answer of kind " + std::to_string(int(answer.Kind)) +
                                  " to a frame of kind " + std::to_string(int(kind)));
        } catch (const std::exception& e) {
            // Transport, unpack and wrong-kind failures reach the exception handler and are then
            // rethrown unchanged.
            FireException(e);
            throw;
        }
        if (answer.Kind != TROFrameKind::Exception)
            return answer;
        std::unique_ptr<EROException> e;
        try {
            e = ROCreateServerException(answer.Body, message.Limits());
        } catch (const std::exception& readError) {
            FireException(readError);
            throw;
        }
        // The class name is matched ignoring case and only on attempt 0, so a second
        // session-not-found answer is raised.
        if (attempt == 0 && ROSameText(e->ClassName(), "EROSessionNotFound")) {
            TROLoginNeededHandler handler;
            {
                std::lock_guard lock(FHandlerLock);
                handler = FOnLoginNeeded;
            }
            if (handler) {
                bool retry = false;
                handler(*this, *e, retry);
                if (retry)
                    continue; // at most once per call
            }
        }
        // The handler sees the rebuilt exception before Raise throws it as its own class.
        FireException(*e);
        e->Raise();
    }
}

} // namespace hv
