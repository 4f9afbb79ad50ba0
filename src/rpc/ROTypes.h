#pragma once
// Value kinds of the remote-call runtime, the variant and binary types, and reader limits.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hv {

// The serializer operation of a field, parameter or array item.
enum class TROValueKind : uint8_t {
    UnicodeString,
    AnsiString,
    Integer,
    Int64,
    Boolean,
    Enumerated,
    DateTime,
    Double,
    Variant,
    Record,
    Array,
    Binary,
};

const char* ROValueKindName(TROValueKind kind);

// A growable block of bytes owned by a record, a parameter or a result.
class TROBinaryMemoryStream {
public:
    TROBinaryMemoryStream() = default;
    explicit TROBinaryMemoryStream(std::string bytes) : FBytes(std::move(bytes)) {}

    const std::string& Bytes() const { return FBytes; }
    std::string& Bytes() { return FBytes; }
    size_t Size() const { return FBytes.size(); }
    void Assign(const TROBinaryMemoryStream& source) { FBytes = source.FBytes; }
    void Write(std::string_view bytes) { FBytes.append(bytes); }
    void Clear() { FBytes.clear(); }

private:
    std::string FBytes;
};

// A variant value: the kinds that can travel (section "Variant" of the wire document).
struct TROVariantEmpty {
    friend bool operator==(TROVariantEmpty, TROVariantEmpty) { return true; }
};
struct TROVariantNull {
    friend bool operator==(TROVariantNull, TROVariantNull) { return true; }
};
struct TROVariantDateTime {
    double Value = 0;
    friend bool operator==(TROVariantDateTime, TROVariantDateTime) = default;
};
using TROVariant = std::variant<TROVariantEmpty, TROVariantNull, int32_t, int64_t, double, bool,
                                TROVariantDateTime, std::string>;

// An enumeration type known to the registry: its name and value names in ordinal order.
struct TROEnumInfo {
    std::string Name;
    std::vector<std::string> Values;
};

// Bounds a reader enforces on outside input before it allocates.
struct TROLimits {
    size_t MaxBodySize = 64u * 1024 * 1024;
    size_t MaxDepth = 32;
    size_t MaxArrayCount = 1000000;
};

// Case-insensitive comparison of ASCII names (service, class and event names).
bool ROSameText(std::string_view a, std::string_view b);
// The wire order of field names: letters folded to one case, a prefix first.
bool ROFieldNameLess(std::string_view a, std::string_view b);

} // namespace hv
