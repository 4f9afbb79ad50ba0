#pragma once
// The SuperTCP channel: one full-duplex connection; calls of several threads are multiplexed by request id,
// and the server pushes events as packets with request id 0.
#include "net/Socket.h"
#include "rpc/ROChannel.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace hv {

class TSuperTCPChannel : public TROTransportChannel {
public:
    // The server's events (request id 0) carry an interface and an event name and a few short values:
    // a header that announces more is no event.
    static constexpr uint32_t kMaxEventPayload = 64 * 1024;

    TSuperTCPChannel(std::string host = "localhost", uint16_t port = 8090);
    ~TSuperTCPChannel() override;
    void SetHost(std::string host);
    void SetPort(uint16_t port);

    std::string Exchange(const std::string& payload) override;
    bool PushesEvents() const override { return true; }
    void SetEventPush(std::function<void(const std::string&)> sink, std::string subscribePayload) override;
    void Close() override;
    std::string Description() const override;
    int Connects() const { return FConnects; }

private:
    struct TWaiter {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
        std::string Payload;
        std::string Error;
    };
    struct TConnection {
        TSocket Socket;
        std::mutex WriteLock;
        std::mutex PendingLock;
        std::map<uint32_t, std::shared_ptr<TWaiter>> Pending;
        // The request ids sent on this connection (under PendingLock): an answer names one of them.
        uint32_t FirstID = 0, LastID = 0;
        void NoteSent(uint32_t id);
        bool WasSent(uint32_t id);
        std::atomic<bool> Broken{false};
        std::thread Reader;
        // Normally Stop ends the reader; the last owner may be the reader itself (it holds the
        // connection while it runs), and a joinable thread must never be destroyed.
        ~TConnection() {
            if (Reader.joinable())
                Reader.detach();
        }
    };
    std::shared_ptr<TConnection> Connection(const TNetCancelled& cancelled);
    void ReadLoop(std::shared_ptr<TConnection> connection);
    static void FailAll(TConnection& connection, const std::string& error);
    // Refuses, before its payload is read, a packet that cannot be an answer or event of this
    // connection: a garbage header that happens to announce a plausible length would otherwise hold
    // the reader (and every call on the channel) until the request time-out. A payload that comes
    // is then checked to be a message, and a pushed event that cannot be read drops the connection too.
    static void CheckHead(TConnection& connection, uint32_t requestId, uint32_t length);
    static void Stop(const std::shared_ptr<TConnection>& connection);
    uint32_t NextID();

    mutable std::mutex FLock;
    std::string FHost;
    uint16_t FPort;
    std::shared_ptr<TConnection> FConnection;
    std::atomic<uint32_t> FNextID{1};
    std::atomic<int> FConnects{0};
    std::mutex FSinkLock;
    std::function<void(const std::string&)> FSink;
    std::string FSubscribePayload;
};

} // namespace hv
