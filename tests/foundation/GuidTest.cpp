/*
 * Tests the GUID helpers. The text forms lay out Data1, Data2, Data3 and then the eight Data4
 * bytes as hex digits. The parser accepts either case and rejects malformed text, both by throwing
 * and through TryStringToGUID. NewGUID gives version 4 values that differ from each other.
 */
#include "foundation/text/Guid.h"

#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <set>

namespace hv {
namespace {

TEST(Guid, TextFormsFollowTheFieldLayout) {
    TGUID g;
    g.Data1 = 0x01234567;
    g.Data2 = 0x89AB;
    g.Data3 = 0xCDEF;
    const uint8_t d4[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    std::copy(d4, d4 + 8, g.Data4);
    // Output uses uppercase digits, while the parse at 545 accepts lowercase. Data4's first two
    // bytes form their own group.
    EXPECT_EQ(GUIDToString(g), "{01234567-89AB-CDEF-FEDC-BA9876543210}");
    EXPECT_EQ(GUIDToCleanString(g, false), "01234567-89AB-CDEF-FEDC-BA9876543210");
    EXPECT_EQ(GUIDToCleanString(g, true), "0123456789ABCDEFFEDCBA9876543210");
    EXPECT_EQ(StringToGUID("{01234567-89ab-cdef-fedc-ba9876543210}"), g);
    EXPECT_EQ(StringToGUID(GUIDToString(g)), g);
}

TEST(Guid, BadTextRaises) {
    // The cases are: empty text, missing braces, a last group one digit short, a wrong separator,
    // a non-hex digit and a trailing character.
    const char* bad[] = {"",
                         "01234567-89AB-CDEF-FEDC-BA9876543210",
                         "{01234567-89AB-CDEF-FEDC-BA987654321}",
                         "{01234567-89AB-CDEF-FEDC_BA9876543210}",
                         "{0123456G-89AB-CDEF-FEDC-BA9876543210}",
                         "{01234567-89AB-CDEF-FEDC-BA9876543210}x"};
    for (const char* t : bad) {
        EXPECT_THROW(StringToGUID(t), EConvertError) << t;
        TGUID g;
        EXPECT_FALSE(TryStringToGUID(t, g)) << t;
    }
}

TEST(Guid, NewGuidsAreVersion4AndDistinct) {
    std::set<TGUID> seen;
    for (int i = 0; i < 1000; ++i) {
        TGUID g = NewGUID();
        // The top four bits of Data3 hold the version, 4. The top two bits of Data4[0] must be
        // binary 10.
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        seen.insert(g);
    }
    // The set needs TGUID ordering and counts only distinct values, so 1000 entries means no
    // repeats.
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_NE(NewGUID(), TGUID{});
}

} // namespace
} // namespace hv
