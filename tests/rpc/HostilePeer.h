#pragma once
// For tests with peers that misbehave: the bytes the process holds on its heap now, a watcher that keeps the
// highest value seen meanwhile (under AddressSanitizer its own count, else glibc's; large blocks are mapped,
// and counted), and a wait for the server to drop a connection.
#include "net/NetError.h"
#include "net/Socket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define HV_HEAP_PROBE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HV_HEAP_PROBE_ASAN 1
#endif
#endif

#ifdef HV_HEAP_PROBE_ASAN
// The sanitizer run-time's own count (its header is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace hv::hostiletest {

inline size_t LiveHeapBytes() {
#ifdef HV_HEAP_PROBE_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// Samples the heap every few milliseconds from construction until Stop; Growth is the highest value seen
// above the value at construction.
class THeapWatch {
public:
    THeapWatch() : FBase(LiveHeapBytes()), FThread([this] { Run(); }) {}
    ~THeapWatch() { Stop(); }
    size_t Stop() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        return Growth();
    }
    size_t Growth() const { return FPeak > FBase ? FPeak - FBase : 0; }

private:
    void Run() {
        while (!FStop) {
            FPeak = std::max<size_t>(FPeak, LiveHeapBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    size_t FBase;
    std::atomic<size_t> FPeak{0};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// Waits (bounded) until the peer closed the socket; False when it stayed open. Bytes it sends meanwhile are
// read and dropped.
inline bool ClosedByPeer(TSocket& s, int withinMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
    char c;
    while (std::chrono::steady_clock::now() < end) {
        try {
            if (s.WaitReadable(50))
                s.RecvExact(&c, 1, 50);
        } catch (const ENetTimeout&) {
        } catch (const ENetError&) {
            return true;
        }
    }
    return false;
}

} // namespace hv::hostiletest
