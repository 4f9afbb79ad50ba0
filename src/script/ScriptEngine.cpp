#include "script/ScriptEngine.h"

#include "script/ScriptProgram.h"

#include <malloc.h>

namespace hv::script {

namespace {
// Below this a run's memory is left to the allocator to reuse; trimming costs a walk of its heaps.
constexpr int64_t TrimAfterPeakBytes = 4ll << 20;
} // namespace

std::u16string BindingUtf8ToUtf16(const std::string& s);
std::string BindingUtf16ToUtf8(std::u16string_view s);

std::string TScriptMessage::AsString() const {
    return "[" + ErrorType + "] " + ModuleName + "(" + std::to_string(Row) + ":" + std::to_string(Col) +
           "): " + Text;
}

TScriptEngine::TScriptEngine(std::shared_ptr<const TScriptHost> host) : FHost(std::move(host)) {}

TScriptEngine::~TScriptEngine() {
    // cells of the last run go before the program whose types they use
    FGlobals.clear();
    FBindings.clear();
}

bool TScriptEngine::Compile(const std::string& source, std::vector<TScriptMessage>* messages) {
    return Compile(BindingUtf8ToUtf16(source), messages);
}

bool TScriptEngine::Compile(const std::u16string& source, std::vector<TScriptMessage>* messages) {
    FGlobals.clear();
    FProgram.reset();
    FError = {};
    // a declaration without a binding fails the load, without a message
    if (!FHost->AllBound())
        return false;
    std::vector<TMessage> raw;
    std::unique_ptr<TProgram> prog;
    try {
        prog = CompileProgram(FHost, source, raw);
    } catch (std::bad_alloc&) {
        raw.push_back({"Error", 1, 1, "Out of memory while compiling"});
    }
    if (messages)
        for (auto& m : raw)
            messages->push_back({m.Type, "", m.Row, m.Col, m.Text});
    if (!prog)
        return false;
    FProgram = std::move(prog);
    return true;
}

void TScriptEngine::SetVarToInstancePtr(const std::string& name, void* instance,
                                        const std::type_index& native) {
    std::string lower = LowerCase(name);
    const TSymbol* s = FHost->Find(lower);
    if (!s || s->Kind != TSymKind::Var || s->Level >= 0)
        throw EScriptBinding("No host variable '" + name + "' is declared");
    TScriptClass* declared = s->Type->Class;
    TScriptClass* cls = declared->Native == native ? declared : FHost->FindClassByNative(native);
    if (!cls || !cls->InheritsFrom(declared))
        throw EScriptBinding("Instance for variable '" + name + "' is not of class " + declared->Name());
    TRef<THeap> ref;
    if (instance) {
        auto* o = new THeapObject;
        ref = TRef<THeap>(o);
        o->Class = cls;
        o->Ptr = instance;
    }
    for (auto& [n, r] : FBindings)
        if (n == lower) {
            r = ref;
            return;
        }
    FBindings.emplace_back(lower, ref);
}

bool TScriptEngine::Run() {
    FError = {};
    if (!FProgram) {
        FError.Message = "The script is not compiled";
        return false;
    }
    // every run starts from zeroed globals
    FGlobals.clear();
    FGlobals.resize(FProgram->GlobalTypes.size());
    for (size_t i = 0; i < FGlobals.size(); ++i)
        if (FProgram->GlobalTypes[i] && FProgram->GlobalTypes[i]->IsValueAggregate())
            FGlobals[i] = ZeroValue(FProgram->GlobalTypes[i]);
    for (auto& [slot, name] : FProgram->HostVars)
        for (auto& [n, r] : FBindings)
            if (n == name)
                FGlobals[size_t(slot)].P = r;

    TRun run(FProgram->Sys, FLimits);
    run.SetPolling(&FCancelled, &FHook);
    run.Host = FHost.get();
    run.Account.Limit = FLimits.MaxMemory;
    TMemoryAccount* previous = CurrentAccount();
    CurrentAccount() = &run.Account;
    struct TRestore {
        TMemoryAccount* P;
        ~TRestore() { CurrentAccount() = P; }
    } restore{previous};
    TCtx c{nullptr, FGlobals.data(), &run};
    bool ok = false;
    try {
        FProgram->Main->Exec(c);
        ok = true;
    } catch (EScriptRaise& e) {
        TValue v;
        v.P = e.Obj;
        FError.Message = BindingUtf16ToUtf8(ExceptionMessage(v));
        if (auto* o = static_cast<THeapObject*>(e.Obj.Get()))
            FError.ClassName = o->Class->Name();
        FError.Row = e.Row;
        FError.Col = e.Col;
    } catch (EScriptAbort& e) {
        FError.Message = e.Message;
        FError.Row = e.Row;
        FError.Col = e.Col;
    } catch (std::bad_alloc&) {
        FError.Message = "Out of memory";
    }
    // objects the script created and did not free end with the run; the globals keep what is
    // left of the run for Global()
    run.FreeOwned();
    // A run that held much gives it back to the system, not only to the allocator, so a profile
    // that fires again and again does not keep the process at the size of its largest run.
    if (run.Account.Peak >= TrimAfterPeakBytes)
        ::malloc_trim(0);
    return ok;
}

TScriptValueRef TScriptEngine::Global(const std::string& name) {
    if (FProgram) {
        auto it = FProgram->GlobalNames.find(LowerCase(name));
        if (it != FProgram->GlobalNames.end() && size_t(it->second) < FGlobals.size())
            return TScriptValueRef(&FGlobals[size_t(it->second)], FProgram->GlobalTypes[size_t(it->second)],
                                   nullptr);
    }
    return TScriptValueRef(nullptr, nullptr, nullptr);
}

} // namespace hv::script
