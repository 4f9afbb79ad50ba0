#pragma once
// The RASDialer object of profile scripts: dial a dial-up entry, ask whether it is up, hang it up.
// An instance hangs up, when freed, the link it dialled itself and no other.
#include "plugins/rasdialer/DialUpNetwork.h"
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <memory>
#include <string>
#include <vector>

namespace hv {

class TEDIClientScriptPlugInRASDialerExecute : public TEDIClientScriptEnginePlugIn {
public:
    explicit TEDIClientScriptPlugInRASDialerExecute(IEDIClientScriptEngineCallback* aCallback,
                                                    TPppdOptions Options = DefaultOptions());
    ~TEDIClientScriptPlugInRASDialerExecute() override;
    void BeforeExecute(TTarvikScript& Script) override;

    bool Dial(const std::string& EntryName);
    bool IsConnected(const std::string& EntryName);
    void AddToDisconnectList(const std::string& EntryName);
    void Disconnect(const std::string& EntryName);

    const std::vector<std::string>& DisconnectList() const { return FRASHangup; }
    // What instances made by the engine use (tests and tools may change it before engines exist).
    static TPppdOptions DefaultOptions();
    static void SetDefaultOptions(TPppdOptions Options);

private:
    std::unique_ptr<TPppdDialUp> FRASDialer;
    std::vector<std::string> FRASHangup; // kept as the scripts fill it; nothing reads it
    std::string FDialled;                // the entry this instance brought up
    TTarvikScript* FScript = nullptr;
};

class TEDIClientScriptPlugInRASDialerCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInRASDialerExecuteWrapper : public TEDIClientScriptPlugInRASDialerCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

void RegisterRASDialerCompileWrapper();
void UnregisterRASDialerCompileWrapper();
void RegisterRASDialerExecuteWrapper();

} // namespace hv
