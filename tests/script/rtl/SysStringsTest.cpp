// String routines against the values Free Pascal (Delphi mode) gives.
#include "script/rtl/SysStrings.h"

#include <gtest/gtest.h>

#include <random>

using namespace hv::rtl;

namespace {

// One Copy call and the text it must give: Index counts from one. An index below one starts at the
// first character with the count kept whole, so {"abcdef", -2, 4} gives "abcd"; a count past the
// end stops at the end.
struct TCopyCase {
    const char* S;
    int64_t Index, Count;
    const char* Expected;
};

// The last case's index and count would overflow int64_t if added together; the whole text is
// still expected.
TEST(SysStrings, CopyWithOddBounds) {
    const TCopyCase cases[] = {
        {"abcdef", 0, 3, "abc"},
        {"abcdef", -2, 4, "abcd"},
        {"abcdef", 3, 100, "cdef"},
        {"abcdef", 7, 1, ""},
        {"abcdef", 6, 1, "f"},
        {"abcdef", 2, -1, ""},
        {"abcdef", 2, 0, ""},
        {"", 1, 1, ""},
        {"abcdef", INT64_MIN, INT64_MAX, "abcdef"},
    };
    // The case is streamed into the failure message so that a failing row can be told apart from
    // the others.
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(Copy(Str(c.S), c.Index, c.Count)), c.Expected)
            << c.S << " " << c.Index << " " << c.Count;
}

// Pos answers a one-based position and 0 when the needle is absent, longer than the text or empty.
TEST(SysStrings, PosDeleteInsert) {
    EXPECT_EQ(Pos(u"", u"abc"), 0);
    EXPECT_EQ(Pos(u"c", u"abc"), 3);
    EXPECT_EQ(Pos(u"abcd", u"abc"), 0);

    // Unlike Copy and Insert, Delete does not clamp a low index: an index below one, past the end
    // or with a count of zero or less leaves the text as it was. A count past the end cuts to the
    // end, so {2, 100} leaves "a".
    struct TDel {
        int64_t Index, Count;
        const char* Expected;
    } dels[] = {{0, 2, "abcdef"},  {2, 100, "a"},     {7, 1, "abcdef"},
                {2, -1, "abcdef"}, {-1, 3, "abcdef"}, {6, 1, "abcde"}};
    for (const auto& d : dels) {
        // Delete changes its argument in place, so each case starts from a fresh copy.
        TStr s = u"abcdef";
        Delete(s, d.Index, d.Count);
        EXPECT_EQ(Utf8(s), d.Expected) << d.Index << " " << d.Count;
    }
    // Insert clamps its index: below one puts the piece in front, and past length plus one appends
    // it, so {4, "abcXY"} on the three-unit "abc" appends.
    struct TIns {
        int64_t Index;
        const char* Expected;
    } inss[] = {{0, "XYabc"}, {-5, "XYabc"}, {4, "abcXY"}, {10, "abcXY"}, {2, "aXYbc"}, {1, "XYabc"}};
    for (const auto& i : inss) {
        TStr s = u"abc";
        Insert(u"XY", s, i.Index);
        EXPECT_EQ(Utf8(s), i.Expected) << i.Index;
    }
    EXPECT_EQ(Utf8(StringOfChar(u'x', 3)), "xxx");
    // A negative count gives an empty string rather than raising.
    EXPECT_EQ(Utf8(StringOfChar(u'x', -1)), "");
}

TEST(SysStrings, CaseTrimAndQuotes) {
    // The plain forms fold ASCII letters only, so "ä" is kept. The Ansi forms also fold Latin-1
    // and pair "ÿ" with "Ÿ" (U+0178).
    EXPECT_EQ(Utf8(UpperCase(Str("abcäz"))), "ABCäZ");
    EXPECT_EQ(Utf8(LowerCase(Str("ABCÄZ"))), "abcÄz");
    EXPECT_EQ(Utf8(AnsiUpperCase(Str("abcäzéÿ"))), "ABCÄZÉŸ");
    EXPECT_EQ(Utf8(AnsiLowerCase(Str("ABCÄZÉŸ"))), "abcäzéÿ");
    EXPECT_EQ(Utf8(Trim(u"\t a b \r\n")), "a b");
    // Trim strips NUL as well as blanks, tabs and breaks; the explicit length keeps the NULs in
    // the string.
    EXPECT_EQ(Utf8(Trim(TStr(u"\0a\0", 3))), "a");
    EXPECT_EQ(Utf8(TrimLeft(u"  x  ")), "x  ");
    EXPECT_EQ(Utf8(TrimRight(u"  x  ")), "  x");
    EXPECT_EQ(Utf8(QuotedStr(u"it's")), "'it''s'");
    EXPECT_EQ(Utf8(QuotedStr(u"")), "''");
}

