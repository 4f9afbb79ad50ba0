/*
 * Dispatches incoming frames to registered services, tracks client sessions, and queues published
 * events for each subscribed client. ProcessPayload picks an envelope by its marker, unwraps the
 * payload, decodes the frame and passes it to ProcessFrame, which branches on the frame kind. Any
 * exception becomes an Exception frame, and the answer goes back in the same envelope. Under
 * FLock, TROEventRepository holds each client's upper-cased interface names, a bounded queue of
 * event bodies, and an optional push sink with its token. Publish fills the queues and wakes the
 * sinks, while Poll frames and TakePushed drain them.
 */
#include "rpc/ROServer.h"

#include "foundation/logging/CodeSite.h"
#include "rpc/ROComplexType.h"

#include <algorithm>
#include <cctype>

namespace hv {

namespace {

// Upper-cases byte by byte with std::toupper, so service and interface names compare without
// regard to the case of ASCII letters.
std::string Upper(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return r;
}

// Splits on commas, trims spaces at both ends and drops empty pieces: " A, ,B " gives A and B, and
// an empty list gives nothing.
std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty())
            names.push_back(name);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return names;
}

// The first name in an event body is its interface name, as TROEventWriter writes it; a malformed
// body raises here, which stops Publish before any queue is touched.
std::string EventInterfaceOf(const std::string& eventBody) {
    TROSerializer reader(eventBody, TROLimits{});
    return reader.ReadName();
}

} // namespace

// Handlers are appended, so duplicates are kept and Find returns the earliest match.
void TROServiceImplementation::Method(const std::string& name, THandler handler) {
    FMethods.emplace_back(name, std::move(handler));
}

// The returned pointer points into FMethods, so it stays valid only until a later Method call
// grows the vector.
const TROServiceImplementation::THandler* TROServiceImplementation::Find(std::string_view method) const {
    for (const auto& m : FMethods)
        if (ROSameText(m.first, method))
            return &m.second;
    return nullptr;
}

// Sessions are a set of client ids, and each access takes FLock; creating a session that already
// exists changes nothing.
void TROSessionManager::Create(const TGUID& clientId) {
    std::lock_guard lock(FLock);
    FSessions.insert(clientId);
}
void TROSessionManager::Remove(const TGUID& clientId) {
    std::lock_guard lock(FLock);
    FSessions.erase(clientId);
}
bool TROSessionManager::Has(const TGUID& clientId) const {
    std::lock_guard lock(FLock);
    return FSessions.count(clientId) != 0;
}
size_t TROSessionManager::Count() const {
    std::lock_guard lock(FLock);
    return FSessions.size();
}

// An event body starts with the interface name and then the event name; EventInterfaceOf reads the
// first of these back when the event is published.
TROEventWriter::TROEventWriter(const std::string& eventInterfaceName, const std::string& eventName) {
    FBody.WriteName(eventInterfaceName);
    FBody.WriteName(eventName);
}

// ExpectEnd runs at most once; if it raises, the flag stays unset.
void TROServerCall::EndOfRequest() {
    if (!FRequestEnded)
        FRequest.ExpectEnd();
    FRequestEnded = true;
}

// Names are checked before locking. The new set is built on a copy, so a refusal leaves the old
// subscriptions intact, although the client entry exists from then on. Example: a client holding A
// that adds a and B ends up with A and B, which counts as 2 against MaxInterfaces.
void TROEventRepository::Subscribe(const TGUID& clientId, const std::vector<std::string>& interfaceNames) {
    for (const auto& n : interfaceNames)
        if (n.size() > 255)
            throw EROServerException("Event interface name longer than 255 bytes: " + n.substr(0, 80) +
                                     "...");
    std::lock_guard lock(FLock);
    TClient& c = FClients[clientId];
    std::set<std::string> names = c.Interfaces;
    for (const auto& n : interfaceNames)
        names.insert(Upper(n));
    if (names.size() > MaxInterfaces)
        throw EROServerException("Subscription to " + std::to_string(names.size()) +
                                 " event interfaces refused; the limit is " + std::to_string(MaxInterfaces));
    c.Interfaces = std::move(names);
}

