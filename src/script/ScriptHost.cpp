/*
 * Holds what scripts may name: types, constants, classes with their methods and properties, host
 * functions and host variables, all in one symbol table keyed by lower-case name. A host built
 * over libraries keeps only its own names and falls back to the libraries' tables on each lookup,
 * so a name declared once is found from every host built on it. Class members and functions may be
 * kept as declaration text and parsed on first lookup under one recursive lock, after which the
 * parsed result, or the failure's message, is kept. TScriptValueRef and TScriptCall let a binding
 * read and write script values, strings, arrays and objects, checking string sizes against the run
 * when there is one.
 */
#include "script/ScriptHost.h"

#include "foundation/text/Codec.h"
#include "script/ScriptMemoryRoom.h"
#include "script/ScriptProgram.h"

#include <algorithm>
#include <mutex>

namespace hv::script {

// ---- text ----------------------------------------------------------------------------------

// UTF-8 <-> UTF-16 at the binding boundary, through the system's one codec. Invalid input becomes
// U+FFFD rather than failing: a host string must always reach the script.
std::u16string BindingUtf8ToUtf16(const std::string& s) {
    return Utf8ToUtf16(s);
}

std::string BindingUtf16ToUtf8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

// ---- types ---------------------------------------------------------------------------------

std::string LowerCase(const std::string& s) {
    std::string r = s;
    // Only ASCII letters change, so names match case-insensitively only in ASCII; other bytes,
    // including UTF-8 sequences, are left as they are.
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return r;
}

// Expects a name already lower-cased; -1 when the type has no such field.
int TType::FieldIndex(const std::string& lowerName) const {
    auto f = FFieldIndex.find(lowerName);
    return f == FFieldIndex.end() ? -1 : f->second;
}

bool TType::AddField(TField field) {
    // try_emplace inserts only when the name is new, and the index is the slot the field is about
    // to take; a name differing only in case from an existing one is refused and leaves Fields
    // unchanged.
    if (!FFieldIndex.try_emplace(LowerCase(field.Name), int(Fields.size())).second)
        return false;
    Fields.push_back(std::move(field));
    return true;
}

// Names starting with '#' are the internal ones (such as "#void") and fall through to a name by
// kind; an unnamed dynamic array of Integer becomes "array of Integer".
std::string TypeName(const TType* t) {
    if (!t)
        return "untyped";
    if (!t->Name.empty() && t->Name[0] != '#')
        return t->Name;
    switch (t->Kind) {
    case TKind::Boolean:
        return "Boolean";
    case TKind::Integer:
        return "Integer";
    case TKind::Char:
        return "Char";
    case TKind::Enum:
        return "enumeration";
    case TKind::Real:
        return "Extended";
    case TKind::String:
        return "string";
    case TKind::Record:
        return "record";
    case TKind::StaticArray:
        return "array";
    case TKind::DynArray:
        return "array of " + TypeName(t->Elem);
    case TKind::Set:
        return "set";
    case TKind::Class:
        return "class";
    case TKind::Nil:
        return "nil";
    case TKind::ConstArray:
        return "array of const";
    case TKind::Void:
        return "procedure";
    }
    return "?";
}

// Identical pointers always match; otherwise only some kinds compare by content. Byte and ShortInt
// differ in Signed and bounds, while Double, Extended and TDateTime all match, as none sets
// SinglePrec or Currency. Records, enums, sets and static arrays match only as the same pointer.
bool SameType(const TType* a, const TType* b) {
    if (a == b)
        return true;
    if (!a || !b || a->Kind != b->Kind)
        return false;
    switch (a->Kind) {
    case TKind::Boolean:
    case TKind::Char:
    case TKind::String:
        return true;
    case TKind::Integer:
        return a->Bits == b->Bits && a->Signed == b->Signed && a->Low == b->Low && a->High == b->High;
    case TKind::Real:
        return a->SinglePrec == b->SinglePrec && a->Currency == b->Currency;
    case TKind::DynArray:
        return SameType(a->Elem, b->Elem);
    case TKind::Class:
        return a->Class == b->Class;
    default:
        return false;
    }
}

// ---- classes -------------------------------------------------------------------------------

bool TScriptClass::InheritsFrom(const TScriptClass* c) const {
    // A class counts as inheriting from itself; the walk ends at the root, so a null or unrelated
    // class gives false.
    for (const TScriptClass* k = this; k; k = k->FParent)
        if (k == c)
            return true;
    return false;
}

TScriptClass& TScriptClass::RegisterMethod(const std::string& declaration) {
    // Kept text is queued in the order given, and the bound state is reset to unknown so
    // KeptMembersBound works it out again.
    if (MembersKeptForLater()) {
        FKept->Declarations.emplace_back(false, declaration);
        FKeptBound.store(-1, std::memory_order_relaxed);
        return *this;
    }
    TRoutineSig sig = ParseRoutineDecl(*FHost, declaration);
    std::string lower = LowerCase(sig.Name);
    // Only this class's own methods are checked, so a method with a parent's name is accepted and
    // hides the parent's in FindMethod.
    if (FMethods.count(lower))
        throw EScriptBinding("Method '" + sig.Name + "' of class " + FName + " is declared twice");
    THostRoutine r;
    r.Sig = std::move(sig);
    r.Owner = this;
    FMethods.emplace(lower, std::move(r));
    return *this;
}

TScriptClass& TScriptClass::RegisterProperty(const std::string& declaration) {
    if (MembersKeptForLater()) {
        FKept->Declarations.emplace_back(true, declaration);
        return *this;
    }
    THostProperty p = ParsePropertyDecl(*FHost, declaration);
    // The reader and writer must already be declared, on this class or an ancestor, so a property
    // must be registered after its methods.
    if (!p.Reader.empty() && !FindMethod(p.Reader))
        throw EScriptBinding("Property " + p.Name + " of class " + FName +
                             " reads through an undeclared method '" + p.Reader + "'");
    if (!p.Writer.empty() && !FindMethod(p.Writer))
        throw EScriptBinding("Property " + p.Name + " of class " + FName +
                             " writes through an undeclared method '" + p.Writer + "'");
    // A default property needs index parameters; only its lower-case name is kept, and it is
    // looked up again through FindProperty.
    if (p.Default) {
        if (p.Index.empty())
            throw EScriptBinding("Default property " + p.Name + " of class " + FName + " must be indexed");
        FDefaultProperty = LowerCase(p.Name);
    }
    // A property of the same name replaces the earlier one on this class.
    FProperties[LowerCase(p.Name)] = std::move(p);
    return *this;
}

TScriptClass& TScriptClass::Bind(const std::string& name, THostProc proc) {
    if (MembersKeptForLater()) {
        FKept->Bindings.push_back(
            {name, [proc = std::move(proc)](const TRoutineSig&) { return proc; }, true});
        FKeptBound.store(-1, std::memory_order_relaxed);
        return *this;
    }
    auto it = FMethods.find(LowerCase(name));
    // Only this class's own methods are searched, so an inherited method cannot be bound through a
    // descendant.
    if (it == FMethods.end())
        throw EScriptBinding("Binding names an undeclared method '" + name + "' of class " + FName);
    it->second.Proc = std::move(proc);
    // the native type a method's self is cast to: this class's, or its nearest ancestor's (the
    // native types are given before the methods are bound)
    const TScriptClass* owner = this;
    // The walk stops at the first class with a native type; when no class in the chain has one,
    // NativeOwner is null.
    while (owner && owner->Native == typeid(void))
        owner = owner->Parent();
    it->second.NativeOwner = owner;
    return *this;
}

TScriptClass& TScriptClass::BindLater(const std::string& name,
                                      std::function<THostProc(const TRoutineSig&)> make) {
    if (!MembersKeptForLater()) {
        const THostRoutine* r = FindMethod(LowerCase(name));
        // The method must be declared on this very class, not inherited, and make receives its
        // parsed signature.
        if (!r || r->Owner != this)
            throw EScriptBinding("Method " + name + " is not declared on class " + FName);
        return Bind(name, make(r->Sig));
    }
    FKept->Bindings.push_back({name, std::move(make), false});
    FKeptBound.store(-1, std::memory_order_relaxed);
    return *this;
}

void TScriptClass::KeepMembersForLater() {
    FKept = std::make_unique<TKeptMembers>();
    // The replay function makes the first declaration of members run DeclareKeptMembers, and the
    // flag is cleared so that declaration is still due.
    FLateMembers = [](TScriptClass& c) { c.DeclareKeptMembers(); };
    FMembersDeclared.store(false, std::memory_order_release);
}

void TScriptClass::DeclareKeptMembers() {
    // as they were given: every declaration, then every binding
    for (const auto& [property, text] : FKept->Declarations)
        property ? RegisterProperty(text) : RegisterMethod(text);
    for (const auto& b : FKept->Bindings)
        b.Raw ? Bind(b.Name, b.Make(TRoutineSig{})) : BindLater(b.Name, b.Make);
}

// FKeptBound is -1 for not known, 0 for false and 1 for true. Each kept method declaration
// (properties are skipped) needs a binding of the same lower-case name; "function GetX: Integer;"
// with a binding named "getx" counts as bound.
bool TScriptClass::KeptMembersBound() const {
    // the kept members do not change: worked out once (threads that meet here together agree)
    int8_t known = FKeptBound.load(std::memory_order_relaxed);
    if (known < 0) {
        known = 1;
        for (const auto& [property, text] : FKept->Declarations) {
            if (property)
                continue;
            const std::string name = LowerCase(std::string(detail::DeclaredName(text)));
            auto same = [&name](const TKeptMembers::TBinding& b) { return LowerCase(b.Name) == name; };
            if (std::none_of(FKept->Bindings.begin(), FKept->Bindings.end(), same))
                known = 0;
        }
        FKeptBound.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

namespace {

// One lock for every class's late members: declaring them may look up the members of another
// class (a parent's, for a property's reader), which may be left for later too.
std::recursive_mutex& LateMembersLock() {
    // A function-local static, so one recursive lock serves the whole process.
    static std::recursive_mutex lock;
    return lock;
}

} // namespace

void TScriptClass::DeclareMembersLater(std::function<void(TScriptClass&)> declare) {
    std::lock_guard<std::recursive_mutex> hold(LateMembersLock());
    // Pending members are declared before the new declaring function replaces them, and an earlier
    // failure is forgotten.
    DeclareMembers();
    FLateFailure.clear();
    FLateMembers = std::move(declare);
    // An empty function means nothing is left for later, so the members count as declared at once.
    FMembersDeclared.store(!FLateMembers, std::memory_order_release);
}

void TScriptClass::DeclareLateMembers() const {
    std::lock_guard<std::recursive_mutex> hold(LateMembersLock());
    // declared meanwhile by another thread, or being declared by this one (a property's reader
    // is looked up among the members declared so far)
    if (FMembersDeclared.load(std::memory_order_relaxed) || FDeclaringMembers)
        return;
    if (!FLateFailure.empty())
        throw EScriptBinding(FLateFailure);
    auto& self = const_cast<TScriptClass&>(*this);
    self.FDeclaringMembers = true;
    // The symbol count is taken before declaring so that any host name the declarations add can be
    // detected.
    const size_t names = FHost->FSymbols.size();
    try {
        FLateMembers(self);
        // a name added to the host now would race with compiles reading it
        if (FHost->FSymbols.size() != names)
            throw EScriptBinding("The members of class " + FName + " declare names of the host");
        // After declaring, every method of this class must have a procedure.
        for (const auto& [name, m] : FMethods)
            if (!m.Proc)
                throw EScriptBinding("Method '" + m.Sig.Name + "' of class " + FName +
                                     " is declared without a binding");
    } catch (...) {
        // nothing half declared stays; a declaration that cannot be read fails every later lookup
        // with the same reason (a failure to allocate is tried again)
        self.FMethods.clear();
        self.FProperties.clear();
        self.FDefaultProperty.clear();
        self.FDeclaringMembers = false;
        try {
            throw;
        } catch (const EScriptBinding& e) {
            self.FLateFailure =
                e.Message().empty() ? "The members of class " + FName + " cannot be declared" : e.Message();
            throw;
        }
    }
    self.FDeclaringMembers = false;
    // The release store publishes the declared members to threads that read the flag with acquire.
    self.FLateMembers = nullptr;
    FMembersDeclared.store(true, std::memory_order_release);
}

// Expects a lower-case name. Members are declared class by class on the way up, and the nearest
// class's method wins.
const THostRoutine* TScriptClass::FindMethod(const std::string& lowerName) const {
    for (const TScriptClass* k = this; k; k = k->FParent) {
        k->DeclareMembers();
        auto it = k->FMethods.find(lowerName);
        if (it != k->FMethods.end())
            return &it->second;
    }
    return nullptr;
}

const THostProperty* TScriptClass::FindProperty(const std::string& lowerName) const {
    for (const TScriptClass* k = this; k; k = k->FParent) {
        k->DeclareMembers();
        auto it = k->FProperties.find(lowerName);
        if (it != k->FProperties.end())
            return &it->second;
    }
    return nullptr;
}

// Returns the default property of the nearest class that names one, looked up from that class.
const THostProperty* TScriptClass::DefaultProperty() const {
    for (const TScriptClass* k = this; k; k = k->FParent)
        if (k->DeclareMembers(), !k->FDefaultProperty.empty())
            return k->FindProperty(k->FDefaultProperty);
    return nullptr;
}

// ToParent is applied for each class from the dynamic one up to, but not including, the target;
// classes without ToParent leave the pointer unchanged.
void* TScriptClass::Upcast(void* p, const TScriptClass* dynamic, const TScriptClass* target) {
    for (const TScriptClass* k = dynamic; k && k != target; k = k->FParent)
        if (k->ToParent)
            p = k->ToParent(p);
    return p;
}

// ---- host ----------------------------------------------------------------------------------

namespace {

// Creates the type and its symbol under the lower-case name; operator[] overwrites any symbol of
// that name.
TType* NewStd(TScriptHost& h, const std::string& name, TKind kind, int bits = 0, bool isSigned = true,
              int64_t lo = 0, int64_t hi = 0) {
    TType* t = h.Types().New(kind, name);
    t->Bits = bits;
    t->Signed = isSigned;
    t->Low = lo;
    t->High = hi;
    TSymbol& s = h.Symbols()[LowerCase(name)];
    s.Kind = TSymKind::Type;
    s.Name = name;
    s.Type = t;
    return t;
}

void Alias(TScriptHost& h, const std::string& name, TType* t) {
    TSymbol& s = h.Symbols()[LowerCase(name)];
    s.Kind = TSymKind::Type;
    s.Name = name;
    s.Type = t;
}

TScriptException* ExceptionOf(TScriptCall& call) {
    return static_cast<TScriptException*>(call.SelfPtr());
}

} // namespace

TScriptHost::TScriptHost() {
    DeclareSystem();
    // These are found after DeclareSystem, through Find, in a fixed order including the internal
    // '#' names.
    FStd = {StdType("integer"), StdType("int64"),  StdType("cardinal"),    StdType("boolean"),
            StdType("char"),    StdType("string"), StdType("double"),      StdType("extended"),
            StdType("#void"),   StdType("#nil"),   StdType("#constarray"), StdType("#emptyset")};
}
TScriptHost::TScriptHost(std::shared_ptr<const TScriptHost> libraries)
    : FLibraries(std::move(libraries)), FVariables(FLibraries->FVariables), FStd(FLibraries->FStd) {}

TScriptHost::~TScriptHost() = default;

void TScriptHost::DeclareSystem() {
    NewStd(*this, "Boolean", TKind::Boolean, 1, false, 0, 1);
    NewStd(*this, "Byte", TKind::Integer, 8, false, 0, 255);
    NewStd(*this, "ShortInt", TKind::Integer, 8, true, -128, 127);
    NewStd(*this, "Word", TKind::Integer, 16, false, 0, 65535);
    NewStd(*this, "SmallInt", TKind::Integer, 16, true, -32768, 32767);
    TType* integer = NewStd(*this, "Integer", TKind::Integer, 32, true, INT32_MIN, INT32_MAX);
    Alias(*this, "LongInt", integer);
    TType* cardinal = NewStd(*this, "Cardinal", TKind::Integer, 32, false, 0, UINT32_MAX);
    Alias(*this, "LongWord", cardinal);
    NewStd(*this, "Int64", TKind::Integer, 64, true, INT64_MIN, INT64_MAX);
    NewStd(*this, "Char", TKind::Char, 16, false, 0, 65535);
    // WideChar names the same type object as Char, so the two are one type.
    Alias(*this, "WideChar", FSymbols["char"].Type);
    TType* str = NewStd(*this, "string", TKind::String);
    Alias(*this, "AnsiString", str);
    Alias(*this, "WideString", str);
    Alias(*this, "UnicodeString", str);
    // SinglePrec and Currency are the only flags SameType compares for reals, which is what tells
    // Single and Currency from Double.
    NewStd(*this, "Single", TKind::Real)->SinglePrec = true;
    TType* dbl = NewStd(*this, "Double", TKind::Real);
    Alias(*this, "Real", dbl);
    NewStd(*this, "Extended", TKind::Real);
    NewStd(*this, "Currency", TKind::Real)->Currency = true;
    NewStd(*this, "TDateTime", TKind::Real);
    NewStd(*this, "#void", TKind::Void);
    NewStd(*this, "#nil", TKind::Nil);
    NewStd(*this, "#constarray", TKind::ConstArray);
    TType* es = NewStd(*this, "#emptyset", TKind::Set);
    // The empty set has no element type.
    es->Elem = nullptr;
    {
        TSymbol& t = FSymbols["true"];
        t.Kind = TSymKind::Const;
        t.Name = "True";
        t.Type = FSymbols["boolean"].Type;
        t.Value.I = 1;
        TSymbol& f = FSymbols["false"];
        f.Kind = TSymKind::Const;
        f.Name = "False";
        f.Type = t.Type;
        f.Value.I = 0;
        TSymbol& m = FSymbols["maxint"];
        m.Kind = TSymKind::Const;
        m.Name = "MaxInt";
        m.Type = integer;
        m.Value.I = INT32_MAX;
    }
    // in the order of the compiler's IntrinsicId
    static const char* const intrinsics[] = {
        "Length",    "SetLength", "High",     "Low",       "Copy",      "Pos",          "Delete",
        "Insert",    "Inc",       "Dec",      "Ord",       "Chr",       "Succ",         "Pred",
        "Include",   "Exclude",   "Assigned", "Abs",       "Sqr",       "Sqrt",         "Trunc",
        "Round",     "Frac",      "Int",      "Odd",       "IntToStr",  "StrToInt",     "StrToIntDef",
        "UpperCase", "LowerCase", "Trim",     "TrimLeft",  "TrimRight", "StringOfChar", "IntToHex",
        "Exit",      "Break",     "Continue", "FreeAndNil"};
    // Ids start at 1 and follow the array's order: Length is 1, SetLength 2, FreeAndNil 39; a name
    // inserted in the middle shifts every id after it.
    int id = 1;
    for (const char* name : intrinsics) {
        TSymbol& s = FSymbols[LowerCase(name)];
        s.Kind = TSymKind::Intrinsic;
        s.Name = name;
        s.Index = id++;
    }
    // TObject and the exception classes
    auto obj = std::make_unique<TScriptClass>(this, "TObject", nullptr, nullptr);
    // TObject is the root: no parent and no native type.
    AddClassImpl("TObject", "", typeid(void), nullptr, false, std::move(obj));
    auto& exc = AddClass<TScriptException>("Exception", "TObject");
    exc.IsException = true;
    exc.RegisterMethod("constructor Create(const Msg: string);");
    exc.Bind("Create", [](TScriptCall& call) {
        const std::u16string_view msg = call.Arg(0).AsString();
        const int64_t bytes = TScriptException::Bytes(msg.size());
        // The room is checked before the instance is allocated, so a refused Create leaves nothing
        // behind.
        CheckMemoryRoom(THeapObject::CellBytes() + bytes); // before the instance is made
        auto* e = new TScriptException{std::u16string(msg)};
        call.SetCreatedObject(
            e, [](void* p) { delete static_cast<TScriptException*>(p); }, bytes);
    });
    exc.RegisterMethod("function GetMessage: string;");
    exc.Bind("GetMessage", [](TScriptCall& call) { call.Result().SetString(ExceptionOf(call)->Message); });
    exc.RegisterMethod("procedure SetMessage(const Value: string);");
    exc.Bind("SetMessage", [](TScriptCall& call) {
        const std::u16string_view msg = call.Arg(0).AsString();
        // Only instances with a deleter are charged; instances the host keeps owning are not. The
        // charge comes before the assignment, so a refusal leaves the old message.
        if (THeapObject* self = call.SelfObject(); self && self->Deleter)
            self->Charge(TScriptException::Bytes(msg.size())); // a longer message is charged first
        ExceptionOf(call)->Message = msg;
    });
    exc.RegisterProperty("property Message: string read GetMessage write SetMessage;");
    // These classes share TScriptException as their native type, so FindClassByNative for it
    // returns Exception, the first of them declared.
    for (const char* name : {"EDivByZero", "ERangeError", "EIntOverflow", "EZeroDivide", "EInvalidOp",
                             "EConvertError", "EInvalidCast", "EAccessViolation"}) {
        auto& e = AddClass<TScriptException, TScriptException>(name, "Exception");
        e.IsException = true;
    }
}

TScriptClass& TScriptHost::AddClassImpl(const std::string& name, const std::string& parent,
                                        std::type_index native, void* (*toParent)(void*),
                                        bool parentNativeGiven, std::unique_ptr<TScriptClass> cls) {
    std::string lower = LowerCase(name);
    // Names are unique across this host and its libraries, since Find looks through both.
    if (Find(lower))
        throw EScriptBinding("Class name '" + name + "' is already declared");
    TScriptClass* p = nullptr;
    if (!parent.empty()) {
        p = FindClass(parent);
        if (!p)
            throw EScriptBinding("Parent class '" + parent + "' of '" + name + "' is not declared");
        // the parent's instances are cast from ours: that needs the native parent type
        std::type_index parentNative = typeid(void);
        // The parent's native type is that of the nearest ancestor that has one.
        for (TScriptClass* k = p; k && parentNative == typeid(void); k = k->Parent())
            parentNative = k->Native;
        // When an ancestor has a native type, the new class must either have the same native type
        // or give the parent's native type; an EDivByZero with TScriptException under Exception
        // passes by having the same type.
        if (parentNative != typeid(void) && !parentNativeGiven && parentNative != native)
            throw EScriptBinding("Class '" + name + "' needs the native type of its parent '" + parent + "'");
    }
    TType* t = FTypes.New(TKind::Class, name);
    cls->FHost = this;
    cls->FName = name;
    cls->FParent = p;
    cls->FType = t;
    cls->Native = native;
    cls->ToParent = toParent;
    // A class is an exception class when its parent is.
    cls->IsException = p && p->IsException;
    t->Class = cls.get();
    // Only classes without a native type have their members kept for later when the host asks for
    // it.
    if (FClassMembersLater && native == typeid(void))
        cls->KeepMembersForLater();
    TSymbol& s = FSymbols[lower];
    s.Kind = TSymKind::Type;
    s.Name = name;
    s.Type = t;
    // Each class is held through a unique_ptr, so the returned reference and the type's Class
    // pointer stay valid as more classes are added.
    FClasses.push_back(std::move(cls));
    return *FClasses.back();
}

TScriptClass& TScriptHost::AddClassN(const std::string& name, const std::string& parent) {
    return AddClassImpl(name, parent, typeid(void), nullptr, false,
                        std::make_unique<TScriptClass>(this, name, nullptr, nullptr));
}

void TScriptHost::AddDeclarations(const std::string& pascalText) {
    ParseHostDeclarations(*this, pascalText);
}

void TScriptHost::AddType(const std::string& name, const std::string& pascalType) {
    std::string lower = LowerCase(name);
    if (Find(lower))
        throw EScriptBinding("Type name '" + name + "' is already declared");
    TType* t = ParseHostType(*this, name, pascalType);
    // A record always takes the given name; other types take it only when the parse left them
    // unnamed, so an alias of a named type keeps that type's name.
    if (t->Name.empty() || t->Kind == TKind::Record)
        t->Name = name;
    TSymbol& s = FSymbols[lower];
    s.Kind = TSymKind::Type;
    s.Name = name;
    s.Type = t;
}

void TScriptHost::AddConstant(const std::string& name, const std::string& typeName,
                              const TConstValue& value) {
    std::string lower = LowerCase(name);
    if (Find(lower))
        throw EScriptBinding("Constant name '" + name + "' is already declared");
    const TSymbol* ts = Find(LowerCase(typeName));
    if (!ts || ts->Kind != TSymKind::Type)
        throw EScriptBinding("Constant '" + name + "' has an unknown type '" + typeName + "'");
    TType* t = ts->Type;
    TSymbol s;
    s.Kind = TSymKind::Const;
    s.Name = name;
    s.Type = t;
    bool ok = true;
    if (t->Kind == TKind::String) {
        if (auto* v = std::get_if<std::u16string>(&value))
            s.StrValue = *v;
        else
            ok = false;
    } else if (t->Kind == TKind::Real) {
        if (auto* v = std::get_if<double>(&value))
            s.Value.R = *v;
        else if (auto* i = std::get_if<int64_t>(&value))
            s.Value.R = double(*i);
        else
            ok = false;
    } else if (t->Kind == TKind::Boolean) {
        if (auto* v = std::get_if<bool>(&value))
            s.Value.I = *v;
        else
            ok = false;
    } else if (t->Kind == TKind::Integer || t->Kind == TKind::Char) {
        // Integer and Char take an int64; a Char also takes a one-unit string, so u"A" gives 65.
        // Kinds not listed here cannot be constants.
        if (auto* v = std::get_if<int64_t>(&value))
            s.Value.I = *v;
        else if (auto* str = std::get_if<std::u16string>(&value);
                 str && t->Kind == TKind::Char && str->size() == 1)
            s.Value.I = (*str)[0];
        else
            ok = false;
    } else {
        ok = false;
    }
    if (!ok)
        throw EScriptBinding("Constant '" + name + "' does not match its type " + typeName);
    FSymbols[lower] = std::move(s);
}

namespace {

// Compares parameter count, types and by-reference flags; names and result types are ignored, so
// overloads differing only in result collide.
bool SameParams(const TRoutineSig& a, const TRoutineSig& b) {
    if (a.Params.size() != b.Params.size())
        return false;
    for (size_t i = 0; i < a.Params.size(); ++i)
        if (!SameType(a.Params[i].Type, b.Params[i].Type) || a.Params[i].ByRef() != b.Params[i].ByRef())
            return false;
    return true;
}

} // namespace

THostRoutine& TScriptHost::DeclareFunction(const std::string& declaration) {
    TRoutineSig sig = ParseRoutineDecl(*this, declaration);
    std::string lower = LowerCase(sig.Name);
    const TSymbol* found = Find(lower);
    if (found && found->Kind != TSymKind::HostFunction)
        throw EScriptBinding("Function name '" + sig.Name + "' is already declared");
    auto& overloads = FFunctions[lower];
    // The first overload this host adds to a library's name copies the library's chain into this
    // host's list. With Foo(Integer) in a library and Foo(string) added here, the list becomes
    // [copy of Foo(Integer), Foo(string)] and this host's symbol points at the copy.
    if (overloads.empty() && found) {
        // an overload of a library function: this host's name holds copies of the library's
        // overloads (bound already), followed by the new one
        for (const THostRoutine* o = HostRoutine(*found); o; o = o->Next) {
            auto copy = std::make_unique<THostRoutine>(*o);
            copy->Next = nullptr;
            if (!overloads.empty())
                overloads.back()->Next = copy.get();
            overloads.push_back(std::move(copy));
        }
        TSymbol& s = FSymbols[lower];
        s = *found;
        s.Host = overloads.front().get();
    }
    // The new signature is checked against every overload, copied ones included.
    for (auto& o : overloads)
        if (SameParams(o->Sig, sig))
            throw EScriptBinding("Function '" + sig.Name + "' is already declared with these parameters");
    auto r = std::make_unique<THostRoutine>();
    r->Sig = std::move(sig);
    if (overloads.empty()) {
        TSymbol& s = FSymbols[lower];
        s.Kind = TSymKind::HostFunction;
        s.Name = r->Sig.Name;
        s.Host = r.get();
    } else {
        // Later overloads are chained through Next; the symbol keeps pointing at the first.
        overloads.back()->Next = r.get();
    }
    overloads.push_back(std::move(r));
    return *overloads.back();
}

void TScriptHost::AddFunction(const std::string& declaration) {
    DeclareFunction(declaration);
}

void TScriptHost::AddFunctionLater(const char* declaration, THostProc (*bind)(const TRoutineSig&)) {
    const std::string name(detail::DeclaredName(declaration));
    const std::string lower = LowerCase(name);
    const TSymbol* found = Find(lower);
    // A symbol with no routine yet is one left for later; the address check confirms it is this
    // host's own, not a library's.
    if (found && found->Kind == TSymKind::HostFunction && !found->Host) {
        auto it = FSymbols.find(lower);
        if (it != FSymbols.end() && &it->second == found) {
            // another overload of a name of this host's left for later
            FLateFunctions[size_t(found->Index)].Overloads.emplace_back(declaration, bind);
            return;
        }
    }
    // Without a name, or with a name found in a library, the declaration is parsed and bound at
    // once.
    if (found || name.empty()) {
        // what the declaration says is checked now: an overload of another host's name, a name
        // taken, a declaration without a name
        THostRoutine& r = DeclareFunction(declaration);
        r.Proc = bind(r.Sig);
        return;
    }
    TLateFunction& f = FLateFunctions.emplace_back();
    f.Name = name;
    f.Overloads.emplace_back(declaration, bind);
    TSymbol& s = FSymbols[lower];
    s.Kind = TSymKind::HostFunction;
    s.Name = name;
    // Index is the position in this host's FLateFunctions, and the symbol has no routine until it
    // is first looked up.
    s.Index = int(FLateFunctions.size() - 1);
}

const THostRoutine* TScriptHost::HostRoutine(const TSymbol& s) const {
    // A symbol that already has a routine, or is not a host function, answers directly.
    if (s.Host || s.Kind != TSymKind::HostFunction)
        return s.Host;
    // Indexes are per host, so the entry is taken only where both the index fits and the name
    // matches.
    for (const TScriptHost* h = this; h; h = h->FLibraries.get())
        if (s.Index >= 0 && size_t(s.Index) < h->FLateFunctions.size()) {
            auto& f = const_cast<TLateFunction&>(h->FLateFunctions[size_t(s.Index)]);
            if (f.Name == s.Name)
                return h->DeclareLateFunction(f);
        }
    return nullptr;
}

const THostRoutine* TScriptHost::DeclareLateFunction(TLateFunction& f) const {
    // Acquire pairs with the release store at the end, so a true flag means Routines is complete.
    if (f.Declared.load(std::memory_order_acquire)) [[likely]]
        return f.Routines.front().get();
    // the same lock as the classes' late members: both declare into the host's types
    std::lock_guard<std::recursive_mutex> hold(LateMembersLock());
    // Checked again under the lock, since another thread may have declared it while this one
    // waited.
    if (f.Declared.load(std::memory_order_relaxed))
        return f.Routines.front().get();
    // one that could not be declared fails every later call the same way, without reading it again
    if (!f.Failure.empty())
        throw EScriptBinding(f.Failure);
    auto& self = const_cast<TScriptHost&>(*this);
    const size_t names = FSymbols.size();
    std::vector<std::unique_ptr<THostRoutine>> routines;
    try {
        for (auto& [declaration, bind] : f.Overloads) {
            auto r = std::make_unique<THostRoutine>();
            r->Sig = ParseRoutineDecl(self, declaration);
            // Each overload's text must declare this function's name.
            if (LowerCase(r->Sig.Name) != LowerCase(f.Name))
                throw EScriptBinding("Declaration \"" + std::string(declaration) + "\" does not declare " +
                                     f.Name);
            for (auto& o : routines)
                if (SameParams(o->Sig, r->Sig))
                    throw EScriptBinding("Function '" + r->Sig.Name +
                                         "' is already declared with these parameters");
            r->Proc = bind(r->Sig);
            if (!routines.empty())
                routines.back()->Next = r.get();
            routines.push_back(std::move(r));
        }
        // a name added to the host now would race with compiles reading it
        if (FSymbols.size() != names)
            throw EScriptBinding("The declaration of function " + f.Name + " declares names of the host");
    } catch (const EScriptBinding& e) {
        f.Failure = e.Message().empty() ? "Function " + f.Name + " cannot be declared" : e.Message();
        throw;
    }
    // Routines are stored only after every overload succeeded and before the flag is released; a
    // failure leaves f without routines.
    f.Routines = std::move(routines);
    f.Declared.store(true, std::memory_order_release);
    return f.Routines.front().get();
}

void TScriptHost::BindFunction(const std::string& upperName, THostProc proc) {
    auto it = FFunctions.find(LowerCase(upperName));
    if (it == FFunctions.end())
        throw EScriptBinding("Binding names an undeclared function '" + upperName + "'");
    // The first unbound overload in declaration order gets the procedure; only this host's
    // functions are searched, not the libraries'.
    for (auto& o : it->second)
        if (!o->Proc) {
            o->Proc = std::move(proc);
            return;
        }
    // With two or more overloads all bound, binding again is refused; a single function is simply
    // replaced.
    if (it->second.size() > 1)
        throw EScriptBinding("Every overload of '" + upperName + "' is already bound");
    it->second.front()->Proc = std::move(proc); // a single function may be bound again
}

const TRoutineSig& TScriptHost::LastFunctionSig(const std::string& lowerName) const {
    auto it = FFunctions.find(lowerName);
    if (it == FFunctions.end()) {
        if (FLibraries)
            return FLibraries->LastFunctionSig(lowerName);
        throw EScriptBinding("Function '" + lowerName + "' is not declared");
    }
    // The overload declared last, which is the one DeclareFunction just added; a library is asked
    // only when this host has no such name.
    return it->second.back()->Sig;
}

void TScriptHost::AddVariable(const std::string& name, const std::string& className) {
    std::string lower = LowerCase(name);
    if (Find(lower))
        throw EScriptBinding("Variable name '" + name + "' is already declared");
    TScriptClass* c = FindClass(className);
    if (!c)
        throw EScriptBinding("Variable '" + name + "' has an undeclared class '" + className + "'");
    TSymbol& s = FSymbols[lower];
    s.Kind = TSymKind::Var;
    s.Name = name;
    s.Type = c->Type();
    // Level -1 marks a host variable, and Index is its position in FVariables.
    s.Level = -1;
    s.Index = int(FVariables.size());
    FVariables.push_back(name);
}

TScriptClass* TScriptHost::FindClass(const std::string& name) const {
    // a class's name is a type symbol of its class type (names are unique across a host and its
    // libraries); an alias of a class type is not the class's name
    const TSymbol* s = Find(LowerCase(name));
    if (!s || s->Kind != TSymKind::Type || !s->Type || s->Type->Kind != TKind::Class || !s->Type->Class)
        return nullptr;
    TScriptClass* c = s->Type->Class;
    // A name found as an alias of a class type is refused, since it differs from the class's own
    // name.
    return LowerCase(c->Name()) == LowerCase(name) ? c : nullptr;
}

TScriptClass* TScriptHost::FindClassByNative(const std::type_index& native) const {
    // The first class declared with that native type wins; this host is searched before its
    // libraries.
    for (auto& c : FClasses)
        if (c->Native == native)
            return c.get();
    return FLibraries ? FLibraries->FindClassByNative(native) : nullptr;
}

const TSymbol* TScriptHost::Find(const std::string& lowerName) const {
    // This host's names shadow the libraries', which are searched in turn.
    auto it = FSymbols.find(lowerName);
    if (it != FSymbols.end())
        return &it->second;
    return FLibraries ? FLibraries->Find(lowerName) : nullptr;
}

TType* TScriptHost::StdType(const std::string& lowerName) const {
    const TSymbol* s = Find(lowerName);
    return s && s->Kind == TSymKind::Type ? s->Type : nullptr;
}

bool TScriptHost::AllBound() const {
    for (auto& [name, overloads] : FFunctions)
        for (auto& f : overloads)
            if (!f->Proc)
                return false;
    // Functions left for later are not looked at here: their procedures come from their bind
    // functions when they are declared.
    for (auto& c : FClasses) {
        // members left for later are checked when they are declared; kept members' methods must
        // each have a binding now, as declared ones must
        if (!c->FMembersDeclared.load(std::memory_order_acquire)) {
            if (c->FKept && !c->KeptMembersBound())
                return false;
            continue;
        }
        for (auto& [name, m] : c->FMethods)
            if (!m.Proc)
                return false;
    }
    return !FLibraries || FLibraries->AllBound();
}

// Declares every late class member and function now, here and in the libraries; the first failure
// is thrown.
void TScriptHost::DeclareAllMembers() const {
    for (auto& c : FClasses)
        c->DeclareMembers();
    for (auto& f : FLateFunctions)
        DeclareLateFunction(const_cast<TLateFunction&>(f));
    if (FLibraries)
        FLibraries->DeclareAllMembers();
}

// ---- values seen by bindings ---------------------------------------------------------------

std::string TScriptValueRef::AsUtf8() const {
    return BindingUtf16ToUtf8(StrOf(*FV));
}
void TScriptValueRef::SetIntegerNarrow(int64_t v) {
    FV->I = Narrow(v, FT);
}
void TScriptValueRef::SetReal(double v) {
    FV->R = StoreReal(v, FT);
}
void TScriptValueRef::SetString(std::u16string_view v) {
    // With a run, the length is checked against its limits before any allocation; without one,
    // nothing is checked.
    if (FRun)
        FRun->CheckString(v.size());
    FV->P = MakeString(v).P;
}
char16_t* TScriptValueRef::SetNewString(size_t n) {
    if (FRun)
        FRun->CheckString(n);
    // An empty string is a null pointer, and the caller gets no buffer to fill.
    if (n == 0) {
        FV->P.Reset();
        return nullptr;
    }
    return NewString(*FV, n);
}
void TScriptValueRef::SetUtf8(const std::string& v) {
    // decoded straight into the script's string, without a UTF-16 copy of the whole text first
    const size_t n = Utf16LengthOfUtf8(v);
    if (FRun)
        FRun->CheckString(n);
    if (n == 0) {
        FV->P = MakeString({}).P;
        return;
    }
    Utf8ToUtf16Into(v, NewString(*FV, n));
}

TScriptValueRef TScriptValueRef::Field(const std::string& name) {
    int idx = FT->Kind == TKind::Record ? FT->FieldIndex(LowerCase(name)) : -1;
    if (idx < 0)
        throw EScriptBinding("Value of type " + TypeName(FT) + " has no field '" + name + "'");
    // A record with no storage yet is given zeroed storage before a field is handed out.
    if (!FV->P)
        *FV = ZeroValue(FT);
    auto* a = static_cast<THeapArray*>(FV->P.Get());
    return TScriptValueRef(&a->F[size_t(idx)], FT->Fields[size_t(idx)].Type, FRun);
}

int64_t TScriptValueRef::Length() const {
    if (FT->Kind == TKind::String)
        return int64_t(StrOf(*FV).size());
    return FV->P ? int64_t(static_cast<THeapArray*>(FV->P.Get())->F.size()) : 0;
}

TScriptValueRef TScriptValueRef::Element(int64_t i) {
    if (FT->Kind != TKind::DynArray && FT->Kind != TKind::StaticArray)
        throw EScriptBinding("Value of type " + TypeName(FT) + " is not an array");
    // Indexes are 0-based and checked against Length, so an empty array refuses every index.
    if (i < 0 || i >= Length())
        throw hv::Exception("Array index out of range (" + std::to_string(i) + ")");
    auto* a = static_cast<THeapArray*>(FV->P.Get());
    return TScriptValueRef(&a->F[size_t(i)], FT->Elem, FRun);
}

void TScriptValueRef::SetLength(int64_t n) {
    if (FT->Kind != TKind::DynArray)
        throw EScriptBinding("Value of type " + TypeName(FT) + " is not a dynamic array");
    // Zero or a negative length empties the array.
    if (n <= 0) {
        FV->P.Reset();
        return;
    }
    auto* a = new THeapArray(size_t(n));
    auto* old = static_cast<THeapArray*>(FV->P.Get());
    // The first min(old length, n) elements are copied and the rest zeroed; aggregates are
    // deep-copied so the new array shares no record storage with the old. From length 3 to 5,
    // elements 0 to 2 are copied and 3 and 4 zeroed.
    for (size_t i = 0; i < size_t(n); ++i) {
        if (old && i < old->F.size())
            a->F[i] = FT->Elem->IsValueAggregate() ? CopyAggregate(old->F[i], FT->Elem) : old->F[i];
        else if (FT->Elem->IsValueAggregate())
            a->F[i] = ZeroValue(FT->Elem);
    }
    // The value gets a new array; other holders of the old array keep it unchanged.
    FV->P = TRef<THeap>(a);
}

void* TScriptValueRef::ObjectPtr(const std::type_index& native) const {
    auto* o = static_cast<THeapObject*>(FV->P.Get());
    if (!o)
        return nullptr;
    if (!o->Alive)
        throw hv::Exception("Access violation: the object of class " + o->Class->Name() + " was freed");
    // walk up to the class whose native type is asked for
    const TScriptClass* target = o->Class;
    // Finds the nearest class in the object's chain with the asked native type, then upcasts to
    // it.
    while (target && target->Native != native)
        target = target->Parent();
    if (!target)
        throw hv::Exception("Object of class " + o->Class->Name() + " is not of the expected native type");
    return TScriptClass::Upcast(o->Ptr, o->Class, target);
}

void TScriptValueRef::SetObjectPtr(void* p, const std::type_index& native) {
    if (!p) {
        FV->P.Reset();
        return;
    }
    // an instance the run already knows keeps its identity
    if (FRun)
        for (auto& r : FRun->Owned) {
            auto* o = static_cast<THeapObject*>(r.Get());
            // A match needs the same pointer, a live object and exactly the asked native type; it
            // then shares the run's reference instead of making a second object.
            if (o->Ptr == p && o->Alive && o->Class->Native == native) {
                FV->P = r;
                return;
            }
        }
    TScriptClass* cls = FT->Kind == TKind::Class ? FT->Class : nullptr;
    // The walk goes up only through classes with a native type; it stops at the first class
    // without one, which then fails the check below.
    while (cls && cls->Native != native && cls->Native != typeid(void))
        cls = cls->Parent();
    if (!cls || cls->Native != native)
        throw EScriptBinding("Native object does not match the script type " + TypeName(FT));
    auto* o = new THeapObject;
    TRef<THeap> ref(o);
    o->Class = cls;
    o->Ptr = p;
    // No deleter is set, so the host keeps owning the instance.
    o->Charge(0);
    FV->P = std::move(ref);
}

void TScriptCall::NoArg(size_t i) const {
    // The argument number in the message is 1-based.
    throw EScriptBinding("Binding of '" + FSig->Name + "' asks for argument " + std::to_string(i + 1) +
                         " of " + std::to_string(FSig->Params.size()));
}

std::vector<TScriptVarRec> TScriptCall::ConstArray(size_t i) {
    std::vector<TScriptVarRec> out;
    auto* a = static_cast<THeapConstArray*>(FArgs[i].P.Get());
    if (!a)
        return out;
    out.reserve(a->V.size());
    for (size_t k = 0; k < a->V.size(); ++k) {
        TScriptVarRec r;
        // K holds each element's kind beside its value in V; a freed object becomes null, and Nil
        // leaves the record's defaults.
        r.Kind = a->K[k];
        switch (r.Kind) {
        case TVarKind::Real:
            r.Real = a->V[k].R;
            break;
        case TVarKind::String:
            r.Str = StrOf(a->V[k]);
            break;
        case TVarKind::Object: {
            auto* o = static_cast<THeapObject*>(a->V[k].P.Get());
            r.Object = o && o->Alive ? o->Ptr : nullptr;
            break;
        }
        case TVarKind::Nil:
            break;
        default:
            r.Int = a->V[k].I;
            break;
        }
        out.push_back(std::move(r));
    }
    return out;
}

void* TScriptCall::SelfPtrSlow() const {
    if (!FSelf)
        return nullptr;
    // the native type of the declaring class (or of its nearest ancestor that has one), which
    // a host call knows from its routine
    const TScriptClass* target = NativeOwner;
    // Without the routine's native owner, the nearest class from the declaring class that has a
    // native type is used.
    if (!target) {
        target = DeclaringClass;
        while (target && target->Native == typeid(void))
            target = target->Parent();
    }
    if (FSelf->Class == target)
        return FSelf->Ptr;
    // The upcast pointer is cached on the object with the class it was cast to, so repeated calls
    // for the same target reuse it.
    if (FSelf->CastClass != target || !target) {
        FSelf->CastPtr = TScriptClass::Upcast(FSelf->Ptr, FSelf->Class, target);
        FSelf->CastClass = target;
    }
    return FSelf->CastPtr;
}

void TScriptCall::SetCreatedObject(void* p, void (*deleter)(void*), int64_t nativeBytes) {
    auto* o = new THeapObject;
    // Once the reference holds the object, an exception thrown later frees the instance through
    // its deleter.
    TRef<THeap> ref(o); // from here on, a throw frees the instance with its cell
    o->Class = const_cast<TScriptClass*>(CalledClass);
    o->Ptr = p;
    o->Deleter = deleter;
    o->Charge(nativeBytes);
    // Instances of exception classes are not added to the run's owned list.
    if (FRun && !o->Class->IsException) {
        FRun->KeepOwned(ref);
    }
    FResult->P = std::move(ref);
}

namespace detail {

void BindMismatch(const TRoutineSig& sig, int param, const std::string& what) {
    // A param of 0 or more names that parameter, -1 the result, and any other value the routine.
    std::string where =
        param >= 0 ? "parameter " + std::to_string(param + 1) + " ('" + sig.Params[size_t(param)].Name + "')"
        : param == -1 ? "the result"
                      : "the routine";
    throw EScriptBinding("Binding of '" + sig.Name + "' does not match its declaration: " + where + " " +
                         what);
}

bool ClassMatches(const TType* t, const std::type_index& native) {
    for (const TScriptClass* k = t->Class; k; k = k->Parent())
        if (k->Native == native)
            return true;
    return false;
}

std::string_view DeclaredName(std::string_view declaration) {
    // the identifier after procedure/function/constructor
    size_t i = 0, n = declaration.size();
    // Skips whitespace, then reads letters, digits and underscores; at any other character it
    // returns an empty word.
    auto word = [&]() {
        while (i < n && (declaration[i] == ' ' || declaration[i] == '\t' || declaration[i] == '\r' ||
                         declaration[i] == '\n'))
            ++i;
        size_t st = i;
        while (i < n && (isalnum(static_cast<unsigned char>(declaration[i])) || declaration[i] == '_'))
            ++i;
        return declaration.substr(st, i - st);
    };
    std::string_view w = word();
    // An optional leading "class" is skipped, then the kind word, then the name: "class function
    // Foo(X: Integer): Integer;" gives "Foo".
    if (w.size() == 5 && LowerCase(std::string(w)) == "class")
        w = word();
    return word();
}

std::string NameOfDeclaration(const std::string& declaration) {
    return std::string(DeclaredName(declaration));
}

} // namespace detail

} // namespace hv::script
