#pragma once
// The 16-byte GUID in the platform's layout, and its text forms.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hv {

struct TGUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    friend bool operator==(const TGUID&, const TGUID&) = default;
    friend auto operator<=>(const TGUID&, const TGUID&) = default;
};
static_assert(sizeof(TGUID) == 16, "TGUID must be 16 bytes");

// A new random GUID (version 4) from the kernel's random source.
TGUID NewGUID();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case.
std::string GUIDToString(const TGUID& guid);
// The braced form (either letter case); raises EConvertError on anything else.
TGUID StringToGUID(std::string_view text);
bool TryStringToGUID(std::string_view text, TGUID& guid);

// The cleaned forms: without braces (36 characters), and without dashes too (32 hex digits).
std::string GUIDToCleanString(const TGUID& guid, bool removeDashes);

} // namespace hv

template <> struct std::hash<hv::TGUID> {
    size_t operator()(const hv::TGUID& g) const noexcept {
        uint64_t a = (uint64_t(g.Data1) << 32) | (uint64_t(g.Data2) << 16) | g.Data3;
        uint64_t b = 0;
        for (int i = 0; i < 8; ++i)
            b = (b << 8) | g.Data4[i];
        return std::hash<uint64_t>()(a ^ (b * 0x9E3779B97F4A7C15ULL));
    }
};
