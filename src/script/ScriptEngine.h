#pragma once
// Compiles and runs one script program against a host (see ScriptHost.h).
//
//   TScriptEngine engine(host);
//   std::vector<TScriptMessage> msgs;
//   if (engine.Compile(sourceUtf8, &msgs)) {
//       engine.SetVarToInstance("LOG", &logPlugIn);   // before each run
//       if (!engine.Run())
//           report(engine.LastError());                // message, row, column
//   }
//
// An engine is used by one thread at a time; engines share nothing but the (read-only) host, so
// several may run on different threads at once. Cancel() may be called from any thread.
#include "script/ScriptHost.h"
#include "script/ScriptRuntime.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hv::script {

class TProgram;

struct TScriptMessage {
    std::string ErrorType;  // "Error", "Warning", "Hint"
    std::string ModuleName; // empty for the compiled script
    int Row = 0;            // 1-based, in the compiled text
    int Col = 0;
    std::string Text; // "Unknown identifier 'ftHL7ORM'"
    // "[Error] (3:5): Unknown identifier 'x'"
    std::string AsString() const;
};

struct TScriptRunError {
    std::string Message;
    std::string ClassName; // script class of the exception; empty for a cancelled or aborted run
    int Row = 0;
    int Col = 0;
};

class TScriptEngine {
public:
    explicit TScriptEngine(std::shared_ptr<const TScriptHost> host);
    ~TScriptEngine();
    TScriptEngine(const TScriptEngine&) = delete;
    TScriptEngine& operator=(const TScriptEngine&) = delete;

    // Parses, checks and loads the text (UTF-8 or UTF-16). False on a compile error (messages
    // say why) or, with no message at all, when the host declares something it did not bind.
    // What the compile takes is bounded by the memory limit of Limits(), and what the program
    // keeps counts against each of its runs.
    bool Compile(const std::string& source, std::vector<TScriptMessage>* messages);
    // `held`: what the caller holds for the text (its copies of it, its lines), which counts
    // against the compile's limit and each run's with what the program keeps.
    bool Compile(const std::u16string& source, std::vector<TScriptMessage>* messages, int64_t held = 0);
    bool Compiled() const { return FProgram != nullptr; }

    // Binds a host variable to an instance that the host keeps owning.
    void SetVarToInstancePtr(const std::string& name, void* instance, const std::type_index& native);
    template <class T> void SetVarToInstance(const std::string& name, T* instance) {
        SetVarToInstancePtr(name, instance, typeid(T));
    }

    // Runs the main block. Globals start zeroed on every run, charged to its memory limit; after
    // the run they stay for Global() until ReleaseGlobals or the next run. False on a run-time error.
    bool Run();
    const TScriptRunError& LastError() const { return FError; }

    void Cancel() { FCancelled.store(true); }
    void ResetCancel() { FCancelled.store(false); }
    // Whether the run was asked to end (a plug-in's long wait looks at it).
    bool CancelRequested() const { return FCancelled.load(); }
    // Called before every statement of a run (may throw to end the run); set it before Run, not
    // from inside a run.
    void SetLineHook(std::function<void()> hook) { FHook = std::move(hook); }
    // Called when a run's statements have ended (well or not), before the run gives back what it
    // held: what follows is the run's tail. Set it before Run.
    void SetStatementsEndedHook(std::function<void()> hook) { FEndedHook = std::move(hook); }
    TScriptLimits& Limits() { return FLimits; }

    // A global variable after the run (tests, tools): nullptr type when there is none.
    TScriptValueRef Global(const std::string& name);
    // What the last run left in its globals, given back (a profile runner after every run).
    void ReleaseGlobals();

private:
    bool CompileCharged(const std::u16string& source, std::vector<TScriptMessage>* messages,
                        TMemoryAccount& account);
    bool Refuse(std::vector<TScriptMessage>* messages, const std::string& text);

    std::shared_ptr<const TScriptHost> FHost;
    std::unique_ptr<TProgram> FProgram;
    std::vector<TValue> FGlobals;
    std::vector<std::pair<std::string, TRef<THeap>>> FBindings; // lower-case name -> object
    std::map<std::string, int> FGlobalNames;
    TScriptRunError FError;
    std::atomic<bool> FCancelled{false};
    std::function<void()> FHook;
    std::function<void()> FEndedHook;
    TScriptLimits FLimits;
};

} // namespace hv::script
