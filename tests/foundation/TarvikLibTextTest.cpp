/*
 * Unit tests that pin the TarvikLib text helpers to exact outputs. Most tests run a table of cases
 * through one function and stream the input into the failure message, so a failing row names
 * itself. The wildcard matcher is checked three ways: a table of edge cases, a random comparison
 * with the full-backtracking reference defined here, and a many-stars input that only a polynomial
 * search finishes in time. No test shares state with another.
 */
#include "foundation/TarvikLib.h"

#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace hv {
namespace {

using namespace TarvikLib;

TEST(TarvikLibText, BlankAndChoice) {
    EXPECT_TRUE(IsBlank(""));
    // Blank means every character is at or below the space, so a control byte such as \x01 counts
    // as blank along with tab, CR and LF.
    EXPECT_TRUE(IsBlank(" \t\r\n\x01"));
    EXPECT_FALSE(IsBlank(" x "));
    EXPECT_FALSE(IsBlank("\xC2\xA0"));    // no-break space is above the space
    EXPECT_EQ(IfBlank(" ", "dflt"), " "); // empty, not blank, decides
    EXPECT_EQ(IfBlank("", "dflt"), "dflt");
    EXPECT_EQ(IfThen(true, 1, 2), 1);
    EXPECT_EQ(IfThen(false, "a", "b"), "b");
    EXPECT_EQ(Trim("\t a b \r\n"), "a b");
}

TEST(TarvikLibText, InStrAndStrIn) {
    EXPECT_TRUE(InStr("b", "abc"));
    EXPECT_FALSE(InStr("B", "abc"));
    // An empty needle is not found, unlike std::string::find, which finds it at position 0.
    EXPECT_FALSE(InStr("", "abc"));
    // With a list, every element must occur in the text: an empty list is true, and an empty
    // element makes the whole check false.
    EXPECT_TRUE(InStr(std::vector<std::string>{}, "abc"));
    EXPECT_TRUE(InStr({"a", "c"}, "abc"));
    EXPECT_FALSE(InStr({"a", "", "c"}, "abc"));
    EXPECT_FALSE(InStr({"a", "d"}, "abc"));
    // StrIn asks whether the string equals a list member exactly, case included; an empty list
    // gives false.
    EXPECT_TRUE(StrIn("b", {"a", "b"}));
    EXPECT_FALSE(StrIn("B", {"a", "b"}));
    EXPECT_FALSE(StrIn("", std::vector<std::string>{}));
}

TEST(TarvikLibText, CharacterHelpersWorkOnCharactersNotBytes) {
    EXPECT_EQ(CRLF(2), "\r\n\r\n");
    // Lengths count characters, not bytes: é is two bytes but one character, so two stars bring it
    // to three.
    EXPECT_EQ(PadMinimumLength("\u00E9", 3, U'*'), "\u00E9**");
    // A longer input is returned unchanged and never cut.
    EXPECT_EQ(PadMinimumLength("abcd", 2, U'*'), "abcd");
    EXPECT_EQ(PadMinimumLength("a", 3, U'\u00B7'), "a\u00B7\u00B7");
    // The remove set is read as characters, so é drops both of its bytes and l drops every l.
    EXPECT_EQ(RemoveChars("h\u00E9llo", "l\u00E9"), "ho");
    EXPECT_EQ(RemoveChars("a-b-c", {U'-'}), "abc");
    EXPECT_EQ(LeaveChars("(555) 123-4567", "0123456789"), "5551234567");
    EXPECT_EQ(LeaveChars("x\u00E9y", {U'\u00E9'}), "\u00E9");
    EXPECT_FALSE(HasInvalidChars("", "abc"));
    EXPECT_FALSE(HasInvalidChars("cab", "abc"));
    EXPECT_TRUE(HasInvalidChars("cad", "abc"));
    // é is not e; accents are not folded.
    EXPECT_TRUE(HasInvalidChars("\u00E9", {U'e'}));
    EXPECT_EQ(RemoveTrailingCRLF("a\r\n\r\n"), "a");
    // Only whole CR LF pairs at the end are removed, so a lone LF, or a trailing CR with no LF
    // after it, leaves the text unchanged.
    EXPECT_EQ(RemoveTrailingCRLF("a\n"), "a\n");
    EXPECT_EQ(RemoveTrailingCRLF("a\r\n\r"), "a\r\n\r");
    // Each & is doubled, so the trailing pair becomes four.
    EXPECT_EQ(ExpandAmpersand("R&D&&"), "R&&D&&&&");
    // Tab, DEL and é become decimal code points in angle brackets; é shows as 233, its code point,
    // not its two bytes, while ~ stays as it is.
    EXPECT_EQ(HumanReadableNonPrintable("a\tb\x7F\u00E9~"), "a<9>b<127><233>~");
}

TEST(TarvikLibText, ArgumentErrorsRaiseTheirMessages) {
    // Runs f and returns the Message of the Exception it throws, or the text "no exception" so
    // that a call which does not throw fails the comparison visibly.
    auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message([] { CRLF(0); }), "Count should be 1 or greater");
    EXPECT_EQ(message([] { PadMinimumLength("a", 0, U'x'); }), "MinLen must be greater than 0");
    // A pad character of zero counts as not specified.
    EXPECT_EQ(message([] { PadMinimumLength("a", 2, 0); }), "PadWith must be specified");
    EXPECT_EQ(message([] { LuhnChecksum("12a"); }),
              "LuhnChecksum: invalid input.  Param must contain only numeric characters.");
    // A negative number raises the same message as a string with a non-digit in it.
    EXPECT_EQ(message([] { LuhnChecksum(-5); }),
              "LuhnChecksum: invalid input.  Param must contain only numeric characters.");
}

