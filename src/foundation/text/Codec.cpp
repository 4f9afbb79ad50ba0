/*
 * Converts text among UTF-8, UTF-16, UTF-32 and Windows-1252 through one decoder per Unicode form
 * and compile-time tables of the code page. Each conversion copies runs of bytes or units below
 * 0x80 straight across, testing eight bytes or four UTF-16 units per 64-bit word. Only the rest
 * goes through DecodeUtf8, DecodeUtf16 and the table lookups. Malformed input never stops a
 * conversion: a bad sequence becomes U+FFFD, and then '?' when the target is the code page. The
 * Into functions write into caller memory sized in advance, and the Append functions extend a
 * string the caller can reuse.
 */
#include "foundation/text/Codec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace hv {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// 0x80..0x9F of Windows-1252; the five undefined bytes keep their C1 value.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The UTF-16 unit of every byte of the code page.
constexpr std::array<char16_t, 256> MakeUnits() {
    // Bytes 0x80..0x9F take their unit from kHigh; every other byte is its own code point, so byte
    // 0xE9 gives unit 0x00E9.
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = (b >= 0x80 && b <= 0x9F) ? kHigh[b - 0x80] : char16_t(b);
    return t;
}
constexpr std::array<char16_t, 256> kUnits = MakeUnits();

// The UTF-8 form of each byte 0x80..0xFF (two or three bytes).
struct TUtf8Of {
    char Bytes[3];
    unsigned char Size;
};
// Built at compile time so that Cp1252ToUtf8 appends each high byte as a ready sequence; every
// entry comes from a char16_t, so none needs four bytes. Example: 0xE9 is below 0x800, giving
// 0xC0|(0xE9>>6)=0xC3 and 0x80|(0xE9&0x3F)=0xA9, Size 2.
constexpr std::array<TUtf8Of, 128> MakeUtf8High() {
    std::array<TUtf8Of, 128> t{};
    for (int b = 0x80; b < 0x100; ++b) {
        const char16_t cp = b <= 0x9F ? kHigh[b - 0x80] : char16_t(b);
        TUtf8Of& u = t[b - 0x80];
        if (cp < 0x800) {
            u.Bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
            u.Bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
            u.Size = 2;
        } else {
            u.Bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
            u.Bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            u.Bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
            u.Size = 3;
        }
    }
    return t;
}
constexpr std::array<TUtf8Of, 128> kUtf8High = MakeUtf8High();

// The top bit of each of the eight bytes of a word; a zero AND means the whole block is ASCII.
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes at p, all below 0x80.
inline bool AsciiBlock(const unsigned char* p) {
    uint64_t w;
    // memcpy reads the eight bytes without any alignment requirement on p.
    std::memcpy(&w, p, sizeof w);
    return (w & kHighBits) == 0;
}

// How many bytes from p on are below 0x80.
inline size_t AsciiRun(const unsigned char* p, size_t n) {
    size_t i = 0;
    // Whole words first, then single bytes for the tail and for the block that holds the first
    // high byte. Example: thirteen bytes, twelve ASCII and then 0xC3, give one word of eight, then
    // four single bytes, answering 12.
    while (i + 8 <= n && AsciiBlock(p + i))
        i += 8;
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

// Decodes one code point at pos (advancing it). A malformed sequence yields U+FFFD and
// consumes its maximal valid prefix (at least one byte), as the Unicode standard recommends.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
    auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int need;
    char32_t cp;
    // lo and hi bound only the first continuation byte and are reset to 0x80..0xBF after it. Lead
    // bytes 0xC0, 0xC1 and 0xF5..0xFF fall to the else branch, since they could only start
    // overlong or out-of-range sequences.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong
        if (b0 == 0xED)
            hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        ++pos;
        return kReplacement;
    }
    ++pos;
    // A failing continuation byte is not consumed, so it starts the next decode. Example: E2 82 41
    // yields U+FFFD with pos on 0x41; E0 80 yields U+FFFD after one byte, since 0x80 is below the
    // raised bound 0xA0.
    for (int i = 0; i < need; ++i) {
        if (pos >= s.size())
            return kReplacement;
        auto b = static_cast<unsigned char>(s[pos]);
        if (b < lo || b > hi)
            return kReplacement;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        ++pos;
    }
    return cp;
}