// An empty list removes the client entirely, together with its queue and push sink; an unknown
// client is ignored.
void TROEventRepository::Unsubscribe(const TGUID& clientId, const std::vector<std::string>& interfaceNames) {
    std::lock_guard lock(FLock);
    auto it = FClients.find(clientId);
    if (it == FClients.end())
        return;
    if (interfaceNames.empty()) {
        FClients.erase(it);
        return;
    }
    for (const auto& n : interfaceNames)
        it->second.Interfaces.erase(Upper(n));
}

bool TROEventRepository::IsSubscribed(const TGUID& clientId, std::string_view interfaceName) const {
    std::lock_guard lock(FLock);
    auto it = FClients.find(clientId);
    return it != FClients.end() && it->second.Interfaces.count(Upper(interfaceName)) != 0;
}

bool TROEventRepository::HasPushSink(const TGUID& clientId) const {
    std::lock_guard lock(FLock);
    auto it = FClients.find(clientId);
    return it != FClients.end() && it->second.Push != nullptr;
}

size_t TROEventRepository::Queued(const TGUID& clientId) const {
    std::lock_guard lock(FLock);
    auto it = FClients.find(clientId);
    return it == FClients.end() ? 0 : it->second.Queue.size();
}

size_t TROEventRepository::Dropped() const {
    std::lock_guard lock(FLock);
    return FDropped;
}

// When to is set, only the listed clients receive the event; otherwise every subscribed client
// does.
void TROEventRepository::Publish(const std::string& eventBody, const std::optional<std::vector<TGUID>>& to) {
    std::string iface = Upper(EventInterfaceOf(eventBody));
    std::vector<TPushSink> wake;
    {
        std::lock_guard lock(FLock);
        for (auto& [id, client] : FClients) {
            if (to && std::find(to->begin(), to->end(), id) == to->end())
                continue;
            if (!client.Interfaces.count(iface))
                continue;
            client.Queue.push_back(eventBody);
            client.QueueBytes += eventBody.size();
            // The oldest events are dropped while the queue holds more than MaxQueue bodies, or
            // holds more than MaxQueueBytes with more than one body, so a single body larger than
            // the byte limit is kept. Each drop is counted in FDropped.
            while (client.Queue.size() > MaxQueue ||
                   (client.QueueBytes > MaxQueueBytes && client.Queue.size() > 1)) {
                client.QueueBytes -= client.Queue.front().size(); // bounded: the oldest goes
                client.Queue.pop_front();
                ++FDropped;
            }
            if (client.Push)
                wake.push_back(client.Push);
        }
    }
    // Sinks are copied while the lock is held and called after it is released, so no sink runs
    // while FLock is held.
    for (auto& w : wake)
        w();
}

// Moves out up to max bodies, oldest first, and keeps QueueBytes in step; an unknown client yields
// an empty list.
std::vector<std::string> TROEventRepository::Take(const TGUID& clientId, size_t max) {
    std::lock_guard lock(FLock);
    std::vector<std::string> out;
    auto it = FClients.find(clientId);
    if (it == FClients.end())
        return out;
    auto& q = it->second.Queue;
    while (!q.empty() && out.size() < max) {
        it->second.QueueBytes -= q.front().size();
        out.push_back(std::move(q.front()));
        q.pop_front();
    }
    return out;
}

// Creates the client entry if needed, and each call gets a new token from FNextToken; if the queue
// already holds events, the new sink is woken at once, outside the lock.
uint64_t TROEventRepository::SetPushSink(const TGUID& clientId, TPushSink sink) {
    TPushSink wake;
    uint64_t token;
    {
        std::lock_guard lock(FLock);
        TClient& c = FClients[clientId];
        c.Push = std::move(sink);
        c.PushToken = token = ++FNextToken;
        if (!c.Queue.empty())
            wake = c.Push;
    }
    if (wake)
        wake();
    return token;
}

