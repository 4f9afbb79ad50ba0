#pragma once
// Typed bindings: a native routine is bound from its C++ signature, and the signature is checked
// against the Pascal declaration when the binding is made.
//
// C++ parameter           Pascal parameter
//   bool                    Boolean (value or const)
//   int, int64_t, uint32_t  any integer type (value or const)
//   char16_t                Char
//   double                  any real type (TDateTime, Currency included)
//   std::u16string          string; std::string is string as UTF-8
//   std::u16string_view     string read in place (no copy; valid for the call)
//   (const T& of those)     the same, value or const
//   T& (non-const)          var or out parameter of the matching type
//   C*                      an object of a class whose native type is C (nil: nullptr)
//   const std::vector<TScriptVarRec>&   array of const
// Results use the same forms (C* hands back an instance that the host keeps owning).
//
// What a native takes from the heap for the script - its copies of string arguments, a string
// result it builds - is checked against the run's memory before the call (CheckNativeCallRoom):
// a string result is taken to be no longer than the string arguments together; a native that can
// build more (ReplaceStr, StringOfChar, Format's widths, reads) asks for that room itself.
#include "script/ScriptMemoryRoom.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace hv::script {

std::u16string BindingUtf8ToUtf16(const std::string& s);
std::string BindingUtf16ToUtf8(std::u16string_view s);