// Decodes one code point of UTF-16; a lone surrogate yields U+FFFD.
char32_t DecodeUtf16(std::u16string_view s, size_t& pos) {
    char16_t u = s[pos++];
    if (u < 0xD800 || u > 0xDFFF)
        return u;
    // Only a high surrogate followed by a low one forms a pair; a low surrogate first, or a high
    // one at the end, consumes one unit and yields U+FFFD.
    if (u <= 0xDBFF && pos < s.size() && s[pos] >= 0xDC00 && s[pos] <= 0xDFFF) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[pos]) - 0xDC00);
        ++pos;
        return cp;
    }
    return kReplacement;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    // Its only caller passes DecodeUtf8 output, which is never a surrogate nor above 0x10FFFF.
    // Example: 0x1F600 less 0x10000 is 0xF600, giving 0xD800+0x3D and 0xDC00+0x200.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

} // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    // Surrogates and values beyond U+10FFFF cannot be carried by UTF-8 and are written as U+FFFD,
    // so Utf32ToUtf8 never emits an invalid sequence.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char32_t Cp1252ToCodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return kHigh[byte - 0x80];
    return byte;
}

char CodePointToCp1252(char32_t cp) {
    // Code points below 0x80 and in 0xA0..0xFF are the byte itself; anything else is searched
    // among the 32 table entries, so a value in 0x80..0x9F comes back only when kHigh holds it.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp)
            return static_cast<char>(0x80 + i);
    return '?';
}

namespace {

// Units are widened into a buffer on the stack and appended from there: a string grown with
// resize would be filled with zeros first, only to be overwritten.
constexpr size_t WidenChunk = 512;

// dst must have room for n units; exactly n are written, one per byte.
void WidenCp1252(const unsigned char* src, size_t n, char16_t* dst) {
    size_t i = 0;
    // ASCII runs are widened eight bytes at a time; a block with a high byte goes through the table
    for (; i + 8 <= n; i += 8) {
        if (AsciiBlock(src + i)) {
            for (size_t k = 0; k < 8; ++k)
                dst[i + k] = src[i + k];
        } else {
            for (size_t k = 0; k < 8; ++k)
                dst[i + k] = kUnits[src[i + k]];
        }
    }
    for (; i < n; ++i)
        dst[i] = kUnits[src[i]];
}

} // namespace

void AppendCp1252ToUtf16(std::u16string& out, std::string_view bytes) {
    const size_t n = bytes.size();
    // The output grows by exactly bytes.size() units, so this reserve spares the chunked appends
    // any reallocation.
    out.reserve(out.size() + n); // one unit per byte, always
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    char16_t buffer[WidenChunk];
    for (size_t done = 0; done < n;) {
        // Input longer than one chunk is widened piecewise, for example 1200 bytes as 512, 512 and
        // 176.
        const size_t k = std::min(n - done, WidenChunk);
        WidenCp1252(src + done, k, buffer);
        out.append(buffer, k);
        done += k;
    }
}

