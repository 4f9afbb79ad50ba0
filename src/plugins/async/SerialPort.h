#pragma once
// A serial port on termios: raw, 8N1, 115200 baud, RTS/CTS flow control. The port is taken
// exclusively (flock and TIOCEXCL), so two profiles cannot share one modem. Modem-control calls
// are best effort, so a pseudo-terminal serves as well as a real port.
//
// Every read and write waits a bounded time and gives up early when Cancelled answers true.
#include "foundation/Exception.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace hv {

// Milliseconds from now until Until, never below 0: what a bounded wait on the port still has.
int MsLeft(std::chrono::steady_clock::time_point Until);

HV_DECLARE_EXCEPTION(ESerialPortError, Exception);
// The port went away (the other side hung up, the device vanished) or was never opened.
HV_DECLARE_EXCEPTION(ESerialPortClosed, ESerialPortError);
// A wait ended because the profile is being stopped.
HV_DECLARE_EXCEPTION(ESerialCancelled, ESerialPortError);

class TSerialLogs;
using TCancelCheck = std::function<bool()>;

// The byte stream the transfer protocols run over.
class ISerialLink {
public:
    virtual ~ISerialLink() = default;
    // Up to max bytes; 0 when nothing arrived within timeoutMs. ESerialPortClosed on hang-up,
    // ESerialCancelled on a cancel request.
    virtual size_t Read(uint8_t* buf, size_t max, int timeoutMs) = 0;
    // All of it, within timeoutMs, else ESerialPortError.
    virtual void Write(const uint8_t* data, size_t size, int timeoutMs) = 0;
    // Drops what was received but not yet read.
    virtual void Purge() = 0;
};

class TSerialPort : public ISerialLink {
public:
    static constexpr int DefaultBaud = 115200;

    TSerialPort() = default;
    ~TSerialPort() override;
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    // ESerialPortError with the path and reason, "... is in use" when another holder has it.
    void Open(const std::string& Path, int Baud = DefaultBaud);
    // Drops DTR (best effort) so that a modem hangs up, then closes.
    void Close();
    bool IsOpen() const { return FFd >= 0; }
    const std::string& Path() const { return FPath; }

    void SetLogs(TSerialLogs* Logs) { FLogs = Logs; }
    void SetCancelCheck(TCancelCheck Check) { FCancelled = std::move(Check); }
    bool CancelRequested() const { return FCancelled && FCancelled(); }

    size_t Read(uint8_t* buf, size_t max, int timeoutMs) override;
    void Write(const uint8_t* data, size_t size, int timeoutMs) override;
    void Purge() override;

private:
    void MarkClosed();
    int FFd = -1;
    std::string FPath;
    TSerialLogs* FLogs = nullptr;
    TCancelCheck FCancelled;
};

} // namespace hv
