#pragma once
// String routines of the script run-time library, as the original platform defines them.
// Script strings are UTF-16 code units; indexes are 1-based like the language's.
#include "foundation/Exception.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace hv::rtl {

using TStr = std::u16string;
using TStrView = std::u16string_view;

// Conversions at the boundary with our UTF-8 strings (messages, file names).
TStr Str(std::string_view utf8);
std::string Utf8(TStrView text);
// Widens text that is ASCII only (digits, signs, exponents) without decoding it.
inline TStr Ascii(std::string_view s) {
    return TStr(s.begin(), s.end());
}

// Copy: an index below 1 counts from 1 (the count is kept); past the end or a count below 1 gives ''.
TStr Copy(TStrView s, int64_t index, int64_t count);
// The same part of s, in place.
TStrView CopyView(TStrView s, int64_t index, int64_t count);
// 1-based position of the first occurrence; 0 when absent or when sub is empty.
int64_t Pos(TStrView sub, TStrView s);
// Delete: nothing happens for an index outside 1..Length or a count below 1.
void Delete(TStr& s, int64_t index, int64_t count);
// Insert: an index below 1 inserts at the front, one past the end or more appends.
void Insert(TStrView source, TStr& s, int64_t index);
TStr StringOfChar(char16_t c, int64_t count);

// UpperCase/LowerCase change 'a'..'z' only; the Ansi forms change every letter.
TStr UpperCase(TStrView s);
TStr LowerCase(TStrView s);
TStr AnsiUpperCase(TStrView s);
TStr AnsiLowerCase(TStrView s);
char16_t AnsiUpperChar(char16_t c);
char16_t AnsiLowerChar(char16_t c);

// Trim removes every character up to ' ' (controls included) from the ends.
TStr Trim(TStrView s);
TStr TrimLeft(TStrView s);
TStr TrimRight(TStrView s);

TStr QuotedStr(TStrView s);
TStr AnsiQuotedStr(TStrView s, char16_t quote);
// Takes a quoted string that starts at pos (at the quote) up to its closing quote, undoubling
// quotes; without a closing quote the rest is taken. pos ends after what was read.
TStr AnsiExtractQuotedStr(TStrView s, size_t& pos, char16_t quote);

// Ordinal comparisons: difference of the first differing units, else of the lengths.
int CompareStr(TStrView a, TStrView b);
// As CompareStr with 'a'..'z' folded to upper case.
int CompareText(TStrView a, TStrView b);
bool SameText(TStrView a, TStrView b);
// The comparisons of string lists: letters of any script compared without case, then (for the
// case-sensitive form) the first case difference puts the lower-case letter first.
int AnsiCompareText(TStrView a, TStrView b);
int AnsiCompareStr(TStrView a, TStrView b);
bool AnsiSameText(TStrView a, TStrView b);
// AnsiCompareText and AnsiCompareStr of the texts that Windows-1252 bytes decode to (one unit a
// byte), compared on the bytes themselves: each byte's unit and folded unit from a table made once.
class TCp1252Order {
public:
    static const TCp1252Order& Get();
    int CompareText(std::string_view a, std::string_view b) const;
    int CompareStr(std::string_view a, std::string_view b) const;

private:
    TCp1252Order();
    char16_t FUnit[256];
    char16_t FFolded[256];
};

TStr BoolToStr(bool value, bool useBoolStrs = false);
// 'True'/'False' in any case, or a number (non-zero is True).
bool TryStrToBool(TStrView s, bool& value);
bool StrToBool(TStrView s);

TStr IntToStr(int64_t value);
// The decimal digits of IntToStr in a buffer of their own (no allocation), as a view.
struct TIntChars {
    char16_t Buf[20]; // filled from the end
    uint8_t Start = 20;
    operator TStrView() const { return {Buf + Start, size_t(20 - Start)}; }
};
TIntChars IntToChars(int64_t value);
// Hex digits of the two's complement of a 32-bit (IntToHex) or 64-bit (IntToHex64) value,
// at least 'digits' wide.
TStr IntToHex(int32_t value, int digits);
TStr IntToHex64(int64_t value, int digits);

// Decimal with optional sign and leading blanks, or hex after '$' or '0x'. Decimal values must
// fit the type; hex may use all the bits (so $FFFFFFFF is -1 as Integer).
bool TryStrToInt(TStrView s, int32_t& value);
bool TryStrToInt64(TStrView s, int64_t& value);
int32_t StrToInt(TStrView s);
// The message of the EConvertError that StrToInt and StrToInt64 raise for s.
TStr InvalidIntegerText(TStrView s);
int32_t StrToIntDef(TStrView s, int32_t def);
int64_t StrToInt64(TStrView s);
int64_t StrToInt64Def(TStrView s, int64_t def);

} // namespace hv::rtl
