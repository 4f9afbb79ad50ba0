#pragma once
// The script engine of a profile: replaces the profile's tokens in the source, compiles it with
// the declarations of the registered plug-ins, runs it with the plug-in instances bound, and
// keeps the position and text of a run-time error.
//
//   auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>(callback);
//   std::vector<std::string> msgs;
//   if (!engine->CompileScript(source, &msgs, tokenValuesText, true))  -> msgs say why
//   if (!engine->ExecuteScript(false))  -> engine->GenerateExecuteExceptionMessage()
//
// An engine is used by one thread at a time (Cancel excepted); engines share nothing but the
// process-wide wrapper lists.
#include "foundation/Exception.h"
#include "foundation/text/TokenReplace.h"
#include "script/engine/TarvikScript.h"
#include "script/engine/TarvikScriptEnginePlugIn.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hv {

struct TTarvikScriptEngineExceptionInfo {
    uint32_t Row = 0;
    uint32_t Col = 0;
    std::string ExceptionMessage;
};

class TTarvikCompilerMessage {
public:
    int Line = 0;
    int Column = 0;
    std::string ErrorType;
    std::string ModuleName;
    std::string CompilerMessage;
    // "[Error] (3:5): Unknown identifier 'x'"
    std::string AsString() const;
};
using TTarvikCompilerMessageList = std::vector<TTarvikCompilerMessage>;

HV_DECLARE_EXCEPTION(ETarvikScriptEngineExecuteException, Exception);

// Stands in for the compiler's messages when a compile failed without any: the declarations
// compiled, but loading found a declared name without a binding.
extern const char* const CompileFailedNoMessages;

class TdatTarvikScriptEngine {
public:
    TdatTarvikScriptEngine();
    virtual ~TdatTarvikScriptEngine();
    TdatTarvikScriptEngine(const TdatTarvikScriptEngine&) = delete;
    TdatTarvikScriptEngine& operator=(const TdatTarvikScriptEngine&) = delete;

    // Makes an engine and its plug-in instances (CreatePlugIns runs once the object is whole).
    template <class T, class... A> static std::unique_ptr<T> New(A&&... args) {
        auto engine = std::make_unique<T>(std::forward<A>(args)...);
        engine->DataModuleCreate();
        return engine;
    }
    // Fills PlugInList; New calls it, and a compile or run calls it when nobody did.
    void DataModuleCreate();

    // Msgs may be null: then no messages are collected.
    virtual bool CompileScript(const std::string& Script, TTarvikCompilerMessageList* Msgs,
                               const std::vector<std::string>* TokenValues, bool CompileOnly);
    virtual bool CompileScript(const std::string& Script, std::vector<std::string>* Msgs,
                               const std::vector<std::string>* TokenValues, bool CompileOnly);
    // TokenValues: lines name=value.
    bool CompileScript(const std::string& Script, std::vector<std::string>* Msgs,
                       const std::string& TokenValues, bool CompileOnly);

    virtual bool ExecuteScript(bool CallAppProcMsgs);

    std::string GenerateCompileExceptionMessage() const;
    std::string GenerateExecuteExceptionMessage() const;
    [[noreturn]] void RaiseCompileException(const std::string& CustomMsg) const;
    [[noreturn]] void RaiseExecuteException(const std::string& CustomMsg) const;

    const TTarvikScriptEngineExceptionInfo& ExceptionInfo() const { return FExceptionInfo; }
    // Ends the current run before its next statement; any thread may ask.
    void Cancel() { FScript.Cancel(); }

    TkdTokenReplace& TokenReplace() { return FTokenReplace; }
    TTarvikScript& PSScript() { return FScript; }
    TTarvikScriptEnginePlugInList& PlugInList() { return FPlugInList; }

protected:
    virtual void CreatePlugIns(TTarvikScriptEnginePlugInList& PlugInList);
    virtual TTarvikScriptEnginePlugInWrapperList* PlugInWrapperList() { return nullptr; }
    // The platform's import modules (beyond the language's own routines), declared once per
    // process and shared by every compile of every engine of the class: declaring the class
    // library is the larger part of compiling a short script. The plug-ins' names are declared
    // once on top of it (TTarvikScriptEnginePlugInWrapperList::Imports), each compile's variables
    // on top of those.
    virtual std::shared_ptr<const script::TScriptHost> Libraries();
    // Declares the modules into a new host: the helper for Libraries().
    template <class TDeclare>
    static std::shared_ptr<const script::TScriptHost> DeclareLibraries(TDeclare declare) {
        auto host = std::make_shared<script::TScriptHost>();
        declare(*host);
        return host;
    }
    // Before the first statement of every run.
    virtual void PSScriptExecute();
    // After every statement while CallAppProcMsgs is set; this system has no window messages.
    virtual void ProcessMessages() {}

    bool FCallAppProcMsgs = false;
    TTarvikScriptEngineExceptionInfo FExceptionInfo;

private:
    bool DoCompile(const std::string& Script, const std::vector<std::string>* TokenValues);
    // Sets the text to compile, its tokens replaced; a refusal's message, or empty.
    std::string PrepareScript(const std::string& Script, const std::vector<std::string>* TokenValues);
    void ReleaseScript();

    TkdTokenReplace FTokenReplace;
    TTarvikScript FScript;
    // The script's lines before token replacement (empty when no tokens were replaced): token
    // values carry partners' passwords, so error texts show the line as written.
    std::vector<std::u16string> FLinesAsWritten;
    TTarvikScriptEnginePlugInList FPlugInList;
    bool FPlugInsCreated = false;
    // what the last compile reported
    std::vector<script::TScriptMessage> FMessages;
    bool FLastCompileOk = false;
};

} // namespace hv
