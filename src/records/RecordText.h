#pragma once
// Single-byte text helpers of the record engine: comparison, trimming, upper case in the code page,
// strict integers, byte-order marks and the date formats of fields.
#include "foundation/text/DateTime.h"

#include <string>
#include <string_view>

namespace hv::records {

// Equal after ASCII upper-casing (the key rule of LookupField and LookupSubField).
bool SameTextAscii(std::string_view a, std::string_view b);
// Blank: empty after trimming every character up to and including the space.
bool IsBlankBytes(std::string_view s);
std::string TrimBytes(std::string_view s);
// Upper case of Windows-1252 text (letters with accents included).
std::string UpperCaseCp1252(std::string_view s);
// Optional sign and decimal digits within the 32-bit range; nothing else, no blanks.
bool TryStrToIntStrict(std::string_view s, int& value);
// Single-byte text of a stream's bytes: UTF-8 or UTF-16 (either order) after their byte-order mark
// are converted to the code page; anything else is kept byte for byte.
std::string DecodeWithByteOrderMark(std::string_view bytes);

// Date and time text of a field format: "yyyy", "yy", "mm"/"m" (minutes right after "hh"/"h"),
// "dd"/"d", "hh"/"h", "nn"/"n", "ss"/"s", "zzz"; text in quotes and every other character is copied.
std::string FormatRecordDateTime(std::string_view format, TDateTime value);
// Reads text laid out by such a format (case-insensitive tokens; other characters must match).
bool TryParseRecordDateTime(std::string_view format, std::string_view text, TDateTime& value);

} // namespace hv::records
