#pragma once
// A Hayes-compatible modem on a serial port: dial with ATDT and read the result codes, hang up by
// dropping DTR (and closing the port). Stands where the Windows client used a telephony device.
#include "plugins/async/DataMatcher.h"
#include "plugins/async/SerialPort.h"

#include <functional>
#include <string>

namespace hv {

class THayesModem {
public:
    static constexpr int DefaultDialTimeoutMs = 60000;

    explicit THayesModem(TSerialPort& Port, TDataMatcher& Matcher) : FPort(Port), FMatcher(Matcher) {}

    // A device path such as /dev/ttyS0 or /dev/ttyUSB0; opened at the next Dial.
    void SelectDevice(const std::string& DevicePath) { FDevice = DevicePath; }
    const std::string& Device() const { return FDevice; }

    // Digits, "*#,WwPpTt!@+()-" and space: nothing that could end the dial command and start
    // another one.
    static bool IsDialString(const std::string& Number);

    // True on CONNECT; false on BUSY, NO CARRIER, NO DIALTONE, NO ANSWER, ERROR or when no result
    // came within TimeoutMs. Every line the modem sends goes to Status. ESerialPortError when the
    // port cannot be opened; EModemError for a number that is not a dial string.
    bool Dial(const std::string& Number, int TimeoutMs,
              const std::function<void(const std::string&)>& Status);
    // Drops DTR and closes the port; a modem hangs up on it.
    void Hangup();

private:
    TSerialPort& FPort;
    TDataMatcher& FMatcher;
    std::string FDevice;
};

HV_DECLARE_EXCEPTION(EModemError, Exception);

} // namespace hv