void Cp1252ToUtf16Into(std::string_view bytes, char16_t* out) {
    WidenCp1252(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    // A guess of a quarter more for high bytes, which take two or three bytes each; text with more
    // of them simply grows the string.
    out.reserve(bytes.size() + bytes.size() / 4);
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const size_t run = AsciiRun(src + i, n - i);
        out.append(bytes.data() + i, run);
        i += run;
        // Each high byte is copied from kUtf8High, and the loop stops at the next ASCII byte so
        // AsciiRun can take over.
        for (; i < n && src[i] >= 0x80; ++i) {
            const TUtf8Of& u = kUtf8High[src[i] - 0x80];
            out.append(u.Bytes, u.Size);
        }
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    // Each code point becomes exactly one byte, so the output is never longer than the input.
    out.reserve(utf8.size());
    const auto* src = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t pos = 0;
    while (pos < n) {
        const size_t run = AsciiRun(src + pos, n - pos);
        out.append(utf8.data() + pos, run);
        pos += run;
        // DecodeUtf8 moves pos past the whole sequence, or past its valid prefix when it is
        // malformed, so this loop always advances.
        while (pos < n && src[pos] >= 0x80)
            out.push_back(CodePointToCp1252(DecodeUtf8(utf8, pos)));
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // No input yields more units than bytes: one- to three-byte sequences give one unit and
    // four-byte sequences two, so this reserve is never exceeded.
    out.reserve(utf8.size());
    const auto* src = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t pos = 0;
    while (pos < n) {
        const size_t end = pos + AsciiRun(src + pos, n - pos);
        char16_t buffer[WidenChunk];
        while (pos < end) {
            const size_t k = std::min(end - pos, WidenChunk);
            for (size_t j = 0; j < k; ++j)
                buffer[j] = src[pos + j];
            out.append(buffer, k);
            pos += k;
        }
        while (pos < n && src[pos] >= 0x80)
            AppendUtf16(out, DecodeUtf8(utf8, pos));
    }
    return out;
}

// Walks the same DecodeUtf8 path as Utf8ToUtf16Into, so the count matches what that function
// writes exactly, each U+FFFD counted as one unit.
size_t Utf16LengthOfUtf8(std::string_view utf8) {
    const auto* src = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t pos = 0, units = 0;
    while (pos < n) {
        const size_t run = AsciiRun(src + pos, n - pos);
        units += run;
        pos += run;
        while (pos < n && src[pos] >= 0x80)
            units += DecodeUtf8(utf8, pos) >= 0x10000 ? 2 : 1;
    }
    return units;
}

// out must hold Utf16LengthOfUtf8(utf8) units; nothing here checks the room.
void Utf8ToUtf16Into(std::string_view utf8, char16_t* out) {
    const auto* src = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t pos = 0;
    while (pos < n) {
        const size_t run = AsciiRun(src + pos, n - pos);
        for (size_t k = 0; k < run; ++k)
            *out++ = src[pos + k];
        pos += run;
        while (pos < n && src[pos] >= 0x80) {
            char32_t cp = DecodeUtf8(utf8, pos);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
                *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                *out++ = static_cast<char16_t>(cp);
            }
        }
    }
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    const size_t n = utf16.size();
    const char16_t* src = utf16.data();
    std::string out;
    out.reserve(n);
    size_t pos = 0;
    while (pos < n) {
        // an ASCII run, found four units at a time and narrowed through a buffer on the stack (a
        // string grown with resize would be filled with zeros first)
        size_t end = pos;
        // Each 16-bit lane of the word holds one unit whatever the byte order, and the mask 0xFF80
        // per lane is zero only for units below 0x80.
        for (; end + 4 <= n; end += 4) {
            uint64_t w;
            std::memcpy(&w, src + end, sizeof w);
            if ((w & 0xFF80FF80FF80FF80ull) != 0)
                break;
        }
        while (end < n && src[end] < 0x80)
            ++end;
        char buffer[WidenChunk];
        while (pos < end) {
            const size_t k = std::min(end - pos, WidenChunk);
            for (size_t j = 0; j < k; ++j)
                buffer[j] = static_cast<char>(src[pos + j]);
            out.append(buffer, k);
            pos += k;
        }
        // Units from 0x80 up go through DecodeUtf16; a lone surrogate becomes U+FFFD, written as
        // EF BF BD.
        while (pos < n && src[pos] >= 0x80)
            AppendUtf8(out, DecodeUtf16(utf16, pos));
    }
    return out;
}

std::u16string Cp1252ToUtf16(std::string_view bytes) {
    std::u16string out;
    AppendCp1252ToUtf16(out, bytes);
    return out;
}

void AppendUtf16ToCp1252(std::string& out, std::u16string_view utf16) {
    const size_t n = utf16.size();
    const size_t at = out.size();
    out.resize(at + n); // at most one byte per unit (a surrogate pair gives one)
    char* dst = out.data() + at;
    size_t pos = 0, w = 0;
    while (pos < n) {
        const char16_t u = utf16[pos];
        // Units below 0x80 and in 0xA0..0xFF are copied directly. Others, surrogates included, go
        // through DecodeUtf16 and the table search, and a pair consumes two units for one byte.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            dst[w++] = static_cast<char>(u);
            ++pos;
        } else {
            dst[w++] = CodePointToCp1252(DecodeUtf16(utf16, pos));
        }
    }
    // Shrinks to the bytes actually written, fewer than n when surrogate pairs were met.
    out.resize(at + w);
}

std::string Utf16ToCp1252(std::u16string_view utf16) {
    std::string out;
    AppendUtf16ToCp1252(out, utf16);
    return out;
}

std::u32string Utf8ToUtf32(std::string_view utf8) {
    std::u32string out;
    // Every code point takes at least one byte, so the output never has more code points than the
    // input has bytes.
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size())
        out.push_back(DecodeUtf8(utf8, pos));
    return out;
}

std::string Utf32ToUtf8(std::u32string_view text) {
    std::string out;
    // Each code point yields one to four bytes, so this reserve is only a lower bound.
    out.reserve(text.size());
    for (char32_t cp : text)
        AppendUtf8(out, cp);
    return out;
}

} // namespace hv
