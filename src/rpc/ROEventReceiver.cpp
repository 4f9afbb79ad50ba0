/*
 * Subscribes a service to the event interfaces that have handlers, then gets events in one of two
 * ways: a polling thread calls Poll once per interval, or the channel runs a callback on its
 * reader thread. Both routes end in Hand, which runs RunEvent at once or posts it to the main
 * dispatcher. RunEvent gets the interface's invoker from the registry and calls it once for each
 * registered handler. Handlers and names live in a shared TState that deferred work reaches
 * through a weak pointer, so events that arrive after the receiver is gone are dropped. Set the
 * message and channel before Activate; Deactivate reverses it.
 */
#include "rpc/ROEventReceiver.h"

#include "foundation/logging/CodeSite.h"
#include "rpc/ROEventInvoker.h"
#include "rpc/ROSerializer.h"

#include <algorithm>
#include <cctype>

namespace hv {

namespace {
// Handler keys are upper-cased so that interface names match whatever their case; for example
// "IFoo" and "ifoo" both become "IFOO".
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}
} // namespace

TROEventReceiver::TROEventReceiver(std::shared_ptr<TROBinMessage> message,
                                   std::shared_ptr<TROTransportChannel> channel,
                                   TROMainDispatcher* dispatcher)
    : FMessage(std::move(message)), FChannel(std::move(channel)), FDispatcher(dispatcher) {}

// Any exception from stopping is swallowed, because a destructor must not throw.
TROEventReceiver::~TROEventReceiver() {
    try {
        Deactivate();
    } catch (...) {
    }
}

void TROEventReceiver::SetChannel(std::shared_ptr<TROTransportChannel> channel) {
    HV_ASSERT(!FActive, "the event receiver's channel cannot change while it is active");
    FChannel = std::move(channel);
}
void TROEventReceiver::SetMessage(std::shared_ptr<TROBinMessage> message) {
    HV_ASSERT(!FActive, "the event receiver's message cannot change while it is active");
    FMessage = std::move(message);
}
void TROEventReceiver::SetServiceName(std::string name) {
    FServiceName = std::move(name);
}
void TROEventReceiver::SetInterval(int ms) {
    HV_ASSERT(ms > 0, "event poll interval must be positive");
    FIntervalMs = ms;
}

void TROEventReceiver::RegisterEventHandler(const std::string& eventInterfaceName, IROInterface* handler) {
    std::lock_guard lock(FState->Lock);
    // A handler registered again for the same interface (a retried hook-up) must not run twice per event.
    auto range = FState->Handlers.equal_range(Upper(eventInterfaceName));
    if (std::none_of(range.first, range.second, [&](const auto& h) { return h.second == handler; }))
        FState->Handlers.emplace(Upper(eventInterfaceName), handler);
    // Names keeps the first spelling of each interface and UnregisterEventHandler never shortens
    // it; SubscriptionList filters it instead.
    auto& names = FState->Names;
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& n) { return ROSameText(n, eventInterfaceName); }))
        names.push_back(eventInterfaceName);
}

void TROEventReceiver::UnregisterEventHandler(const std::string& eventInterfaceName, IROInterface* handler) {
    std::lock_guard lock(FState->Lock);
    auto range = FState->Handlers.equal_range(Upper(eventInterfaceName));
    // Erases every entry for this handler under the interface and steps only past the entries that
    // stay.
    for (auto it = range.first; it != range.second;)
        it = it->second == handler ? FState->Handlers.erase(it) : std::next(it);
}

std::string TROEventReceiver::SubscriptionList() const {
    std::lock_guard lock(FState->Lock);
    std::string list;
    // Lists only the names that still have a handler, comma-separated in registration order. For
    // example, Names [IFoo, IBar] with handlers only under IBAR gives "IBar", and no handlers at
    // all give an empty string.
    for (const auto& n : FState->Names)
        if (FState->Handlers.count(Upper(n)))
            list += (list.empty() ? "" : ",") + n;
    return list;
}

void TROEventReceiver::Activate() {
    if (FActive)
        return;
    HV_ASSERT(FMessage && FChannel, "the event receiver needs a message and a channel");
    TROSerializer body;
    body.WriteName(FServiceName);
    body.WriteName("Subscribe");
    body.WriteUnicodeString("EventNames", SubscriptionList());
    if (FChannel->PushesEvents()) {
        // Runs on the channel's reader thread; holds nothing of this receiver but its shared state.
        std::weak_ptr<TState> weak = FState;
        auto message = FMessage;
        TROMainDispatcher* dispatcher = FDispatcher;
        // The push callback is installed before the subscribe call, so events pushed right after
        // subscribing already find it.
        FChannel->SetEventPush(
            [weak, message, dispatcher](const std::string& payload) {
                TROFrame frame = message->Unpack(payload);
                // A pushed frame that is not an event is thrown out of the callback to the
                // channel; handler failures are logged below instead.
                if (frame.Kind != TROFrameKind::Event)
                    RORaiseCannotRead("pushed frame of kind " + std::to_string(int(frame.Kind)));
                // A handler's failure is its own; only an event that cannot be read is the channel's.
                try {
                    Hand(weak, std::move(frame.Body), message->Limits(), dispatcher);
                } catch (const std::exception& e) {
                    CodeSite().SendException("Pushed event", e);
                }
            },
            FMessage->Pack(TROFrameKind::Subscribe, body.Data()));
    }
    // If the subscribe call throws, FActive stays false and no polling thread starts.
    FChannel->Call(*FMessage, TROFrameKind::Subscribe, body.Data());
    {
        // The stop flag is cleared under its lock before the thread starts, so a stop left over
        // from an earlier Deactivate does not end the new loop at once.
        std::lock_guard lock(FStopLock);
        FStop = false;
    }
    FActive = true;
    // Only channels that do not push get the polling thread. The thread captures this, so
    // Deactivate must join it while the receiver still exists.
    if (!FChannel->PushesEvents())
        FThread = std::thread([this] { PollLoop(); });
}

