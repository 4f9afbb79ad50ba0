#pragma once
// Host binding API of the script language.
//
// A TScriptHost holds what the host (the engine, the run-time library, the plug-ins) declares to
// scripts, as Pascal text, and the C++ code bound to each declaration:
//
//   auto host = std::make_shared<hv::script::TScriptHost>();
//   auto& log = host->AddClass<TLogPlugIn>("TEDIClientScriptPlugInLogExecute", "TObject");
//   log.Method("procedure Information(const Msg: string);", &TLogPlugIn::Information);
//   host->AddVariable("LOG", "TEDIClientScriptPlugInLogExecute");
//   host->Function("function ReplaceStr(const AText, AFromText, AToText: string): string;", &ReplaceStr);
//   host->AddDeclarations("type DataAgg = record DataID: string; FileSize: Integer; end;");
//   host->AddConstant("ftBOLDResponse", "string", u"BOLDRESP");
//
// Declaring (RegisterMethod, AddFunction) and binding (Bind, BindFunction) can also be done apart,
// as a compile side and a run-time side would; a declaration left without a binding makes every
// compile with this host fail without a message. The typed helpers check the C++ signature against
// the Pascal declaration when they are called (program start-up) and throw EScriptBinding on a
// mismatch. A host is filled at start-up and only read afterwards, so engines on several threads
// may share one.
//
// A host may be made on top of another (its libraries): it then holds only what is declared into
// it, and finds everything else, the standard types and classes included, in the libraries, which
// it keeps alive. Names stay unique across both; the libraries are only read. A process declares
// its class library once that way, its plug-ins' names once on top of that, and every compile adds
// its variables on top.
#include "foundation/Exception.h"
#include "script/ScriptTypes.h"
#include "script/ScriptValue.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