namespace detail {

[[noreturn]] void BindMismatch(const TRoutineSig& sig, int param, const std::string& what);
bool ClassMatches(const TType* t, const std::type_index& native);

template <class A> struct TArg;

template <class V> struct TScalarTraits;
template <> struct TScalarTraits<bool> {
    static bool Ok(const TType* t) { return t && t->Kind == TKind::Boolean; }
    static bool Get(TScriptValueRef r) { return r.AsBoolean(); }
    static void Set(TScriptValueRef r, bool v) { r.SetBoolean(v); }
};
template <> struct TScalarTraits<char16_t> {
    static bool Ok(const TType* t) { return t && t->Kind == TKind::Char; }
    static char16_t Get(TScriptValueRef r) { return r.AsChar(); }
    static void Set(TScriptValueRef r, char16_t v) { r.SetInteger(v); }
};
template <> struct TScalarTraits<double> {
    static bool Ok(const TType* t) { return t && t->Kind == TKind::Real; }
    static double Get(TScriptValueRef r) { return r.AsReal(); }
    static void Set(TScriptValueRef r, double v) { r.SetReal(v); }
};
template <> struct TScalarTraits<std::u16string> {
    static bool Ok(const TType* t) { return t && (t->Kind == TKind::String || t->Kind == TKind::Char); }
    static std::u16string Get(TScriptValueRef r) {
        if (r.Type()->Kind == TKind::Char)
            return std::u16string(1, r.AsChar());
        return std::u16string(r.AsString());
    }
    static void Set(TScriptValueRef r, std::u16string_view v) { r.SetString(v); }
};
// A view of the script's own characters, for natives that only read a string: no copy is made.
// As a result, the characters are copied once into the script's string.
template <> struct TScalarTraits<std::u16string_view> {
    static bool Ok(const TType* t) { return TScalarTraits<std::u16string>::Ok(t); }
    static void Set(TScriptValueRef r, std::u16string_view v) { r.SetString(v); }
};
template <> struct TScalarTraits<std::string> {
    static bool Ok(const TType* t) { return t && t->Kind == TKind::String; }
    static std::string Get(TScriptValueRef r) { return r.AsUtf8(); }
    static void Set(TScriptValueRef r, const std::string& v) { r.SetUtf8(v); }
};
template <class V>
requires(std::is_integral_v<V> && !std::is_same_v<V, bool> &&
         !std::is_same_v<V, char16_t>) struct TScalarTraits<V> {
    static bool Ok(const TType* t) { return t && t->Kind == TKind::Integer; }
    static V Get(TScriptValueRef r) { return V(r.AsInteger()); }
    static void Set(TScriptValueRef r, V v) { r.SetInteger(int64_t(v)); }
};

template <class V> constexpr bool IsScalar = requires(const TType* t) {
    TScalarTraits<V>::Ok(t);
};

template <class V> constexpr bool IsView = std::is_same_v<V, std::u16string_view>;

// By value or const reference.
template <class A>
requires IsScalar<std::remove_cvref_t<A>> &&
    (!IsView<std::remove_cvref_t<A>>)&&(!std::is_lvalue_reference_v<A> ||
                                        std::is_const_v<std::remove_reference_t<A>>)struct TArg<A> {
    using V = std::remove_cvref_t<A>;
    static void Check(const TRoutineSig& sig, int i) {
        const TParamDecl& p = sig.Params[size_t(i)];
        if (p.ByRef())
            BindMismatch(sig, i, "is a var parameter, the native one is not a reference");
        if (!TScalarTraits<V>::Ok(p.Type))
            BindMismatch(sig, i, "has type " + TypeName(p.Type) + ", which the native type does not match");
    }
    explicit TArg(TScriptValueRef r) : FV(TScalarTraits<V>::Get(r)) {}
    const V& Get() { return FV; }
    void WriteBack() {}
    V FV;
};

// A string read in place: the argument's slot keeps the characters alive for the call. A Char
// argument is kept in the binding itself (the view is made when asked, as the binding moves).
template <class A>
requires IsView<std::remove_cvref_t<A>> &&
    (!std::is_lvalue_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>)struct TArg<A> {
    static void Check(const TRoutineSig& sig, int i) { TArg<std::u16string>::Check(sig, i); }
    explicit TArg(TScriptValueRef r) {
        if (r.Type()->Kind == TKind::Char) {
            FChar = r.AsChar();
            FIsChar = true;
        } else {
            FV = r.AsString();
        }
    }
    std::u16string_view Get() const { return FIsChar ? std::u16string_view(&FChar, 1) : FV; }
    void WriteBack() {}
    std::u16string_view FV;
    char16_t FChar = 0;
    bool FIsChar = false;
};

// var and out parameters.
template <class A>
requires std::is_lvalue_reference_v<A> &&
    (!std::is_const_v<std::remove_reference_t<A>>)&&IsScalar<std::remove_cvref_t<A>> &&
    (!IsView<std::remove_cvref_t<A>>)struct TArg<A> {
    using V = std::remove_cvref_t<A>;
    static void Check(const TRoutineSig& sig, int i) {
        const TParamDecl& p = sig.Params[size_t(i)];
        if (!p.ByRef())
            BindMismatch(sig, i, "is not a var parameter, the native one is a reference");
        if (!TScalarTraits<V>::Ok(p.Type))
            BindMismatch(sig, i, "has type " + TypeName(p.Type) + ", which the native type does not match");
    }
    explicit TArg(TScriptValueRef r) : FRef(r), FV(TScalarTraits<V>::Get(r)) {}
    V& Get() { return FV; }
    void WriteBack() { TScalarTraits<V>::Set(FRef, FV); }
    TScriptValueRef FRef;
    V FV;
};

// Objects.
template <class C> struct TArg<C*> {
    static void Check(const TRoutineSig& sig, int i) {
        const TParamDecl& p = sig.Params[size_t(i)];
        if (p.ByRef())
            BindMismatch(sig, i, "is a var parameter, the native one is not a reference");
        if (!p.Type || p.Type->Kind != TKind::Class || !ClassMatches(p.Type, typeid(C)))
            BindMismatch(sig, i, "has type " + TypeName(p.Type) + ", which the native class does not match");
    }
    explicit TArg(TScriptValueRef r) : FV(r.AsObject<C>()) {}
    C* Get() { return FV; }
    void WriteBack() {}
    C* FV;
};

template <> struct TArg<const std::vector<TScriptVarRec>&> {
    static void Check(const TRoutineSig& sig, int i) {
        const TParamDecl& p = sig.Params[size_t(i)];
        if (!p.Type || p.Type->Kind != TKind::ConstArray)
            BindMismatch(sig, i, "has type " + TypeName(p.Type) + ", the native one is array of const");
    }
    TArg(TScriptCall& call, size_t i) : FV(call.ConstArray(i)) {}
    const std::vector<TScriptVarRec>& Get() { return FV; }
    void WriteBack() {}
    std::vector<TScriptVarRec> FV;
};

template <class A> auto MakeArg(TScriptCall& call, size_t i) {
    if constexpr (std::is_same_v<A, const std::vector<TScriptVarRec>&>)
        return TArg<A>(call, i);
    else
        return TArg<A>(call.Arg(i));
}

template <class R> struct TResult {
    static void Check(const TRoutineSig& sig) {
        if constexpr (std::is_void_v<R>) {
            if (sig.Result && !sig.IsConstructor)
                BindMismatch(sig, -1, "is a function, the native routine returns nothing");
        } else if constexpr (std::is_pointer_v<R>) {
            if (!sig.Result || sig.Result->Kind != TKind::Class ||
                !ClassMatches(sig.Result, typeid(std::remove_pointer_t<R>)))
                BindMismatch(sig, -1,
                             "returns " + TypeName(sig.Result) + ", which the native class does not match");
        } else {
            using V = std::remove_cvref_t<R>;
            if (!TScalarTraits<V>::Ok(sig.Result))
                BindMismatch(sig, -1,
                             "returns " + TypeName(sig.Result) + ", which the native type does not match");
        }
    }
    template <class X> static void Set(TScriptCall& call, X&& v) {
        if constexpr (std::is_pointer_v<R>)
            call.Result().SetObject(v);
        else
            TScalarTraits<std::remove_cvref_t<R>>::Set(call.Result(), std::forward<X>(v));
    }
};

template <class... A> void CheckArgs(const TRoutineSig& sig, int first) {
    if (sig.Params.size() != sizeof...(A))
        BindMismatch(sig, -2,
                     "has " + std::to_string(sig.Params.size()) + " parameters, the native routine " +
                         std::to_string(sizeof...(A)));
    int i = first;
    (TArg<A>::Check(sig, i++), ...);
}

template <class V>
constexpr bool IsStringCopy = std::is_same_v<V, std::u16string> || std::is_same_v<V, std::string>;
template <class V> constexpr bool IsStringForm = IsStringCopy<V> || IsView<V>;

// The UTF-16 code units of argument i when the native takes it as a string (copied, or read in
// place when `copied` is false), else 0.
template <class A> int64_t StringUnits(TScriptCall& call, size_t i, bool copied) {
    using V = std::remove_cvref_t<A>;
    if constexpr (IsStringForm<V>) {
        if (IsStringCopy<V> == copied)
            return int64_t(call.Arg(i).AsString().size());
    }
    return 0;
}

// The bytes of the native's copy of argument i: two a code unit as UTF-16; as UTF-8 three a unit
// for a short string, and for a long one what the conversion makes (a surrogate counted as three,
// never less than its share), so that a long ASCII text is not refused room it does not take.
template <class A> int64_t CopyBytes(TScriptCall& call, size_t i) {
    using V = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<V, std::u16string>)
        return 2 * int64_t(call.Arg(i).AsString().size());
    else if constexpr (std::is_same_v<V, std::string>) {
        const std::u16string_view s = call.Arg(i).AsString();
        if (s.size() < 65536)
            return 3 * int64_t(s.size());
        int64_t n = 0;
        for (char16_t c : s)
            n += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        return n;
    }
    return 0;
}

