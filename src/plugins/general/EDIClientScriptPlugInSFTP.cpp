/*
 * Gives profile scripts an SFTP object over one TSFTPClient that the plug-in owns and can replace
 * through UseClient. The plug-in caches the current remote path and the file and folder names read
 * from it. Connect and ChDir refill that cache through LoadDirectory, and List and ListDirectories
 * filter only the cached names, without asking the server. Get, Put and Delete build remote names
 * by putting the current path in front. Server failures are caught, logged with the exception
 * class and answered false; a nil list given to List or ListDirectories raises into the script.
 */
#include "plugins/general/EDIClientScriptPlugInSFTP.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"
#include "foundation/text/TarvikLibText.h"
#include "plugins/general/LocalFileReplace.h"
#include "script/rtl/TStringList.h"

#include <cctype>
#include <stdexcept>

namespace hv {

namespace {

constexpr const char* SFTPVar = "SFTP";
constexpr const char* SFTPClass = "TEDIClientScriptPlugInSFTPExecute";

TTarvikScriptEnginePlugInWrapper* SFTPCompileWrapper = nullptr;

// An exception under a title, with its class and message.
void LogException(const std::string& title, const std::exception& e) {
    // The program's own Exception types report their class name; any other std::exception is shown
    // as "Exception".
    const auto* own = dynamic_cast<const Exception*>(&e);
    CodeSite().SendException(
        title, std::runtime_error(std::string(own ? own->ClassName() : "Exception") + ": " + e.what()));
}

// Each char is cast to unsigned char so that bytes above 127 do not reach isspace as negative
// values. An all-space string gives "".
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

} // namespace

TEDIClientScriptPlugInSFTPExecute::TEDIClientScriptPlugInSFTPExecute(
    IEDIClientScriptEngineCallback* aCallback)
    : TEDIClientScriptEnginePlugIn(aCallback), FSFTPDataMod(std::make_unique<TSFTPClient>()) {
    // The client consults this flag while it works. UseClient sets it again, because the pointer
    // has to go to each new client.
    FSFTPDataMod->Cancel = &FCancel;
}

void TEDIClientScriptPlugInSFTPExecute::UseClient(std::unique_ptr<TSFTPClient> client) {
    // The old client is destroyed here. FCurPath and the cached lists are kept as they were.
    FSFTPDataMod = std::move(client);
    FSFTPDataMod->Cancel = &FCancel;
}

void TEDIClientScriptPlugInSFTPExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    FCancel.Attach(Script);
    Script.SetVarToInstance(SFTPVar, this);
}

// Adds the separator the path already uses: '/' if it has one, otherwise '\\' if it has one. A
// path with neither, such as an empty one, gets nothing, so names stay relative. For example,
// "/home/in" gives "/home/in/" and "" gives "". back() is reached only when find has matched, so
// the path is never empty there.
std::string TEDIClientScriptPlugInSFTPExecute::CurrentDirectoryPrefix() const {
    std::string prefix = FCurPath;
    if (prefix.find('/') != std::string::npos) {
        if (prefix.back() != '/')
            prefix += '/';
    } else if (prefix.find('\\') != std::string::npos) {
        if (prefix.back() != '\\')
            prefix += '\\';
    }
    return prefix;
}

void TEDIClientScriptPlugInSFTPExecute::LoadDirectory(const std::string& path) {
    const std::string trimmed = Trim(path);
    // The lists are cleared at the first entry rather than before the read. A read that throws
    // before any entry arrives leaves the old lists and FCurPath untouched.
    bool cleared = false;
    FSFTPDataMod->ReadDirectory(
        trimmed, [&](const std::string& name, const std::string& longName, bool isDirectory) {
            if (!cleared) {
                FDirectoriesInCurrentDirectory.clear();
                FFilesInCurrentDirectory.clear();
                cleared = true;
            }
            // the long listing line starts with the type letter; a server that sends none is
            // answered by the entry's type
            const bool dir =
                longName.empty() ? isDirectory : std::toupper(static_cast<unsigned char>(longName[0])) == 'D';
            (dir ? FDirectoriesInCurrentDirectory : FFilesInCurrentDirectory).push_back(name);
        });
    // An empty folder sends no entries, so its lists are cleared here.
    if (!cleared) {
        FDirectoriesInCurrentDirectory.clear();
        FFilesInCurrentDirectory.clear();
    }
    // Reached only when the read did not throw. A failed ChDir therefore keeps the previous
    // FCurPath.
    FCurPath = FSFTPDataMod->Canonicalize(trimmed);
}

