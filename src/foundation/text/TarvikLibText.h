#pragma once
// Text, name, number, GUID and check-digit helpers of TarvikLib.
//
// Strings are UTF-8. Functions that work "by character" (lengths, padding, character sets,
// pattern matching, the non-printable dump, phone numbers) work on Unicode code points, so a
// character is never split; a character outside the Basic Multilingual Plane counts as one (the
// original counted two UTF-16 units). "Blank" means empty after trimming every leading and trailing
// character up to and including the space. Letter-case conversion touches ASCII letters only.
#include "foundation/text/Guid.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hv {

// The value VarToInt accepts: null (monostate), Boolean, integer, floating point or text.
using TVarValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

namespace TarvikLib {

// Trimming of characters up to and including the space, and ASCII case conversion.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Length in characters (code points).
size_t CharLength(std::string_view s);

// The platform's string-splitting rule (see the .cpp for the rule itself).
std::vector<std::string> ExtractStrings(std::string_view separators, std::string_view whiteSpace,
                                        std::string_view content);
// The separators of phone numbers and free-form times: every printable ASCII character except the
// digits and "~" (space to "/", ":" to "}").
const std::string& NumberGroupSeparators();

// Text and choice
bool IsBlank(std::string_view someStr);
std::string IfBlank(std::string_view someStr, std::string_view strIfBlank);
int IfThen(bool condition, int trueVal, int falseVal);
std::string IfThen(bool condition, std::string_view trueVal, std::string_view falseVal);
bool InStr(std::string_view subStr, std::string_view str);
bool InStr(std::initializer_list<std::string_view> subStrs, std::string_view str);
bool InStr(const std::vector<std::string>& subStrs, std::string_view str);
bool StrIn(std::string_view value, std::initializer_list<std::string_view> strings);
bool StrIn(std::string_view value, const std::vector<std::string>& strings);
std::string CRLF(int count = 1);
std::string PadMinimumLength(std::string_view someStr, int minLen, char32_t padWith);
std::string RemoveChars(std::string_view someStr, std::string_view chars);
std::string RemoveChars(std::string_view someStr, std::initializer_list<char32_t> chars);
std::string LeaveChars(std::string_view someStr, std::string_view chars);
std::string LeaveChars(std::string_view someStr, std::initializer_list<char32_t> chars);
bool HasInvalidChars(std::string_view someString, std::string_view validChars);
bool HasInvalidChars(std::string_view someString, std::initializer_list<char32_t> validChars);
std::string RemoveTrailingCRLF(std::string_view someStr);
std::string ExpandAmpersand(std::string_view someStr);
std::string HumanReadableNonPrintable(std::string_view someStr);
std::vector<std::string> PhraseToWords(std::string_view phrase);
bool MatchesPattern(std::string_view testStr, std::string_view testPattern, bool caseSensitive);
std::string BoolToStr(bool value);
bool StrToBool(std::string_view value);
std::string BoolToYesNo(bool value);
std::string GetOrdinalSuffix(int64_t aNumber);

// Numbers
template <typename T> bool Between(T aVal, T aLow, T aHigh) {
    return aLow <= aVal && aVal <= aHigh;
}
int CalcPercent(uint32_t current, uint32_t total);
bool IsNumeric(char32_t key);
bool IsValidNumber(char32_t key, bool allowPeriods, bool allowMinus, bool allowCommas);
int VarToInt(const TVarValue& someVar);
std::string HumanReadableByteCount(int64_t sizeInBytes);
// Four characters U+0000..U+00FF, least significant byte first (UTF-8 encoded).
std::string StoreIntInString(int32_t intValue);
int32_t UnstoreIntInString(std::string_view strValue);

// GUIDs
TGUID CreateGUID();
std::string CreateGUIDAsString(bool removeDashes);
std::string GUIDAsString(const TGUID& guid, bool removeDashes);
std::string CleanGUIDString(std::string_view strGUID, bool removeDashes);
TGUID EmptyGUID();
bool IsEmptyGUID(const TGUID& guid);

// Names, addresses and telephone numbers
std::string BuildName(std::string_view firstName, std::string_view middleName, std::string_view lastName,
                      std::string_view goByName);
std::string BuildPrettyName(std::string_view namePrefix, std::string_view firstName,
                            std::string_view middleName, std::string_view lastName,
                            std::string_view nameSuffix);
std::string BuildPrettyName(std::string_view firstName, std::string_view middleName,
                            std::string_view lastName);
std::string BuildPrettyUserName(std::string_view userName, std::string_view firstName,
                                std::string_view lastName);
std::string BuildCSZ(std::string_view city, std::string_view state, std::string_view zipcode);
std::string BuildSingleLineAddress(std::string_view street, std::string_view street2, std::string_view city,
                                   std::string_view state, std::string_view zipcode);
std::string BuildAddressWithLineFeeds(std::string_view street, std::string_view street2,
                                      std::string_view city, std::string_view state,
                                      std::string_view zipcode);
bool ParsePhoneNum(std::string_view phoneNumber, std::string& country, std::string& areaCode,
                   std::string& prefix, std::string& number);

// Check digits
bool LuhnChecksum(std::string_view digits);
bool LuhnChecksum(int digits);
bool LuhnChecksumNPI(std::string_view npi);

} // namespace TarvikLib
} // namespace hv
