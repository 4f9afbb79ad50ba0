/*
 * Implements the TCP object of profile scripts on one TPlugInConnection. BeforeExecute attaches
 * the run's cancel flag and points the script's TCP variable at this instance. The compile wrapper
 * declares that variable and the class's script methods, and the execute wrapper binds each
 * declared name to a member. Outgoing text is converted to single-byte text, logged, then cut to
 * seven bits. Incoming bytes are cut to seven bits before they are logged and returned.
 */
#include "plugins/general/EDIClientScriptPlugInTCP.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"
#include "script/ScriptMemoryRoom.h"

namespace hv {

namespace {

// Shared by the compile side and the execute side; the variable and class names must agree for the
// script's TCP variable to reach this class.
constexpr const char* TCPVar = "TCP";
constexpr const char* TCPClass = "TEDIClientScriptPlugInTCPExecute";

// Set by RegisterTCPCompileWrapper and passed back by UnregisterTCPCompileWrapper.
TTarvikScriptEnginePlugInWrapper* TCPCompileWrapper = nullptr;

// Bytes as 7-bit ASCII: every byte above 127 becomes "?".
std::string ToSevenBit(std::string bytes) {
    // A byte such as 0xE9 (é in code page 1252) becomes '?', so "café" is sent as "caf?".
    for (char& c : bytes)
        if (static_cast<unsigned char>(c) > 127)
            c = '?';
    return bytes;
}

// The pair and the hex dump of single-byte text.
void LogBytes(const char* title, const std::string& bytes) {
    // Converted back to UTF-8 for the readable entry; the hex dump shows the raw bytes.
    CodeSite().Send(title, Cp1252ToUtf8(bytes));
    CodeSite().SendHex(title, bytes.data(), bytes.size());
}

} // namespace

TEDIClientScriptPlugInTCPExecute::TEDIClientScriptPlugInTCPExecute(IEDIClientScriptEngineCallback* aCallback)
    : TEDIClientScriptEnginePlugIn(aCallback) {}

void TEDIClientScriptPlugInTCPExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    // FConnection was built with &FCancel, so attaching it to this run lets a stopped profile end
    // the connection's waits.
    FCancel.Attach(Script);
    Script.SetVarToInstance(TCPVar, this);
}

bool TEDIClientScriptPlugInTCPExecute::Connect(const std::string& Addr, int Port) {
    HV_TRACE_METHOD("Connect");
    // Any earlier connection is closed first, so a failed Connect always leaves the object
    // disconnected.
    FConnection.Close();
    try {
        // Checked before the uint16_t cast, which would otherwise wrap a value such as 65536 to 0.
        if (Port < 1 || Port > 65535)
            throw ENetError("Invalid port: " + std::to_string(Port));
        FConnection.Open(Addr, uint16_t(Port), ConnectTimeoutMs);
        return true;
    } catch (const std::exception& e) {
        // Every failure, the bad port included, is logged and answered as False instead of being
        // raised into the script.
        CodeSite().SendError(e.what());
        return false;
    }
}

bool TEDIClientScriptPlugInTCPExecute::Connected() {
    HV_TRACE_METHOD("Connected");
    return FConnection.Connected();
}

void TEDIClientScriptPlugInTCPExecute::Disconnect() {
    HV_TRACE_METHOD("Disconnect");
    FConnection.Close();
}

void TEDIClientScriptPlugInTCPExecute::Write(const std::u16string& SomeStr) {
    HV_TRACE_METHOD("Write");
    const std::string text = Utf16ToCp1252(SomeStr);
    // Logged before ToSevenBit, so the log shows the bytes above 127 that go out as '?'.
    LogBytes("Data to write", text);
    FConnection.Send(ToSevenBit(text), WriteTimeoutMs);
}

std::string TEDIClientScriptPlugInTCPExecute::Read(int ByteCount) {
    HV_TRACE_METHOD("Read");
    // A bad count raises an exception rather than answering False the way Connect does.
    if (ByteCount < 0 || ByteCount > MaxReadCount)
        throw ENetError("Invalid byte count for Read: " + std::to_string(ByteCount));
    script::CheckStringRoom(ByteCount); // the bytes, then the script's string of them
    const std::string text = ToSevenBit(FConnection.ReadExact(size_t(ByteCount), TPlugInConnection::NoLimit));
    LogBytes("Data read", text);
    return text;
}

std::string TEDIClientScriptPlugInTCPExecute::WaitFor(const std::u16string& AStr, int AReadTimeout) {
    HV_TRACE_METHOD("WaitFor");
    const std::string delimiter = Utf16ToCp1252(AStr);
    LogBytes("WaitFor", delimiter);
    // Any negative time-out means no limit, not just -1.
    const int waitMs = AReadTimeout < 0 ? TPlugInConnection::NoLimit : AReadTimeout;
    // The delimiter is cut to seven bits before ReadUntil searches the raw incoming bytes; the
    // returned text is cut afterwards.
    const std::string result = ToSevenBit(FConnection.ReadUntil(ToSevenBit(delimiter), waitMs));
    LogBytes("WaitFor Result", result);
    return result;
}

void TEDIClientScriptPlugInTCPCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    // BeforeExecute fills this script-global variable with the instance.
    Script.AddRegisteredVariable(TCPVar, TCPClass);
}

void TEDIClientScriptPlugInTCPCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    // Each method declared here is bound under the same name in ExecuteImport.
    Compiler.AddClassN(TCPClass, "TObject")
        .RegisterMethod("function Connect(const Addr: string; const Port: integer): boolean;")
        .RegisterMethod("function Connected: boolean;")
        .RegisterMethod("procedure Disconnect;")
        .RegisterMethod("procedure Write(const SomeStr: string);")
        .RegisterMethod("function Read(const ByteCount: integer): string;")
        .RegisterMethod("function WaitFor(const AStr: string; AReadTimeout: integer): string;");
}

void TEDIClientScriptPlugInTCPExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInTCPCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInTCPExecute;
    TScriptClassImporter(Exec)
        .Add<T>(TCPClass)
        .Bind("Connect", &T::Connect)
        .Bind("Connected", &T::Connected)
        .Bind("Disconnect", &T::Disconnect)
        .Bind("Write", &T::Write)
        .Bind("Read", &T::Read)
        .Bind("WaitFor", &T::WaitFor);
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInTCPExecuteWrapper::PlugInClass() const {
    // The factory the engine uses to create the execute instance.
    return &CreatePlugInOf<TEDIClientScriptPlugInTCPExecute>;
}

void RegisterTCPCompileWrapper() {
    TCPCompileWrapper = &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInTCPCompileWrapper>());
}

void UnregisterTCPCompileWrapper() {
    UnregisterCompileWrapper(TCPCompileWrapper);
    TCPCompileWrapper = nullptr;
}

void RegisterTCPExecuteWrapper() {
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInTCPExecuteWrapper>());
}

} // namespace hv
