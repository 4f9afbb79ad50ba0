#pragma once
// A TCP socket with a time-out on every connect, read and write.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hv {

class TSocket {
public:
    TSocket() = default;
    explicit TSocket(int fd) : FFd(fd) {}
    ~TSocket();
    TSocket(TSocket&& other) noexcept;
    TSocket& operator=(TSocket&& other) noexcept;
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    // Connects within timeoutMs. The host "0.0.0.0" (and an empty host) is refused: it names no peer.
    static TSocket Connect(const std::string& host, uint16_t port, int timeoutMs);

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
    // Waits until data (or the peer's close) can be read; False on time-out.
    bool WaitReadable(int timeoutMs);
    // True when the peer has closed the connection (checked without waiting).
    bool PeerClosed();

    std::string PeerDescription() const;

private:
    int FFd = -1;
};

} // namespace hv