// The sink is cleared only if the token matches, so an older connection cannot remove a sink that
// a newer one set for the same client.
void TROEventRepository::ClearPushSink(const TGUID& clientId, uint64_t token) {
    std::lock_guard lock(FLock);
    auto it = FClients.find(clientId);
    if (it != FClients.end() && it->second.PushToken == token) {
        it->second.Push = nullptr;
        it->second.PushToken = 0;
    }
}

TROServer::TROServer() = default;
TROServer::~TROServer() = default;

// Services are keyed by their upper-cased name; registering the same name again replaces the
// earlier service.
void TROServer::RegisterService(std::shared_ptr<TROServiceImplementation> service) {
    std::lock_guard lock(FLock);
    FServices[Upper(service->Name())] = std::move(service);
}

// The envelope is built before FLock is taken; a repeated marker replaces the earlier envelope.
void TROServer::AddEnvelope(const std::string& marker, const std::string& passphrase) {
    auto envelope = std::make_shared<TROAESEnvelope>(marker, passphrase);
    std::lock_guard lock(FLock);
    FEnvelopes[marker] = std::move(envelope);
}

// An EROException writes its class name, its message and its own extra fields; any other exception
// is reported as EROServerException with the text of what().
std::string TROServer::ExceptionBody(const std::exception& e) {
    TROSerializer body;
    if (const auto* ro = dynamic_cast<const EROException*>(&e)) {
        body.WriteName(ro->ClassName());
        body.WriteUnicodeString("Message", ro->Message());
        ro->WriteException(body);
    } else {
        body.WriteName("EROServerException");
        body.WriteUnicodeString("Message", e.what());
    }
    return body.TakeData();
}

std::string TROServer::ProcessPayload(std::string_view payload, TROServerConnection* connection) {
    std::shared_ptr<TROAESEnvelope> envelope;
    // Stays default-constructed if the frame cannot be decoded, and the Exception frame then
    // carries that value.
    TGUID clientId;
    std::string answer;
    try {
        std::string opened;
        std::string_view frameBytes = payload;
        {
            // Once any envelope is registered, a payload without an envelope is refused.
            std::unique_lock lock(FLock);
            if (TROAESEnvelope::IsEnvelope(payload)) {
                auto it = FEnvelopes.find(TROAESEnvelope::PeekMarker(payload));
                if (it == FEnvelopes.end())
                    throw EROEnvelopeError("Envelope with an unknown marker");
                envelope = it->second;
            } else if (!FEnvelopes.empty()) {
                throw EROEnvelopeError("Message is not enveloped, but the server requires an envelope");
            }
        }
        if (envelope) {
            opened = envelope->Unwrap(payload);
            frameBytes = opened;
        }
        TROFrame frame = RODecodeFrame(frameBytes, FLimits);
        clientId = frame.ClientID;
        if (connection)
            connection->Envelope = envelope;
        answer = ProcessFrame(frame, connection);
    } catch (const std::exception& e) {
        // Failures from any step, including leftover request bytes, are answered as an Exception
        // frame instead of being propagated.
        answer = ROEncodeFrame(TROFrameKind::Exception, clientId, ExceptionBody(e));
    }
    // The answer goes back in the envelope the request came in; an envelope error raised before
    // any envelope was chosen is answered without one.
    return envelope ? envelope->Wrap(answer) : answer;
}

