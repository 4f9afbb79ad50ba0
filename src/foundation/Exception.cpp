#include "foundation/Exception.h"

namespace hv {

void RaiseAssertion(const char* message, const char* file, int line) {
    throw EAssertionFailed(std::string(message ? message : "Assertion failed") + " (" + file + ", line " +
                           std::to_string(line) + ")");
}

} // namespace hv