bool TEDIClientScriptPlugInSFTPExecute::Connect(const std::string& Addr, const std::string& User,
                                                const std::string& Pwd, bool /*Passive*/) {
    try {
        // Passive is ignored; it is there only so the signature matches the FTP object's.
        FSFTPDataMod->Connect(Addr, User, Pwd);
        LoadDirectory(".");
    } catch (const std::exception& e) {
        LogException("SFTP Connect Exception", e);
        // Any failure, including the read of the start folder, drops the session before the call
        // answers false.
        FSFTPDataMod->Disconnect();
        return false;
    }
    // The answer is the client's own connected state after the start folder was read.
    return Connected();
}

bool TEDIClientScriptPlugInSFTPExecute::Connected() {
    return FSFTPDataMod->Connected();
}

bool TEDIClientScriptPlugInSFTPExecute::ChDir(const std::string& Dir, bool Relative) {
    try {
        // With Relative, Dir is joined to the current path; otherwise it is used as given. With
        // current "/out" and Dir "sub", "/out/sub" is read and its canonical form becomes
        // FCurPath.
        LoadDirectory(Relative ? CurrentDirectoryPrefix() + Dir : Dir);
        return true;
    } catch (const std::exception& e) {
        LogException("SFTP Chdir Exception", e);
        return false;
    }
}

bool TEDIClientScriptPlugInSFTPExecute::CopyMatching(const std::vector<std::string>& names,
                                                     rtl::TStringList* dest, const std::string& spec) {
    // Thrown outside any try, so a nil list raises into the script instead of answering false.
    if (!dest)
        throw ESFTPError("The destination list is nil");
    dest->Clear();
    // The list is cleared even when nothing matches. An empty spec copies every name; any other
    // spec goes through MatchesPattern.
    for (const std::string& name : names)
        if (spec.empty() || TarvikLib::MatchesPattern(name, spec, true))
            dest->Add(Utf8ToUtf16(name));
    return dest->Count() > 0;
}

bool TEDIClientScriptPlugInSFTPExecute::List(rtl::TStringList* ADest, const std::string& ASpec) {
    return CopyMatching(FFilesInCurrentDirectory, ADest, ASpec);
}

bool TEDIClientScriptPlugInSFTPExecute::ListDirectories(rtl::TStringList* ADest, const std::string& ASpec) {
    return CopyMatching(FDirectoriesInCurrentDirectory, ADest, ASpec);
}

bool TEDIClientScriptPlugInSFTPExecute::Delete(const std::string& FileName) {
    // Built before the try so the log message can name the path.
    const std::string path = CurrentDirectoryPrefix() + FileName;
    try {
        FSFTPDataMod->Remove(path);
        return true;
    } catch (const std::exception& e) {
        LogException("SFTP RemoveFile (Delete) Exception: could not delete " + path, e);
        return false;
    }
}

