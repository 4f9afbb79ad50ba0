#include "script/ScriptEngine.h"

#include "script/ScriptHeapCharge.h"
#include "script/ScriptLexer.h"
#include "script/ScriptProgram.h"

#include <algorithm>
#include <climits>
#include <malloc.h>
#include <sys/resource.h>
#include <unordered_map>
#include <unordered_set>

namespace hv::script {

namespace {
// Below this a run's memory is left to the allocator to reuse; trimming costs a walk of its heaps.
constexpr int64_t TrimAfterPeakBytes = 4ll << 20;
// A run's error message is kept, shown and logged whole up to this many characters.
constexpr size_t MaxErrorMessageUnits = 64 * 1024;

// The open streams one run may hold: a sixteenth of the process's descriptors (16 at least), so
// that the other profiles, the listeners and the server connection keep theirs.
int32_t StreamsShare() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return INT32_MAX;
    return int32_t(std::clamp<rlim_t>(files.rlim_cur / 16, 16, INT32_MAX));
}

// Whether values of the type can hold a reference to an object (through fields and elements).
bool MayHoldObjects(const TType* t, std::unordered_set<const TType*>& seen) {
    if (!t || !seen.insert(t).second)
        return false; // a type met again adds nothing to what its first visit finds
    switch (t->Kind) {
    case TKind::Class:
        return true;
    case TKind::DynArray:
    case TKind::StaticArray:
        return MayHoldObjects(t->Elem, seen);
    case TKind::Record:
        for (const TField& f : t->Fields)
            if (MayHoldObjects(f.Type, seen))
                return true;
        return false;
    default:
        return false;
    }
}

// Drops the globals' references to objects the run freed (all of its objects, once it ended):
// their cells would otherwise stay until the next run, and with them every page of the heap they
// sit on, however much else the run freed. A list, not recursion: the data may nest deeply.
void DropFreedObjects(std::vector<TValue>& globals, const std::vector<TType*>& types) {
    std::vector<std::pair<TValue*, const TType*>> work;
    std::unordered_set<const THeap*> visited; // cells shared by several values, or in a cycle
    std::unordered_map<const TType*, bool> holds;
    auto push = [&](TValue* v, const TType* t) {
        auto [it, added] = holds.try_emplace(t, false);
        if (added) {
            std::unordered_set<const TType*> seen;
            it->second = MayHoldObjects(t, seen);
        }
        if (it->second && v->P)
            work.emplace_back(v, t);
    };
    for (size_t i = 0; i < globals.size() && i < types.size(); ++i)
        push(&globals[i], types[i]);
    while (!work.empty()) {
        auto [v, t] = work.back();
        work.pop_back();
        if (!v->P)
            continue;
        if (t->Kind == TKind::Class) {
            const auto* o = static_cast<const THeapObject*>(v->P.Get());
            if (o->Deleter && !o->Alive)
                v->P.Reset();
            continue;
        }
        if (t->Kind != TKind::Record && t->Kind != TKind::DynArray && t->Kind != TKind::StaticArray)
            continue; // strings, sets: nothing inside
        if (!visited.insert(v->P.Get()).second)
            continue;
        auto* a = static_cast<THeapArray*>(v->P.Get());
        if (t->Kind == TKind::Record) {
            for (size_t f = 0; f < t->Fields.size() && f < a->F.size(); ++f)
                push(&a->F[f], t->Fields[f].Type);
        } else {
            for (TValue& e : a->F)
                push(&e, t->Elem);
        }
    }
}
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
    // a code unit takes at most three bytes: a longer text is too long before it is converted
    if (source.size() > 3 * MaxScriptUnits)
        return Refuse(messages, ScriptTooLongMessage);
    TMemoryAccount account;
    account.Limit = FLimits.MaxMemory;
    std::u16string text;
    try {
        THeapCharge charge(account);
        text = BindingUtf8ToUtf16(source);
    } catch (EHeapChargeRefused&) {
        return Refuse(messages, CompileMemoryMessage(FLimits.MaxMemory));
    }
    return CompileCharged(text, messages, account);
}

