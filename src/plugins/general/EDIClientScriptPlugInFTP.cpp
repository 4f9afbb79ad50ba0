/*
 * Gives profile scripts an FTP object. The compile wrapper declares the FTP variable and the
 * method signatures, and the execute wrapper binds those names to the execute class. Every call
 * goes through the one FFTPComp member, so a connection made by Connect is the one used by Put,
 * Get, List and the other calls. Each server operation runs inside Guarded: a failure is logged
 * and the script gets False instead of an exception.
 */
#include "plugins/general/EDIClientScriptPlugInFTP.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"
#include "script/rtl/TStringList.h"

#include <cctype>

namespace hv {

namespace {

constexpr const char* FTPVar = "FTP";
constexpr const char* FTPClass = "TEDIClientScriptPlugInFTPExecute";

TTarvikScriptEnginePlugInWrapper* FTPCompileWrapper = nullptr;

// Runs a server operation: its error goes to the main log and the answer is False.
template <class F> bool Guarded(F&& f) {
    // Only std::exception is turned into False; any other thrown type reaches the script engine.
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        CodeSite().SendError(e.what());
        return false;
    }
}

// Valid means a UTF-8 → UTF-16 → UTF-8 round trip gives the same bytes back. A conversion that
// throws, or one that changes the bytes, counts as invalid.
bool IsValidUtf8(const std::string& s) {
    try {
        return Utf16ToUtf8(Utf8ToUtf16(s)) == s;
    } catch (...) {
        return false;
    }
}

} // namespace

// Only the first colon splits the address. "srv:2121" gives port 2121, while "srv", "srv:" and
// "srv:21a" keep port 21. A tail of more than nine characters also keeps 21, so std::stoi cannot
// overflow an int. Ports such as 0 or 70000 still pass through here.
void SplitFTPAddress(const std::string& addr, std::string& host, int& port) {
    port = 21;
    const size_t colon = addr.find(':');
    if (colon == std::string::npos) {
        host = addr;
        return;
    }
    host = addr.substr(0, colon);
    const std::string text = addr.substr(colon + 1);
    if (text.empty() || text.size() > 9)
        return;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return;
    port = std::stoi(text);
}

TEDIClientScriptPlugInFTPExecute::TEDIClientScriptPlugInFTPExecute(IEDIClientScriptEngineCallback* aCallback)
    : TEDIClientScriptEnginePlugIn(aCallback) {}

void TEDIClientScriptPlugInFTPExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    FCancel.Attach(Script);
    Script.SetVarToInstance(FTPVar, this);
}

bool TEDIClientScriptPlugInFTPExecute::Connect(const std::string& Addr, const std::string& User,
                                               const std::string& Pwd, bool Passive) {
    return Guarded([&] {
        std::string host;
        int port = 21;
        SplitFTPAddress(Addr, host, port);
        // This is the range check for what SplitFTPAddress lets through, for example "srv:70000".
        if (port < 1 || port > 65535)
            throw EFTPError("Invalid port in address: " + Addr);
        FFTPComp.Connect(host, uint16_t(port), User, Pwd, Passive);
    });
}

bool TEDIClientScriptPlugInFTPExecute::Connected() {
    return FFTPComp.Connected();
}

bool TEDIClientScriptPlugInFTPExecute::Put(const std::string& FileName) {
    // The remote file takes the bare local name, with the folder part dropped.
    return Guarded([&] { FFTPComp.Put(FileName, LocalBareName(FileName)); });
}

bool TEDIClientScriptPlugInFTPExecute::ChDir(const std::string& Dir) {
    return Guarded([&] { FFTPComp.ChangeDir(Dir); });
}

bool TEDIClientScriptPlugInFTPExecute::Get(const std::string& FileName, const std::string& Dest) {
    return Guarded([&] {
        // The name is rejected before any transfer, so nothing is written outside Dest.
        if (!IsSafeRelativeName(FileName))
            throw EFTPError("Refused: the file name \"" + FileName + "\" would leave the folder \"" + Dest +
                            "\"");
        FFTPComp.Get(FileName, JoinLocal(Dest, FileName));
    });
}

bool TEDIClientScriptPlugInFTPExecute::List(rtl::TStringList* ADest, const std::string& ASpec) {
    return Guarded([&] {
        if (!ADest)
            throw EFTPError("List: the destination list is nil");
        std::vector<std::string> lines = FFTPComp.NameList(ASpec);
        // a server that answers a pattern without matches with this text means an empty list
        if (lines.size() == 1 && lines[0].find("No such file or directory") != std::string::npos)
            lines.clear();
        // Clearing happens only after NameList returned, so a failed listing leaves the script's
        // list unchanged.
        ADest->Clear();
        // A line that is not valid UTF-8 is read as Windows-1252 text.
        for (const std::string& line : lines)
            ADest->Add(Utf8ToUtf16(IsValidUtf8(line) ? line : Cp1252ToUtf8(line)));
    });
}

void TEDIClientScriptPlugInFTPExecute::Disconnect() {
    FFTPComp.Disconnect();
}

void TEDIClientScriptPlugInFTPCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(FTPVar, FTPClass);
}

void TEDIClientScriptPlugInFTPCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    // These names must match the Bind names in ExecuteImport, or a declared method has no
    // implementation.
    Compiler.AddClassN(FTPClass, "TObject")
        .RegisterMethod("function Connect(Addr, User, Pwd: string; Passive: boolean): boolean;")
        .RegisterMethod("function Connected: boolean;")
        .RegisterMethod("function Put(FileName: string): boolean;")
        .RegisterMethod("function ChDir(Dir: string): boolean;")
        .RegisterMethod("function Get(FileName, Dest: string): boolean;")
        .RegisterMethod("function List(ADest: TStringList; ASpec: string): boolean;")
        .RegisterMethod("procedure Disconnect;");
}

void TEDIClientScriptPlugInFTPExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInFTPCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInFTPExecute;
    TScriptClassImporter(Exec)
        .Add<T>(FTPClass)
        .Bind("Connect", &T::Connect)
        .Bind("Connected", &T::Connected)
        .Bind("Put", &T::Put)
        .Bind("ChDir", &T::ChDir)
        .Bind("Get", &T::Get)
        .Bind("List", &T::List)
        .Bind("Disconnect", &T::Disconnect);
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInFTPExecuteWrapper::PlugInClass() const {
    return &CreatePlugInOf<TEDIClientScriptPlugInFTPExecute>;
}

void RegisterFTPCompileWrapper() {
    FTPCompileWrapper = &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInFTPCompileWrapper>());
}

void UnregisterFTPCompileWrapper() {
    // This unregisters the pointer kept by RegisterFTPCompileWrapper, then forgets it.
    UnregisterCompileWrapper(FTPCompileWrapper);
    FTPCompileWrapper = nullptr;
}

void RegisterFTPExecuteWrapper() {
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInFTPExecuteWrapper>());
}

} // namespace hv