// Calls fn(prefix..., converted args...) and stores the result.
template <class R, class... A, class Fn, size_t... I>
void CallWith(TScriptCall& call, Fn&& fn, std::index_sequence<I...>) {
    using V = std::remove_cvref_t<R>;
    if constexpr ((IsStringCopy<std::remove_cvref_t<A>> || ...) || IsStringForm<V>) {
        const int64_t copied = (int64_t(0) + ... + StringUnits<A>(call, I, true));
        const int64_t read = (int64_t(0) + ... + StringUnits<A>(call, I, false));
        const int64_t copiedBytes = (int64_t(0) + ... + CopyBytes<A>(call, I));
        CheckNativeCallRoom(copiedBytes, IsStringForm<V> ? copied + read : 0);
    }
    std::tuple<decltype(MakeArg<A>(call, I))...> args{MakeArg<A>(call, I)...};
    if constexpr (std::is_void_v<R>)
        fn(std::get<I>(args).Get()...);
    else
        TResult<R>::Set(call, fn(std::get<I>(args).Get()...));
    (std::get<I>(args).WriteBack(), ...);
}

template <class F> struct TCallable : TCallable<decltype(&F::operator())> {};
template <class R, class... A> struct TCallable<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};
template <class R, class... A> struct TCallable<R(A...)> : TCallable<R (*)(A...)> {};
template <class R, class L, class... A> struct TCallable<R (L::*)(A...) const> : TCallable<R (*)(A...)> {};
template <class R, class L, class... A> struct TCallable<R (L::*)(A...)> : TCallable<R (*)(A...)> {};

