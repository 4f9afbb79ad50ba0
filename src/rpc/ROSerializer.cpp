/*
 * Encodes and decodes a binary body made of fixed-width little-endian numbers, length-prefixed
 * names and strings, tagged variants, and binaries, records and arrays that each carry a presence
 * mark. A writer appends to FOut. A reader walks FIn from FPos, and every read goes through
 * ReadRaw, which refuses to pass the end, while ReadCount refuses counts that the remaining bytes
 * cannot hold. Records and arrays hand control to the value's own WriteComplex, ReadComplex or
 * ReadItems, which call back into this serializer for each field. On reading, nesting is counted
 * in FDepth against FLimits.MaxDepth, and FWriteDepth keeps the name trace to top-level values.
 */
#include "rpc/ROSerializer.h"

#include "foundation/text/Codec.h"
#include "rpc/ROArray.h"
#include "rpc/ROComplexType.h"
#include "rpc/RORegistry.h"

#include <cstring>

namespace hv {

namespace {

// Presence mark written before a binary, record or array; absent means the value was null and
// nothing else follows it.
constexpr uint8_t kAbsent = 0;
constexpr uint8_t kPresent = 1;

// Leading byte of a variant; ReadVariant uses it to choose how to decode the bytes that follow.
enum TVariantTag : uint8_t {
    vtEmpty = 0,
    vtNull = 1,
    vtInteger = 2,
    vtInt64 = 3,
    vtDouble = 4,
    vtBoolean = 5,
    vtDateTime = 6,
    vtString = 7,
};

} // namespace

// A writer: FReading stays false, so any read through ReadRaw throws.
TROSerializer::TROSerializer(bool strictOrder) : FStrictOrder(strictOrder) {}

// FIn views FInStorage, not the caller's data, so the caller's buffer may go away after
// construction; FInStorage is declared before FIn, so it is filled first.
TROSerializer::TROSerializer(std::string_view data, TROLimits limits, bool strictOrder)
    : FStrictOrder(strictOrder), FReading(true), FInStorage(data), FIn(FInStorage), FLimits(limits) {}

TROSerializer::TROSerializer(std::string&& data, TROLimits limits, bool strictOrder)
    : FStrictOrder(strictOrder), FReading(true), FInStorage(std::move(data)), FIn(FInStorage),
      FLimits(limits) {}

// For a writer FIn is empty and FPos is zero, so this passes. Example: a 12-byte body read up to
// offset 9 reports 3 unread bytes.
void TROSerializer::ExpectEnd() const {
    if (FPos != FIn.size())
        RORaiseCannotRead(std::to_string(FIn.size() - FPos) +
                          " unread bytes at the end of the body (offset " + std::to_string(FPos) + ")");
}

template <class T> void TROSerializer::WriteFixed(T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T)); // the host is little-endian, as the wire
    FOut.append(reinterpret_cast<const char*>(bytes), sizeof(T));
}

// A short body raises in ReadRaw before the memcpy, so the value is never taken from beyond the
// input.
template <class T> T TROSerializer::ReadFixed(std::string_view what) {
    std::string_view raw = ReadRaw(sizeof(T), what);
    T value;
    std::memcpy(&value, raw.data(), sizeof(T));
    return value;
}

// The returned view points into FInStorage, so it stays valid as long as this serializer lives.
std::string_view TROSerializer::ReadRaw(size_t count, std::string_view what) {
    if (!FReading)
        throw EROException("Serializer is not reading");
    if (count > Remaining())
        RORaiseCannotRead(std::string(what) + " needs " + std::to_string(count) + " bytes, " +
                          std::to_string(Remaining()) + " left (offset " + std::to_string(FPos) + ")");
    std::string_view r = FIn.substr(FPos, count);
    FPos += count;
    return r;
}

// Reads a 4-byte signed count; errors report the offset of the count itself. Example: with 30
// bytes left after the count and unitSize 4, at most 7 units fit, so a count of 10 is refused
// before anything is sized from it; unitSize 0 skips this bound.
int32_t TROSerializer::ReadCount(std::string_view what, size_t unitSize) {
    size_t at = FPos;
    int32_t n = ReadFixed<int32_t>(what);
    if (n < 0)
        RORaiseCannotRead(std::string(what) + " has the negative count " + std::to_string(n) + " (offset " +
                          std::to_string(at) + ")");
    // Every unit takes at least unitSize bytes, so a count beyond what is left cannot be real.
    if (unitSize > 0 && static_cast<size_t>(n) > Remaining() / unitSize)
        RORaiseCannotRead(std::string(what) + " count " + std::to_string(n) + " exceeds the " +
                          std::to_string(Remaining()) + " bytes left (offset " + std::to_string(at) + ")");
    return n;
}

