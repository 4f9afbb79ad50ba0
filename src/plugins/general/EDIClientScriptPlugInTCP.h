#pragma once
// The TCP object of profile scripts: one raw TCP client connection per profile, kept between
// runs. Text on the wire is 7-bit ASCII (a character above 127 goes out, and comes in, as "?").
// Every write and read is logged twice, as a name-and-value pair and as a hex dump (logging is
// off unless configured).
//
// Waits: Read and WaitFor(-1) wait as long as it takes, but a profile being stopped ends the wait
// at once; WaitFor with a positive time-out bounds each wait for more data. Connecting and
// writing have finite time-outs (ConnectTimeoutMs, WriteTimeoutMs).
#include "plugins/general/PlugInConnection.h"
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <string>

namespace hv {

class TEDIClientScriptPlugInTCPExecute : public TEDIClientScriptEnginePlugIn {
public:
    static inline int ConnectTimeoutMs = 30000;
    static inline int WriteTimeoutMs = 60000;
    // The most one Read may ask for.
    static constexpr int MaxReadCount = 64 * 1024 * 1024;

    explicit TEDIClientScriptPlugInTCPExecute(IEDIClientScriptEngineCallback* aCallback);
    void BeforeExecute(TTarvikScript& Script) override;

    bool Connect(const std::string& Addr, int Port);
    bool Connected();
    void Disconnect();
    void Write(const std::u16string& SomeStr);
    std::string Read(int ByteCount);
    std::string WaitFor(const std::u16string& AStr, int AReadTimeout);

private:
    TPlugInRunCancel FCancel;
    TPlugInConnection FConnection{&FCancel};
};

class TEDIClientScriptPlugInTCPCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInTCPExecuteWrapper : public TEDIClientScriptPlugInTCPCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

// Start-up and program end (see ScriptPlugIns.h).
void RegisterTCPCompileWrapper();
void UnregisterTCPCompileWrapper();
void RegisterTCPExecuteWrapper();

} // namespace hv