namespace hv::script {

HV_DECLARE_EXCEPTION(EScriptBinding, Exception);

class TRun;
class TScriptHost;
class TScriptClass;

enum class TParamMode : uint8_t { Value, Const, Var, Out };

struct TParamDecl {
    std::string Name;
    TType* Type = nullptr;
    TParamMode Mode = TParamMode::Value;
    // "X: Integer = 1": the value an omitted argument takes (ordinals in I, reals in R, strings in
    // DefaultStr, nil for objects); kept without heap cells so that hosts stay shareable.
    bool HasDefault = false;
    TValue Default;
    std::u16string DefaultStr;
    bool ByRef() const { return Mode == TParamMode::Var || Mode == TParamMode::Out; }
};

struct TRoutineSig {
    std::string Name;
    std::vector<TParamDecl> Params;
    TType* Result = nullptr; // nullptr: procedure
    bool IsConstructor = false;
};

// One heap cell for a script object reference: the native instance and its script class.
class THeapObject final : public THeap {
public:
    ~THeapObject() override;
    TScriptClass* Class = nullptr;
    void* Ptr = nullptr;
    void (*Deleter)(void*) = nullptr; // set when the script owns the instance
    bool Alive = true;
    // The instance as the native type of the class a method was last called through (host calls
    // on one object mostly go through one class).
    const TScriptClass* CastClass = nullptr;
    void* CastPtr = nullptr;
    void Destroy();
    // Charges the run on this thread for the cell, and for `nativeBytes` of an instance the
    // script owns, which Destroy gives back. Past the memory limit it throws and charges nothing.
    void Charge(int64_t nativeBytes);
    // What the engine holds for one object beside its native instance: the cell and the run's
    // slot for it, each as the allocator hands it out.
    static int64_t CellBytes();

private:
    TMemoryCharge FCharge;
    int64_t FNativeBytes = 0; // of FCharge, given back by Destroy
};

// What an allocation of `size` bytes takes from the heap: glibc's malloc adds one word and rounds
// up to 16 bytes, 32 at least. An estimate elsewhere, never far off.
inline int64_t HeapBlockBytes(size_t size) {
    const size_t block = (size + sizeof(size_t) + 15) & ~size_t(15);
    return int64_t(block < 32 ? 32 : block);
}

// A view of one script value, given to raw bindings: arguments, var parameters, results.
class TScriptValueRef {
public:
    TScriptValueRef(TValue* v, const TType* t, TRun* run) : FV(v), FT(t), FRun(run) {}
    const TType* Type() const { return FT; }
    int64_t AsInteger() const { return FV->I; }
    double AsReal() const { return FT->Kind == TKind::Real ? FV->R : double(FV->I); }
    bool AsBoolean() const { return FV->I != 0; }
    char16_t AsChar() const { return char16_t(FV->I); }
    // The characters in place: valid while the value is not changed.
    std::u16string_view AsString() const { return StrOf(*FV); }
    std::string AsUtf8() const;
    // Narrowed to the value's type (a value of 32 bits or more that fits is stored as it is).
    void SetInteger(int64_t v) {
        if (FT->Bits >= 32 && (FT->Bits == 64 || (FT->Signed ? v == int32_t(v) : v == uint32_t(v))))
            [[likely]]
            FV->I = v;
        else
            SetIntegerNarrow(v);
    }
    void SetReal(double v);
    void SetBoolean(bool v) { FV->I = v; }
    void SetString(std::u16string_view v);
    void SetUtf8(const std::string& v);
    // A new string of n code units for the caller to fill (nullptr, and the empty string, for 0),
    // within the run's length limit.
    char16_t* SetNewString(size_t n);
    // Records: a field by name (case-insensitive); throws EScriptBinding for an unknown name.
    TScriptValueRef Field(const std::string& name);
    // Arrays: element count, element i (0-based), and SetLength for dynamic arrays.
    int64_t Length() const;
    TScriptValueRef Element(int64_t i);
    void SetLength(int64_t n);
    // Objects: the native instance (nullptr for nil); T must be the class's native type or a base.
    void* ObjectPtr(const std::type_index& native) const;
    template <class T> T* AsObject() const { return static_cast<T*>(ObjectPtr(typeid(T))); }
    // Points the value at a native instance that the host keeps owning (nullptr: nil).
    void SetObjectPtr(void* p, const std::type_index& native);
    template <class T> void SetObject(T* p) { SetObjectPtr(p, typeid(T)); }
    // "array of const" arguments: count and element i as a value with its own type.
    TValue* Raw() const { return FV; }
    TRun* Run() const { return FRun; }

private:
    void SetIntegerNarrow(int64_t v);
    TValue* FV;
    const TType* FT;
    TRun* FRun;
};

// One element of an "array of const" argument, as typed bindings receive it.
struct TScriptVarRec {
    TVarKind Kind = TVarKind::Nil;
    int64_t Int = 0; // Integer, Int64, Boolean, Char
    double Real = 0;
    std::u16string_view Str; // the script's own characters, valid during the call
    void* Object = nullptr;
};

// What a native routine sees of a call.
class TScriptCall {
public:
    TScriptCall(TRun* run, const TRoutineSig* sig, TValue* args, TValue* result, THeapObject* self)
        : FRun(run), FSig(sig), FArgs(args), FResult(result), FSelf(self) {}
    size_t ArgCount() const { return FSig->Params.size(); }
    TScriptValueRef Arg(size_t i) {
        if (i >= FSig->Params.size()) [[unlikely]]
            NoArg(i);
        const TParamDecl& p = FSig->Params[i];
        TValue* v = &FArgs[i];
        if (p.ByRef())
            v = reinterpret_cast<TValue*>(v->I);
        return TScriptValueRef(v, p.Type, FRun);
    }
    TScriptValueRef Result() { return TScriptValueRef(FResult, FSig->Result, FRun); }
    std::vector<TScriptVarRec> ConstArray(size_t i);
    // The instance a method was called on, as the native type of the class it was declared in.
    // Inline for the common cases: the object is of that very class, or was last cast to it.
    void* SelfPtr() const {
        if (FSelf && NativeOwner) [[likely]] {
            if (FSelf->Class == NativeOwner)
                return FSelf->Ptr;
            if (FSelf->CastClass == NativeOwner)
                return FSelf->CastPtr;
        }
        return SelfPtrSlow();
    }
    THeapObject* SelfObject() const { return FSelf; }
    const TRoutineSig& Sig() const { return *FSig; }
    TRun* Run() const { return FRun; }
    // Constructors: hands the new instance to the run, which frees it on Free or at the run's end,
    // and charges the run's memory account for it (nativeBytes: what the instance took).
    void SetCreatedObject(void* p, void (*deleter)(void*), int64_t nativeBytes = 0);
    const TScriptClass* CalledClass = nullptr; // the class a constructor was called on
    const TScriptClass* DeclaringClass = nullptr;
    const TScriptClass* NativeOwner = nullptr; // DeclaringClass's native class, when known

private:
    [[noreturn]] void NoArg(size_t i) const;
    void* SelfPtrSlow() const;
    TRun* FRun;
    const TRoutineSig* FSig;
    TValue* FArgs;
    TValue* FResult;
    THeapObject* FSelf;
};

using THostProc = std::function<void(TScriptCall&)>;

struct THostRoutine {
    TRoutineSig Sig;
    THostProc Proc;
    TScriptClass* Owner = nullptr;
    const TScriptClass* NativeOwner = nullptr; // methods: Owner or its nearest ancestor with a native type
    const THostRoutine* Next = nullptr;        // global functions: the next overload of the same name
};

struct THostProperty {
    std::string Name;
    TType* Type = nullptr;
    std::vector<TParamDecl> Index;
    std::string Reader, Writer; // names of methods of the class (lower case), empty: not readable/writable
    bool Default = false;
};

// A script class. Parent chains end at TObject; every class may be given a native C++ type,
// which the typed helpers cast the instance pointer to.
class TScriptClass {
public:
    TScriptClass(TScriptHost* host, std::string name, TScriptClass* parent, TType* type)
        : FHost(host), FName(std::move(name)), FParent(parent), FType(type) {}
    const std::string& Name() const { return FName; }
    TScriptClass* Parent() const { return FParent; }
    TType* Type() const { return FType; }
    bool InheritsFrom(const TScriptClass* c) const;

