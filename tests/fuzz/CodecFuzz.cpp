// libFuzzer target for the text codec: the bulk conversions (ASCII runs in blocks, a table for the
// rest) must agree with a conversion one character at a time, and every byte of the code page must
// survive a round trip through UTF-8 and UTF-16. The input is taken as code-page bytes, as UTF-8 and
// as UTF-16 units in turn. Nothing may crash, and every check must hold.
#include "foundation/text/Codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace hv;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

std::u16string Utf16Of(char32_t cp) {
    std::u16string out;
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
    return out;
}

void CodePageBytes(std::string_view bytes) {
    std::u16string utf16;
    std::string utf8;
    for (unsigned char b : bytes) {
        utf16 += static_cast<char16_t>(Cp1252ToCodePoint(b));
        AppendUtf8(utf8, Cp1252ToCodePoint(b));
    }
    Check(Cp1252ToUtf16(bytes) == utf16);
    Check(Cp1252ToUtf8(bytes) == utf8);
    Check(Utf16ToCp1252(utf16) == bytes);
    Check(Utf8ToCp1252(utf8) == bytes);
    std::u16string appended = u"x";
    AppendCp1252ToUtf16(appended, bytes);
    Check(appended == u"x" + utf16);
}

void AnyUtf8(std::string_view text) {
    // one code point at a time, through the UTF-32 path
    const std::u32string cps = Utf8ToUtf32(text);
    std::u16string utf16;
    std::string utf8, cp1252;
    for (char32_t cp : cps) {
        utf16 += Utf16Of(cp);
        AppendUtf8(utf8, cp);
        cp1252 += CodePointToCp1252(cp);
    }
    Check(Utf8ToUtf16(text) == utf16);
    // in two steps, into room the caller holds
    std::u16string into(Utf16LengthOfUtf8(text), u'\0');
    Utf8ToUtf16Into(text, into.data());
    Check(into == utf16);
    Check(Utf8ToCp1252(text) == cp1252);
    Check(Utf16ToUtf8(utf16) == utf8);
    Check(Utf16ToCp1252(utf16) == cp1252);
}

void AnyUtf16(const uint8_t* data, size_t size) {
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    // a unit at a time: a pair makes one code point, a lone surrogate U+FFFD
    std::string utf8, cp1252;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(utf8, cp);
        cp1252 += CodePointToCp1252(cp);
    }
    Check(Utf16ToUtf8(units) == utf8);
    Check(Utf16ToCp1252(units) == cp1252);
    // the same units from every alignment (runs are read a few units at a time): a view that starts
    // one to three units in reads as its units one at a time
    for (size_t skip = 1; skip < 4 && skip <= units.size(); ++skip) {
        const std::u16string_view rest = std::u16string_view(units).substr(skip);
        std::string expected;
        for (size_t i = 0; i < rest.size(); ++i) {
            char32_t cp = rest[i];
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < rest.size() && rest[i + 1] >= 0xDC00 && rest[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (rest[i + 1] - 0xDC00);
                ++i;
            } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
            AppendUtf8(expected, cp);
        }
        Check(Utf16ToUtf8(rest) == expected);
    }
    std::string appended = "x";
    AppendUtf16ToCp1252(appended, units);
    Check(appended == "x" + cp1252);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CodePageBytes(bytes);
    AnyUtf8(bytes);
    AnyUtf16(data, size);
    return 0;
}
