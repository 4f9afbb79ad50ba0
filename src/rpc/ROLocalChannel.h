#pragma once
// A channel that hands payloads straight to a server object in the same process: for tests and tools that
// need the whole call path (frames, envelope, exceptions, sessions) without a socket.
#include "rpc/ROChannel.h"
#include "rpc/ROServer.h"

#include <atomic>

namespace hv {

class TROLocalChannel : public TROTransportChannel {
public:
    explicit TROLocalChannel(TROServer& server) : FServer(server) {}
    std::string Exchange(const std::string& payload) override {
        ++FExchanges;
        return FServer.ProcessPayload(payload);
    }
    std::string Description() const override { return "local"; }
    int Exchanges() const { return FExchanges; }

private:
    TROServer& FServer;
    std::atomic<int> FExchanges{0};
};

} // namespace hv
