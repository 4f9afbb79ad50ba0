#pragma once
// The FTP object of profile scripts: one FTP session per profile (TFTPClient), open from Connect
// to Disconnect across runs of the script. Operations that talk to the server log their error
// and answer False; Connected and Disconnect raise.
//
// Local names stay in their folder: Get refuses a name with a ".." component or a leading "/";
// Get replaces an existing local file only when the whole file arrived; Put stores the bare name
// of the local path (the part after the last "/").
#include "plugins/general/FTPClient.h"
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <memory>
#include <string>

namespace hv {

namespace rtl {
class TStringList;
}

class TEDIClientScriptPlugInFTPExecute : public TEDIClientScriptEnginePlugIn {
public:
    explicit TEDIClientScriptPlugInFTPExecute(IEDIClientScriptEngineCallback* aCallback);
    void BeforeExecute(TTarvikScript& Script) override;

    bool Connect(const std::string& Addr, const std::string& User, const std::string& Pwd, bool Passive);
    bool Connected();
    bool Put(const std::string& FileName);
    bool ChDir(const std::string& Dir);
    bool Get(const std::string& FileName, const std::string& Dest);
    bool List(rtl::TStringList* ADest, const std::string& ASpec);
    void Disconnect();

    TFTPClient& Client() { return FFTPComp; }

private:
    TPlugInRunCancel FCancel;
    TFTPClient FFTPComp{&FCancel};
};

class TEDIClientScriptPlugInFTPCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInFTPExecuteWrapper : public TEDIClientScriptPlugInFTPCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

// Host and port of an address: the text before the first ":" and the decimal number after it;
// without a colon, or when the text after it is not a number, port 21.
void SplitFTPAddress(const std::string& addr, std::string& host, int& port);

// Start-up and program end (see ScriptPlugIns.h).
void RegisterFTPCompileWrapper();
void UnregisterFTPCompileWrapper();
void RegisterFTPExecuteWrapper();

} // namespace hv
