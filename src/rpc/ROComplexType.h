/*
 * Declares the field tables that drive record serialization. Each TROFieldInfo carries type-erased
 * write, read, assign and to-variant functions that RoField builds from a member pointer, and a
 * TROTypeInfo groups a class's own fields with its parent and factory. The HV_RO_RECORD macros
 * give each class a function-local static TROTypeInfo, built and finished on the first Info()
 * call; the parent's Info() is evaluated in that call's arguments, so the parent is finished
 * first. The serializer's typed ReadEnum, ReadStruct and ReadArray templates are defined here
 * because they need the enum traits and the record classes.
 */
#pragma once
// Records of the remote-call runtime: the record base, the per-class field table and the helpers that make
// a record class a few lines (see "Implementing a contract" in docs/wire-protocol.md).
#include "rpc/ROException.h"
#include "rpc/ROSerializer.h"
#include "rpc/ROTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace hv {

class TROComplexType;
class TROArray;

// One field of a record or an exception. The owner pointer is the record or exception base pointer
// (TROComplexType* or EROException*) as void*.
struct TROFieldInfo {
    // Passed to the serializer on every write and read, and the key the wire order sorts by,
    // ignoring case.
    std::string Name;
    // RoField sets this from the member type; RoAnsiField and RoDateTimeField overwrite it.
    TROValueKind Kind = TROValueKind::Integer;
    std::function<void(void* owner, TROSerializer&)> Write; // non-const owner: lazy fields are created
    std::function<void(void* owner, TROSerializer&)> Read;
    // Copies this field from the source owner to the target owner; an object field ends with a
    // target object present even when the source's is null.
    std::function<void(void* target, const void* source)> Assign;
    std::function<TROVariant(const void* owner)> ToVariant; // scalars only (array search); Empty otherwise
};

enum class TROTypeCategory : uint8_t { Record, Array, Exception };

// Class information of a record, array or exception class: its name, parent, own fields and factory.
struct TROTypeInfo {
    std::string Name;
    TROTypeCategory Category = TROTypeCategory::Record;
    // Null for a root class; Finish copies the parent's declaration order from here.
    const TROTypeInfo* Parent = nullptr;
    std::vector<TROFieldInfo> OwnFields;
    // Left empty by HV_RO_EXCEPTION_INFO; Clone and ROWrittenFieldOrder call it, and
    // ROWrittenFieldOrder asserts it is set.
    std::function<std::unique_ptr<TROComplexType>()> Create; // records and arrays

    // Set by Finish(): every field, inherited first, in declaration and in wire order.
    std::vector<const TROFieldInfo*> DeclarationOrder;
    // DeclarationOrder stably sorted by ROFieldNameLess; used whenever the serializer is not in
    // strict order.
    std::vector<const TROFieldInfo*> WireOrder;

    void Finish();
    bool DerivesFrom(const TROTypeInfo& other) const;
    std::vector<std::string> WireOrderNames() const;
    std::vector<std::string> DeclarationOrderNames() const;
};

// Base of every record (and of arrays).
class TROComplexType {
public:
    virtual ~TROComplexType() = default;
    virtual const TROTypeInfo& TypeInfo() const = 0;
    const std::string& ClassName() const { return TypeInfo().Name; }

    // Copies the fields of every class level that source belongs to; a source of an unrelated class copies
    // nothing.
    virtual void Assign(const TROComplexType& source);
    // Both directions pick the same field order from the serializer's RecordStrictOrder, so a
    // record round-trips only between serializers set alike.
    virtual void WriteComplex(TROSerializer& serializer);
    virtual void ReadComplex(TROSerializer& serializer);

    // A new empty record of the same class with this record's content.
    std::unique_ptr<TROComplexType> Clone() const;
};

// The names of the fields in the order a serializer actually writes them (wire order unless strictOrder):
// lets contract tests pin every record class's order.
std::vector<std::string> ROWrittenFieldOrder(const TROTypeInfo& info, bool strictOrder = false);