// Used only when reading records and arrays, each time paired with Leave; the depth is undone
// before raising, so a caught failure leaves FDepth unchanged.
void TROSerializer::Enter(std::string_view what) {
    if (++FDepth > FLimits.MaxDepth) {
        --FDepth;
        RORaiseCannotRead(std::string(what) + " nested deeper than " + std::to_string(FLimits.MaxDepth) +
                          " levels (offset " + std::to_string(FPos) + ")");
    }
}

// The length goes in a single byte, hence the 1 to 255 range; the error message quotes at most 80
// characters of the name.
void TROSerializer::WriteName(std::string_view value) {
    if (value.empty() || value.size() > 255)
        throw EROException("Name length out of range (1 to 255): '" + std::string(value.substr(0, 80)) + "'");
    FOut.push_back(static_cast<char>(value.size()));
    FOut.append(value);
}

// A name must be 1 to 255 bytes of printable ASCII (0x20 to 0x7E); anything else raises with the
// offset of the length byte.
std::string TROSerializer::ReadName() {
    size_t at = FPos;
    uint8_t len = ReadFixed<uint8_t>("name length");
    if (len == 0)
        RORaiseCannotRead("empty name (offset " + std::to_string(at) + ")");
    std::string_view raw = ReadRaw(len, "name");
    for (char c : raw)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            RORaiseCannotRead("name with a byte outside printable ASCII (offset " + std::to_string(at) + ")");
    return std::string(raw);
}

// Wire form: an int32 count of UTF-16 code units, then each unit as two bytes, so a character
// outside the BMP takes two units.
void TROSerializer::WriteUnicodeString(std::string_view name, std::string_view utf8) {
    Trace(name);
    std::u16string units = Utf8ToUtf16(utf8);
    WriteFixed<int32_t>(static_cast<int32_t>(units.size()));
    for (char16_t u : units)
        WriteFixed<uint16_t>(static_cast<uint16_t>(u));
}

