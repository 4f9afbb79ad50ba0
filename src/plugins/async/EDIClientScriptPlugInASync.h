#pragma once
// The ASync object of profile scripts: a Hayes modem on a serial port (select the device, dial,
// hang up), plain text to and from the remote side (Send, WaitFor) and file transfers with Zmodem,
// Ymodem and Ymodem-G. Every wait is bounded and ends at once when the profile is being stopped.
#include "plugins/async/DataMatcher.h"
#include "plugins/async/HayesModem.h"
#include "plugins/async/SerialLogs.h"
#include "plugins/async/SerialPort.h"
#include "plugins/async/TransferCommon.h"
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <memory>
#include <string>
#include <vector>

namespace hv {
namespace rtl {
class TStringList;
}

class TEDIClientScriptPlugInASyncExecute : public TEDIClientScriptEnginePlugIn {
public:
    enum class TAsyncProtocolType { aptZModem, aptYModem, aptYModemG };

    explicit TEDIClientScriptPlugInASyncExecute(IEDIClientScriptEngineCallback* aCallback);
    ~TEDIClientScriptPlugInASyncExecute() override;
    void BeforeExecute(TTarvikScript& Script) override;

    bool SelectDevice(const std::string& DeviceName);
    bool Dial(const std::string& PhoneNumber);
    void Disconnect();
    bool ZmodemUpload(const std::string& Filename);
    bool ZmodemDownload(const std::string& Dest, rtl::TStringList* ARcvdFiles);
    bool YmodemUpload(const std::string& Filename);
    bool YmodemDownload(const std::string& Dest, rtl::TStringList* ARcvdFiles);
    bool YmodemGUpload(const std::string& Filename);
    bool YmodemGDownload(const std::string& Dest, rtl::TStringList* ARcvdFiles);
    bool WaitFor(const std::string& SomeStr, int TimeOutSec);
    bool Send(const std::string& SomeStr);
    void SetLogging(bool Val);

    bool ReadResult() const { return FReadResult; }
    bool Result() const { return FResult; }
    const std::vector<std::string>& RcvdFiles() const { return FRcvdFiles; }
    TSerialLogs& Logs() { return *FLogs; }
    // Time-outs (tests shorten them).
    int DialTimeoutMs = THayesModem::DefaultDialTimeoutMs;
    TTransferOptions TransferOptions;

private:
    bool Upload(TAsyncProtocolType Kind, const std::string& Filename);
    bool Download(TAsyncProtocolType Kind, const std::string& Dest, rtl::TStringList* ARcvdFiles);
    TTransferEvents Events();
    bool CancelRequested() const;

    bool FReadResult = false;
    bool FResult = false;
    std::vector<std::string> FRcvdFiles;
    std::unique_ptr<TSerialLogs> FLogs;
    TSerialPort FPort;
    TDataMatcher FMatcher;
    THayesModem FModem{FPort, FMatcher};
    TTarvikScript* FScript = nullptr; // the running script, for its cancel request
};

class TEDIClientScriptPlugInASyncCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInASyncExecuteWrapper : public TEDIClientScriptPlugInASyncCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

void RegisterASyncCompileWrapper();
void UnregisterASyncCompileWrapper();
void RegisterASyncExecuteWrapper();

} // namespace hv
