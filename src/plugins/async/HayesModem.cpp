/*
 * Drives a Hayes modem over a serial port and line matcher that it shares with its owner. Dial
 * checks the number and the device, and opens the port only when it is closed or holds another
 * device. It then discards stale input, writes ATDT with the number and a carriage return, and
 * reads lines until a result code arrives or the deadline passes. Hangup closes the port, which
 * drops DTR first, and clears the matcher so that a later dial starts with no leftovers.
 */
#include "plugins/async/HayesModem.h"

#include <chrono>
#include <cstring>

namespace hv {

namespace {

constexpr int CommandWriteTimeoutMs = 5000;

bool StartsWith(const std::string& s, const char* p) {
    return s.rfind(p, 0) == 0;
}

} // namespace

// The 64-character cap and the character whitelist keep carriage returns, semicolons and other
// command characters out of the ATDT string.
bool THayesModem::IsDialString(const std::string& Number) {
    if (Number.empty() || Number.size() > 64)
        return false;
    for (char c : Number)
        if (!((c >= '0' && c <= '9') || std::strchr("*#,WwPpTt!@+()- ", c)))
            return false;
    return true;
}

bool THayesModem::Dial(const std::string& Number, int TimeoutMs,
                       const std::function<void(const std::string&)>& Status) {
    if (!IsDialString(Number))
        throw EModemError("Not a phone number: \"" + Number + "\"");
    if (FDevice.empty())
        throw EModemError("No modem device selected");
    if (!FPort.IsOpen() || FPort.Path() != FDevice)
        FPort.Open(FDevice);
    // Drops anything that arrived before the command, so an old result code is not taken as the
    // answer to this dial.
    FMatcher.Discard(FPort);
    const std::string cmd = "ATDT" + Number + "\r";
    FPort.Write(reinterpret_cast<const uint8_t*>(cmd.data()), cmd.size(), CommandWriteTimeoutMs);
    using TClock = std::chrono::steady_clock;
    const auto until = TClock::now() + std::chrono::milliseconds(TimeoutMs > 0 ? TimeoutMs : 0);
    std::string line;
    for (;;) {
        // The time left is worked out again on each pass, so the echo and any unrelated lines
        // share one deadline. For example, with 60000 ms and a first line after 20 s, the next
        // read gets about 40000 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - TClock::now()).count();
        if (left <= 0 || !FMatcher.ReadLine(FPort, line, int(left))) {
            // any character ends a dial in progress
            const uint8_t cr = '\r';
            FPort.Write(&cr, 1, CommandWriteTimeoutMs);
            if (Status)
                Status("No answer from the modem within " + std::to_string(TimeoutMs / 1000) + " seconds");
            return false;
        }
        if (Status)
            Status(line);
        if (StartsWith(line, "CONNECT"))
            return true;
        if (StartsWith(line, "BUSY") || StartsWith(line, "NO CARRIER") || StartsWith(line, "NO DIAL") ||
            StartsWith(line, "NO ANSWER") || line == "ERROR")
            return false;
        // the echo of the command and anything else: go on reading
    }
}

void THayesModem::Hangup() {
    FPort.Close();
    FMatcher.Clear();
}

} // namespace hv
