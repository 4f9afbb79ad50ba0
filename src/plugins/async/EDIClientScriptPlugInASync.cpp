/*
 * A script plug-in that gives scripts a modem connection through the variable ASync. Each engine
 * instance owns a serial port, a modem, a matcher for received text, and a set of logs. Dial
 * connects through the modem. Send and WaitFor exchange text through FMatcher. Upload and Download
 * run Zmodem or Ymodem over a TPrefixedLink that first replays the text left in the matcher. The
 * compile wrapper declares the script methods and the execute wrapper binds the same twelve names
 * to the methods here; the register functions at the end install both wrappers.
 */
#include "plugins/async/EDIClientScriptPlugInASync.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"
#include "plugins/async/Ymodem.h"
#include "plugins/async/Zmodem.h"
#include "script/rtl/TStringList.h"

#include <atomic>
#include <chrono>
#include <climits>

namespace hv {

namespace {

constexpr const char* ASyncVar = "ASync";
constexpr const char* ASyncClass = "TEDIClientScriptPlugInASyncExecute";
constexpr const char* InfoName = "ASync Information";
constexpr int PortWriteTimeoutMs = 30000;

// This keeps the address of the registered compile wrapper so that UnregisterASyncCompileWrapper
// can remove that same object.
TTarvikScriptEnginePlugInWrapper* CompileWrapper = nullptr;
// The counter is only ever raised, so each engine instance gets a log-set number that is not
// reused while the process runs.
std::atomic<int> InstanceCount{0};

std::string BareName(const std::string& path) {
    // For example, "/in/a.txt" gives "a.txt". Only '/' is treated as a separator.
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

const char* ProtocolName(TEDIClientScriptPlugInASyncExecute::TAsyncProtocolType k) {
    using K = TEDIClientScriptPlugInASyncExecute::TAsyncProtocolType;
    // Any kind other than Zmodem and Ymodem is named "Ymodem-G".
    return k == K::aptZModem ? "Zmodem" : k == K::aptYModem ? "Ymodem" : "Ymodem-G";
}

// The bytes that came in with the modem's answer belong to the transfer that follows.
class TPrefixedLink : public ISerialLink {
public:
    TPrefixedLink(ISerialLink& link, std::string prefix) : FLink(link), FPrefix(std::move(prefix)) {}
    size_t Read(uint8_t* buf, size_t max, int timeoutMs) override {
        // The prefix is served first, without waiting; with 10 bytes of prefix and max 4, reads
        // return 4, 4 and 2 bytes before the real link is read.
        if (FPos < FPrefix.size()) {
            size_t n = std::min(max, FPrefix.size() - FPos);
            std::memcpy(buf, FPrefix.data() + FPos, n);
            FPos += n;
            return n;
        }
        return FLink.Read(buf, max, timeoutMs);
    }
    void Write(const uint8_t* data, size_t size, int timeoutMs) override {
        FLink.Write(data, size, timeoutMs);
    }
    void Purge() override {
        // Purging also drops the unread prefix, so purged data is never replayed.
        FPos = FPrefix.size();
        FLink.Purge();
    }

private:
    ISerialLink& FLink;
    std::string FPrefix;
    size_t FPos = 0;
};

} // namespace

TEDIClientScriptPlugInASyncExecute::TEDIClientScriptPlugInASyncExecute(
    IEDIClientScriptEngineCallback* aCallback)
    : TEDIClientScriptEnginePlugIn(aCallback) {
    // one set of log files per profile engine
    FLogs = std::make_unique<TSerialLogs>(std::to_string(++InstanceCount));
    FPort.SetLogs(FLogs.get());
    // The check reads FScript, which BeforeExecute sets; until then it reports no cancel.
    FPort.SetCancelCheck([this] { return CancelRequested(); });
}

TEDIClientScriptPlugInASyncExecute::~TEDIClientScriptPlugInASyncExecute() {
    // The check refers to this object, so it is removed before the port is closed.
    FPort.SetCancelCheck(nullptr);
    FPort.Close();
}

bool TEDIClientScriptPlugInASyncExecute::CancelRequested() const {
    return FScript && FScript->Engine() && FScript->Engine()->CancelRequested();
}

void TEDIClientScriptPlugInASyncExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    FScript = &Script;
    // After the base setup, the script's ASync variable points at this instance.
    Script.SetVarToInstance(ASyncVar, this);
}

bool TEDIClientScriptPlugInASyncExecute::SelectDevice(const std::string& DeviceName) {
    HV_TRACE_METHOD("SelectDevice");
    FModem.SelectDevice(DeviceName);
    return true;
}

bool TEDIClientScriptPlugInASyncExecute::Dial(const std::string& PhoneNumber) {
    HV_TRACE_METHOD("Dial");
    FResult = false;
    FReadResult = false;
    // A string that is not a dial string never reaches the modem. It still counts as a finished
    // read, with false as the result.
    if (!THayesModem::IsDialString(PhoneNumber)) {
        CodeSite().SendError("Not a phone number: \"" + PhoneNumber + "\"");
        FReadResult = true;
        return false;
    }
    try {
        // The number goes to the modem as CP1252 bytes; the modem's status text is converted back
        // to UTF-8 for the log.
        FResult = FModem.Dial(Utf8ToCp1252(PhoneNumber), DialTimeoutMs, [](const std::string& status) {
            CodeSite().Send(InfoName, Cp1252ToUtf8(status));
        });
    } catch (const ESerialCancelled&) {
        FResult = false;
    }
    FReadResult = true;
    return FResult;
}

void TEDIClientScriptPlugInASyncExecute::Disconnect() {
    HV_TRACE_METHOD("Disconnect");
    FModem.Hangup();
}

bool TEDIClientScriptPlugInASyncExecute::Send(const std::string& SomeStr) {
    HV_TRACE_METHOD("Send");
    try {
        // A closed port is caught below like any other failure: it is logged and false is
        // returned.
        if (!FPort.IsOpen())
            throw ESerialPortClosed("Serial port is not open");
        const std::string bytes = Utf8ToCp1252(SomeStr);
        // Unread text is dropped before the write, so the next WaitFor sees only what came after
        // this Send.
        FMatcher.Discard(FPort);
        FPort.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), PortWriteTimeoutMs);
        if (FLogs->DataLogging())
            FLogs->FlushDataLog();
        return true;
    } catch (const std::exception& e) {
        CodeSite().SendError(e.what());
        return false;
    }
}

