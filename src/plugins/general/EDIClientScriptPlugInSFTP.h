#pragma once
// The SFTP object of profile scripts: one secure-shell session with an SFTP channel per profile
// (TSFTPClient), kept between runs. SFTP has no server-side working directory, so the plug-in
// keeps its own (CurPath) and serves List and ListDirectories from the entries of the folder
// read last. Connect, ChDir, Delete, Get and Put log their failures and answer False.
//
// Beyond the plain form: host keys are checked (see SFTPClient.h); ChDir("..", True) goes to the
// parent of the current folder; Get replaces a local file only when the whole file arrived and
// refuses names that would leave the destination folder; Put sends the bare name of the local
// path by the Linux rules; a failed Connect leaves the session disconnected.
#include "plugins/general/SFTPClient.h"
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <memory>
#include <string>
#include <vector>

namespace hv {

namespace rtl {
class TStringList;
}

class TEDIClientScriptPlugInSFTPExecute : public TEDIClientScriptEnginePlugIn {
public:
    explicit TEDIClientScriptPlugInSFTPExecute(IEDIClientScriptEngineCallback* aCallback);
    void BeforeExecute(TTarvikScript& Script) override;

    bool Connect(const std::string& Addr, const std::string& User, const std::string& Pwd, bool Passive);
    bool Connected();
    bool Put(const std::string& FileName);
    bool ChDir(const std::string& Dir, bool Relative);
    bool Delete(const std::string& FileName);
    bool Get(const std::string& FileName, const std::string& Dest);
    bool List(rtl::TStringList* ADest, const std::string& ASpec);
    bool ListDirectories(rtl::TStringList* ADest, const std::string& ASpec);
    void Disconnect();

    const std::string& CurPath() const { return FCurPath; }
    TSFTPClient& Client() { return *FSFTPDataMod; }
    // Another session (a test's server on its own port and known-hosts file).
    void UseClient(std::unique_ptr<TSFTPClient> client);

private:
    void LoadDirectory(const std::string& path);
    std::string CurrentDirectoryPrefix() const;
    static bool CopyMatching(const std::vector<std::string>& names, rtl::TStringList* dest,
                             const std::string& spec);

    TPlugInRunCancel FCancel;
    std::unique_ptr<TSFTPClient> FSFTPDataMod;
    std::vector<std::string> FDirectoriesInCurrentDirectory;
    std::vector<std::string> FFilesInCurrentDirectory;
    std::string FCurPath;
};

class TEDIClientScriptPlugInSFTPCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInSFTPExecuteWrapper : public TEDIClientScriptPlugInSFTPCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

// Start-up and program end (see ScriptPlugIns.h).
void RegisterSFTPCompileWrapper();
void UnregisterSFTPCompileWrapper();
void RegisterSFTPExecuteWrapper();

} // namespace hv
