#pragma once
// A TCP connection of the network plug-ins (TCP, FTP) on the project's socket layer: an input
// buffer that keeps what arrived beyond what the caller took, and waits that are finite or
// unlimited by choice but always end at once when the profile is stopped (the engine's cancel
// request, asked every CancelPollSliceMs).
#include "net/NetError.h"
#include "net/Socket.h"
#include "plugins/general/PlugInRunCancel.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace hv {

// A wait that the profile's stop request ended.
HV_DECLARE_EXCEPTION(EPlugInCancelled, Exception);

class TPlugInConnection {
public:
    // Wait forever (until data, the peer's close or the profile's stop).
    static constexpr int NoLimit = -1;
    // The most that ReadUntil buffers while it looks for its delimiter.
    static constexpr size_t MaxBuffered = 64u * 1024 * 1024;

    explicit TPlugInConnection(const TPlugInRunCancel* cancel = nullptr) : FCancel(cancel) {}

    void Open(const std::string& host, uint16_t port, int connectTimeoutMs);
    // Takes an accepted socket (an active FTP data connection).
    void Adopt(TSocket socket);
    void Close();
    bool Valid() const { return FSocket.Valid(); }
    // False once the peer closed and nothing of it is left to read.
    bool Connected();
    TSocket& Socket() { return FSocket; }

    // Exactly count bytes; waitMs bounds each wait for more (NoLimit: none). Raises ENetTimeout
    // "Read timed out." or ENetError "Connection Closed Gracefully." when the peer closed first.
    std::string ReadExact(size_t count, int waitMs);
    // The bytes before the first delimiter; the delimiter is taken out, what follows stays
    // buffered. waitMs bounds the whole read (not each arrival); 0 looks only at what is buffered
    // or already arrived.
    std::string ReadUntil(std::string_view delimiter, int waitMs);
    // What is left of waitMs since start (NoLimit and 0 as they are; never below 0).
    static int MsLeft(std::chrono::steady_clock::time_point start, int waitMs);
    // Some bytes into the buffer: false when the peer closed (nothing more will come). Raises
    // ENetTimeout when nothing arrived within waitMs.
    bool Fill(int waitMs);
    // What is buffered, taken out.
    std::string TakeBuffered();
    // Up to capacity bytes into buffer (what is buffered first): the count, 0 when the peer
    // closed. Raises ENetTimeout when nothing arrived within waitMs.
    size_t ReadSome(char* buffer, size_t capacity, int waitMs);
    // All of data; timeoutMs bounds each wait for the peer to take more.
    void Send(std::string_view data, int timeoutMs);

private:
    // Wait until the socket is readable (writable): false on time-out.
    bool WaitReadable(int waitMs);
    bool WaitWritable(int waitMs);
    bool Wait(short events, int waitMs);
    void CheckCancel() const;

    const TPlugInRunCancel* FCancel;
    TSocket FSocket;
    std::string FBuffer;
    bool FPeerClosed = false;
};

} // namespace hv
