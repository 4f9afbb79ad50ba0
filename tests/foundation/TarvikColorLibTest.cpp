// Shades of a category colour: every channel alone, the ends of the byte range, and the updater's
// colour as the product defines it.
#include "foundation/logging/TarvikColorLib.h"
#include "foundation/text/HalvaneAllAppsConsts.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(TarvikColorLib, DarkerAndLighterShadeEachChannelAlone) {
    struct TCase {
        TLogColor In, Darker, Lighter;
    };
    const TCase cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {16, 16, 16}},
        {{255, 255, 255}, {239, 239, 239}, {255, 255, 255}},
        {{1, 15, 16}, {0, 14, 15}, {17, 30, 31}},   // rounding down: 15 div 16 = 0
        {{17, 128, 254}, {15, 120, 238}, {32, 136, 255}},
        {{223, 176, 255}, {209, 165, 239}, {225, 181, 255}}, // the EDI client's colour
        {{255, 0, 0}, {239, 0, 0}, {255, 16, 16}},  // channels stay apart
        {{0, 255, 0}, {0, 239, 0}, {16, 255, 16}},
        {{0, 0, 255}, {0, 0, 239}, {16, 16, 255}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TarvikColorLib::MakeDarker(c.In), c.Darker)
            << int(c.In.Red) << "," << int(c.In.Green) << "," << int(c.In.Blue);
        EXPECT_EQ(TarvikColorLib::MakeLighter(c.In), c.Lighter)
            << int(c.In.Red) << "," << int(c.In.Green) << "," << int(c.In.Blue);
    }
    // every byte value: the formulas and their ends, with no overflow
    for (unsigned b = 0; b < 256; ++b) {
        const TLogColor in{uint8_t(b), uint8_t(255 - b), uint8_t(b / 2)};
        EXPECT_EQ(TarvikColorLib::MakeDarker(in).Red, b * 15 / 16);
        EXPECT_EQ(TarvikColorLib::MakeLighter(in).Red, (b * 15 + 270) / 16);
        EXPECT_LE(TarvikColorLib::MakeDarker(in).Green, in.Green);
        EXPECT_GE(TarvikColorLib::MakeLighter(in).Blue, in.Blue);
    }
}

} // namespace
} // namespace hv