    // Declares a method, constructor or class function from its Pascal declaration.
    TScriptClass& RegisterMethod(const std::string& declaration);
    // Declares a property: "property Count: Integer read GetCount;", "property Strings[Index:
    // Integer]: string read Get write Put; default;". Reader and writer name declared methods.
    TScriptClass& RegisterProperty(const std::string& declaration);
    // Binds a declared method (by name, case-insensitive) to native code.
    TScriptClass& Bind(const std::string& name, THostProc proc);

    // Leaves the class's methods and properties to `declare`, which runs when one of them is
    // first looked up: a class library has hundreds of them and a script names a few classes. It
    // runs once, under a lock, so compiles on several threads may look the class up at once; it
    // may only declare and bind members of this class (each one it declares must be bound).
    void DeclareMembersLater(std::function<void(TScriptClass&)> declare);
    // True while the class keeps its member declarations and bindings to read at the first lookup
    // (see TScriptHost::DeclareClassMembersLater).
    bool MembersKeptForLater() const {
        return FKept && !FDeclaringMembers && !FMembersDeclared.load(std::memory_order_acquire);
    }
    // Binds a declared method, with the binding made from its signature when the class reads its
    // kept members (the method must be declared on this class).
    TScriptClass& BindLater(const std::string& name, std::function<THostProc(const TRoutineSig&)> make);
    // Runs what DeclareMembersLater left, if it has not run yet (the lookups below call it).
    void DeclareMembers() const {
        if (!FMembersDeclared.load(std::memory_order_acquire)) [[unlikely]]
            DeclareLateMembers();
    }

    const THostRoutine* FindMethod(const std::string& lowerName) const; // own and inherited
    const THostProperty* FindProperty(const std::string& lowerName) const;
    const THostProperty* DefaultProperty() const;
    const std::map<std::string, THostRoutine>& Methods() const {
        DeclareMembers();
        return FMethods;
    }