bool TEDIClientScriptPlugInSFTPExecute::Get(const std::string& FileName, const std::string& Dest) {
    try {
        // The check runs before any local file is opened. On refusal, the throw is caught and
        // logged below like any other failure.
        if (!IsSafeRelativeName(FileName))
            throw ESFTPError("Refused: the file name \"" + FileName + "\" would leave the folder \"" + Dest +
                             "\"");
        // Commit is reached only when Download returns without throwing. On a throw, the object
        // goes out of scope uncommitted.
        TLocalFileReplace local(JoinLocal(Dest, FileName));
        FSFTPDataMod->Download(CurrentDirectoryPrefix() + FileName, local);
        local.Commit();
        return true;
    } catch (const std::exception& e) {
        LogException("SFTP Get (Method 2) Exception", e);
        CodeSite().SendError("Failed to retrieve file using all methods");
        return false;
    }
}

bool TEDIClientScriptPlugInSFTPExecute::Put(const std::string& FileName) {
    // The remote name is the bare local name under the current folder, computed once for both
    // attempts. For example, "out/a.txt" in "/up" gives "/up/a.txt".
    const std::string remote = CurrentDirectoryPrefix() + LocalBareName(FileName);
    try {
        // The first attempt passes true as Upload's third argument. Any failure is logged, and the
        // code falls through to a second attempt with false.
        FSFTPDataMod->Upload(FileName, remote, true);
        return true;
    } catch (const std::exception& e) {
        LogException("SFTP Put Exception", e);
        CodeSite().Send("Falling back to alternative upload method");
    }
    try {
        FSFTPDataMod->Upload(FileName, remote, false);
        return true;
    } catch (const std::exception& e) {
        LogException("SFTP Put (Method 2) Exception", e);
        CodeSite().SendError("Failed to send file using all methods");
        return false;
    }
}

void TEDIClientScriptPlugInSFTPExecute::Disconnect() {
    FSFTPDataMod->Disconnect();
}

void TEDIClientScriptPlugInSFTPCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(SFTPVar, SFTPClass);
}

void TEDIClientScriptPlugInSFTPCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    // These signatures must match the Bind calls in ExecuteImport; here ChDir takes the extra
    // Relative flag.
    Compiler.AddClassN(SFTPClass, "TObject")
        .RegisterMethod("function Connect(Addr, User, Pwd: string; Passive: boolean): boolean;")
        .RegisterMethod("function Connected: boolean;")
        .RegisterMethod("function Put(FileName: string): boolean;")
        .RegisterMethod("function ChDir(Dir: string; Relative: boolean): boolean;")
        .RegisterMethod("function Delete(FileName: string): boolean;")
        .RegisterMethod("function Get(FileName, Dest: string): boolean;")
        .RegisterMethod("function List(ADest: TStringList; ASpec: string): boolean;")
        .RegisterMethod("function ListDirectories(ADest: TStringList; ASpec: string): boolean;")
        .RegisterMethod("procedure Disconnect;");
}

void TEDIClientScriptPlugInSFTPExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInSFTPCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInSFTPExecute;
    TScriptClassImporter(Exec)
        .Add<T>(SFTPClass)
        .Bind("Connect", &T::Connect)
        .Bind("Connected", &T::Connected)
        .Bind("Put", &T::Put)
        .Bind("ChDir", &T::ChDir)
        .Bind("Delete", &T::Delete)
        .Bind("Get", &T::Get)
        .Bind("List", &T::List)
        .Bind("ListDirectories", &T::ListDirectories)
        .Bind("Disconnect", &T::Disconnect);
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInSFTPExecuteWrapper::PlugInClass() const {
    // The factory the engine uses to create this plug-in. It builds its own TSFTPClient in the
    // constructor.
    return &CreatePlugInOf<TEDIClientScriptPlugInSFTPExecute>;
}

void RegisterSFTPCompileWrapper() {
    SFTPCompileWrapper =
        &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInSFTPCompileWrapper>());
}

void UnregisterSFTPCompileWrapper() {
    UnregisterCompileWrapper(SFTPCompileWrapper);
    SFTPCompileWrapper = nullptr;
}

void RegisterSFTPExecuteWrapper() {
    // Registers the execute side; no pointer is kept for it.
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInSFTPExecuteWrapper>());
}

} // namespace hv