template <class R, class Tuple> struct TFreeBinder;
template <class R, class... A> struct TFreeBinder<R, std::tuple<A...>> {
    template <class F> static THostProc Make(const TRoutineSig& sig, F f) {
        CheckArgs<A...>(sig, 0);
        TResult<R>::Check(sig);
        return
            [f](TScriptCall& call) mutable { CallWith<R, A...>(call, f, std::index_sequence_for<A...>{}); };
    }
};

// Class methods: a member pointer, or a callable whose first parameter is T&.
template <class T, class R, class Tuple> struct TSelfBinder;
template <class T, class R, class Self, class... A> struct TSelfBinder<T, R, std::tuple<Self, A...>> {
    template <class F> static THostProc Make(const TRoutineSig& sig, F f) {
        static_assert(std::is_lvalue_reference_v<Self>, "first parameter of a method binding must be T&");
        CheckArgs<A...>(sig, 0);
        TResult<R>::Check(sig);
        return [f](TScriptCall& call) mutable {
            T* self = static_cast<T*>(call.SelfPtr());
            CallWith<R, A...>(
                call,
                [&](auto&&... a) -> decltype(auto) { return f(*self, std::forward<decltype(a)>(a)...); },
                std::index_sequence_for<A...>{});
        };
    }
};

template <class T, class M> struct TMemberBinder;
template <class T, class R, class C, class... A> struct TMemberBinder<T, R (C::*)(A...)> {
    static THostProc Make(const TRoutineSig& sig, R (C::*m)(A...)) {
        static_assert(std::is_base_of_v<C, T>, "method of another class");
        CheckArgs<A...>(sig, 0);
        TResult<R>::Check(sig);
        return [m](TScriptCall& call) {
            T* self = static_cast<T*>(call.SelfPtr());
            CallWith<R, A...>(
                call,
                [&](auto&&... a) -> decltype(auto) { return (self->*m)(std::forward<decltype(a)>(a)...); },
                std::index_sequence_for<A...>{});
        };
    }
};
template <class T, class R, class C, class... A> struct TMemberBinder<T, R (C::*)(A...) const> {
    static THostProc Make(const TRoutineSig& sig, R (C::*m)(A...) const) {
        static_assert(std::is_base_of_v<C, T>, "method of another class");
        CheckArgs<A...>(sig, 0);
        TResult<R>::Check(sig);
        return [m](TScriptCall& call) {
            T* self = static_cast<T*>(call.SelfPtr());
            CallWith<R, A...>(
                call,
                [&](auto&&... a) -> decltype(auto) { return (self->*m)(std::forward<decltype(a)>(a)...); },
                std::index_sequence_for<A...>{});
        };
    }
};

std::string NameOfDeclaration(const std::string& declaration);
std::string_view DeclaredName(std::string_view declaration);

} // namespace detail