bool TEDIClientScriptPlugInASyncExecute::WaitFor(const std::string& SomeStr, int TimeOutSec) {
    HV_TRACE_METHOD("WaitFor");
    bool result = false;
    FResult = false;
    FReadResult = false;
    try {
        // the time-out counts in ticks of 1/18.2 second, 18 per second asked for
        const int64_t ms =
            TimeOutSec > 0 ? std::min<int64_t>(int64_t(TimeOutSec) * 18 * 10000 / 182, INT_MAX) : 0;
        // With the port closed the result is false but FReadResult becomes true, and nothing is
        // thrown.
        if (FPort.IsOpen())
            FResult = FMatcher.WaitFor(FPort, Utf8ToCp1252(SomeStr), int(ms));
        FReadResult = true;
        result = FResult;
        if (FLogs->DataLogging())
            FLogs->FlushDataLog();
    } catch (const std::exception& e) {
        // A closed port or a cancel ends here: it is logged, false is returned and FReadResult
        // stays false.
        CodeSite().SendError(e.what());
    }
    return result;
}

void TEDIClientScriptPlugInASyncExecute::SetLogging(bool Val) {
    HV_TRACE_METHOD("SetLogging");
    FLogs->SetDataLogging(Val);
}

TTransferEvents TEDIClientScriptPlugInASyncExecute::Events() {
    TTransferEvents ev;
    ev.Accepted = [](const std::string&, const std::string& name) {
        CodeSite().Send(InfoName, "Downloading file " + name + "...");
    };
    // progress at most about twice a second, as the status interval of 10 ticks did
    auto last = std::make_shared<std::chrono::steady_clock::time_point>();
    ev.Progress = [last](int64_t done, int64_t total) {
        const auto now = std::chrono::steady_clock::now();
        // A transfer with an unknown total is never reported; the final call with done equal to
        // total always is.
        if (total <= 0 || (now - *last < std::chrono::milliseconds(550) && done < total))
            return;
        *last = now;
        // The percentage is an integer: 1500 of 4000 bytes reports 37.
        CodeSite().Send(std::string(InfoName) + ": Transfer Status", std::to_string(done * 100 / total));
    };
    return ev;
}