// The lazy getter of an object-typed field: creates it empty on first use.
template <class T> T& RoLazy(std::unique_ptr<T>& field) {
    // Object fields start null, and every Write or Assign goes through this, which is why writing
    // can change the owner.
    if (!field)
        field = std::make_unique<T>();
    return *field;
}
template <class T> T& RoLazy(std::shared_ptr<T>& field) {
    if (!field)
        field = std::make_shared<T>();
    return *field;
}

// Enumerations: HV_RO_ENUM_DECLARE(TEnum) in the header (inside namespace hv), HV_RO_ENUM(TEnum, "a", ...)
// in one source file.
template <class E> struct TROEnumTraits;
// The specialization must be visible before any ReadEnum or RoField use of E, so every translation
// unit sees the same Info declaration.
#define HV_RO_ENUM_DECLARE(E)                                                                                \
    template <> struct TROEnumTraits<E> { static const ::hv::TROEnumInfo& Info(); }
// Builds the info once, on first call, from the enum's spelled name and the listed strings in
// their given order.
#define HV_RO_ENUM(E, ...)                                                                                   \
    const ::hv::TROEnumInfo& TROEnumTraits<E>::Info() {                                                      \
        static const ::hv::TROEnumInfo info{#E, {__VA_ARGS__}};                                              \
        return info;                                                                                         \
    }

// Casts the number ReadEnumerated returns straight to E; this template checks no range itself.
template <class E> E TROSerializer::ReadEnum(std::string_view name) {
    return static_cast<E>(ReadEnumerated(name, &TROEnumTraits<E>::Info()));
}

// A null from the untyped ReadStruct passes through as null. A record that is neither T nor
// derived from it is raised as a read error, and r deletes it on the way out. release runs only
// after the cast has succeeded, so the object has one owner at every step.
template <class T> std::unique_ptr<T> TROSerializer::ReadStruct(std::string_view name) {
    std::unique_ptr<TROComplexType> r = ReadStruct(name, T::Info());
    if (!r)
        return nullptr;
    T* typed = dynamic_cast<T*>(r.get());
    if (!typed)
        RORaiseCannotRead("record class " + r->ClassName() + " is not a " + T::Info().Name);
    r.release();
    return std::unique_ptr<T>(typed);
}

template <class A> std::unique_ptr<A> TROSerializer::ReadArray(std::string_view name) {
    auto result = std::make_unique<A>();
    // The array is made first and filled in place; a false answer (a nil array on the wire)
    // discards it and returns null.
    if (!ReadArrayInto(name, *result))
        return nullptr;
    return result;
}

namespace rodetail {

// Selects the pointer branches in RoField and names the pointee type for them.
template <class T> struct IsOwningPtr : std::false_type {};
template <class T> struct IsOwningPtr<std::unique_ptr<T>> : std::true_type { using Element = T; };
template <class T> struct IsOwningPtr<std::shared_ptr<T>> : std::true_type { using Element = T; };

// Casts back through the base the pointer was erased from, then down to R; a direct cast from
// void* would give a wrong address when that base is not at offset zero in R.
template <class R> R* Owner(void* p) {
    if constexpr (std::is_base_of_v<TROComplexType, R>)
        return static_cast<R*>(static_cast<TROComplexType*>(p));
    else
        return static_cast<R*>(static_cast<EROException*>(p));
}
template <class R> const R* Owner(const void* p) {
    if constexpr (std::is_base_of_v<TROComplexType, R>)
        return static_cast<const R*>(static_cast<const TROComplexType*>(p));
    else
        return static_cast<const R*>(static_cast<const EROException*>(p));
}

// Replaces the field with a fresh empty T held by the field's own pointer kind.
template <class P> void MakeEmpty(P& field) {
    using T = typename IsOwningPtr<P>::Element;
    if constexpr (std::is_same_v<P, std::unique_ptr<T>>)
        field = std::make_unique<T>();
    else
        field = std::make_shared<T>();
}

// Stores a freshly read object into an owning pointer of either kind.
template <class P, class T> void Store(P& field, std::unique_ptr<T> value) {
    // shared_ptr can be built from a moved unique_ptr, so one body serves both kinds; a null value
    // empties the field.
    field = P(std::move(value));
}

} // namespace rodetail

// A field whose wire type follows from its member type (see the wire document, 10.1).
template <class R, class M> TROFieldInfo RoField(std::string name, M R::*member) {
    // Chooses the wire kind at compile time from M: string, bool, 32- and 64-bit integers, double,
    // enums, variants, and owning pointers to binary streams, arrays or records. Any other M fails
    // a static_assert.
    TROFieldInfo f;
    f.Name = std::move(name);
    using rodetail::Owner;
    if constexpr (std::is_same_v<M, std::string>) {
        f.Kind = TROValueKind::UnicodeString;
        // The name is captured by value, so the lambdas stay valid when the TROFieldInfo is copied
        // or moved.
        f.Write = [member, n = f.Name](void* o, TROSerializer& s) {
            s.WriteUnicodeString(n, Owner<R>(o)->*member);
        };
        f.Read = [member, n = f.Name](void* o, TROSerializer& s) {
            Owner<R>(o)->*member = s.ReadUnicodeString(n);
        };
    } else if constexpr (std::is_same_v<M, bool>) {
        f.Kind = TROValueKind::Boolean;
        f.Write = [member, n = f.Name](void* o, TROSerializer& s) {
            s.WriteBoolean(n, Owner<R>(o)->*member);
        };
        f.Read = [member, n = f.Name](void* o, TROSerializer& s) { Owner<R>(o)->*member = s.ReadBoolean(n); };
    } else if constexpr (std::is_same_v<M, int32_t>) {
        f.Kind = TROValueKind::Integer;
        f.Write = [member, n = f.Name](void* o, TROSerializer& s) {
            s.WriteInteger(n, Owner<R>(o)->*member);
        };
        f.Read = [member, n = f.Name](void* o, TROSerializer& s) { Owner<R>(o)->*member = s.ReadInteger(n); };
    } else if constexpr (std::is_same_v<M, int64_t>) {
        f.Kind = TROValueKind::Int64;
        f.Write = [member, n = f.Name](void* o, TROSerializer& s) { s.WriteInt64(n, Owner<R>(o)->*member); };
        f.Read = [member, n = f.Name](void* o, TROSerializer& s) { Owner<R>(o)->*member = s.ReadInt64(n); };
    } else if constexpr (std::is_same_v<M, double>) {
        f.Kind = TROValueKind::Double;
        f.Write = [member, n = f.Name](void* o, TROSerializer& s) { s.WriteDouble(n, Owner<R>(o)->*member); };
        f.Read = [member, n = f.Name](void* o, TROSerializer& s) { Owner<R>(o)->*member = s.ReadDouble(n); };
    } else if constexpr (std::is_enum_v<M>) {
        f.Kind = TROValueKind::Enumerated;
        f.Write = [member, n = f.Name](void* o, TROSerializer& s) {
            // An enum travels as one byte, so its values must lie in 0 to 255.
            s.WriteEnumerated(n, &TROEnumTraits<M>::Info(), static_cast<uint8_t>(Owner<R>(o)->*member));
        };
        f.Read = [member, n = f.Name](void* o, TROSerializer& s) { Owner<R>(o)->*member = s.ReadEnum<M>(n); };
    } else if constexpr (std::is_same_v<M, TROVariant>) {
        f.Kind = TROValueKind::Variant;
        f.Write = [member, n = f.Name](void* o, TROSerializer& s) {
            s.WriteVariant(n, Owner<R>(o)->*member);
        };
        f.Read = [member, n = f.Name](void* o, TROSerializer& s) { Owner<R>(o)->*member = s.ReadVariant(n); };
    } else if constexpr (rodetail::IsOwningPtr<M>::value) {
        using T = typename rodetail::IsOwningPtr<M>::Element;
        if constexpr (std::is_same_v<T, TROBinaryMemoryStream>) {
            f.Kind = TROValueKind::Binary;
            f.Write = [member, n = f.Name](void* o, TROSerializer& s) {
                // A null stream is created empty before writing, so this writer never sends a nil
                // binary.
                s.WriteBinary(n, &RoLazy(Owner<R>(o)->*member));
            };
            f.Read = [member, n = f.Name](void* o, TROSerializer& s) {
                // Store takes whatever ReadBinary returns, including null.
                rodetail::Store(Owner<R>(o)->*member, s.ReadBinary(n));
            };
            f.Assign = [member](void* t, const void* src) {
                const auto& from = Owner<R>(src)->*member;
                auto& to = RoLazy(Owner<R>(t)->*member);
                // A null source copies an empty stream, so the target ends empty, not null.
                to.Assign(from ? *from : TROBinaryMemoryStream());
            };
        } else if constexpr (std::is_base_of_v<TROArray, T>) {
            f.Kind = TROValueKind::Array;
            f.Write = [member, n = f.Name](void* o, TROSerializer& s) {
                s.WriteArray(n, &RoLazy(Owner<R>(o)->*member));
            };
            f.Read = [member, n = f.Name](void* o, TROSerializer& s) {
                auto& field = Owner<R>(o)->*member;
                // Reads into the existing array or a new one; when the wire carries nil, the field
                // is reset to null rather than left empty.
                if (!s.ReadArrayInto(n, RoLazy(field)))
                    field.reset();
            };
            f.Assign = [member](void* t, const void* src) {
                const auto& from = Owner<R>(src)->*member;
                auto& to = RoLazy(Owner<R>(t)->*member);
                // A null source empties the target by assigning a fresh T; the target object
                // itself stays.
                if (from)
                    to.Assign(*from);
                else
                    to.Assign(T());
            };
        } else {
            static_assert(std::is_base_of_v<TROComplexType, T>, "unsupported field type");
            f.Kind = TROValueKind::Record;
            f.Write = [member, n = f.Name](void* o, TROSerializer& s) {
                // Passes T::Info() as the declared class, while the object held may be of a
                // derived class.
                s.WriteStruct(n, &RoLazy(Owner<R>(o)->*member), T::Info());
            };
            f.Read = [member, n = f.Name](void* o, TROSerializer& s) {
                // ReadStruct<T> rejects records of unrelated classes and may return null, which
                // empties the field.
                rodetail::Store(Owner<R>(o)->*member, s.ReadStruct<T>(n));
            };
            f.Assign = [member](void* t, const void* src) {
                const auto& from = Owner<R>(src)->*member;
                auto& to = RoLazy(Owner<R>(t)->*member);
                if (from)
                    to.Assign(*from);
                else
                    to.Assign(T());
            };
        }
    } else {
        // The condition depends on M and is false for every complete type, so the assertion fires
        // only if this branch is instantiated.
        static_assert(sizeof(M) == 0, "unsupported field type");
    }
    // Value members copy by plain assignment; the pointer branches set their own Assign above, so
    // objects are copied, not shared.
    if constexpr (!rodetail::IsOwningPtr<M>::value)
        f.Assign = [member](void* t, const void* src) { Owner<R>(t)->*member = Owner<R>(src)->*member; };
    // Scalars become variants for array searches and enums go as int32; every object kind gives an
    // empty variant.
    if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, bool> || std::is_same_v<M, int32_t> ||
                  std::is_same_v<M, int64_t> || std::is_same_v<M, double>)
        f.ToVariant = [member](const void* o) { return TROVariant(Owner<R>(o)->*member); };
    else if constexpr (std::is_enum_v<M>)
        f.ToVariant = [member](const void* o) { return TROVariant(int32_t(Owner<R>(o)->*member)); };
    else
        f.ToVariant = [](const void*) { return TROVariant(); };
    return f;
}