std::string TROSerializer::ReadUnicodeString(std::string_view name) {
    // Each unit takes two bytes, so ReadCount bounds the count by half of the remaining bytes, and
    // n*2 then cannot exceed what is left.
    int32_t n = ReadCount(name.empty() ? "UnicodeString" : name, 2);
    std::string_view raw = ReadRaw(static_cast<size_t>(n) * 2, "UnicodeString");
    std::u16string units(static_cast<size_t>(n), u'\0');
    // Each unit is assembled low byte first: the bytes 0x41 0x00 give U+0041.
    for (int32_t i = 0; i < n; ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                         (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    return Utf16ToUtf8(units);
}

// Wire form: an int32 byte count, then the Windows-1252 bytes; the count is of the encoded bytes,
// not of the UTF-8 input.
void TROSerializer::WriteAnsiString(std::string_view name, std::string_view utf8) {
    Trace(name);
    std::string bytes = Utf8ToCp1252(utf8);
    WriteFixed<int32_t>(static_cast<int32_t>(bytes.size()));
    FOut.append(bytes);
}

std::string TROSerializer::ReadAnsiString(std::string_view name) {
    int32_t n = ReadCount(name.empty() ? "AnsiString" : name, 1);
    return Cp1252ToUtf8(ReadRaw(static_cast<size_t>(n), "AnsiString"));
}

void TROSerializer::WriteInteger(std::string_view name, int32_t value) {
    Trace(name);
    WriteFixed(value);
}
// The name parameter is unused by these fixed-width readers; errors name the type instead.
int32_t TROSerializer::ReadInteger(std::string_view) {
    return ReadFixed<int32_t>("Integer");
}
void TROSerializer::WriteInt64(std::string_view name, int64_t value) {
    Trace(name);
    WriteFixed(value);
}
int64_t TROSerializer::ReadInt64(std::string_view) {
    return ReadFixed<int64_t>("Int64");
}
void TROSerializer::WriteDouble(std::string_view name, double value) {
    Trace(name);
    WriteFixed(value);
}
double TROSerializer::ReadDouble(std::string_view) {
    return ReadFixed<double>("Double");
}
// A DateTime travels as a plain double, in the same eight bytes as a Double.
void TROSerializer::WriteDateTime(std::string_view name, double value) {
    Trace(name);
    WriteFixed(value);
}
double TROSerializer::ReadDateTime(std::string_view) {
    return ReadFixed<double>("DateTime");
}

void TROSerializer::WriteBoolean(std::string_view name, bool value) {
    Trace(name);
    WriteFixed<uint8_t>(value ? 1 : 0);
}

// Only 0 and 1 are accepted; any other byte raises instead of being read as true.
bool TROSerializer::ReadBoolean(std::string_view name) {
    size_t at = FPos;
    uint8_t b = ReadFixed<uint8_t>("Boolean");
    if (b > 1)
        RORaiseCannotRead("Boolean " + std::string(name) + " has the value " + std::to_string(b) +
                          " (offset " + std::to_string(at) + ")");
    return b == 1;
}

void TROSerializer::WriteEnumerated(std::string_view name, const TROEnumInfo*, uint8_t ordinal) {
    Trace(name);
    WriteFixed<uint8_t>(ordinal);
}

// Without info any ordinal from 0 to 255 is returned; with info the ordinal must index one of
// info->Values.
uint8_t TROSerializer::ReadEnumerated(std::string_view name, const TROEnumInfo* info) {
    size_t at = FPos;
    uint8_t v = ReadFixed<uint8_t>("Enumerated");
    if (info && v >= info->Values.size())
        RORaiseCannotRead("ordinal " + std::to_string(v) + " of " + std::string(name) + " is outside " +
                          info->Name + " (offset " + std::to_string(at) + ")");
    return v;
}

void TROSerializer::WriteVariant(std::string_view name, const TROVariant& value) {
    Trace(name);
    ++FWriteDepth; // the string form below must not trace again
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // Each alternative is one tag byte followed by its value bytes; empty and null have no
            // value bytes.
            if constexpr (std::is_same_v<V, TROVariantEmpty>)
                WriteFixed<uint8_t>(vtEmpty);
            else if constexpr (std::is_same_v<V, TROVariantNull>)
                WriteFixed<uint8_t>(vtNull);
            else if constexpr (std::is_same_v<V, int32_t>) {
                WriteFixed<uint8_t>(vtInteger);
                WriteFixed(v);
            } else if constexpr (std::is_same_v<V, int64_t>) {
                WriteFixed<uint8_t>(vtInt64);
                WriteFixed(v);
            } else if constexpr (std::is_same_v<V, double>) {
                WriteFixed<uint8_t>(vtDouble);
                WriteFixed(v);
            } else if constexpr (std::is_same_v<V, bool>) {
                WriteFixed<uint8_t>(vtBoolean);
                WriteFixed<uint8_t>(v ? 1 : 0);
            } else if constexpr (std::is_same_v<V, TROVariantDateTime>) {
                WriteFixed<uint8_t>(vtDateTime);
                WriteFixed(v.Value);
            } else {
                // Any alternative not matched above is written as the string tag followed by a
                // UnicodeString.
                WriteFixed<uint8_t>(vtString);
                WriteUnicodeString(name, v);
            }
        },
        value);
    --FWriteDepth;
}

TROVariant TROSerializer::ReadVariant(std::string_view name) {
    size_t at = FPos;
    // Decodes exactly the encodings that WriteVariant produces; the error reports the offset of
    // the tag.
    uint8_t tag = ReadFixed<uint8_t>("Variant tag");
    switch (tag) {
    case vtEmpty:
        return TROVariantEmpty{};
    case vtNull:
        return TROVariantNull{};
    case vtInteger:
        return ReadInteger(name);
    case vtInt64:
        return ReadInt64(name);
    case vtDouble:
        return ReadDouble(name);
    case vtBoolean:
        return ReadBoolean(name);
    case vtDateTime:
        return TROVariantDateTime{ReadDateTime(name)};
    case vtString:
        return ReadUnicodeString(name);
    default:
        RORaiseCannotRead("unknown variant tag " + std::to_string(tag) + " (offset " + std::to_string(at) +
                          ")");
    }
}

// Wire form: a presence byte, then, for a present value, an int32 size and the raw bytes.
void TROSerializer::WriteBinary(std::string_view name, const TROBinaryMemoryStream* value) {
    Trace(name);
    if (!value) {
        WriteFixed<uint8_t>(kAbsent);
        return;
    }
    WriteFixed<uint8_t>(kPresent);
    WriteFixed<int32_t>(static_cast<int32_t>(value->Size()));
    FOut.append(value->Bytes());
}

std::unique_ptr<TROBinaryMemoryStream> TROSerializer::ReadBinary(std::string_view name) {
    size_t at = FPos;
    uint8_t p = ReadFixed<uint8_t>("Binary presence");
    if (p == kAbsent)
        return nullptr;
    if (p != kPresent)
        RORaiseCannotRead("presence mark " + std::to_string(p) + " (offset " + std::to_string(at) + ")");
    // ReadCount bounds the size by the remaining bytes, at one byte per unit.
    int32_t n = ReadCount(name.empty() ? "Binary" : name, 1);
    return std::make_unique<TROBinaryMemoryStream>(std::string(ReadRaw(static_cast<size_t>(n), "Binary")));
}

