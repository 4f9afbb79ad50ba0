/*
 * Implements the buffered, cancellable TCP connection. Open and Adopt put in a new socket only
 * after Close has emptied FBuffer and cleared FPeerClosed. The read calls take from FBuffer first
 * and refill it through Fill, so bytes one call leaves behind become the next call's first bytes.
 * Every wait, for reading or for room to send, goes through Wait, which polls in slices of at most
 * CancelPollSliceMs and runs CheckCancel before each slice. Once recv has returned 0, FPeerClosed
 * stops every later read from waiting on the socket.
 */
#include "plugins/general/PlugInConnection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace hv {

// Close comes first so that bytes buffered from an earlier socket never come before the new
// connection's data.
void TPlugInConnection::Open(const std::string& host, uint16_t port, int connectTimeoutMs) {
    Close();
    try {
        FSocket =
            TSocket::Connect(host, port, connectTimeoutMs, FCancel ? FCancel->AsNetCancelled() : nullptr);
    } catch (const ENetCancelled&) {
        // A set stop request becomes EPlugInCancelled with the profile-stopped text; otherwise the
        // socket layer's exception is rethrown unchanged.
        CheckCancel();
        throw;
    }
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

// Buffered bytes count as connected even after the peer closed, so a reader can still take them;
// the socket is asked only when nothing is buffered and no recv has seen the close.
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
    return Wait(POLLIN, waitMs);
}

bool TPlugInConnection::WaitWritable(int waitMs) {
    return Wait(POLLOUT, waitMs);
}

bool TPlugInConnection::Wait(short events, int waitMs) {
    if (!FSocket.Valid())
        throw ENetError("Not Connected");
    const auto start = std::chrono::steady_clock::now();
    // With NoLimit every slice is CancelPollSliceMs, and the loop ends only on readiness, a poll
    // error or a stop. With a limit, each slice is the smaller of the time left and the slice: 250
    // ms polls 100, 100 and 50, then a 0 slice.
    for (;;) {
        CheckCancel();
        int slice = CancelPollSliceMs;
        if (waitMs >= 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            const int64_t left = int64_t(waitMs) - spent;
            slice = int(std::clamp<int64_t>(left, 0, slice));
        }
        pollfd p{FSocket.Fd(), events, 0};
        const int rc = ::poll(&p, 1, slice);
        if (rc > 0)
            return true;
        // EINTR just loops, and the slice is worked out again from start, so interrupts never
        // stretch the deadline.
        if (rc < 0 && errno != EINTR)
            throw ENetError(std::string("poll failed: ") + std::strerror(errno));
        // False comes only after a zero-length poll found nothing, so even waitMs 0 reports a
        // socket that is ready right now.
        if (rc == 0 && waitMs >= 0 && slice == 0)
            return false;
    }
}

// A time-out raises instead of returning false, so false always means the peer closed. True can
// come with no new bytes (a wake-up without data), and callers loop on that.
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

// waitMs bounds each Fill separately, so a peer that keeps sending small pieces can make the whole
// read last longer than waitMs.
std::string TPlugInConnection::ReadExact(size_t count, int waitMs) {
    while (FBuffer.size() < count)
        if (!Fill(waitMs))
            throw ENetError("Connection Closed Gracefully.");
    std::string out = FBuffer.substr(0, count);
    FBuffer.erase(0, count);
    return out;
}

std::string TPlugInConnection::ReadUntil(std::string_view delimiter, int waitMs) {
    // One deadline for the whole answer: a peer that trickles a byte now and then must not keep
    // the wait going past it.
    const auto start = std::chrono::steady_clock::now();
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
        // With waitMs 0, nothing ready on the socket ends the read at once with ENetTimeout.
        if (waitMs == 0 && !FSocket.WaitReadable(0))
            throw ENetTimeout("Read timed out.");
        // MsLeft keeps one deadline for the whole read. Once it has passed, Fill gets 0 and raises
        // ENetTimeout if nothing is waiting.
        if (!Fill(MsLeft(start, waitMs)))
            throw ENetError("Connection Closed Gracefully.");
    }
}

// With waitMs 500 and 620 ms spent, the clamp of -120 to [0, 500] gives 0.
int TPlugInConnection::MsLeft(std::chrono::steady_clock::time_point start, int waitMs) {
    if (waitMs <= 0)
        return waitMs;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    // 0 still takes what has arrived already; nothing more is waited for
    return int(std::clamp<int64_t>(int64_t(waitMs) - spent, 0, waitMs));
}

std::string TPlugInConnection::TakeBuffered() {
    std::string out;
    out.swap(FBuffer);
    return out;
}

size_t TPlugInConnection::ReadSome(char* buffer, size_t capacity, int waitMs) {
    // Buffered bytes are served without touching the socket, even when they are fewer than
    // capacity.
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
        // EINTR and EAGAIN go back to WaitReadable, and each new wait gets the full waitMs again.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            throw ENetError(std::string("Socket Error # ") + std::to_string(errno) + " " +
                            std::strerror(errno));
    }
}

void TPlugInConnection::Send(std::string_view data, int timeoutMs) {
    if (!FSocket.Valid())
        throw ENetError("Not Connected");
    // timeoutMs bounds each wait for room (a transfer over a slow link goes on as long as it moves);
    // the wait looks at the stop request every slice, so a stopped profile does not wait for a peer
    // that reads nothing
    size_t done = 0;
    while (done < data.size()) {
        CheckCancel();
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error here instead of a
        // SIGPIPE for the process.
        const ssize_t n =
            ::send(FSocket.Fd(), data.data() + done, data.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw ENetError(std::string("Socket Error # ") + std::to_string(errno) + " " +
                            std::strerror(errno));
        // Reached only when send took nothing. The timeout starts again after every accepted byte,
        // so a slow but moving peer never times out.
        if (!WaitWritable(timeoutMs))
            throw ENetTimeout("Write timed out: the peer took nothing for " + std::to_string(timeoutMs) +
                              " ms (" + std::to_string(done) + " of " + std::to_string(data.size()) +
                              " bytes sent)");
    }
}

} // namespace hv