void TROEventReceiver::Deactivate() {
    if (!FActive)
        return;
    {
        // The flag is set under the lock and then notified, so the loop's wait predicate sees it
        // and wakes before the interval runs out.
        std::lock_guard lock(FStopLock);
        FStop = true;
    }
    FStopWake.notify_all();
    // The thread is joined before the push callback is cleared, so no poll is still running
    // against a receiver that is being stopped.
    if (FThread.joinable())
        FThread.join();
    if (FChannel->PushesEvents())
        FChannel->SetEventPush(nullptr, {});
    // The receiver is marked inactive before the unsubscribe, so a failed unsubscribe still leaves
    // it stopped and able to be activated again.
    FActive = false;
    try {
        TROSerializer body;
        body.WriteName(FServiceName);
        body.WriteName("Unsubscribe");
        // The unsubscribe carries an empty name list.
        body.WriteUnicodeString("EventNames", "");
        FChannel->Call(*FMessage, TROFrameKind::Unsubscribe, body.Data());
    } catch (const std::exception& e) {
        CodeSite().SendException("Event unsubscribe", e);
    }
}

void TROEventReceiver::PollLoop() {
    SetLogThreadName("Event receiver");
    // A server that stays away fails every poll alike: counted, not written each time.
    TLogRoundFold fold("failed event poll", std::chrono::minutes(10));
    for (;;) {
        {
            std::unique_lock lock(FStopLock);
            // The wait comes before each poll, so the first poll happens one interval after
            // Activate: 1500 ms with the default.
            if (FStopWake.wait_for(lock, std::chrono::milliseconds(FIntervalMs), [&] { return FStop; }))
                return;
        }
        bool failed = true;
        // Begin and End bracket every round, failed or not, so the fold sees the successes as well
        // as the failures.
        fold.Begin();
        try {
            PollNow();
            failed = false;
        } catch (const std::exception& e) {
            CodeSite().SendException("Event poll", e);
        } catch (...) {
            CodeSite().SendError("Event poll failed with an unknown exception");
        }
        fold.End(failed);
    }
}

void TROEventReceiver::PollNow() {
    TROSerializer body;
    body.WriteName(FServiceName);
    body.WriteName("Poll");
    TROFrame batch = FChannel->Call(*FMessage, TROFrameKind::Poll, body.Data());
    TROSerializer reader(batch.Body, FMessage->Limits());
    // The answer's two leading names are read and skipped; the count and the events follow them.
    reader.ReadName();
    reader.ReadName();
    int32_t count = reader.ReadInteger("Count");
    if (count < 0)
        RORaiseCannotRead("negative event count " + std::to_string(count));
    std::vector<std::string> events;
    // Every event is read and the end checked before any is dispatched, so a malformed batch
    // delivers none of its events.
    for (int32_t i = 0; i < count; ++i) {
        auto event = reader.ReadBinary("Event");
        if (!event)
            RORaiseCannotRead("event batch with an absent event");
        events.push_back(std::move(event->Bytes()));
    }
    reader.ExpectEnd();
    for (auto& e : events)
        DispatchEventBody(std::move(e));
}

void TROEventReceiver::RunEvent(const std::shared_ptr<TState>& state, const std::string& body,
                                const TROLimits& limits) {
    TROSerializer names(body, limits);
    std::string interfaceName = names.ReadName();
    std::string eventName = names.ReadName();
    // The parameters start at this offset, and each handler's reader is started here again.
    const size_t paramsAt = names.Position();
    TROEventInvokerFactory factory = RORegistry().FindEventInvoker(interfaceName);
    // An interface with no registered invoker factory is ignored, like an unknown event.
    if (!factory)
        return;
    std::unique_ptr<TROEventInvoker> invoker = factory();
    if (!invoker->HasMethod(eventName))
        return; // an event the invoker does not know is ignored
    std::vector<IROInterface*> handlers;
    {
        // Handlers are copied under the lock and called outside it, so a handler may register or
        // unregister without locking the non-recursive mutex twice.
        std::lock_guard lock(state->Lock);
        auto range = state->Handlers.equal_range(Upper(interfaceName));
        for (auto it = range.first; it != range.second; ++it)
            handlers.push_back(it->second);
    }
    for (IROInterface* handler : handlers) {
        // Each handler reads the parameters afresh; objects read are destroyed when its call returns.
        TROSerializer params(std::string_view(body).substr(paramsAt), limits);
        // Invoke's result is not checked, because HasMethod has already found the method.
        invoker->Invoke(eventName, params, *handler);
    }
}

void TROEventReceiver::Hand(const std::weak_ptr<TState>& weak, std::string body, const TROLimits& limits,
                            TROMainDispatcher* dispatcher) {
    // Without a dispatcher the event runs at once on the calling thread, but only if the state
    // still exists.
    if (!dispatcher) {
        if (auto state = weak.lock())
            RunEvent(state, body, limits);
        return;
    }
    // The job owns the body and a copy of the limits, and it looks the state up only when it runs.
    // A closed dispatcher drops the job, and the event with it.
    dispatcher->Post([weak, body = std::move(body), limits] {
        if (auto state = weak.lock())
            RunEvent(state, body, limits);
    });
}

void TROEventReceiver::DispatchEventBody(std::string body) {
    // FState is handed over as a weak pointer, so polled events and events handed in directly take
    // the same path as pushed ones.
    Hand(FState, std::move(body), FMessage->Limits(), FDispatcher);
}

} // namespace hv
