#include "plugins/general/PlugInConnection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>

namespace hv {

void TPlugInConnection::Open(const std::string& host, uint16_t port, int connectTimeoutMs) {
    Close();
    FSocket = TSocket::Connect(host, port, connectTimeoutMs);
}

void TPlugInConnection::Adopt(TSocket socket) {
    Close();
    FSocket = std::move(socket);
}

void TPlugInConnection::Close() {
    FSocket.Close();
    FBuffer.clear();
    FPeerClosed = false;
}

bool TPlugInConnection::Connected() {
    if (!FSocket.Valid())
        return false;
    if (!FBuffer.empty())
        return true;
    return !FPeerClosed && !FSocket.PeerClosed();
}

void TPlugInConnection::CheckCancel() const {
    if (FCancel && FCancel->Requested())
        throw EPlugInCancelled("The profile is being stopped: the network wait was ended");
}

bool TPlugInConnection::WaitReadable(int waitMs) {
    if (!FSocket.Valid())
        throw ENetError("Not Connected");
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        CheckCancel();
        int slice = CancelPollSliceMs;
        if (waitMs >= 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            const int64_t left = int64_t(waitMs) - spent;
            if (left <= 0)
                return FSocket.WaitReadable(0);
            slice = int(std::min<int64_t>(left, slice));
        }
        if (FSocket.WaitReadable(slice))
            return true;
    }
}

bool TPlugInConnection::Fill(int waitMs) {
    if (FPeerClosed)
        return false;
    if (!WaitReadable(waitMs))
        throw ENetTimeout("Read timed out.");
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(FSocket.Fd(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            FBuffer.append(chunk, size_t(n));
            return true;
        }
        if (n == 0) {
            FPeerClosed = true;
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true; // woken without data: the caller looks again
        throw ENetError(std::string("Socket Error # ") + std::to_string(errno) + " " + std::strerror(errno));
    }
}

std::string TPlugInConnection::ReadExact(size_t count, int waitMs) {
    while (FBuffer.size() < count)
        if (!Fill(waitMs))
            throw ENetError("Connection Closed Gracefully.");
    std::string out = FBuffer.substr(0, count);
    FBuffer.erase(0, count);
    return out;
}

std::string TPlugInConnection::ReadUntil(std::string_view delimiter, int waitMs) {
    size_t searchFrom = 0;
    for (;;) {
        const size_t at = FBuffer.find(delimiter, searchFrom);
        if (at != std::string::npos) {
            std::string out = FBuffer.substr(0, at);
            FBuffer.erase(0, at + delimiter.size());
            return out;
        }
        // a delimiter split across two arrivals is found from here on
        searchFrom = FBuffer.size() >= delimiter.size() ? FBuffer.size() - delimiter.size() + 1 : 0;
        if (FBuffer.size() > MaxBuffered)
            throw ENetError("No delimiter within " + std::to_string(MaxBuffered) + " bytes");
        if (waitMs == 0 && !FSocket.WaitReadable(0))
            throw ENetTimeout("Read timed out.");
        if (!Fill(waitMs))
            throw ENetError("Connection Closed Gracefully.");
    }
}

std::string TPlugInConnection::TakeBuffered() {
    std::string out;
    out.swap(FBuffer);
    return out;
}

size_t TPlugInConnection::ReadSome(char* buffer, size_t capacity, int waitMs) {
    if (!FBuffer.empty()) {
        const size_t n = std::min(capacity, FBuffer.size());
        std::memcpy(buffer, FBuffer.data(), n);
        FBuffer.erase(0, n);
        return n;
    }
    for (;;) {
        if (FPeerClosed)
            return 0;
        if (!WaitReadable(waitMs))
            throw ENetTimeout("Read timed out.");
        const ssize_t n = ::recv(FSocket.Fd(), buffer, capacity, MSG_DONTWAIT);
        if (n > 0)
            return size_t(n);
        if (n == 0) {
            FPeerClosed = true;
            return 0;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            throw ENetError(std::string("Socket Error # ") + std::to_string(errno) + " " +
                            std::strerror(errno));
    }
}

void TPlugInConnection::Send(std::string_view data, int timeoutMs) {
    if (!FSocket.Valid())
        throw ENetError("Not Connected");
    // in slices, so that a stopped profile does not wait for a peer that reads nothing
    const size_t Slice = 256 * 1024;
    for (size_t done = 0; done < data.size();) {
        CheckCancel();
        const size_t n = std::min(Slice, data.size() - done);
        FSocket.SendAll(data.substr(done, n), timeoutMs);
        done += n;
    }
}

} // namespace hv
