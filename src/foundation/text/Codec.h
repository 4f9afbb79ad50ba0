#pragma once
// The one text codec of the system: UTF-8 (our strings), UTF-16 (script strings, the wire)
// and Windows-1252 (single-byte text of files, the cipher, records and the TCP plug-in).
//
// Windows-1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined; we map them to the C1 control
// characters of the same value so that every byte survives a read and write-back. A character
// the code page lacks becomes "?". Invalid UTF-8 or UTF-16 becomes U+FFFD (or "?" when the target
// is the code page). Nothing here throws.
#include <string>
#include <string_view>

namespace hv {

std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view utf8);

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Utf8ToUtf16 for a caller that holds the room: the units the text gives, then the text decoded
// into out, which has room for that many.
size_t Utf16LengthOfUtf8(std::string_view utf8);
void Utf8ToUtf16Into(std::string_view utf8, char16_t* out);

std::u16string Cp1252ToUtf16(std::string_view bytes);
std::string Utf16ToCp1252(std::u16string_view utf16);
// Cp1252ToUtf16 onto the end of out (one unit per byte), so that a reader can reuse one buffer.
void AppendCp1252ToUtf16(std::u16string& out, std::string_view bytes);
// Cp1252ToUtf16 into out, which has room for bytes.size() units.
void Cp1252ToUtf16Into(std::string_view bytes, char16_t* out);
// Utf16ToCp1252 onto the end of out.
void AppendUtf16ToCp1252(std::string& out, std::u16string_view utf16);

// Code points of UTF-8 text (invalid sequences become U+FFFD) and back.
std::u32string Utf8ToUtf32(std::string_view utf8);
std::string Utf32ToUtf8(std::u32string_view text);
void AppendUtf8(std::string& out, char32_t codePoint);

// The code point of one byte of the code page, and the byte of a code point ('?' when it has none).
char32_t Cp1252ToCodePoint(unsigned char byte);
char CodePointToCp1252(char32_t codePoint);

} // namespace hv
