#pragma once
// The TCP channel: one connection, one call at a time, length-prefixed packets. A request is never sent a
// second time once any byte of it was written: the server may already have acted on it.
#include "net/Socket.h"
#include "rpc/ROChannel.h"

#include <cstdint>
#include <mutex>

namespace hv {

class TTCPChannel : public TROTransportChannel {
public:
    TTCPChannel(std::string host = "127.0.0.1", uint16_t port = 8090);
    void SetHost(std::string host);
    void SetPort(uint16_t port);

    std::string Exchange(const std::string& payload) override;
    void Close() override;
    std::string Description() const override;
    // Connections made so far (for diagnostics and tests).
    int Connects() const { return FConnects; }

private:
    mutable std::mutex FLock;
    std::string FHost;
    uint16_t FPort;
    TSocket FSocket;
    uint32_t FNextID = 1;
    int FConnects = 0;
};

} // namespace hv
