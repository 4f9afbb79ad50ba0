#pragma once
// A listening TCP socket; binds to the loopback address unless told otherwise.
#include "net/Socket.h"

#include <cstdint>
#include <string>

namespace hv {

class TTcpListener {
public:
    // Port 0 picks a free port (see Port()).
    explicit TTcpListener(uint16_t port = 0, const std::string& host = "127.0.0.1");
    uint16_t Port() const { return FPort; }
    const std::string& Host() const { return FHost; }
    // The next connection, or an invalid socket when none came within timeoutMs or the listener was closed.
    TSocket Accept(int timeoutMs);
    // Wakes a thread blocked in Accept and stops listening.
    void Close();

private:
    TSocket FSocket;
    std::string FHost;
    uint16_t FPort = 0;
};

} // namespace hv
