#pragma once
// The script component of an engine: the declarations that the engine's imports and plug-in
// wrappers make (a fresh host for every compile, so a plug-in registered later is seen by the
// next compile), the compiled program, and the compiled text for error positions.
#include "script/ScriptEngine.h"
#include "script/ScriptHost.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hv {

class TTarvikScript {
public:
    TTarvikScript();
    ~TTarvikScript();
    TTarvikScript(const TTarvikScript&) = delete;
    TTarvikScript& operator=(const TTarvikScript&) = delete;

    // The compiled text (after token replacement) and its lines, counted from 1.
    const std::u16string& Script() const { return FScript; }
    void SetScript(std::u16string text);
    // Gives back the text and its lines (a compile that failed keeps none of them).
    void ReleaseScript();
    std::u16string Line(uint32_t row) const; // empty when there is no such line
    size_t LineCount() const { return FLines.size(); }
    // A text's lines as SetScript counts them (CR LF, LF and CR end a line).
    static std::vector<std::u16string> SplitLines(const std::u16string& text);
    // What such lines take from the heap.
    static int64_t LinesBytes(const std::vector<std::u16string>& lines);

    // Starts a new set of declarations for the next compile, on top of `libraries` (the
    // declarations every compile shares; nullptr: none beyond the language's own).
    script::TScriptHost& NewHost(std::shared_ptr<const script::TScriptHost> libraries = nullptr);
    script::TScriptHost* Host() const { return FHost.get(); }

    // A plug-in's script variable, declared while compiling; bound per run by SetVarToInstance.
    void AddRegisteredVariable(const std::string& varName, const std::string& className);
    template <class T> void SetVarToInstance(const std::string& varName, T* instance) {
        HV_ASSERT(FEngine != nullptr, "SetVarToInstance before a compile");
        FEngine->SetVarToInstance(varName, instance);
    }

    // Compiles Script() against Host(); replaces any earlier program. The text and its lines,
    // and `alsoHeld` bytes the caller keeps beside them, count against the program's memory limit.
    bool Compile(std::vector<script::TScriptMessage>* messages, int64_t alsoHeld = 0);
    bool Compiled() const { return FEngine && FEngine->Compiled(); }
    bool Run();
    // What the last run left in the script's globals, given back (nothing is kept from one run
    // of a profile to the next).
    void ReleaseGlobals() {
        if (FEngine)
            FEngine->ReleaseGlobals();
    }
    const script::TScriptRunError& LastError() const;
    script::TScriptEngine* Engine() const { return FEngine.get(); }

    // Ends the current run before its next statement; callable from any thread. A request
    // made while no run is going on ends the next run at its first statement.
    void Cancel();
    // Whether a cancel request waits to be served: plug-ins that block (a network wait, a child
    // process) ask it while they wait, so that a stopped profile ends at once.
    bool CancelRequested() const;
    void SetLineHook(std::function<void()> hook);
    // Called on the run's thread when a run's statements have ended, before it gives back what it
    // held (see TScriptEngine::SetStatementsEndedHook); kept for the engines of later compiles.
    void SetStatementsEndedHook(std::function<void()> hook);

private:
    std::u16string FScript;
    std::vector<std::u16string> FLines;
    std::shared_ptr<script::TScriptHost> FHost;
    std::unique_ptr<script::TScriptEngine> FEngine;
    std::function<void()> FLineHook;
    std::function<void()> FEndedHook;
    mutable std::mutex FCancelMutex; // guards FEngine's replacement against Cancel()
    bool FCancelRequested = false;
    script::TScriptRunError FNoRunError;
};

} // namespace hv
