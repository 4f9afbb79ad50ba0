/*
 * Implements the record runtime behind the generated record classes. Once Finish has run, each
 * class's TROTypeInfo holds an inherited-first declaration order and a name-sorted wire order.
 * TROComplexType's write, read and assign walk those tables through each field's stored functions,
 * and exceptions with fields read and write through the same tables. Also holds the
 * case-insensitive name helpers and the array bound checks and growth step.
 */
#include "rpc/ROComplexType.h"

#include "rpc/ROArray.h"

#include <algorithm>
#include <cctype>

namespace hv {

const char* ROValueKindName(TROValueKind kind) {
    switch (kind) {
    case TROValueKind::UnicodeString:
        return "UnicodeString";
    case TROValueKind::AnsiString:
        return "AnsiString";
    case TROValueKind::Integer:
        return "Integer";
    case TROValueKind::Int64:
        return "Int64";
    case TROValueKind::Boolean:
        return "Boolean";
    case TROValueKind::Enumerated:
        return "Enumerated";
    case TROValueKind::DateTime:
        return "DateTime";
    case TROValueKind::Double:
        return "Double";
    case TROValueKind::Variant:
        return "Variant";
    case TROValueKind::Record:
        return "Record";
    case TROValueKind::Array:
        return "Array";
    case TROValueKind::Binary:
        return "Binary";
    }
    return "?";
}

// Compares byte by byte through tolower on unsigned char, so only single-byte letters fold; texts
// of different lengths are never equal.
bool ROSameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Compares upper-cased bytes, so "id" and "Id" are equal and neither is less; of a prefix pair,
// the shorter sorts first ("Name" before "NameX"). Upper-casing puts '_' after every letter, e.g.
// "A_b" after "AZ".
bool ROFieldNameLess(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = std::toupper(static_cast<unsigned char>(a[i]));
        int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

[[noreturn]] void RORaiseCannotRead(const std::string& detail) {
    throw EROMessageError("Cannot read message: " + detail);
}

// Copies the parent's DeclarationOrder, so the parent must be finished first. The pointers refer
// to OwnFields elements, so OwnFields must not change afterwards. stable_sort keeps declaration
// order among names that are equal ignoring case.
void TROTypeInfo::Finish() {
    DeclarationOrder.clear();
    if (Parent)
        DeclarationOrder = Parent->DeclarationOrder;
    for (const TROFieldInfo& f : OwnFields)
        DeclarationOrder.push_back(&f);
    WireOrder = DeclarationOrder;
    std::stable_sort(WireOrder.begin(), WireOrder.end(), [](const TROFieldInfo* a, const TROFieldInfo* b) {
        return ROFieldNameLess(a->Name, b->Name);
    });
}

// Walks the parent chain starting at itself, so every class derives from itself.
bool TROTypeInfo::DerivesFrom(const TROTypeInfo& other) const {
    for (const TROTypeInfo* p = this; p; p = p->Parent)
        if (p == &other)
            return true;
    return false;
}

std::vector<std::string> TROTypeInfo::WireOrderNames() const {
    std::vector<std::string> names;
    for (const TROFieldInfo* f : WireOrder)
        names.push_back(f->Name);
    return names;
}

std::vector<std::string> TROTypeInfo::DeclarationOrderNames() const {
    std::vector<std::string> names;
    for (const TROFieldInfo* f : DeclarationOrder)
        names.push_back(f->Name);
    return names;
}

// Writes a new empty record into a serializer built with strictOrder and collects the names it
// traces. The result therefore follows WriteComplex, including any override, not the tables alone.
std::vector<std::string> ROWrittenFieldOrder(const TROTypeInfo& info, bool strictOrder) {
    HV_ASSERT(info.Create, "ROWrittenFieldOrder needs a record class");
    std::unique_ptr<TROComplexType> record = info.Create();
    std::vector<std::string> names;
    TROSerializer s(strictOrder);
    s.SetNameTrace(&names);
    record->WriteComplex(s);
    return names;
}

void TROComplexType::Assign(const TROComplexType& source) {
    if (&source == this)
        return;
    const TROTypeInfo& src = source.TypeInfo();
    // Each class level copies its own fields when the source belongs to that level.
    for (const TROTypeInfo* level = &TypeInfo(); level; level = level->Parent) {
        if (!src.DerivesFrom(*level))
            continue;
        for (const TROFieldInfo& f : level->OwnFields)
            f.Assign(static_cast<void*>(this), static_cast<const void*>(&source));
    }
}

namespace {

// Declaration order: the parent's fields first, then ChangeClass with the class, then its own fields.
void WriteDeclared(const TROTypeInfo& cls, void* record, TROSerializer& serializer) {
    // The recursion writes the ancestors first; inherited counts the parent's fields, so only this
    // level's fields follow its ChangeClass.
    size_t inherited = 0;
    if (cls.Parent) {
        WriteDeclared(*cls.Parent, record, serializer);
        inherited = cls.Parent->DeclarationOrder.size();
    }
    serializer.ChangeClass(&cls);
    for (size_t i = inherited; i < cls.DeclarationOrder.size(); ++i)
        cls.DeclarationOrder[i]->Write(record, serializer);
}

} // namespace

void TROComplexType::WriteComplex(TROSerializer& serializer) {
    const TROTypeInfo& info = TypeInfo();
    // Strict order writes level by level with a ChangeClass marker per class; otherwise one flat
    // pass in wire order writes no markers.
    if (serializer.RecordStrictOrder()) {
        WriteDeclared(info, static_cast<void*>(this), serializer);
        return;
    }
    for (const TROFieldInfo* f : info.WireOrder)
        f->Write(static_cast<void*>(this), serializer);
}

void TROComplexType::ReadComplex(TROSerializer& serializer) {
    const TROTypeInfo& info = TypeInfo();
    // Reads in the same order the write side chose, so both ends must agree on RecordStrictOrder.
    const auto& order = serializer.RecordStrictOrder() ? info.DeclarationOrder : info.WireOrder;
    for (const TROFieldInfo* f : order)
        f->Read(static_cast<void*>(this), serializer);
}

std::unique_ptr<TROComplexType> TROComplexType::Clone() const {
    std::unique_ptr<TROComplexType> copy = TypeInfo().Create();
    copy->Assign(*this);
    return copy;
}

// An exception without FieldInfo reads nothing beyond its message.
void EROException::ReadException(TROSerializer& serializer) {
    if (const TROTypeInfo* info = FieldInfo())
        for (const TROFieldInfo* f :
             serializer.RecordStrictOrder() ? info->DeclarationOrder : info->WireOrder)
            f->Read(static_cast<void*>(static_cast<EROException*>(this)), serializer);
}

void EROException::WriteException(TROSerializer& serializer) const {
    // Fields are written through their lazy getters, which may create an empty object.
    auto* self = const_cast<EROException*>(this);
    if (const TROTypeInfo* info = FieldInfo())
        for (const TROFieldInfo* f :
             serializer.RecordStrictOrder() ? info->DeclarationOrder : info->WireOrder)
            f->Write(static_cast<void*>(self), serializer);
}

// Growth step by capacity: 4 up to 8, 16 up to 64, then a quarter, e.g. a capacity of 100 grows by
// 25.
int TROArray::GrowDelta(int capacity) {
    if (capacity > 64)
        return capacity / 4;
    if (capacity > 8)
        return 16;
    return 4;
}

void TROArray::CheckIndex(int index) const {
    if (index < 0 || index >= GetCount())
        throw EROException("Array index out of bounds (" + std::to_string(index) + ").");
}

void TROArray::CheckDeleteIndex(int index) const {
    if (index < 0 || index >= GetCount())
        throw EROException("Invalid index " + std::to_string(index));
}

// The base array finds nothing and answers -1 for any search.
int TROArray::GetIndex(const std::string&, const TROVariant&, int) const {
    return -1;
}

} // namespace hv