// A std::string member that travels as single-byte text (Windows-1252 on the wire, UTF-8 in memory).
template <class R> TROFieldInfo RoAnsiField(std::string name, std::string R::*member) {
    // Starts from the std::string field, so Assign and ToVariant carry over; only the kind and the
    // two wire functions change.
    TROFieldInfo f = RoField(std::move(name), member);
    f.Kind = TROValueKind::AnsiString;
    f.Write = [member, n = f.Name](void* o, TROSerializer& s) {
        s.WriteAnsiString(n, rodetail::Owner<R>(o)->*member);
    };
    f.Read = [member, n = f.Name](void* o, TROSerializer& s) {
        rodetail::Owner<R>(o)->*member = s.ReadAnsiString(n);
    };
    return f;
}

// A double member that travels as a date-time.
template <class R> TROFieldInfo RoDateTimeField(std::string name, double R::*member) {
    // Starts from the double field; ToVariant is replaced as well, so a search value is tagged as
    // a date-time, not a plain double.
    TROFieldInfo f = RoField(std::move(name), member);
    f.Kind = TROValueKind::DateTime;
    f.Write = [member, n = f.Name](void* o, TROSerializer& s) {
        s.WriteDateTime(n, rodetail::Owner<R>(o)->*member);
    };
    f.Read = [member, n = f.Name](void* o, TROSerializer& s) {
        rodetail::Owner<R>(o)->*member = s.ReadDateTime(n);
    };
    f.ToVariant = [member](const void* o) {
        return TROVariant(TROVariantDateTime{rodetail::Owner<R>(o)->*member});
    };
    return f;
}

