/*
 * Gives out name parts that are unique within one second: a new second restarts the count at a
 * random point, parts wrap within 1000..1999, and each full lap past 1000 adds "_1", "_2", ...
 */
#include "client/HL7SaveNames.h"

namespace hv {

THL7SaveNames::THL7SaveNames() : FRandom(std::random_device{}()) {}

std::string THL7SaveNames::Next(const std::string& second) {
    std::lock_guard lock(FLock);
    if (second != FSecond) {
        FSecond = second;
        FStart = std::uniform_int_distribution<unsigned>(0, 999)(FRandom);
        FUsed = 0;
    }
    const unsigned n = FUsed++;
    // With FStart 998, the fourth name (n 3) gets 1000 + 1001 % 1000 = 1001.
    std::string part = std::to_string(1000 + (FStart + n) % 1000);
    if (n >= 1000)
        part += "_" + std::to_string(n / 1000);
    return part;
}

THL7SaveNames& ProcessSaveNames() {
    static THL7SaveNames* names =
        new THL7SaveNames(); // never destroyed: connection threads may outlive statics
    return *names;
}

} // namespace hv
