#pragma once
// Shades of a logger's category colour: a program of the product family shows its log entries in a
// darker or lighter shade of another program's colour, so related programs stay recognisable.
#include "foundation/logging/CodeSite.h"

namespace hv {

struct TarvikColorLib {
    // Each channel byte b becomes b * 15 div 16 (255 gives 239, 0 stays 0).
    static TLogColor MakeDarker(TLogColor color);
    // Each channel byte b becomes (b * 15 + 270) div 16 (255 stays 255, 0 gives 16).
    static TLogColor MakeLighter(TLogColor color);
};

} // namespace hv