bool TEDIClientScriptPlugInASyncExecute::Upload(TAsyncProtocolType Kind, const std::string& Filename) {
    HV_TRACE_METHOD("ASyncUpload");
    FReadResult = false;
    FResult = false;
    CodeSite().Send(InfoName, "Uploading file " + BareName(Filename) + "...");
    // Unlike Send, a closed port throws here, and FReadResult stays false.
    if (!FPort.IsOpen())
        throw ESerialPortClosed("Serial port is not open: dial first");
    // TakePending empties the matcher, and the link replays those bytes to the protocol before it
    // reads from the port.
    TPrefixedLink link(FPort, FMatcher.TakePending());
    std::string error;
    if (Kind == TAsyncProtocolType::aptZModem) {
        // Events() is built anew for each transfer, so each one starts with its own progress
        // clock.
        TZmodem z(link, TransferOptions, Events());
        FResult = z.Send({Filename});
        error = z.LastError();
    } else {
        TYmodem y(link, TransferOptions, Events(), Kind == TAsyncProtocolType::aptYModemG);
        FResult = y.Send({Filename});
        error = y.LastError();
    }
    FLogs->History(std::string(ProtocolName(Kind)) + " upload " + Filename + ": " + (FResult ? "OK" : error));
    FLogs->FlushDataLog();
    if (!FResult)
        CodeSite().SendError(std::string(ProtocolName(Kind)) + " upload of " + Filename +
                             " failed: " + error);
    FReadResult = true;
    return FResult;
}

bool TEDIClientScriptPlugInASyncExecute::Download(TAsyncProtocolType Kind, const std::string& Dest,
                                                  rtl::TStringList* ARcvdFiles) {
    HV_TRACE_METHOD("ASyncDownload");
    FReadResult = false;
    FResult = false;
    // The list is cleared first; Receive fills it with the files that arrive.
    FRcvdFiles.clear();
    std::string error;
    try {
        if (!FPort.IsOpen())
            throw ESerialPortClosed("Serial port is not open: dial first");
        TPrefixedLink link(FPort, FMatcher.TakePending());
        if (Kind == TAsyncProtocolType::aptZModem) {
            TZmodem z(link, TransferOptions, Events());
            FResult = z.Receive(Dest, FRcvdFiles);
            error = z.LastError();
        } else {
            TYmodem y(link, TransferOptions, Events(), Kind == TAsyncProtocolType::aptYModemG);
            FResult = y.Receive(Dest, FRcvdFiles);
            error = y.LastError();
        }
    } catch (...) {
        // On any exception the script's list is emptied too before the exception goes on;
        // FReadResult stays false.
        if (ARcvdFiles)
            ARcvdFiles->Clear();
        throw;
    }
    FLogs->History(std::string(ProtocolName(Kind)) + " download to " + Dest + ": " +
                   std::to_string(FRcvdFiles.size()) + " file(s), " + (FResult ? "OK" : error));
    FLogs->FlushDataLog();
    if (!FResult)
        CodeSite().SendError(std::string(ProtocolName(Kind)) + " download to " + Dest + " failed: " + error);
    // The script's list is replaced even after a failure, so it shows the files that arrived
    // before the error, as UTF-16 strings.
    if (ARcvdFiles) {
        ARcvdFiles->Clear();
        for (const auto& f : FRcvdFiles)
            ARcvdFiles->Add(Utf8ToUtf16(f));
    }
    FReadResult = true;
    return FResult;
}

