#include "foundation/text/Codec.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(Codec, EveryCp1252ByteRoundTripsThroughUtf8AndUtf16) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
    EXPECT_EQ(Utf8ToUtf16(Cp1252ToUtf8(all)), Cp1252ToUtf16(all));
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << "byte " << b;
    }
}

TEST(Codec, HighBytesMapToTheirCharacters) {
    struct Case {
        unsigned char byte;
        const char* utf8;
    } cases[] = {
        {0x80, "\u20AC"},   {0x8A, "\u0160"},   {0x99, "\u2122"},   {0x9F, "\u0178"},
        {0xA0, "\u00A0"},   {0xE9, "\u00E9"},   {0xFF, "\u00FF"},   {0x81, "\xC2\x81"},
        {0x8D, "\xC2\x8D"}, {0x8F, "\xC2\x8F"}, {0x90, "\xC2\x90"}, {0x9D, "\xC2\x9D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cp1252ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
}

TEST(Codec, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToCp1252("a\u4E2Db\U0001F600c"), "a?b?c");
    EXPECT_EQ(Utf8ToCp1252("\xC2\x80"), "?"); // C1 control that 1252 gives another meaning
    EXPECT_EQ(Utf16ToCp1252(u"x\u0391y"), "x?y");
}

TEST(Codec, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"\xFF", "\uFFFD"},
        {"a\xC3", "a\uFFFD"},                   // truncated
        {"\xC0\xAF", "\uFFFD\uFFFD"},           // overlong slash
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xE2\x82", "\uFFFD"},
        {"\xE2\x82\xAC", "\u20AC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.in)), c.out) << c.in;
    std::u16string lone = u"a";
    lone.push_back(char16_t(0xD800));
    lone += u"b";
    EXPECT_EQ(Utf16ToUtf8(lone), "a\uFFFDb");
    std::u16string trailing(1, char16_t(0xDC00));
    EXPECT_EQ(Utf16ToUtf8(trailing), "\uFFFD");
}

TEST(Codec, SupplementaryCharactersUseSurrogatePairs) {
    std::u16string s = Utf8ToUtf16("\U0001F600");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], 0xD83D);
    EXPECT_EQ(s[1], 0xDE00);
    EXPECT_EQ(Utf16ToUtf8(s), "\U0001F600");
    EXPECT_EQ(Utf8ToUtf32("a\U0001F600").size(), 2u);
}

} // namespace
} // namespace hv