// The splitting rule, pinned: separators, white space skipped at a group's start, quotes.
TEST(TarvikLibText, SplittingRule) {
    // Each row gives the separator set, the white-space set (skipped only at a group's start), the
    // input and the expected groups; the input is a std::string so it can carry an embedded NUL.
    struct Case {
        const char* seps;
        const char* white;
        std::string in;
        std::vector<std::string> out;
    } cases[] = {
        {" ", "", "", {}},
        {" ", "", "  a  b ", {"a", "b"}},
        {" ", "", "a\r\nb", {"a", "b"}}, // line breaks always split
        {" ", "", "say \"hello world\" now", {"say", "\"hello world\"", "now"}},
        {" ", "", "it's a b", {"it's a b"}},               // an open quote runs to the end
        {" ", "", "a\"b c\"d e", {"a\"b c\"d", "e"}},      // the group goes on after the closing mark
        {" ", "", "'x \" y' z", {"'x \" y'", "z"}},        // the other mark does not close
        {" ", "", std::string("a b\0c d", 7), {"a", "b"}}, // the text ends at a NUL
        {",", "AB", "ABx,Ay,BA", {"x", "y"}},              // white space only at a group's start
        {",", "", "x,,y,", {"x", "y"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractStrings(c.seps, c.white, c.in), c.out) << c.in;
    // PhraseToWords splits on spaces with the same quote rule, and the doubled spaces yield no
    // empty words.
    EXPECT_EQ(PhraseToWords("  the  'quick fox'  jumps "),
              (std::vector<std::string>{"the", "'quick fox'", "jumps"}));
}

TEST(TarvikLibText, MatchesPatternTable) {
    // Rows cover *, ?, sets with ranges and ^, empty text and pattern, multi-byte characters and
    // invalid sets. For example, "a?" fails on "abc" because ? takes exactly one character, and
    // the pattern then ends with c still unread.
    struct Case {
        const char* text;
        const char* pattern;
        bool caseSensitive;
        bool result;
    } cases[] = {
        {"report.txt", "*.txt", true, true},
        {"Report.TXT", "*.txt", true, false},
        {"Report.TXT", "*.txt", false, true},
        {"a1", "a[0-9]", true, true},
        {"ab", "a[^b]", true, false},
        {"ac", "a[^b]", true, true},
        {"a", "a[^b]", true, false},
        {"", "*", true, true},
        {"", "", true, true},
        {"x", "", true, false},
        {"abc", "a?", true, false},
        {"abc", "a?c", true, true},
        {"ab", "a??", true, false},
        {"abc", "a*", true, true},
        {"abc", "*b*", true, true},
        {"abc", "*d*", true, false},
        {"x-", "x[a-]", true, true}, // "-" before "]" is a member
        {"xb", "x[a-]", true, false},
        {"x-]", "x[a-]]", true, true}, // the first "]" closes the set
        {"b", "[abc]", true, true},
        {"q", "[a-ex-z]", true, false},
        {"y", "[a-ex-z]", true, true},
        {"\u00E9", "?", true, true}, // one character, two bytes
        {"\u00E9t\u00E9", "[\u00E0-\u00FF]t?", true, true},
        // Invalid sets never match and read nothing past the pattern's end.
        {"a", "[", true, false},
        {"a", "[]", true, false},
        {"[", "[[]", true, false},
        {"a", "[a", true, false},
        {"a", "[a-", true, false},
        {"a", "[^", true, false},
        {"ab", "*[ab", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPattern(c.text, c.pattern, c.caseSensitive), c.result)
            << "'" << c.text << "' ~ '" << c.pattern << "'";
}

// The pattern search as first described: full backtracking, exponential but exact.
bool ReferenceMatch(const std::string& s, size_t si, const std::string& p, size_t pi) {
    // Once the pattern is used up, it matches only if the text is used up too.
    if (pi == p.size())
        return si == s.size();
    char c = p[pi];
    // A star tries every split point, from consuming nothing to consuming the rest; this branching
    // makes the search exponential when there are many stars.
    if (c == '*') {
        // A trailing star matches any rest, including an empty one.
        if (pi + 1 == p.size())
            return true;
        for (size_t k = si; k < s.size(); ++k)
            if (ReferenceMatch(s, k, p, pi + 1))
                return true;
        // The star may also swallow the whole rest, so that later stars or an empty tail can still
        // match at the end.
        return ReferenceMatch(s, s.size(), p, pi + 1);
    }
    // Every item other than a star needs one character, so an exhausted text fails here.
    if (si == s.size())
        return false;
    // ? consumes one byte; the random test uses only one-byte characters, so bytes and characters
    // agree there.
    if (c == '?')
        return ReferenceMatch(s, si + 1, p, pi + 1);
    if (c == '[') {
        size_t i = pi + 1;
        // A [ at the pattern's end, an empty set, or a set that opens with another [ is invalid
        // and never matches, which is why "[[]" rejects "[".
        if (i >= p.size() || p[i] == '[' || p[i] == ']')
            return false;
        // ^ negates only directly after [; anywhere else it is an ordinary member.
        bool neg = p[i] == '^';
        if (neg)
            ++i;
        bool in = false;
        for (;;) {
            if (i >= p.size())
                return false;
            // ] can close the set only after at least one member, because a leading ] was rejected
            // above; so in x[a-]] the first ] closes the set.
            if (p[i] == ']')
                break;
            char lo = p[i++], hi = lo;
            // - forms a range only when a character other than ] follows it; before ] it is a
            // plain member, as x[a-] matching "-" shows.
            if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
                hi = p[i + 1];
                i += 2;
            } else if (i + 1 == p.size() && p[i] == '-') {
                return false;
            }
            in = in || (lo <= s[si] && s[si] <= hi);
        }
        // The set consumes one text character, and the pattern resumes after the closing ].
        return in != neg && ReferenceMatch(s, si + 1, p, i + 1);
    }
    // Any other pattern character must equal the text character exactly, case included.
    return c == s[si] && ReferenceMatch(s, si + 1, p, pi + 1);
}

TEST(TarvikLibText, MatchesPatternAgreesWithFullBacktracking) {
    // A fixed seed gives the same 20000 cases on every run, so a failure reproduces.
    std::mt19937 rng(12345);
    const char textChars[] = "ab-";
    // Small alphabets make stars, sets, ranges and negation collide often; texts are up to 6
    // characters and patterns up to 7, which keeps the exponential reference fast.
    const char patChars[] = "ab*?[]^-";
    for (int round = 0; round < 20000; ++round) {
        std::string s, p;
        for (int i = rng() % 7; i > 0; --i)
            s.push_back(textChars[rng() % 3]);
        for (int i = rng() % 8; i > 0; --i)
            p.push_back(patChars[rng() % 8]);
        // ASSERT stops at the first disagreement, so one bad case is reported instead of
        // thousands.
        ASSERT_EQ(MatchesPattern(s, p, true), ReferenceMatch(s, 0, p, 0)) << "'" << s << "' ~ '" << p << "'";
    }
}

TEST(TarvikLibText, MatchesPatternStaysPolynomialOnManyStars) {
    // Full backtracking would take on the order of 200^10 steps here; the ctest time-out guards.
    std::string text(200, 'a');
    // With no b in the text the final b can never match, so a backtracking search would try every
    // placement of the ten stars before failing.
    EXPECT_FALSE(MatchesPattern(text, "*a*a*a*a*a*a*a*a*a*a*b", true));
    // Appending b makes the same pattern match, which shows the matcher does not simply give up
    // early.
    EXPECT_TRUE(MatchesPattern(text + "b", "*a*a*a*a*a*a*a*a*a*a*b", true));
}

TEST(TarvikLibText, BooleansAndOrdinals) {
    EXPECT_EQ(BoolToStr(true), "T");
    // Only an exact "T" is true; "t" and "True" are false.
    EXPECT_TRUE(StrToBool("T"));
    EXPECT_FALSE(StrToBool("t"));
    EXPECT_FALSE(StrToBool("True"));
    EXPECT_EQ(BoolToYesNo(false), "No");
    EXPECT_EQ(BoolToYesNo(true), "Yes");
    struct Case {
        int64_t n;
        const char* suffix;
    } cases[] = {{1, "st"},  {2, "nd"},   {3, "rd"},   {4, "th"},   {11, "th"},  {12, "th"}, {13, "th"},
                 {22, "nd"}, {103, "rd"}, {111, "th"}, {112, "th"}, {121, "st"}, {0, "th"},  {-1, ""}};
    // Teens take th, and larger numbers follow their last two digits, so 111 and 112 take th but
    // 121 takes st; 0 takes th and -1 gets an empty suffix.
    for (const auto& c : cases)
        EXPECT_EQ(GetOrdinalSuffix(c.n), c.suffix) << c.n;
}

TEST(TarvikLibText, Numbers) {
    struct Case {
        uint32_t current, total;
        int percent;
    } cases[] = {{29, 100, 29}, {2, 3, 66},  {1, 3, 33},
                 {0, 0, 0},     {5, 0, 0},   {57, 100, 57},
                 {3, 3, 100},   {7, 2, 350}, {4294967295u, 1, 2147483647}};
    // The percent is truncated, so 2 of 3 gives 66, not 67. A zero total gives 0, a current above
    // the total goes past 100, and the largest current stops at the int maximum instead of
    // wrapping.
    for (const auto& c : cases)
        EXPECT_EQ(CalcPercent(c.current, c.total), c.percent) << c.current << "/" << c.total;
    EXPECT_TRUE(Between(5, 5, 6));
    EXPECT_FALSE(Between(7, 5, 6));
    EXPECT_TRUE(IsNumeric(U'7'));
    EXPECT_FALSE(IsNumeric(U'\u0663')); // Arabic-Indic three is not "0" to "9"
    EXPECT_TRUE(IsValidNumber(8, false, false, false));
    // The three flags admit '.', '-' and ',' in that order; each mark is valid only when its own
    // flag is set.
    EXPECT_FALSE(IsValidNumber(U'.', false, true, true));
    EXPECT_TRUE(IsValidNumber(U'.', true, false, false));
    EXPECT_TRUE(IsValidNumber(U'-', false, true, false));
    EXPECT_TRUE(IsValidNumber(U',', false, false, true));
}

TEST(TarvikLibText, VarToInt) {
    EXPECT_EQ(VarToInt(TVarValue{}), 0);
    EXPECT_EQ(VarToInt(TVarValue{int64_t(42)}), 42);
    // true converts to -1.
    EXPECT_EQ(VarToInt(TVarValue{true}), -1);
    EXPECT_EQ(VarToInt(TVarValue{2.5}), 2);
    // Halves round to even: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(VarToInt(TVarValue{3.5}), 4);
    // Strings are trimmed and may carry a sign; trailing letters, empty text or a value beyond the
    // int range raise EConvertError.
    EXPECT_EQ(VarToInt(TVarValue{std::string(" -17 ")}), -17);
    EXPECT_EQ(VarToInt(TVarValue{std::string("+8")}), 8);
    EXPECT_THROW(VarToInt(TVarValue{std::string("12abc")}), EConvertError);
    EXPECT_THROW(VarToInt(TVarValue{std::string("")}), EConvertError);
    EXPECT_THROW(VarToInt(TVarValue{std::string("99999999999")}), EConvertError);
    EXPECT_THROW(VarToInt(TVarValue{int64_t(1) << 40}), EConvertError);
}

TEST(TarvikLibText, HumanReadableByteCount) {
    struct Case {
        int64_t size;
        const char* text;
    } cases[] = {
        {-5, "-5 B"},
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 kB"},
        {1536, "1.50 kB"},
        {1048575, "1024.00 kB"},
        {1048576, "1.00 MB"},
        {1073741824, "1.00 GB"},
        {int64_t(1) << 50, "1.00 PB"},
        {INT64_MAX, "8.00 EB"},
    };
    // Sizes from 0 up to 1023 stay whole bytes. Above that, the two decimals are rounded after the
    // unit is chosen, so 1048575 stays in kB and prints as 1024.00 kB.
    for (const auto& c : cases)
        EXPECT_EQ(HumanReadableByteCount(c.size), c.text) << c.size;
}

TEST(TarvikLibText, PackedIntegers) {
    // 258 is 0x0102, stored low byte first in four characters: 02 01 00 00.
    std::string packed = StoreIntInString(258);
    EXPECT_EQ(packed, std::string("\x02\x01\x00\x00", 4));
    EXPECT_EQ(UnstoreIntInString(packed), 258);
    // A short string reads as if the missing high bytes were zero: the single byte 5 gives 5, and
    // an empty string gives 0.
    EXPECT_EQ(UnstoreIntInString("\x05"), 5);
    EXPECT_EQ(UnstoreIntInString(""), 0);
    for (int32_t v : {0, -1, 255, 256, 0x7FFFFFFF, int32_t(0x80000000), -123456789}) {
        // The result is always four characters, even when a byte is above 127.
        EXPECT_EQ(CharLength(StoreIntInString(v)), 4u);
        EXPECT_EQ(UnstoreIntInString(StoreIntInString(v)), v) << v;
    }
    // A byte above 127 is stored as the character with that code point, so 0xFF becomes ÿ, two
    // bytes in UTF-8.
    EXPECT_EQ(StoreIntInString(0xFF), "\u00FF" + std::string(3, '\0'));
    // Ł is U+0141, and only its low byte 0x41 is used.
    EXPECT_EQ(UnstoreIntInString("\u0141"), 0x41); // only the low byte of a character counts
}

TEST(TarvikLibText, Guids) {
    TGUID g = StringToGUID("{01234567-89AB-CDEF-FEDC-BA9876543210}");
    EXPECT_EQ(GUIDAsString(g, false), "01234567-89AB-CDEF-FEDC-BA9876543210");
    // With true the dashes are dropped too, leaving 32 hex digits.
    EXPECT_EQ(GUIDAsString(g, true), "0123456789ABCDEFFEDCBA9876543210");
    // Cleaning with true strips braces and dashes and keeps the letters' case.
    EXPECT_EQ(CleanGUIDString("{a-b}", true), "ab");
    EXPECT_EQ(CreateGUIDAsString(true).size(), 32u);
    EXPECT_EQ(CreateGUIDAsString(false).size(), 36u);
    EXPECT_TRUE(IsEmptyGUID(EmptyGUID()));
    EXPECT_FALSE(IsEmptyGUID(CreateGUID()));
}

TEST(TarvikLibText, Names) {
    // Parts are trimmed and laid out as Last, First Middle (Nick).
    EXPECT_EQ(BuildName(" John ", "Q", " Smith ", "Jack"), "Smith, John Q (Jack)");
    EXPECT_EQ(BuildName("Ann", "", "", ""), "Ann");
    // A last name on its own keeps its comma.
    EXPECT_EQ(BuildName("", "", "Lee", ""), "Lee,");
    // Blank parts drop out entirely, leaving only the nickname in parentheses.
    EXPECT_EQ(BuildName("", " ", "", "Bo"), "(Bo)");
    // Title, first, middle and last are joined by spaces and the suffix follows a comma; blank
    // parts take their spaces with them.
    EXPECT_EQ(BuildPrettyName("Dr.", "John", "Q", "Smith", "Jr."), "Dr. John Q Smith, Jr.");
    EXPECT_EQ(BuildPrettyName(" ", "John", " ", "Smith", ""), "John Smith");
    EXPECT_EQ(BuildPrettyName("Ann", "", "Lee"), "Ann Lee");
    EXPECT_EQ(BuildPrettyUserName("jsmith", "", ""), "jsmith");
    // When a real name is present, the user name moves into parentheses after it.
    EXPECT_EQ(BuildPrettyUserName("jsmith", "John", "Smith"), "John Smith (jsmith)");
    EXPECT_EQ(BuildPrettyUserName("", "", "Smith"), "Smith");
    // Empty parts keep their separators, so three empties give a comma and two spaces.
    EXPECT_EQ(BuildCSZ("", "", ""), ",  ");
    EXPECT_EQ(BuildCSZ("Mobile", "AL", "36601"), "Mobile, AL 36601");
    EXPECT_EQ(BuildSingleLineAddress("1 Main St", "", "Mobile", "AL", "36601"),
              "1 Main St, Mobile, AL 36601");
    // An empty first line still yields its CR LF, so the result begins with a line break.
    EXPECT_EQ(BuildAddressWithLineFeeds("", "Apt 2", "Mobile", "AL", "36601"),
              "\r\nApt 2\r\nMobile, AL 36601");
}

TEST(TarvikLibText, ParsePhoneNum) {
    struct Case {
        std::string in;
        bool ok;
        const char *country, *area, *prefix, *number;
    } cases[] = {
        {"(555) 123-4567", true, "", "555", "123", "4567"},
        {"555-1234", true, "", "", "555", "1234"},
        {"1 (800) 555-0199", true, "1", "800", "555", "0199"},
        {"555.123.4567 ext", true, "", "555", "123", "4567"}, // letters separate
        {"12345", false, "", "", "", ""},
        {"", false, "", "", "", ""},
        {"555~123~4567", false, "", "", "", ""}, // "~" is not a separator
        {"5551234567x12", false, "", "", "", ""},
        {"5'5 1'23456", true, "5", "'5", "1'2", "3456"}, // quotes keep what they enclose
    };
    // Seven digits fill prefix and number, ten add the area code, and a leading 1 fills the
    // country; too few digits or trailing digits such as x12 fail and leave every output empty.
    for (const auto& c : cases) {
        // Outputs start as "x", so each row also checks that they are overwritten, even on
        // failure.
        std::string country = "x", area = "x", prefix = "x", number = "x";
        EXPECT_EQ(ParsePhoneNum(c.in, country, area, prefix, number), c.ok) << c.in;
        EXPECT_EQ(country, c.country) << c.in;
        EXPECT_EQ(area, c.area) << c.in;
        EXPECT_EQ(prefix, c.prefix) << c.in;
        EXPECT_EQ(number, c.number) << c.in;
    }
}

TEST(TarvikLibText, CheckDigits) {
    // Doubling every second digit from the right and summing the digits of each result gives 70, a
    // multiple of 10, so this number passes.
    EXPECT_TRUE(LuhnChecksum("79927398713"));
    EXPECT_FALSE(LuhnChecksum("79927398710"));
    EXPECT_FALSE(LuhnChecksum(""));
    EXPECT_TRUE(LuhnChecksum("4539578763621486")); // a test card number
    // The integer overload follows the same rule: for 18, 1 doubled is 2, plus 8 makes 10, which
    // passes; 19 makes 11, which fails.
    EXPECT_TRUE(LuhnChecksum(18));
    EXPECT_FALSE(LuhnChecksum(19));
    // Plain Luhn rejects 1234567893, whose digit sum is 46, so NPI numbers need their own check.
    EXPECT_TRUE(LuhnChecksumNPI("1234567893"));
    EXPECT_FALSE(LuhnChecksumNPI("1234567890"));
    EXPECT_TRUE(LuhnChecksumNPI("1245319599"));
}

} // namespace
} // namespace hv
