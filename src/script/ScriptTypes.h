#pragma once
// Types of the script language as the compiler sees them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace hv::script {

class TScriptClass;
struct TType;

enum class TKind : uint8_t {
    Boolean,
    Integer, // every integer type, told apart by Low/High
    Char,
    Enum,
    Real,
    String,
    Record,
    StaticArray,
    DynArray,
    Set,
    Class,
    Nil,
    ConstArray, // "array of const" parameters
    Void,
};

struct TField {
    std::string Name; // as declared
    TType* Type = nullptr;
};

struct TType {
    TKind Kind = TKind::Void;
    std::string Name;
    // Ordinals: range of values; for arrays, the index range.
    int64_t Low = 0;
    int64_t High = 0;
    // Integer storage: bit width (8, 16, 32, 64) and whether signed.
    int Bits = 0;
    bool Signed = true;
    bool Currency = false;      // reals rounded to four decimals on store
    bool SinglePrec = false;    // Single: rounded to float on store
    TType* Elem = nullptr;      // arrays: element type; sets: base type
    TType* Index = nullptr;     // static arrays: index type
    TType* Base = nullptr;      // subranges of an enumeration: the enumeration
    std::vector<TField> Fields; // records: added with AddField
    std::vector<std::string> EnumNames;
    TScriptClass* Class = nullptr;
    // Records and static arrays declared in a script: the slots of the values inside one (those
    // of nested records and static arrays included), set as the type is declared.
    int64_t Elements = 0;

    bool IsOrdinal() const {
        return Kind == TKind::Boolean || Kind == TKind::Integer || Kind == TKind::Char || Kind == TKind::Enum;
    }
    bool IsNumeric() const { return Kind == TKind::Integer || Kind == TKind::Real; }
    // Record, static array: value types held in a heap cell that is copied on assignment.
    bool IsValueAggregate() const { return Kind == TKind::Record || Kind == TKind::StaticArray; }
    bool UsesReal() const { return Kind == TKind::Real; }
    bool UsesOrdinal() const { return IsOrdinal(); }
    // A record's field by its name in lower case (-1: none), found in its index, so that a record
    // of many fields compiles in time proportional to its size.
    int FieldIndex(const std::string& lowerName) const;
    // Adds a field to a record; false (nothing added) when the record has one of that name.
    bool AddField(TField field);
    int64_t Count() const { return High - Low + 1; }

private:
    std::unordered_map<std::string, int> FFieldIndex; // lower-case name -> index in Fields
};

// Owns types made while declaring or compiling.
class TTypePool {
public:
    TType* New(TKind kind, std::string name = {}) {
        auto t = std::make_unique<TType>();
        t->Kind = kind;
        t->Name = std::move(name);
        FTypes.push_back(std::move(t));
        return FTypes.back().get();
    }
    size_t Count() const { return FTypes.size(); }

private:
    std::vector<std::unique_ptr<TType>> FTypes;
};

std::string LowerCase(const std::string& s);
std::string TypeName(const TType* t);
bool SameType(const TType* a, const TType* b);

} // namespace hv::script