bool TScriptEngine::Compile(const std::u16string& source, std::vector<TScriptMessage>* messages,
                            int64_t held) {
    TMemoryAccount account;
    account.Limit = FLimits.MaxMemory;
    account.Live = held;
    if (account.Limit > 0 && held > account.Limit)
        return Refuse(messages, CompileMemoryMessage(account.Limit));
    return CompileCharged(source, messages, account);
}

// A compile that ends before the compiler starts: a text too long, or no room for its text.
bool TScriptEngine::Refuse(std::vector<TScriptMessage>* messages, const std::string& text) {
    FGlobals.clear();
    FProgram.reset();
    FError = {};
    if (messages)
        messages->push_back({"Error", "", 1, 1, text});
    return false;
}

bool TScriptEngine::CompileCharged(const std::u16string& source, std::vector<TScriptMessage>* messages,
                                   TMemoryAccount& account) {
    FGlobals.clear();
    FProgram.reset();
    FError = {};
    // a declaration without a binding fails the load, without a message
    if (!FHost->AllBound())
        return false;
    std::vector<TMessage> raw;
    std::unique_ptr<TProgram> prog;
    try {
        // what the compile takes (its tokens, the tree, tables, constants) is charged to the
        // account, within the run's memory limit; what the program keeps is charged to each run
        THeapCharge charge(account);
        prog = CompileProgram(FHost, source, raw);
        if (prog)
            prog->Bytes = account.Live;
    } catch (EHeapChargeRefused&) {
        // before the compiler had a place to report it (the program's frame being made)
        raw.push_back({"Error", 1, 1, CompileMemoryMessage(account.Limit)});
    } catch (std::bad_alloc&) {
        raw.push_back({"Error", 1, 1, "Out of memory while compiling"});
    } catch (EScriptBinding&) {
        // a class that left its members for later could not declare them: a load failure, as a
        // declaration without a binding is
        return false;
    }
    if (account.Peak >= TrimAfterPeakBytes)
        ::malloc_trim(0);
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
    FGlobals.clear(); // what the last run kept for Global()
    TRun run(FProgram->Sys, FLimits);
    run.SetPolling(&FCancelled, &FHook);
    run.Host = FHost.get();
    run.Account.Limit = FLimits.MaxMemory;
    run.Account.MaxStringLength = FLimits.MaxStringLength;
    run.Account.MaxOpenStreams = std::min(FLimits.MaxOpenStreams, StreamsShare());
    TMemoryAccount* previous = CurrentAccount();
    CurrentAccount() = &run.Account;
    struct TRestore {
        TMemoryAccount* P;
        ~TRestore() { CurrentAccount() = P; }
    } restore{previous};
    bool ok = false;
    try {
        // the compiled program is held for the run: it counts against the run's memory
        run.Account.Add(FProgram->Bytes);
        // every run starts from zeroed globals, charged to the run as they are made: globals past
        // the memory limit end the run before they are taken
        FGlobals.resize(FProgram->GlobalTypes.size());
        for (size_t i = 0; i < FGlobals.size(); ++i)
            if (FProgram->GlobalTypes[i] && FProgram->GlobalTypes[i]->IsValueAggregate()) {
                run.Tick();
                FGlobals[i] = ZeroValue(FProgram->GlobalTypes[i]);
            }
        for (auto& [slot, name] : FProgram->HostVars)
            for (auto& [n, r] : FBindings)
                if (n == name)
                    FGlobals[size_t(slot)].P = r;
        TCtx c{nullptr, FGlobals.data(), &run};
        FProgram->Main->Exec(c);
        ok = true;
    } catch (EScriptRaise& e) {
        TValue v;
        v.P = e.Obj;
        FError.Message = BindingUtf16ToUtf8(ExceptionMessage(v, MaxErrorMessageUnits));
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
    if (FEndedHook)
        FEndedHook();
    // objects the script created and did not free end with the run; the globals keep what is
    // left of the run for Global()
    run.FreeOwned();
    DropFreedObjects(FGlobals, FProgram->GlobalTypes);
    // A run that held much gives it back to the system, not only to the allocator, so a profile
    // that fires again and again does not keep the process at the size of its largest run.
    if (run.Account.Peak >= TrimAfterPeakBytes)
        ::malloc_trim(0);
    return ok;
}

void TScriptEngine::ReleaseGlobals() {
    FGlobals.clear();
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
