#include "rpc/ROPacket.h"

#include "net/NetError.h"

#include <algorithm>
#include <chrono>

namespace hv {

namespace {
std::string PacketHeader(uint32_t requestId, size_t payloadSize) {
    std::string head;
    uint32_t len = static_cast<uint32_t>(payloadSize);
    for (int i = 0; i < 4; ++i)
        head.push_back(static_cast<char>((len >> (8 * i)) & 0xFF));
    for (int i = 0; i < 4; ++i)
        head.push_back(static_cast<char>((requestId >> (8 * i)) & 0xFF));
    return head;
}
} // namespace

std::string ROPacketBytes(uint32_t requestId, std::string_view payload) {
    return PacketHeader(requestId, payload.size()).append(payload);
}

void ROWritePacket(TSocket& socket, uint32_t requestId, const std::string& payload, int timeoutMs,
                   size_t* written) {
    // Header and payload leave in one gathered write: the payload is not copied behind its header.
    socket.SendAll(PacketHeader(requestId, payload.size()), payload, timeoutMs, written);
}

TROPacket ROReadPacket(TSocket& socket, int timeoutMs, size_t maxPayload, const TROPacketHeadCheck& checkHead,
                       int readTimeoutMs) {
    // One deadline for the whole packet: a peer that sends a header and stalls is cut off in time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (ms <= 0)
            throw ENetTimeout("Packet not received: timed out after " + std::to_string(timeoutMs) + " ms");
        return static_cast<int>(ms);
    };
    // Silence, not slowness, ends a packet that has begun: every byte that comes gives the next wait
    // readTimeoutMs again (a slow line still gets the whole request time-out for the packet).
    auto wait = [&] { return readTimeoutMs > 0 ? std::min(left(), readTimeoutMs) : left(); };
    auto fill = [&](char* buffer, size_t size, size_t& have) {
        while (have < size) {
            const int ms = wait();
            // a wait cut short by the packet's deadline ends as that deadline, not as silence
            const bool last = readTimeoutMs <= 0 || ms < readTimeoutMs;
            try {
                have += socket.RecvSome(buffer + have, size - have, ms);
            } catch (const ENetTimeout&) {
                if (!last)
                    throw;
                throw ENetTimeout("timed out after " + std::to_string(timeoutMs) + " ms");
            }
        }
    };
    // The answer itself may be long in coming; once it has begun, it must keep coming.
    if (readTimeoutMs > 0 && !socket.WaitReadable(left()))
        throw ENetTimeout("Packet not received: timed out after " + std::to_string(timeoutMs) + " ms");
    unsigned char head[8];
    size_t headHave = 0;
    try {
        fill(reinterpret_cast<char*>(head), 8, headHave);
    } catch (const ENetTimeout& e) {
        throw ENetTimeout("Packet header stopped after " + std::to_string(headHave) +
                          " of 8 bytes: " + e.Message());
    }
    uint32_t len = head[0] | (head[1] << 8) | (head[2] << 16) | (uint32_t(head[3]) << 24);
    TROPacket p;
    p.RequestID = head[4] | (head[5] << 8) | (head[6] << 16) | (uint32_t(head[7]) << 24);
    if (len > maxPayload)
        throw ENetError("Cannot read message: packet length " + std::to_string(len) +
                        " exceeds the limit of " + std::to_string(maxPayload));
    if (checkHead)
        checkHead(p.RequestID, len);
    // The buffer grows with what arrived (at most doubling), never to the announced length at once.
    size_t have = 0;
    try {
        while (have < len) {
            if (p.Payload.size() == have)
                p.Payload.resize(have +
                                 std::min<size_t>(len - have, std::max<size_t>(kROPacketReadStep, have)));
            fill(p.Payload.data(), p.Payload.size(), have);
        }
    } catch (const ENetTimeout& e) {
        throw ENetTimeout("Packet of " + std::to_string(len) + " bytes (request id " +
                          std::to_string(p.RequestID) + ") stopped after " + std::to_string(have) +
                          " bytes: " + e.Message());
    }
    return p;
}

} // namespace hv