// The record body carries no field names or sizes, so ReadStruct depends on the class name and on
// the record's own ReadComplex reading the same fields in the same order.
void TROSerializer::WriteStruct(std::string_view name, const TROComplexType* value,
                                const TROTypeInfo& declared) {
    Trace(name);
    if (!value) {
        WriteFixed<uint8_t>(kAbsent);
        return;
    }
    HV_ASSERT(value->TypeInfo().DerivesFrom(declared),
              "record written does not derive from its declared class");
    WriteFixed<uint8_t>(kPresent);
    WriteName(value->ClassName());
    // Writing goes through lazy getters, which may create empty nested objects.
    ++FWriteDepth;
    const_cast<TROComplexType*>(value)->WriteComplex(*this);
    --FWriteDepth;
}

std::unique_ptr<TROComplexType> TROSerializer::ReadStruct(std::string_view name,
                                                          const TROTypeInfo& declared) {
    size_t at = FPos;
    uint8_t p = ReadFixed<uint8_t>("Record presence");
    if (p == kAbsent)
        return nullptr;
    if (p != kPresent)
        RORaiseCannotRead("presence mark " + std::to_string(p) + " (offset " + std::to_string(at) + ")");
    // The class name decides what is created, so a body can carry a class derived from the
    // declared one.
    std::string className = ReadName();
    const TROTypeInfo* info = RORegistry().FindType(className);
    // Only registered record types are accepted; a registered name of any other category is
    // reported as not registered.
    if (!info || info->Category != TROTypeCategory::Record)
        RORaiseCannotRead("record class " + className + " is not registered (" + std::string(name) + ")");
    if (!info->DerivesFrom(declared))
        RORaiseCannotRead("record class " + className + " is not " + declared.Name + " (" +
                          std::string(name) + ")");
    // Depth is counted once per nested record, so a chain of records deeper than MaxDepth fails
    // here.
    Enter(className);
    std::unique_ptr<TROComplexType> record = info->Create();
    record->ReadComplex(*this);
    Leave();
    return record;
}

// Wire form: a presence byte, an int32 element count, then the elements as the array's
// WriteComplex writes them.
void TROSerializer::WriteArray(std::string_view name, const TROArray* value) {
    Trace(name);
    if (!value) {
        WriteFixed<uint8_t>(kAbsent);
        return;
    }
    WriteFixed<uint8_t>(kPresent);
    WriteFixed<int32_t>(value->GetCount());
    ++FWriteDepth;
    const_cast<TROArray*>(value)->WriteComplex(*this);
    --FWriteDepth;
}

bool TROSerializer::ReadArrayInto(std::string_view name, TROArray& target) {
    size_t at = FPos;
    uint8_t p = ReadFixed<uint8_t>("Array presence");
    if (p == kAbsent)
        return false;
    if (p != kPresent)
        RORaiseCannotRead("presence mark " + std::to_string(p) + " (offset " + std::to_string(at) + ")");
    // Every element takes at least its smallest encoding, so a count beyond that cannot be real.
    size_t unit = 1;
    // String items count 4 bytes because each one carries an int32 length. Example: for Int64
    // items, 80 bytes left admit at most 10 elements; every other kind counts 1 byte per element.
    switch (target.GetItemType()) {
    case TROValueKind::UnicodeString:
    case TROValueKind::AnsiString:
    case TROValueKind::Integer:
        unit = 4;
        break;
    case TROValueKind::Int64:
    case TROValueKind::Double:
    case TROValueKind::DateTime:
        unit = 8;
        break;
    default:
        break;
    }
    int32_t n = ReadCount(name.empty() ? "Array" : name, unit);
    // This is checked after ReadCount, so both the byte bound and the configured limit apply.
    if (static_cast<size_t>(n) > FLimits.MaxArrayCount)
        RORaiseCannotRead("array count " + std::to_string(n) + " exceeds the limit of " +
                          std::to_string(FLimits.MaxArrayCount) + " (offset " + std::to_string(at) + ")");
    Enter(target.ClassName());
    target.ReadItems(*this, n);
    Leave();
    return true;
}

// Example: an Integer item at index 3 gives the kind name followed by "[3]".
std::string TROSerializer::GetArrayElementName(TROValueKind itemType, int index) const {
    return std::string(ROValueKindName(itemType)) + "[" + std::to_string(index) + "]";
}

} // namespace hv
