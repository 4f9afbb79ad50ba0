#include "rpc/ROPacket.h"

#include "net/NetError.h"

namespace hv {

void ROWritePacket(TSocket& socket, uint32_t requestId, const std::string& payload, int timeoutMs,
                   size_t* written) {
    std::string packet;
    packet.reserve(8 + payload.size());
    uint32_t len = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        packet.push_back(static_cast<char>((len >> (8 * i)) & 0xFF));
    for (int i = 0; i < 4; ++i)
        packet.push_back(static_cast<char>((requestId >> (8 * i)) & 0xFF));
    packet.append(payload);
    socket.SendAll(packet, timeoutMs, written);
}

TROPacket ROReadPacket(TSocket& socket, int timeoutMs, size_t maxPayload) {
    unsigned char head[8];
    socket.RecvExact(reinterpret_cast<char*>(head), 8, timeoutMs);
    uint32_t len = head[0] | (head[1] << 8) | (head[2] << 16) | (uint32_t(head[3]) << 24);
    TROPacket p;
    p.RequestID = head[4] | (head[5] << 8) | (head[6] << 16) | (uint32_t(head[7]) << 24);
    if (len > maxPayload)
        throw ENetError("Cannot read message: packet length " + std::to_string(len) +
                        " exceeds the limit of " + std::to_string(maxPayload));
    p.Payload.resize(len);
    if (len > 0)
        socket.RecvExact(p.Payload.data(), len, timeoutMs);
    return p;
}

} // namespace hv