bool TEDIClientScriptPlugInASyncExecute::ZmodemUpload(const std::string& Filename) {
    // Each script method is a thin call into Upload or Download with its protocol.
    return Upload(TAsyncProtocolType::aptZModem, Filename);
}
bool TEDIClientScriptPlugInASyncExecute::ZmodemDownload(const std::string& Dest,
                                                        rtl::TStringList* ARcvdFiles) {
    return Download(TAsyncProtocolType::aptZModem, Dest, ARcvdFiles);
}
bool TEDIClientScriptPlugInASyncExecute::YmodemUpload(const std::string& Filename) {
    return Upload(TAsyncProtocolType::aptYModem, Filename);
}
bool TEDIClientScriptPlugInASyncExecute::YmodemDownload(const std::string& Dest,
                                                        rtl::TStringList* ARcvdFiles) {
    return Download(TAsyncProtocolType::aptYModem, Dest, ARcvdFiles);
}
bool TEDIClientScriptPlugInASyncExecute::YmodemGUpload(const std::string& Filename) {
    return Upload(TAsyncProtocolType::aptYModemG, Filename);
}
bool TEDIClientScriptPlugInASyncExecute::YmodemGDownload(const std::string& Dest,
                                                         rtl::TStringList* ARcvdFiles) {
    return Download(TAsyncProtocolType::aptYModemG, Dest, ARcvdFiles);
}

void TEDIClientScriptPlugInASyncCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    // Every compiled script gets the ASync variable typed as the plug-in class.
    Script.AddRegisteredVariable(ASyncVar, ASyncClass);
}

void TEDIClientScriptPlugInASyncCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    // Each method declared here has a Bind with the same name in ExecuteImport below; a name added
    // in one place needs the other too.
    Compiler.AddClassN(ASyncClass, "TObject")
        .RegisterMethod("function SelectDevice(DeviceName: string): boolean;")
        .RegisterMethod("function Dial(PhoneNumber: string): boolean;")
        .RegisterMethod("procedure Disconnect;")
        .RegisterMethod("function ZmodemUpload(Filename: string): boolean;")
        .RegisterMethod("function ZmodemDownload(Dest: string; ARcvdFiles: TStringList): boolean;")
        .RegisterMethod("function YmodemUpload(Filename: string): boolean;")
        .RegisterMethod("function YmodemDownload(Dest: string; ARcvdFiles: TStringList): boolean;")
        .RegisterMethod("function YmodemGUpload(Filename: string): boolean;")
        .RegisterMethod("function YmodemGDownload(Dest: string; ARcvdFiles: TStringList): boolean;")
        .RegisterMethod("function WaitFor(SomeStr: string; TimeOutSec: integer): boolean;")
        .RegisterMethod("function Send(SomeStr: string): boolean;")
        .RegisterMethod("procedure SetLogging(Val: boolean);");
}

void TEDIClientScriptPlugInASyncExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInASyncCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInASyncExecute;
    TScriptClassImporter(Exec)
        .Add<T>(ASyncClass)
        .Bind("SelectDevice", &T::SelectDevice)
        .Bind("Dial", &T::Dial)
        .Bind("Disconnect", &T::Disconnect)
        .Bind("ZmodemUpload", &T::ZmodemUpload)
        .Bind("ZmodemDownload", &T::ZmodemDownload)
        .Bind("YmodemUpload", &T::YmodemUpload)
        .Bind("YmodemDownload", &T::YmodemDownload)
        .Bind("YmodemGUpload", &T::YmodemGUpload)
        .Bind("YmodemGDownload", &T::YmodemGDownload)
        .Bind("WaitFor", &T::WaitFor)
        .Bind("Send", &T::Send)
        .Bind("SetLogging", &T::SetLogging);
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInASyncExecuteWrapper::PlugInClass() const {
    // The engine creates plug-in instances through this factory, and each instance opens its own
    // set of logs.
    return &CreatePlugInOf<TEDIClientScriptPlugInASyncExecute>;
}

void RegisterASyncCompileWrapper() {
    // The registry owns the wrapper; only its address is kept here, for unregistering.
    CompileWrapper = &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInASyncCompileWrapper>());
}

void UnregisterASyncCompileWrapper() {
    UnregisterCompileWrapper(CompileWrapper);
    CompileWrapper = nullptr;
}

void RegisterASyncExecuteWrapper() {
    // The execute wrapper list takes ownership of the new wrapper.
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInASyncExecuteWrapper>());
}

} // namespace hv
