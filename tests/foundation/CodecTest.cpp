#include "foundation/text/Codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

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
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.in)), c.out) << c.in;
        // in two steps, into room the caller holds
        std::u16string into(Utf16LengthOfUtf8(c.in), u'\0');
        Utf8ToUtf16Into(c.in, into.data());
        EXPECT_EQ(into, Utf8ToUtf16(c.in)) << c.in;
    }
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

// ---- Bulk conversion against an independent reference

// What python3's cp1252 codec makes of every byte, the five bytes it leaves undefined taken as the
// C1 control of the same value: {UTF-16 unit, UTF-8 bytes} per byte. Empty when python3 is missing.
struct TReference {
    std::vector<char16_t> Unit;
    std::vector<std::string> Utf8;
};

const TReference& PythonCp1252() {
    static const TReference table = [] {
        TReference t;
        FILE* p = ::popen("/usr/bin/python3 -c 'for b in range(256):\n"
                          "    try: c = bytes([b]).decode(\"cp1252\")\n"
                          "    except UnicodeDecodeError: c = chr(b)\n"
                          "    print(ord(c), c.encode(\"utf-8\").hex())' 2>/dev/null",
                          "r");
        if (!p)
            return t;
        unsigned cp = 0;
        char hex[16] = {};
        while (std::fscanf(p, "%u %15s", &cp, hex) == 2) {
            std::string utf8;
            for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
                utf8 += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
            t.Unit.push_back(static_cast<char16_t>(cp));
            t.Utf8.push_back(utf8);
        }
        ::pclose(p);
        if (t.Unit.size() != 256)
            t = {};
        return t;
    }();
    return table;
}

// Kinds of byte the bulk paths treat differently: ASCII runs are copied in blocks of eight, other
// bytes go through the table; the five undefined bytes are the ones a code-page table most easily loses.
enum class TBytes { Ascii, OneHighAtEveryPlace, Windows80To9F, Latin1A0ToFF, Undefined, Every };

const char* BytesName(TBytes b) {
    switch (b) {
    case TBytes::Ascii:
        return "Ascii";
    case TBytes::OneHighAtEveryPlace:
        return "OneHighAtEveryPlace";
    case TBytes::Windows80To9F:
        return "Windows80To9F";
    case TBytes::Latin1A0ToFF:
        return "Latin1A0ToFF";
    case TBytes::Undefined:
        return "Undefined";
    case TBytes::Every:
        return "Every";
    }
    return "?";
}

std::string MakeBytes(TBytes kind, size_t size) {
    static const unsigned char undefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    std::string s(size, 'a');
    for (size_t i = 0; i < size; ++i) {
        switch (kind) {
        case TBytes::Ascii:
            s[i] = static_cast<char>(i % 128);
            break;
        case TBytes::OneHighAtEveryPlace: // one high byte, at place i % 19 of every run of 19
            s[i] = static_cast<char>(i % 19 == (i / 19) % 19 ? 0x80 + i % 128 : 'A' + i % 26);
            break;
        case TBytes::Windows80To9F:
            s[i] = static_cast<char>(0x80 + i % 32);
            break;
        case TBytes::Latin1A0ToFF:
            s[i] = static_cast<char>(0xA0 + i % 96);
            break;
        case TBytes::Undefined:
            s[i] = static_cast<char>(undefined[i % 5]);
            break;
        case TBytes::Every:
            s[i] = static_cast<char>((i * 7) % 256);
            break;
        }
    }
    return s;
}

class CodecBulk : public ::testing::TestWithParam<std::tuple<TBytes, size_t>> {};

TEST_P(CodecBulk, ConvertsAsPythonsCp1252AndEveryByteComesBack) {
    const TReference& ref = PythonCp1252();
    if (ref.Unit.empty())
        GTEST_SKIP() << "python3 missing";
    const auto [kind, size] = GetParam();
    const std::string bytes = MakeBytes(kind, size);
    std::u16string utf16;
    std::string utf8;
    for (unsigned char b : bytes) {
        utf16 += ref.Unit[b];
        utf8 += ref.Utf8[b];
    }
    EXPECT_EQ(Cp1252ToUtf16(bytes), utf16);
    EXPECT_EQ(Cp1252ToUtf8(bytes), utf8);
    EXPECT_EQ(Utf16ToCp1252(utf16), bytes);
    EXPECT_EQ(Utf8ToCp1252(utf8), bytes);
    EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
    std::u16string into(Utf16LengthOfUtf8(utf8), u'\0');
    Utf8ToUtf16Into(utf8, into.data());
    EXPECT_EQ(into, utf16);
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
    // onto text already there, as a reader that reuses its buffer does
    std::u16string appended = u"xyz";
    AppendCp1252ToUtf16(appended, bytes);
    EXPECT_EQ(appended, u"xyz" + utf16);
    std::string encoded = "xyz";
    AppendUtf16ToCp1252(encoded, utf16);
    EXPECT_EQ(encoded, "xyz" + bytes);
}

// Sizes around the eight-byte blocks and the ends of a run.
INSTANTIATE_TEST_SUITE_P(
    ByteKindsAndSizes, CodecBulk,
    ::testing::Combine(::testing::Values(TBytes::Ascii, TBytes::OneHighAtEveryPlace, TBytes::Windows80To9F,
                                         TBytes::Latin1A0ToFF, TBytes::Undefined, TBytes::Every),
                       ::testing::Values(size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(15),
                                         size_t(16), size_t(17), size_t(64), size_t(361), size_t(4097))),
    [](const auto& info) {
        return std::string(BytesName(std::get<0>(info.param))) + "_" +
               std::to_string(std::get<1>(info.param));
    });

TEST(Codec, EncodingKeepsSurrogatePairsAndLoneSurrogatesOneByteEach) {
    // a pair is one character the code page lacks: one "?"; a lone surrogate too, amid ASCII blocks
    std::u16string text = u"abcdefgh\U0001F600ijklmnop";
    text.push_back(char16_t(0xDC00));
    text += u"\u20ACqrstuvwxyz";
    EXPECT_EQ(Utf16ToCp1252(text), "abcdefgh?ijklmnop?\x80qrstuvwxyz");
    EXPECT_EQ(Utf8ToCp1252("abcdefgh\U0001F600ijklmnop\xC3"), "abcdefgh?ijklmnop?");
}

} // namespace
} // namespace hv