    // Native type bookkeeping (set by TScriptHost::AddClass<T>).
    std::type_index Native = typeid(void);
    void* (*ToParent)(void*) = nullptr; // native pointer of this class -> native pointer of parent
    bool IsException = false;
    // Casts an instance of this class (or a descendant, given as its dynamic class) to `target`.
    static void* Upcast(void* p, const TScriptClass* dynamic, const TScriptClass* target);

protected:
    TScriptHost* FHost;
    std::string FName;
    TScriptClass* FParent;
    TType* FType;
    std::map<std::string, THostRoutine> FMethods;
    std::map<std::string, THostProperty> FProperties;
    std::string FDefaultProperty;

private:
    friend class TScriptHost;
    void DeclareLateMembers() const;
    void KeepMembersForLater();
    void DeclareKeptMembers();
    bool KeptMembersBound() const;
    // member declarations and bindings as given, in their order, until they are read
    struct TKeptMembers {
        std::vector<std::pair<bool, std::string>> Declarations; // property?, text
        struct TBinding {
            std::string Name;
            std::function<THostProc(const TRoutineSig&)> Make; // from the declared signature
            bool Raw = false;                                  // given as it is (Bind)
        };
        std::vector<TBinding> Bindings;
    };
    std::unique_ptr<TKeptMembers> FKept;        // kept once read: compiles may look at it meanwhile
    mutable std::atomic<int8_t> FKeptBound{-1}; // every kept method has a binding: 1, not: 0, unknown: -1
    std::function<void(TScriptClass&)> FLateMembers;
    mutable std::atomic<bool> FMembersDeclared{true};
    bool FDeclaringMembers = false; // FLateMembers is running (on the thread that holds the lock)
    // Why FLateMembers could not declare the members (under the lock): every later lookup fails the
    // same way without reading them again, which would leave more types in the host each time.
    std::string FLateFailure;
};

template <class T> class TScriptClassOf;

// Symbols that the host declares (and the compiler's own scopes use the same form).
enum class TSymKind : uint8_t { Type, Const, Var, HostFunction, Routine, Intrinsic, Param, Field };
struct TSymbol {
    TSymKind Kind = TSymKind::Type;
    std::string Name;
    TType* Type = nullptr;
    TValue Value;                        // constants (host constants: strings as TConstString)
    std::u16string StrValue;             // string constants (kept as text: cells are per program)
    const THostRoutine* Host = nullptr;  // host functions
    int Index = 0;                       // variables: slot; intrinsics: id; routines: index
    int Level = 0;                       // 0: global; n: nesting level of the routine that owns it
    TParamMode Mode = TParamMode::Value; // params
};

class TScriptHost {
public:
    TScriptHost();
    // A host on top of `libraries` (declared and bound already; never changed again).
    explicit TScriptHost(std::shared_ptr<const TScriptHost> libraries);
    ~TScriptHost();
    TScriptHost(const TScriptHost&) = delete;
    TScriptHost& operator=(const TScriptHost&) = delete;

    // Declares a class without a native type (only raw bindings can reach the instance).
    TScriptClass& AddClassN(const std::string& name, const std::string& parent = "TObject");
    // Declares a class whose instances are T. TParent is the native type of the parent class
    // (void when the parent has none, as TObject).
    template <class T, class TParent = void>
    TScriptClassOf<T>& AddClass(const std::string& name, const std::string& parent = "TObject");