// TROComplexType as the parent stands for a root record with no parent info.
template <class P> const TROTypeInfo* RoParentInfo() {
    if constexpr (std::is_same_v<P, TROComplexType>)
        return nullptr;
    else
        return &P::Info();
}

template <class R>
TROTypeInfo RoMakeRecordInfo(std::string name, const TROTypeInfo* parent, std::vector<TROFieldInfo> fields) {
    TROTypeInfo info;
    info.Name = std::move(name);
    info.Category = TROTypeCategory::Record;
    info.Parent = parent;
    info.OwnFields = std::move(fields);
    // The factory default-constructs R and hands it back as the base pointer.
    info.Create = [] { return std::unique_ptr<TROComplexType>(std::make_unique<R>()); };
    // Runs inside the static's initializer, so the info is complete before any caller of Info()
    // sees it.
    info.Finish();
    return info;
}

// In the class body of a record.
#define HV_RO_RECORD(Cls)                                                                                    \
    static const ::hv::TROTypeInfo& Info();                                                                  \
    const ::hv::TROTypeInfo& TypeInfo() const override {                                                     \
        return Info();                                                                                       \
    }

// In the source file: the class, its parent record class (TROComplexType for none), then its own fields in
// declaration order.
#define HV_RO_RECORD_INFO(Cls, ParentCls, ...)                                                               \
    const ::hv::TROTypeInfo& Cls::Info() {                                                                   \
        static const ::hv::TROTypeInfo info =                                                                \
            ::hv::RoMakeRecordInfo<Cls>(#Cls, ::hv::RoParentInfo<ParentCls>(), {__VA_ARGS__});               \
        return info;                                                                                         \
    }

// In the source file of an exception class with fields.
#define HV_RO_EXCEPTION_INFO(Cls, ...)                                                                       \
    const ::hv::TROTypeInfo& Cls::Info() {                                                                   \
        static const ::hv::TROTypeInfo info = [] {                                                           \
            ::hv::TROTypeInfo i;                                                                             \
            i.Name = #Cls;                                                                                   \
            i.Category = ::hv::TROTypeCategory::Exception;                                                   \
            i.OwnFields = {__VA_ARGS__};                                                                     \
            i.Finish();                                                                                      \
            return i;                                                                                        \
        }();                                                                                                 \
        return info;                                                                                         \
    }

} // namespace hv
