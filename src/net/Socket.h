#pragma once
// A TCP socket with a time-out on every connect, read and write.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// Asked between the short slices of a wait: true ends the wait at once (a profile being stopped).
using TNetCancelled = std::function<bool()>;
// The slice in which waits that can be cancelled look at their cancel request.
inline constexpr int NetCancelSliceMs = 100;

class TSocket {
public:
    TSocket() = default;
    explicit TSocket(int fd) : FFd(fd) {}
    ~TSocket();
    TSocket(TSocket&& other) noexcept;
    TSocket& operator=(TSocket&& other) noexcept;
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    // Connects within timeoutMs, the name's look-up included. The host "0.0.0.0" (and an empty host) is
    // refused: it names no peer. cancelled (when given) ends the look-up or the connect at once with
    // ENetCancelled.
    static TSocket Connect(const std::string& host, uint16_t port, int timeoutMs,
                           const TNetCancelled& cancelled = {});

    // Every later wait of this socket (send, receive, wait) asks cancelled every NetCancelSliceMs and
    // ends with ENetCancelled when it says so.
    void SetCancelled(TNetCancelled cancelled) { FCancelled = std::move(cancelled); }

    bool Valid() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    void Close();
    // Wakes a thread blocked on this socket (its read fails); the descriptor stays open until Close.
    void Shutdown();

    // Writes all of data; *written (when given) counts the bytes that left, also when it fails.
    void SendAll(std::string_view data, int timeoutMs, size_t* written = nullptr);
    // Writes head, then body, as one stream without joining them in memory first (a frame header before a
    // large payload): the kernel gets both in one call, so no small segment waits for an acknowledgement.
    void SendAll(std::string_view head, std::string_view body, int timeoutMs, size_t* written = nullptr);
    // Reads exactly size bytes; fails on time-out or when the peer closes first.
    void RecvExact(char* buffer, size_t size, int timeoutMs);
    // Reads what has come, at most size bytes (at least one), waiting up to timeoutMs for the first; fails
    // on time-out or when the peer closes first.
    size_t RecvSome(char* buffer, size_t size, int timeoutMs);
    // Waits until data (or the peer's close) can be read; False on time-out.
    bool WaitReadable(int timeoutMs);
    // True when the peer has closed the connection (checked without waiting).
    bool PeerClosed();

    std::string PeerDescription() const;

private:
    int FFd = -1;
    TNetCancelled FCancelled;
};

// The numeric addresses of host (family AF_INET, AF_INET6 or AF_UNSPEC), looked up within timeoutMs
// (the resolver's own retries end there too); cancelled ends the look-up at once (ENetCancelled).
std::vector<std::string> ResolveHost(const std::string& host, int family, int timeoutMs,
                                     const TNetCancelled& cancelled = {});

} // namespace hv