// A class with a native type: adds typed method and constructor bindings.
template <class T> class TScriptClassOf : public TScriptClass {
public:
    using TScriptClass::TScriptClass;

    // Typed binding of a declared method: a member pointer of T (or of a base of T), or a callable
    // taking T& first.
    template <class F> TScriptClassOf& BindTyped(const std::string& name, F f) {
        const THostRoutine* r = FindOwnMethod(name);
        if constexpr (std::is_member_function_pointer_v<F>) {
            Bind(name, detail::TMemberBinder<T, F>::Make(r->Sig, f));
        } else {
            using C = detail::TCallable<F>;
            Bind(name, detail::TSelfBinder<T, typename C::Result, typename C::Args>::Make(r->Sig, f));
        }
        return *this;
    }
    // Declares and binds in one step.
    template <class F> TScriptClassOf& Method(const std::string& declaration, F f) {
        RegisterMethod(declaration);
        return BindTyped(detail::NameOfDeclaration(declaration), f);
    }
    // A constructor: f takes the declared arguments and returns a new T (the run then owns it).
    template <class F> TScriptClassOf& Constructor(const std::string& declaration, F f) {
        RegisterMethod(declaration);
        std::string name = detail::NameOfDeclaration(declaration);
        const THostRoutine* r = FindOwnMethod(name);
        using C = detail::TCallable<F>;
        Bind(name, MakeCtorImpl(r->Sig, f, this, static_cast<typename C::Args*>(nullptr)));
        return *this;
    }

private:
    const THostRoutine* FindOwnMethod(const std::string& name) {
        auto it = FMethods.find(LowerCase(name));
        if (it == FMethods.end())
            throw EScriptBinding("Binding names an undeclared method '" + name + "' of class " + FName);
        return &it->second;
    }
    template <class F, class... A>
    static THostProc MakeCtorImpl(const TRoutineSig& sig, F f, TScriptClass* me, std::tuple<A...>*) {
        detail::CheckArgs<A...>(sig, 0);
        // the instance as made (a constructor may make a descendant of T); what it allocates
        // later it charges itself
        using TMade = std::remove_cv_t<std::remove_pointer_t<typename detail::TCallable<F>::Result>>;
        return [f, me](TScriptCall& call) mutable {
            if (call.CalledClass != me)
                throw hv::Exception("Class " + call.CalledClass->Name() + " has no constructor of its own");
            T* made = nullptr;
            detail::CallWith<void, A...>(
                call, [&](auto&&... a) { made = f(std::forward<decltype(a)>(a)...); },
                std::index_sequence_for<A...>{});
            call.SetCreatedObject(
                made, [](void* p) { delete static_cast<T*>(p); }, HeapBlockBytes(sizeof(TMade)));
        };
    }
};

template <class T, class TParent>
TScriptClassOf<T>& TScriptHost::AddClass(const std::string& name, const std::string& parent) {
    void* (*toParent)(void*) = nullptr;
    if constexpr (!std::is_void_v<TParent>) {
        static_assert(std::is_base_of_v<TParent, T>, "TParent must be a base of T");
        toParent = [](void* p) -> void* { return static_cast<TParent*>(static_cast<T*>(p)); };
    }
    auto cls = std::make_unique<TScriptClassOf<T>>(this, name, nullptr, nullptr);
    return static_cast<TScriptClassOf<T>&>(
        AddClassImpl(name, parent, typeid(T), toParent, !std::is_void_v<TParent>, std::move(cls)));
}

template <class F> THostProc TScriptHost::MakeProc(const TRoutineSig& sig, F f) {
    using C = detail::TCallable<std::remove_pointer_t<F>>;
    return detail::TFreeBinder<typename C::Result, typename C::Args>::Make(sig, f);
}

template <class F> void TScriptHost::Function(const std::string& declaration, F f) {
    THostRoutine& r = DeclareFunction(declaration);
    r.Proc = MakeProc(r.Sig, f);
}

template <class F> void TScriptHost::FunctionLater(const char* declaration, F) {
    // a function without captures: made again from its type when the declaration is read
    static_assert(std::is_empty_v<F> && std::is_default_constructible_v<F>,
                  "FunctionLater takes a function without captures");
    AddFunctionLater(declaration, [](const TRoutineSig& sig) { return MakeProc(sig, F{}); });
}

} // namespace hv::script
