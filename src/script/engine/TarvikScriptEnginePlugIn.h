#pragma once
// The two sides of a script plug-in.
//
// A wrapper (one per process, registered at start-up) declares the plug-in's script names to the
// compiler and binds them in the run time. An instance (one per engine) is the object that the
// plug-in's script variable denotes while the script runs.
//
//   Compile(Script)        Script.AddRegisteredVariable("LOG", "TEDIClientScriptPlugInLogExecute")
//   CompileImport(Comp)    Comp.AddClassN(...).RegisterMethod("procedure Information(const Msg: string);")
//   ExecuteImport(Exec)    TScriptClassImporter(Exec).Add<TLog>("TEDIClientScriptPlugInLogExecute")
//                              .Bind("Information", &TLog::Information)
//   BeforeExecute(Script)  Script.SetVarToInstance("LOG", this)
//
// Declarations and bindings must match name for name: a declared method left without a binding
// makes loading fail.
#include "script/ScriptHost.h"
#include "script/engine/TarvikScript.h"

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hv {

class TTarvikScriptEnginePlugIn {
public:
    TTarvikScriptEnginePlugIn();
    virtual ~TTarvikScriptEnginePlugIn();
    TTarvikScriptEnginePlugIn(const TTarvikScriptEnginePlugIn&) = delete;
    TTarvikScriptEnginePlugIn& operator=(const TTarvikScriptEnginePlugIn&) = delete;

    // Binds the plug-in's script variable to this instance; called before every run.
    virtual void BeforeExecute(TTarvikScript& Script);
    // Called after every run that BeforeExecute began; Succeeded is False for a run-time error or a
    // cancelled run. Never raises.
    virtual void AfterExecute(bool Succeeded);
};

// Owns its instances.
class TTarvikScriptEnginePlugInList {
public:
    TTarvikScriptEnginePlugIn& Add(std::unique_ptr<TTarvikScriptEnginePlugIn> plugIn);
    size_t Count() const { return FItems.size(); }
    TTarvikScriptEnginePlugIn& Items(size_t i) const { return *FItems.at(i); }
    void Clear() { FItems.clear(); }
    void BeforeExecute(TTarvikScript& Script);
    void AfterExecute(bool Succeeded);

private:
    std::vector<std::unique_ptr<TTarvikScriptEnginePlugIn>> FItems;
};

class TTarvikScriptEnginePlugInWrapper {
public:
    TTarvikScriptEnginePlugInWrapper() = default;
    virtual ~TTarvikScriptEnginePlugInWrapper() = default;
    TTarvikScriptEnginePlugInWrapper(const TTarvikScriptEnginePlugInWrapper&) = delete;
    TTarvikScriptEnginePlugInWrapper& operator=(const TTarvikScriptEnginePlugInWrapper&) = delete;

    // Adds the plug-in's script variables.
    virtual void Compile(TTarvikScript& Script);
    // Declares the classes, methods, constants and functions that scripts may use.
    virtual void CompileImport(script::TScriptHost& Compiler);
    // Binds what CompileImport declared to native code.
    virtual void ExecuteImport(script::TScriptHost& Exec);
};

// Owns its wrappers; calls them in list order.
class TTarvikScriptEnginePlugInWrapperList {
public:
    virtual ~TTarvikScriptEnginePlugInWrapperList() = default;
    TTarvikScriptEnginePlugInWrapper& Add(std::unique_ptr<TTarvikScriptEnginePlugInWrapper> wrapper);
    // Removes and frees the wrapper; false when it is not in the list.
    bool Remove(const TTarvikScriptEnginePlugInWrapper* wrapper);
    size_t Count() const { return FItems.size(); }
    TTarvikScriptEnginePlugInWrapper& Items(size_t i) const { return *FItems.at(i); }

    void Compile(TTarvikScript& Script);
    void CompileImport(script::TScriptHost& Compiler);
    void ExecuteImport(script::TScriptHost& Exec);

    // A host on top of `libraries` that holds what every wrapper declares (CompileImport) and binds
    // (ExecuteImport). The wrappers' names are the same for every compile, so it is made once and
    // shared, only read, by every compile of every engine that uses this list, on any thread; adding
    // or removing a wrapper makes the next call declare them anew. The classes declared without a
    // native type keep their members to read when a script first names one of them
    // (TScriptHost::DeclareClassMembersLater). What CompileImport throws is
    // thrown. When ExecuteImport throws, the host is answered as far as it got, with the failure in
    // `bindFailure`, and not kept: the next call tries again.
    std::shared_ptr<const script::TScriptHost> Imports(std::shared_ptr<const script::TScriptHost> libraries,
                                                       std::exception_ptr& bindFailure);

private:
    std::vector<std::unique_ptr<TTarvikScriptEnginePlugInWrapper>> FItems;
    std::mutex FImportsLock; // held while the imports are declared: other compiles wait for them
    std::shared_ptr<const script::TScriptHost> FImports;
    const script::TScriptHost* FImportsLibraries = nullptr; // what FImports was declared on
};

// The run-time side of a class declared by name on the compile side: gives the script class its
// native type, then binds declared methods to member functions of it (signatures are checked
// against the declarations, EScriptBinding on a mismatch).
template <class T> class TScriptClassBinder {
public:
    explicit TScriptClassBinder(script::TScriptClass& cls) : FClass(cls) {}
    // The binding is made from the method's declared signature (at once, or when the class reads
    // its kept members).
    template <class F> TScriptClassBinder& Bind(const std::string& name, F f) {
        FClass.BindLater(name, [f](const script::TRoutineSig& sig) { return Make(sig, f); });
        return *this;
    }

private:
    template <class F> static script::THostProc Make(const script::TRoutineSig& sig, F f) {
        if constexpr (std::is_member_function_pointer_v<F>)
            return script::detail::TMemberBinder<T, F>::Make(sig, f);
        else
            return script::detail::TSelfBinder<T, typename script::detail::TCallable<F>::Result,
                                               typename script::detail::TCallable<F>::Args>::Make(sig, f);
    }

    script::TScriptClass& FClass;
};

class TScriptClassImporter {
public:
    explicit TScriptClassImporter(script::TScriptHost& exec) : FExec(exec) {}
    // The class must have been declared (under a parent without a native type, as TObject).
    template <class T> TScriptClassBinder<T> Add(const std::string& scriptClassName) {
        script::TScriptClass* cls = FExec.FindClass(scriptClassName);
        if (!cls)
            throw script::EScriptBinding("Class " + scriptClassName + " is not declared");
        cls->Native = typeid(T);
        return TScriptClassBinder<T>(*cls);
    }

private:
    script::TScriptHost& FExec;
};

} // namespace hv
