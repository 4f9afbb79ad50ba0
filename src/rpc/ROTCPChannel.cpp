#include "rpc/ROTCPChannel.h"

#include "net/NetError.h"
#include "rpc/ROPacket.h"

namespace hv {

TTCPChannel::TTCPChannel(std::string host, uint16_t port) : FHost(std::move(host)), FPort(port) {}

void TTCPChannel::SetHost(std::string host) {
    std::lock_guard lock(FLock);
    FHost = std::move(host);
    FSocket.Close();
}

void TTCPChannel::SetPort(uint16_t port) {
    std::lock_guard lock(FLock);
    FPort = port;
    FSocket.Close();
}

void TTCPChannel::Close() {
    std::lock_guard lock(FLock);
    FSocket.Close();
}

std::string TTCPChannel::Description() const {
    std::lock_guard lock(FLock);
    return "TCP " + FHost + ":" + std::to_string(FPort);
}

std::string TTCPChannel::Exchange(const std::string& payload) {
    TROChannelTimeouts t = Timeouts();
    TNetCancelled cancelled = Cancelled();
    std::lock_guard lock(FLock);
    // A connection the server closed while idle is replaced before anything is written on it.
    if (FSocket.Valid() && FSocket.PeerClosed())
        FSocket.Close();
    size_t written = 0;
    try {
        if (!FSocket.Valid()) {
            FSocket = TSocket::Connect(FHost, FPort, t.ConnectTimeoutMs, cancelled);
            ++FConnects;
        }
        FSocket.SetCancelled(cancelled);
        uint32_t id = FNextID++;
        if (FNextID == 0)
            FNextID = 1;
        ROWritePacket(FSocket, id, payload, t.RequestTimeoutMs, &written);
        // an answer for another request (garbage) is refused by its header, before its payload is waited for
        TROPacket answer = ROReadPacket(
            FSocket, t.RequestTimeoutMs, kROMaxPacket,
            [id](uint32_t answerId, uint32_t length) {
                if (answerId != id)
                    throw ENetError("answer carries request id " + std::to_string(answerId) + ", expected " +
                                    std::to_string(id));
                if (length < kROFrameHeaderSize)
                    throw ENetError("answer of " + std::to_string(length) +
                                    " bytes is shorter than a message");
            },
            t.ReadTimeoutMs);
        if (!ROLooksLikeMessage(answer.Payload))
            throw ENetError("answer that is no message");
        return std::move(answer.Payload);
    } catch (const ENetError& e) {
        // Whatever happened, this connection's state is unknown: drop it. The request is not sent again.
        FSocket.Close();
        std::string what = "TCP " + FHost + ":" + std::to_string(FPort) + ": " + e.Message() +
                           (written > 0 ? " (request sent, not repeated)" : "");
        if (dynamic_cast<const ENetTimeout*>(&e))
            throw EROTimeout(what);
        throw EROTransportError(what);
    }
}

} // namespace hv
