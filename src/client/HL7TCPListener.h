#pragma once
// The HL7 TCP listener: laboratories connect (on every IPv4 address of the machine) and send HL7
// messages framed VT ... FS CR; each message is saved in the profile's save folder for its script and
// answered with an HL7 acknowledgement once it is safely on disk. One thread per connection: a
// laboratory keeps one or two connections open, and the count is capped.
#include "client/EDIListener.h"
#include "foundation/text/TarvikConsts.h"

#include <atomic>
#include <memory>
#include <string>

namespace hv {

class TTcpServer;
class TSocket;

class THL7TCPListenerConstsOptions : public TTarvikConstListStr {
public:
    const TTarvikConstItemStr* Port = AddItem("PORT", "TCP Port");
    const TTarvikConstItemStr* SavePath = AddItem("SAVEPATH", "Save Path");
};

class THL7TCPListenerConsts : public TTarvikConst {
public:
    THL7TCPListenerConstsOptions Options;
    std::string PlugInID = "HL7TCP";
    std::string PlugInName = "TCP HL7 Listener";
};
const THL7TCPListenerConsts& HL7TCPListenerConsts();

// Bounds on what peers can make the listener hold.
struct THL7TCPListenerLimits {
    size_t MaxFrameBytes = 16u * 1024 * 1024; // a longer frame closes the connection
    int IdleTimeoutMs = 10 * 60 * 1000;       // a connection silent this long is closed
    int MaxConnections = 32;                  // further connections are closed at once
    int WriteTimeoutMs = 30000;               // sending an acknowledgement
};
// Process-wide (tests make them small).
THL7TCPListenerLimits HL7TCPListenerLimits();
void SetHL7TCPListenerLimits(const THL7TCPListenerLimits& limits);

class THL7TCPListenerPlugInRegister : public TEDIListenerRegister {
public:
    std::string ListenerID() const override { return HL7TCPListenerConsts().PlugInID; }
    std::string ListenerName() const override { return HL7TCPListenerConsts().PlugInName; }
    void GetParams(TTarvikParamCollection& Params) const override;
};

class THL7TCPListenerExecute : public TEDIListenerExecute {
public:
    using TEDIListenerExecute::TEDIListenerExecute;
    ~THL7TCPListenerExecute() override; // stops listening and ends every connection
    std::string ListenerID() const override { return "HL7TCP"; }
    const char* ClassName() const override { return "THL7TCPListenerExecute"; }
    uint16_t Port() const;

protected:
    void DoInit() override;

private:
    void TCPServerExecute(TSocket& socket);
    // Writes the message under a new name in the folder (temporary name, flush, rename that never
    // replaces a file); the name, or an exception.
    std::string SaveMessage(const std::string& folder, const std::string& bytes) const;

    std::unique_ptr<TTcpServer> FTCPServer;
    std::atomic<int> FConnections{0};
};

// Start-up: both registries get the HL7 TCP listener (once).
void RegisterHL7TCPListener();

} // namespace hv
