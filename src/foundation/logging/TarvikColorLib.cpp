/*
 * Makes darker or lighter shades by applying one integer formula to the red, green and blue bytes
 * alike; for example, 128 darkens to 120 and lightens to 136.
 */
#include "foundation/logging/TarvikColorLib.h"

namespace hv {

namespace {

template <class F> TLogColor EachChannel(TLogColor c, F f) {
    return {f(c.Red), f(c.Green), f(c.Blue)};
}

} // namespace

TLogColor TarvikColorLib::MakeDarker(TLogColor color) {
    return EachChannel(color, [](uint8_t b) { return uint8_t(unsigned(b) * 15 / 16); });
}

TLogColor TarvikColorLib::MakeLighter(TLogColor color) {
    // at most (255 * 15 + 270) / 16 = 255: no channel overflows
    return EachChannel(color, [](uint8_t b) { return uint8_t((unsigned(b) * 15 + 270) / 16); });
}

} // namespace hv