TEST(SysStrings, Comparisons) {
    EXPECT_EQ(CompareStr(u"abc", u"abd"), -1);
    EXPECT_EQ(CompareStr(u"abc", u"ab"), 1);
    EXPECT_EQ(CompareStr(u"ab", u"abc"), -1);
    // CompareStr gives the difference of the first unequal units: 'B' is 66 and 'a' is 97, so the
    // answer is -31. CompareText folds first, so '_' (95) against 'A' (65) gives 30.
    EXPECT_EQ(CompareStr(u"B", u"a"), -31);
    EXPECT_EQ(CompareText(u"_", u"a"), 30); // folded to upper case
    EXPECT_EQ(CompareText(u"abc", u"ABD"), -1);
    EXPECT_EQ(CompareText(u"ABC", u"abc"), 0);
    EXPECT_EQ(CompareText(u"a", u"ab"), -1);
    EXPECT_TRUE(SameText(u"Hello", u"hELLO"));
    EXPECT_FALSE(SameText(u"Hello", u"Hell"));
    // List order: letters without case first, lower case before upper case on a tie.
    EXPECT_LT(AnsiCompareStr(u"a", u"B"), 0);
    EXPECT_LT(AnsiCompareStr(u"a", u"A"), 0);
    EXPECT_LT(AnsiCompareStr(u"A", u"b"), 0);
    EXPECT_EQ(AnsiCompareText(Str("É"), Str("é")), 0);
}

// The list comparison passes equal units in blocks of four and folds ASCII inline; it must
// order exactly as folding every unit through the case tables does. Crossed over strings built
// from characters at the edge of each path: ASCII letters and their neighbours, Latin-1 and
// other letters (some that fold to ASCII), surrogates, NUL and U+FFFF, with equal prefixes of
// every length around the block size.
int Sign(int v) {
    // Maps a comparison's answer of any size to -1, 0 or 1, so that differences of units can be
    // checked against the model.
    return (v > 0) - (v < 0);
}

// The reference order: each unit is lowered through the case table one at a time, the first
// unequal pair decides, and otherwise the shorter text comes first.
int FoldEveryUnit(TStrView a, TStrView b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const char16_t x = AnsiLowerChar(a[i]), y = AnsiLowerChar(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

TEST(SysStrings, ListComparisonsFoldAsTheCaseTablesDo) {
    const char16_t alphabet[] = {
        u'A',  u'Z',  u'a',       u'z',       u'@', u'[',  u'`', u'{',  u'0',        u'k',  u'K',
        0x7F,  0x80,  0xC9 /*É*/, 0xE9 /*é*/, 0xD7, 0xF7,  0xFF, 0x178, 0x130 /*İ*/, 0x131, 0x212A /*Kelvin*/,
        0x3A3, 0x3C3, 0xD800,     0xDC00,     0,    0xFFFF};
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"", u""},
        {u"", u"a"},
        {u"abcd", u"ABCD"},
        {u"abcdefgh", u"ABCDEFGI"},
        {u"abcdefgH", u"abcdefgh"},
        {u"abcde", u"abcd"},
        {u"Word12345", u"word12399"},
        {u"a[", u"A{"},
        {u"a@", u"A`"},
        {u"\u00e9t\u00e9", u"\u00c9T\u00c9"},
        {u"k", u"\u212a"},
        {u"K", u"\u212a"},
        {u"I", u"\u0130"},
        {u"abcd\u00ff", u"ABCD\u0178"},
    };
    // Checks each pair three ways: the case-blind result against the model, SameText against it,
    // and the case-sensitive order against the folded one.
    auto check = [](const std::u16string& a, const std::u16string& b) {
        const int expected = FoldEveryUnit(a, b);
        ASSERT_EQ(Sign(AnsiCompareText(a, b)), expected) << Utf8(a) << " / " << Utf8(b);
        ASSERT_EQ(AnsiSameText(a, b), expected == 0);
        // the case-sensitive form orders by the folded text first, and is one order (two
        // texts that differ only in case compare opposite ways round)
        if (expected != 0)
            ASSERT_EQ(Sign(AnsiCompareStr(a, b)), expected);
        else
            ASSERT_EQ(AnsiCompareStr(a, b) == 0, a == b);
        // The case-sensitive form must be antisymmetric, also for texts equal without case.
        ASSERT_EQ(Sign(AnsiCompareStr(a, b)), -Sign(AnsiCompareStr(b, a))) << Utf8(a) << " / " << Utf8(b);
    };
    for (const auto& [a, b] : cases) {
        check(a, b);
        check(b, a);
    }
    // A fixed seed makes any failing round come back on the next run.
    std::mt19937 rng(26);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    for (int round = 0; round < 40000; ++round) {
        std::u16string a;
        // Lengths from 0 to 13 give shared prefixes over several blocks of four.
        for (size_t n = pick(14); a.size() < n;)
            a += alphabet[pick(std::size(alphabet))];
        // the second string shares a prefix: mostly a copy with a case flip, one change or a cut
        std::u16string b = a;
        // Case 0 upper-cases about one unit in three, case 1 replaces one unit, case 2 cuts to a
        // prefix (possibly all of it, leaving equal texts), and the default appends a unit.
        switch (pick(4)) {
        case 0:
            for (auto& c : b)
                if (pick(3) == 0)
                    c = AnsiUpperChar(c);
            break;
        case 1:
            if (!b.empty())
                b[pick(b.size())] = alphabet[pick(std::size(alphabet))];
            break;
        case 2:
            b.resize(pick(b.size() + 1));
            break;
        default:
            b += alphabet[pick(std::size(alphabet))];
            break;
        }
        check(a, b);
        check(b, a);
    }
}

