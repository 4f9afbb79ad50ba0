/*
 * Reads optional settings from environment variables, keeping the given default when a variable is
 * unset or empty.
 */
#include "soap/SoapSettings.h"

#include "foundation/Exception.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace hv::soap {

void SettingFromEnv(const char* name, std::string& value) {
    if (const char* v = std::getenv(name); v && *v)
        value = v;
}

int SecondsFromEnv(const char* name, int seconds) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        return seconds;
    const char* end = v + std::strlen(v);
    int parsed = 0;
    const auto r = std::from_chars(v, end, parsed);
    // from_chars rejects a sign, spaces and trailing text such as "30s", and overflow sets ec; "0"
    // parses but fails the range.
    if (r.ec != std::errc() || r.ptr != end || parsed < 1 || parsed > 3600)
        throw Exception(std::string("Invalid ") + name + " '" + v +
                        "': whole seconds from 1 to 3600 expected");
    return parsed;
}

} // namespace hv::soap
