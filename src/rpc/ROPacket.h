#pragma once
// Packets of the TCP and SuperTCP channels: u32 payload length, u32 request id, payload.
#include "net/Socket.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hv {

struct TROPacket {
    uint32_t RequestID = 0;
    std::string Payload;
};

constexpr size_t kROMaxPacket = 64u * 1024 * 1024 + 4096;
// A packet's buffer grows by at least this much (and at most doubles) as its bytes arrive.
constexpr size_t kROPacketReadStep = 64 * 1024;

// The bytes of one packet: length, request id, payload.
std::string ROPacketBytes(uint32_t requestId, std::string_view payload);
// *written counts the bytes that left (so a caller knows whether the peer may have seen the request).
void ROWritePacket(TSocket& socket, uint32_t requestId, const std::string& payload, int timeoutMs,
                   size_t* written = nullptr);
// Asked with a packet's header before its payload is read; raises to refuse the packet.
using TROPacketHeadCheck = std::function<void(uint32_t requestId, uint32_t length)>;
// Reads one packet within timeoutMs (header and payload together); a length above maxPayload is refused
// before anything is allocated, and the payload buffer only grows with the bytes that arrived. With
// readTimeoutMs, once the packet's first byte has come the packet ends when nothing more comes for
// readTimeoutMs (each byte that comes starts that wait again); timeoutMs still bounds it as a whole.
TROPacket ROReadPacket(TSocket& socket, int timeoutMs, size_t maxPayload = kROMaxPacket,
                       const TROPacketHeadCheck& checkHead = {}, int readTimeoutMs = 0);

} // namespace hv