TEST(SysStrings, Booleans) {
    // Without the second argument, true is written as "-1".
    EXPECT_EQ(Utf8(BoolToStr(true)), "-1");
    EXPECT_EQ(Utf8(BoolToStr(false)), "0");
    EXPECT_EQ(Utf8(BoolToStr(true, true)), "True");
    EXPECT_EQ(Utf8(BoolToStr(false, true)), "False");
    // Any integer text reads as a boolean, true unless zero, so "2" is true. "0.0" reads as false.
    const std::pair<const char*, bool> cases[] = {{"true", true},   {"1", true},  {"-1", true},
                                                  {"FALSE", false}, {"0", false}, {"2", true},
                                                  {"0.0", false}};
    for (const auto& [s, v] : cases)
        EXPECT_EQ(StrToBool(Str(s)), v) << s;
    EXPECT_THROW(StrToBool(u"yes"), hv::EConvertError);
}

TEST(SysStrings, IntegerText) {
    EXPECT_EQ(Utf8(IntToStr(-2147483648LL)), "-2147483648");
    EXPECT_EQ(Utf8(IntToStr(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(Utf8(IntToStr(INT64_MAX)), "9223372036854775807");
    EXPECT_EQ(Utf8(IntToStr(0)), "0");
    EXPECT_EQ(Utf8(IntToHex(255, 4)), "00FF");
    // The digit count is a minimum: -1 still shows all eight 32-bit digits, and 4096 with a count
    // of 1 shows four.
    EXPECT_EQ(Utf8(IntToHex(-1, 2)), "FFFFFFFF");
    EXPECT_EQ(Utf8(IntToHex64(-1, 2)), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(Utf8(IntToHex(4096, 1)), "1000");
    EXPECT_EQ(Utf8(IntToHex64(0x123456789A, 0)), "123456789A");

    // One StrToIntDef input and its result with -99 as the default: leading blanks and tabs are
    // skipped but trailing ones are not. "$" and "0x" mark hex, which may fill 32 bits and wrap
    // ($FFFFFFFF is -1).
    struct TCase {
        const char* S;
        int32_t Expected; // StrToIntDef(S, -99)
    } cases[] = {
        {" 12", 12},
        {"$1F", 31},
        {"0x1f", 31},
        {"-0", 0},
        {"+5", 5},
        {"12 ", -99},
        {"", -99},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"1e3", -99},
        {"12a", -99},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$100000000", -99},
        // Decimal text beyond the type is an error, not a wrapped value.
        {"2147483648", -99},
        {"4294967295", -99},
        {"-2147483649", -99},
        {"\t7", 7},
        {"$", -99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToIntDef(Str(c.S), -99), c.Expected) << c.S;
    EXPECT_EQ(StrToInt64(u"9223372036854775807"), INT64_MAX);
    EXPECT_EQ(StrToInt64(u"-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StrToInt64Def(u"9223372036854775808", -1), -1);
    // Sixteen hex digits fill 64 bits and wrap to -1, whereas decimal text one past INT64_MAX
    // gives the default.
    EXPECT_EQ(StrToInt64Def(u"$FFFFFFFFFFFFFFFF", -2), -1);
    try {
        StrToInt(u"abc");
        // Reached only if StrToInt does not raise; this fails the test, which the catch below
        // would otherwise miss.
        FAIL();
    } catch (const hv::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

} // namespace
