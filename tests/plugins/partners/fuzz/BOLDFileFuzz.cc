// Fuzz target for the BOLD file reader (built with clang++ by tests/soap/CMakeLists.txt; the .cc
// name keeps it out of the plug-in test program). Whatever loads must write back to a text that
// loads again and writes the same bytes.
#include "plugins/partners/bold/BOLDStreamableData.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

template <class TRoot> void RoundTrip(std::string_view text) {
    TRoot root;
    try {
        root.SetAsString(text);
    } catch (const hv::EBOLDReadError&) {
        return;
    }
    const std::string first = root.AsString();
    TRoot again;
    again.SetAsString(
        first); // raises (and so aborts the fuzzer) when the writer wrote what the reader refuses
    if (again.AsString() != first)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RoundTrip<hv::TBOLDStreamableOutgoingData>(text);
    RoundTrip<hv::TBOLDStreamableIncomingData>(text);
    return 0;
}
