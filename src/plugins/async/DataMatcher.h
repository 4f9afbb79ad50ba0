#pragma once
// What the remote side sent and nobody has read yet, and the searches on it: WaitFor's expected
// text and the modem's result lines. Text that arrived after the last Send is kept for the next
// WaitFor, so a reply that came before WaitFor started is still seen.
#include "plugins/async/SerialPort.h"

#include <string>

namespace hv {

class TDataMatcher {
public:
    // At most this much unread text is kept (the newest part).
    static constexpr size_t MaxPending = 1024 * 1024;

    // Forgets unread text, that pending in the port included (before a Send).
    void Discard(ISerialLink& Link);
    void Clear() { FPending.clear(); }
    // True when EndString arrived within TimeoutMs (the text up to its end is consumed); false on
    // time-out (what was read is consumed). ESerialPortClosed / ESerialCancelled pass through.
    bool WaitFor(ISerialLink& Link, const std::string& EndString, int TimeoutMs);
    // The next non-empty line (CR or LF ends it), without the ending; false on time-out.
    bool ReadLine(ISerialLink& Link, std::string& Line, int TimeoutMs);
    // Hands unread text over (a transfer takes the bytes that came with the modem's CONNECT).
    std::string TakePending();
    const std::string& Pending() const { return FPending; }

private:
    bool ReadMore(ISerialLink& Link, int TimeoutMs);
    std::string FPending;
};

} // namespace hv
