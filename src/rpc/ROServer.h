#pragma once
// The server side of the runtime: services registered by name, sessions by client identifier, the event
// repository, and one entry point that turns a request payload into an answer payload. The transports
// (HTTP, TCP, SuperTCP listeners) only move payloads.
#include "foundation/text/Guid.h"
#include "rpc/ROEnvelope.h"
#include "rpc/ROMessage.h"
#include "rpc/ROSerializer.h"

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

private:
    TROServer& FServer;
    TGUID FClientID;
    std::string FService;
    std::string FMethod;
    TROSerializer& FRequest;
    TROSerializer& FResponse;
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
    // Delivers one event body to a connected client; False when it could not (the event is queued instead).
    using TPushSink = std::function<bool(const std::string& eventBody)>;

    void Subscribe(const TGUID& clientId, const std::vector<std::string>& interfaceNames);
    // Empty list: every interface.
    void Unsubscribe(const TGUID& clientId, const std::vector<std::string>& interfaceNames);
    // Queues (or pushes) the event for every subscriber of its interface, or only for the clients given.
    void Publish(const std::string& eventBody, const std::optional<std::vector<TGUID>>& to = std::nullopt);
    std::vector<std::string> Take(const TGUID& clientId, size_t max = 100);
    void SetPushSink(const TGUID& clientId, TPushSink sink);
    void ClearPushSink(const TGUID& clientId);
    bool IsSubscribed(const TGUID& clientId, std::string_view interfaceName) const;
    size_t MaxQueue = 1000;

private:
    struct TClient {
        std::set<std::string> Interfaces; // upper case
        std::deque<std::string> Queue;
        TPushSink Push;
    };
    mutable std::mutex FLock;
    std::map<TGUID, TClient> FClients;
};

// Per-connection state a transport keeps for the server (SuperTCP pushes through it).
struct TROServerConnection {
    // Sends one payload to the peer outside of any call (request id 0); False when the connection is gone.
    std::function<bool(const std::string& payload)> Push;
    std::shared_ptr<TROAESEnvelope> Envelope; // the envelope this peer speaks
    std::optional<TGUID> PushClient;          // the client whose events go through Push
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
};

} // namespace hv