std::string TROServer::ProcessFrame(const TROFrame& frame, TROServerConnection* connection) {
    TROSerializer request(frame.Body, FLimits);
    std::string serviceName = request.ReadName();
    std::string methodName = request.ReadName();
    // Every answer body starts by echoing the service and method names.
    TROSerializer response;
    response.WriteName(serviceName);
    response.WriteName(methodName);
    switch (frame.Kind) {
    case TROFrameKind::Request: {
        std::shared_ptr<TROServiceImplementation> service;
        {
            std::lock_guard lock(FLock);
            auto it = FServices.find(Upper(serviceName));
            if (it != FServices.end())
                service = it->second;
        }
        if (!service)
            throw EROServerException("Unknown service " + serviceName);
        const TROServiceImplementation::THandler* handler = service->Find(methodName);
        if (!handler)
            throw EROServerException("Unknown method " + methodName + " of service " + serviceName);
        // The session check comes after the service and method lookups, so an unknown method is
        // reported before a missing session.
        if (service->NeedsSession() && !FSessions.Has(frame.ClientID))
            throw EROSessionNotFound("Session not found for client " + GUIDToString(frame.ClientID));
        TROServerCall call(*this, frame.ClientID, serviceName, methodName, request, response);
        (*handler)(call);
        call.EndOfRequest(); // a request with bytes left over is refused, never answered as if whole
        return ROEncodeFrame(TROFrameKind::Response, frame.ClientID, response.Data());
    }
    case TROFrameKind::Subscribe: {
        std::vector<std::string> names = SplitNames(request.ReadUnicodeString("EventNames"));
        request.ExpectEnd();
        if (FSubscribeNeedsSession && !FSessions.Has(frame.ClientID))
            throw EROSessionNotFound("Session not found for client " + GUIDToString(frame.ClientID));
        FEvents.Subscribe(frame.ClientID, names);
        // If this connection's push sink served another client, that sink is cleared before the
        // connection moves to this client.
        if (connection && connection->Wake) {
            if (connection->PushClient && *connection->PushClient != frame.ClientID)
                FEvents.ClearPushSink(*connection->PushClient, connection->PushToken);
            connection->PushClient = frame.ClientID;
            connection->PushToken = FEvents.SetPushSink(frame.ClientID, connection->Wake);
        }
        return ROEncodeFrame(TROFrameKind::Response, frame.ClientID, response.Data());
    }
    case TROFrameKind::Unsubscribe: {
        std::vector<std::string> names = SplitNames(request.ReadUnicodeString("EventNames"));
        request.ExpectEnd();
        FEvents.Unsubscribe(frame.ClientID, names);
        return ROEncodeFrame(TROFrameKind::Response, frame.ClientID, response.Data());
    }
    case TROFrameKind::Poll: {
        request.ExpectEnd();
        std::vector<std::string> events = FEvents.Take(frame.ClientID);
        // A Poll answer is an int32 count followed by each event body as a Binary.
        response.WriteInteger("Count", static_cast<int32_t>(events.size()));
        for (const auto& e : events) {
            TROBinaryMemoryStream block(e);
            response.WriteBinary("Event", &block);
        }
        return ROEncodeFrame(TROFrameKind::EventBatch, frame.ClientID, response.Data());
    }
    default:
        RORaiseCannotRead("a server does not take frames of kind " + std::to_string(int(frame.Kind)));
    }
}

// The token ensures that only this connection's own sink is cleared.
void TROServer::ConnectionClosed(TROServerConnection& connection) {
    if (connection.PushClient)
        FEvents.ClearPushSink(*connection.PushClient, connection.PushToken);
    connection.PushClient.reset();
    connection.PushToken = 0;
}

// Each queued body is framed as an Event for the connection's client and wrapped in the
// connection's envelope when it has one.
std::vector<std::string> TROServer::TakePushed(TROServerConnection& connection, size_t max) {
    std::vector<std::string> out;
    if (!connection.PushClient)
        return out;
    for (auto& body : FEvents.Take(*connection.PushClient, max)) {
        std::string frame = ROEncodeFrame(TROFrameKind::Event, *connection.PushClient, body);
        out.push_back(connection.Envelope ? connection.Envelope->Wrap(frame) : frame);
    }
    return out;
}

} // namespace hv
