#pragma once
// Unique parts of the names of saved messages within one second ("LabcorpResult_" + the second +
// "_" + this + ".HL7"). A counter shared by all listeners of the process and their connections,
// starting each second at a random point of 1000..1999 and going round once, so the names of one second
// never collide among themselves; past 1000 names in a second it goes on as "1234_1", "1234_2", ...
// Thread-safe.
#include <mutex>
#include <random>
#include <string>

namespace hv {

class THL7SaveNames {
public:
    THL7SaveNames();
    // The next unique part for second (the "yyyymmddhhmmss" text of the name).
    std::string Next(const std::string& second);

private:
    std::mutex FLock; // guards the fields below
    std::mt19937 FRandom;
    std::string FSecond;
    unsigned FStart = 0;
    unsigned FUsed = 0;
};

// The process's one counter: listeners of several profiles may share a save folder.
THL7SaveNames& ProcessSaveNames();

} // namespace hv
