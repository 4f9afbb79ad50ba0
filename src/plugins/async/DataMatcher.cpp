/*
 * Keeps FPending, the bytes read from an ISerialLink and not yet consumed, capped at MaxPending by
 * dropping the oldest bytes. WaitFor and ReadLine each run a loop: they search FPending, and if
 * nothing is found they read more, giving the link the time left until their deadline, until
 * MsLeft reports none left.
 */
#include "plugins/async/DataMatcher.h"

#include <chrono>

namespace hv {

namespace {
using TClock = std::chrono::steady_clock;
} // namespace

void TDataMatcher::Discard(ISerialLink& Link) {
    FPending.clear();
    uint8_t buf[4096];
    // A time-out of 0 takes only what has already arrived; the loop stops at the first empty read.
    while (Link.Read(buf, sizeof buf, 0) > 0) {
    }
}

bool TDataMatcher::ReadMore(ISerialLink& Link, int TimeoutMs) {
    uint8_t buf[4096];
    size_t n = Link.Read(buf, sizeof buf, TimeoutMs);
    if (n == 0)
        return false;
    FPending.append(reinterpret_cast<const char*>(buf), n);
    // For example, 1,048,000 pending bytes plus a 4,096-byte read make 1,052,096, and the first
    // 3,520 bytes are dropped.
    if (FPending.size() > MaxPending)
        FPending.erase(0, FPending.size() - MaxPending);
    return true;
}

bool TDataMatcher::WaitFor(ISerialLink& Link, const std::string& EndString, int TimeoutMs) {
    // A time-out of 0 or less sets the deadline to now, so usually only the text already pending
    // is searched.
    const auto until = TClock::now() + std::chrono::milliseconds(TimeoutMs > 0 ? TimeoutMs : 0);
    size_t from = 0;
    for (;;) {
        size_t at = FPending.find(EndString, from);
        if (at != std::string::npos) {
            FPending.erase(0, at + EndString.size());
            return true;
        }
        // the next search starts where a match could still begin
        from = FPending.size() >= EndString.size() ? FPending.size() - EndString.size() + 1 : 0;
        const int left = MsLeft(until);
        if (left == 0) {
            // On time-out everything pending is dropped, not only the text searched so far.
            FPending.clear();
            return false;
        }
        const size_t before = FPending.size();
        if (ReadMore(Link, left) && FPending.size() < before)
            from = 0; // the oldest text was dropped
    }
}

bool TDataMatcher::ReadLine(ISerialLink& Link, std::string& Line, int TimeoutMs) {
    const auto until = TClock::now() + std::chrono::milliseconds(TimeoutMs > 0 ? TimeoutMs : 0);
    for (;;) {
        // Leading CR and LF bytes are skipped, so blank lines and the LF of a CRLF never come back
        // as empty lines.
        size_t start = FPending.find_first_not_of("\r\n");
        if (start == std::string::npos) {
            FPending.clear();
            start = 0;
        } else if (start > 0)
            FPending.erase(0, start);
        size_t end = FPending.find_first_of("\r\n");
        if (end != std::string::npos) {
            Line = FPending.substr(0, end);
            FPending.erase(0, end + 1);
            return true;
        }
        const int left = MsLeft(until);
        // On time-out a partial line stays pending for the next call.
        if (left == 0)
            return false;
        ReadMore(Link, left);
    }
}

std::string TDataMatcher::TakePending() {
    std::string s;
    // The swap leaves FPending empty without copying it.
    s.swap(FPending);
    return s;
}

} // namespace hv
