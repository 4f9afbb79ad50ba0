#pragma once
// Packets of the TCP and SuperTCP channels: u32 payload length, u32 request id, payload.
#include "net/Socket.h"

#include <cstdint>
#include <string>

namespace hv {

struct TROPacket {
    uint32_t RequestID = 0;
    std::string Payload;
};

constexpr size_t kROMaxPacket = 64u * 1024 * 1024 + 4096;

// *written counts the bytes that left (so a caller knows whether the peer may have seen the request).
void ROWritePacket(TSocket& socket, uint32_t requestId, const std::string& payload, int timeoutMs,
                   size_t* written = nullptr);
// Reads one packet; a length above maxPayload is refused before anything is allocated.
TROPacket ROReadPacket(TSocket& socket, int timeoutMs, size_t maxPayload = kROMaxPacket);

} // namespace hv
