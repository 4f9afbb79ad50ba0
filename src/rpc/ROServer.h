#pragma once
// The server side of the runtime: services registered by name, sessions by client identifier, the event
// repository, and one entry point that turns a request payload into an answer payload. The transports
// (HTTP, TCP, SuperTCP listeners) only move payloads.
#include "foundation/text/Guid.h"
#include "rpc/ROEnvelope.h"
#include "rpc/ROMessage.h"
#include "rpc/ROSerializer.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hv {

class TROServer;

// One call being served: read parameters from Request(), write "Result" and out-parameters to Response().
class TROServerCall {
public:
    TROServerCall(TROServer& server, const TGUID& clientId, std::string service, std::string method,
                  TROSerializer& request, TROSerializer& response)
        : FServer(server), FClientID(clientId), FService(std::move(service)), FMethod(std::move(method)),
          FRequest(request), FResponse(response) {}
    TROSerializer& Request() { return FRequest; }
    TROSerializer& Response() { return FResponse; }
    const TGUID& ClientID() const { return FClientID; }
    const std::string& ServiceName() const { return FService; }
    const std::string& MethodName() const { return FMethod; }
    TROServer& Server() { return FServer; }
    // A handler calls this once it has read its parameters and before it acts: a request with bytes left
    // over is refused here. (The server checks again after the handler, for handlers that do not call it.)
    void EndOfRequest();
    bool RequestEnded() const { return FRequestEnded; }

private:
    TROServer& FServer;
    TGUID FClientID;
    std::string FService;
    std::string FMethod;
    TROSerializer& FRequest;
    TROSerializer& FResponse;
    bool FRequestEnded = false;
};

class TROServiceImplementation {
public:
    using THandler = std::function<void(TROServerCall&)>;
    explicit TROServiceImplementation(std::string name, bool needsSession = false)
        : FName(std::move(name)), FNeedsSession(needsSession) {}
    void Method(const std::string& name, THandler handler);
    const std::string& Name() const { return FName; }
    bool NeedsSession() const { return FNeedsSession; }
    // Null when there is no such method (names compare without case).
    const THandler* Find(std::string_view method) const;

private:
    std::string FName;
    bool FNeedsSession;
    std::vector<std::pair<std::string, THandler>> FMethods;
};

class TROSessionManager {
public:
    void Create(const TGUID& clientId);
    void Remove(const TGUID& clientId);
    bool Has(const TGUID& clientId) const;
    size_t Count() const;

private:
    mutable std::mutex FLock;
    std::set<TGUID> FSessions;
};

// Builds an event body: interface name, event name, parameters.
class TROEventWriter {
public:
    TROEventWriter(const std::string& eventInterfaceName, const std::string& eventName);
    TROSerializer& Params() { return FBody; }
    std::string Finish() { return FBody.TakeData(); }

private:
    TROSerializer FBody;
};

class TROEventRepository {
public:
    // Tells a transport that events wait for its client (it then takes them with Take). It must not block:
    // a peer that stops reading must not hold up the delivery to every other client.
    using TPushSink = std::function<void()>;

    // Refused (EROServerException) beyond MaxInterfaces names per client or a name above 255 bytes.
    void Subscribe(const TGUID& clientId, const std::vector<std::string>& interfaceNames);
    // Empty list: every interface.
    void Unsubscribe(const TGUID& clientId, const std::vector<std::string>& interfaceNames);
    // Queues the event for every subscriber of its interface, or only for the clients given, and wakes the
    // push sinks of those clients. Never waits for a peer.
    void Publish(const std::string& eventBody, const std::optional<std::vector<TGUID>>& to = std::nullopt);
    std::vector<std::string> Take(const TGUID& clientId, size_t max = 100);
    // The sink of the client's newest push connection; the answer identifies it for ClearPushSink. Events
    // already queued wake it at once.
    uint64_t SetPushSink(const TGUID& clientId, TPushSink sink);
    // Clears the sink only while it is still the one of token: an old connection that closes after the
    // client reconnected leaves the new connection's sink in place.
    void ClearPushSink(const TGUID& clientId, uint64_t token);
    bool IsSubscribed(const TGUID& clientId, std::string_view interfaceName) const;
    bool HasPushSink(const TGUID& clientId) const;
    size_t Queued(const TGUID& clientId) const;
    // Events dropped because a client's queue was full (the oldest go first).
    size_t Dropped() const;
    // Per client: queued events (count and bytes; the oldest go first) and subscribed interfaces.
    size_t MaxQueue = 1000;
    size_t MaxQueueBytes = 16u * 1024 * 1024;
    size_t MaxInterfaces = 64;

private:
    struct TClient {
        std::set<std::string> Interfaces; // upper case
        std::deque<std::string> Queue;
        size_t QueueBytes = 0;
        TPushSink Push;
        uint64_t PushToken = 0;
    };
    mutable std::mutex FLock;
    std::map<TGUID, TClient> FClients;
    uint64_t FNextToken = 0;
    size_t FDropped = 0;
};

// Per-connection state a transport keeps for the server (SuperTCP pushes through it).
struct TROServerConnection {
    // Set by a transport that pushes events: wakes it to take the client's events (TROServer::TakePushed).
    // Must not block.
    std::function<void()> Wake;
    std::shared_ptr<TROAESEnvelope> Envelope; // the envelope this peer speaks
    std::optional<TGUID> PushClient;          // the client whose events go through this connection
    uint64_t PushToken = 0;
};

class TROServer {
public:
    TROServer();
    ~TROServer();
    void RegisterService(std::shared_ptr<TROServiceImplementation> service);
    // Once an envelope is added, plain frames are refused.
    void AddEnvelope(const std::string& marker, const std::string& passphrase);
    TROSessionManager& Sessions() { return FSessions; }
    TROEventRepository& Events() { return FEvents; }
    void SetLimits(const TROLimits& limits) { FLimits = limits; }
    const TROLimits& Limits() const { return FLimits; }

    // One request payload in, one answer payload out (never throws for bad input: the answer is then an
    // exception frame).
    std::string ProcessPayload(std::string_view payload, TROServerConnection* connection = nullptr);
    // A transport reports a closed connection.
    void ConnectionClosed(TROServerConnection& connection);
    // The events waiting for the connection's push client, as payloads to send with request id 0.
    std::vector<std::string> TakePushed(TROServerConnection& connection, size_t max = 100);
    // True (the default): Subscribe needs the client's session, as the services that need one do.
    void SetSubscribeNeedsSession(bool value) { FSubscribeNeedsSession = value; }

    // The body of an exception frame for e.
    static std::string ExceptionBody(const std::exception& e);

private:
    std::string ProcessFrame(const TROFrame& frame, TROServerConnection* connection);

    std::mutex FLock;
    std::map<std::string, std::shared_ptr<TROServiceImplementation>, std::less<>> FServices; // upper case
    std::map<std::string, std::shared_ptr<TROAESEnvelope>> FEnvelopes;
    TROSessionManager FSessions;
    TROEventRepository FEvents;
    TROLimits FLimits;
    std::atomic<bool> FSubscribeNeedsSession{true};
};

} // namespace hv