    // "type ..." and "const ..." sections in Pascal text (records, enumerations, arrays, typed
    // and untyped constants).
    void AddDeclarations(const std::string& pascalText);
    void AddType(const std::string& name, const std::string& pascalType);
    // A constant of a simple type: Integer kinds, Boolean, Char, reals, string.
    using TConstValue = std::variant<int64_t, double, bool, std::u16string>;
    void AddConstant(const std::string& name, const std::string& typeName, const TConstValue& value);
    // A global function from its Pascal declaration; bound under its name in capitals. Declaring a
    // name again with other parameters adds an overload ("function Random: Extended; overload;");
    // BindFunction binds the overloads in the order they were declared.
    void AddFunction(const std::string& declaration);
    void BindFunction(const std::string& upperName, THostProc proc);
    // Declaration and typed binding at once.
    template <class F> void Function(const std::string& declaration, F f);
    // A global function whose name is declared at once and whose declaration is read and bound
    // when a script first names it (once, under a lock, whichever compile thread looks first): a
    // library of many routines, of which a script calls a few. `declaration` must outlive the host
    // (a literal). A name may be given again for an overload. A declaration or binding that fails
    // fails that lookup, and the compile as a load failure, every time.
    template <class F> void FunctionLater(const char* declaration, F f);
    // The routine of a host function symbol of this host or its libraries, the first of its overloads
    // (declared now when it was left for later).
    const THostRoutine* HostRoutine(const TSymbol& s) const;
    // From now on, classes declared without a native type (AddClassN) keep their members'
    // declarations and bindings as given and read them when one of their members is first looked up
    // (as DeclareMembersLater does): a plug-in declares a class of many methods that most scripts
    // never name. A method declared and not bound still fails the load of every compile; what
    // cannot be read or bound fails the lookup.
    void DeclareClassMembersLater(bool later) { FClassMembersLater = later; }
    // A global variable of a class type; bound to an instance per engine before each run.
    void AddVariable(const std::string& name, const std::string& className);

    TScriptClass* FindClass(const std::string& name) const;
    TScriptClass* FindClassByNative(const std::type_index& native) const;
    const TSymbol* Find(const std::string& lowerName) const;
    // The libraries' variables first, in their order, then this host's own.
    const std::vector<std::string>& VariableNames() const { return FVariables; }
    // True when every declared method and function has a binding (the load check). Members left
    // for later are checked when they are declared.
    bool AllBound() const;
    // Declares the members that every class of the host and its libraries left for later, and the
    // functions left for later.
    void DeclareAllMembers() const;

    // Typed binding of a free callable (used by Function and by class methods).
    template <class F> static THostProc MakeProc(const TRoutineSig& sig, F f);

    // Internal: the compiler declares into these.
    TTypePool& Types() { return FTypes; }
    std::map<std::string, TSymbol>& Symbols() { return FSymbols; }
    const TRoutineSig& LastFunctionSig(const std::string& lowerName) const;
    TType* StdType(const std::string& lowerName) const;
    // The standard types every compiler needs, looked up once (a compiler is made per declaration).
    struct TStdTypes {
        TType *Integer, *Int64, *Cardinal, *Boolean, *Char, *String, *Double, *Extended, *Void, *Nil,
            *ConstArray, *EmptySet;
    };
    const TStdTypes& StdTypes() const { return FStd; }

private:
    friend class TScriptClass;
    TScriptClass& AddClassImpl(const std::string& name, const std::string& parent, std::type_index native,
                               void* (*toParent)(void*), bool parentNativeGiven,
                               std::unique_ptr<TScriptClass> cls);
    std::shared_ptr<const TScriptHost> FLibraries;
    TTypePool FTypes;
    std::map<std::string, TSymbol> FSymbols;
    std::vector<std::unique_ptr<TScriptClass>> FClasses;
    THostRoutine& DeclareFunction(const std::string& declaration);
    // by lower name, the overloads in the order declared
    std::map<std::string, std::vector<std::unique_ptr<THostRoutine>>> FFunctions;
    std::vector<std::string> FVariables;
    TStdTypes FStd{};
    // functions left for later, by the symbol's Index: the overloads' declarations and how each is
    // bound, then their routines
    struct TLateFunction {
        std::string Name; // as the symbol has it
        std::vector<std::pair<const char*, THostProc (*)(const TRoutineSig&)>> Overloads;
        std::vector<std::unique_ptr<THostRoutine>> Routines;
        std::atomic<bool> Declared{false};
        std::string Failure; // why it could not be declared (under the lock), as a class's late members
    };
    std::deque<TLateFunction> FLateFunctions;
    bool FClassMembersLater = false;
    void AddFunctionLater(const char* declaration, THostProc (*bind)(const TRoutineSig&));
    const THostRoutine* DeclareLateFunction(TLateFunction& f) const;

public:
    // Declares the script's own standard classes (TObject, Exception, ...) - called by the constructor.
    void DeclareSystem();
};

} // namespace hv::script

#include "script/ScriptBinding.h"
