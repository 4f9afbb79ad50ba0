#include "foundation/Exception.h"

#include <string_view>

namespace hv {

namespace {

std::string SourceFileName(std::string_view file) {
    // The compiler's path names the machine that built the program (and its build folder); the
    // message names the file in the source tree, which is what a reader can look up.
    size_t from = std::string_view::npos;
    for (std::string_view top : {"src/", "apps/", "testing/", "tests/"}) {
        if (file.substr(0, top.size()) == top)
            from = from == std::string_view::npos ? 0 : from;
        const size_t at = file.rfind("/" + std::string(top));
        if (at != std::string_view::npos && (from == std::string_view::npos || at + 1 > from))
            from = at + 1;
    }
    if (from == std::string_view::npos) {
        const size_t slash = file.rfind('/');
        from = slash == std::string_view::npos ? 0 : slash + 1;
    }
    return std::string(file.substr(from));
}

} // namespace

void RaiseAssertion(const char* message, const char* file, int line) {
    throw EAssertionFailed(std::string(message ? message : "Assertion failed") + " (" +
                           SourceFileName(file ? file : "") + ", line " + std::to_string(line) + ")");
}

} // namespace hv
