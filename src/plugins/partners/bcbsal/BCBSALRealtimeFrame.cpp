/*
 * Builds the text frame sent to the payer for one request part, reads the answer length from the
 * answer header, and fills the exchange settings from the environment. BCBSALBuildRequestFrame
 * passes the user identifier and the data through one upper-casing 7-bit filter, then puts the
 * total length in front, so that length counts the filtered text rather than the input bytes.
 * FromEnvironment starts from the header's defaults and replaces only the variables that are set
 * and not empty.
 */
#include "plugins/partners/bcbsal/BCBSALRealtimeFrame.h"

#include <cstdlib>
#include <limits>

namespace hv {

namespace {

// Appends the text in upper-case 7-bit ASCII, one "?" for each character outside it.
void AppendAscii7Upper(std::string& out, std::string_view utf8) {
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c));
            continue;
        }
        // Example: "é" (bytes C3 A9) gives a single "?", because the loop below steps over the A9.
        out.push_back('?');
        // the rest of a multi-byte character is no character of its own
        while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80)
            ++i;
    }
}

// An unset or empty variable returns the default untouched. Otherwise the seconds are turned into
// milliseconds, so "45" gives 45000.
int EnvSeconds(const char* name, int defaultMs) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        return defaultMs;
    char* end = nullptr;
    const long s = std::strtol(v, &end, 10);
    if (*end || s < 1 || s > 3600)
        throw Exception(std::string(name) + " must be a whole number of seconds from 1 to 3600, not " + v);
    return int(s * 1000);
}

} // namespace

TBCBSALRealtimeSettings TBCBSALRealtimeSettings::FromEnvironment() {
    TBCBSALRealtimeSettings s;
    if (const char* host = std::getenv("HVEDICLIENT_BCBSAL_HOST"); host && *host)
        s.Host = host;
    if (const char* port = std::getenv("HVEDICLIENT_BCBSAL_PORT"); port && *port) {
        char* end = nullptr;
        const long p = std::strtol(port, &end, 10);
        if (*end || p < 1 || p > 65535)
            throw Exception(std::string("HVEDICLIENT_BCBSAL_PORT is no port number: ") + port);
        s.Port = uint16_t(p);
    }
    s.ConnectTimeoutMs = EnvSeconds("HVEDICLIENT_BCBSAL_CONNECT_TIMEOUT", s.ConnectTimeoutMs);
    s.ReadTimeoutMs = EnvSeconds("HVEDICLIENT_BCBSAL_READ_TIMEOUT", s.ReadTimeoutMs);
    return s;
}

std::string BCBSALBuildRequestFrame(std::string_view userID, std::string_view data) {
    std::string body = "19200";
    AppendAscii7Upper(body, userID);
    body += "00000001000";
    body.append(220, ' ');
    std::string stripped;
    stripped.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') {
            ++i;
            continue;
        }
        stripped.push_back(data[i]);
    }
    AppendAscii7Upper(body, stripped);
    // The 12 counts the length field itself. Example: user "ab" and data "X\r\nY" give a body of
    // 240 characters (5+2+11+220+2), so the frame starts "000000000252".
    std::string length = std::to_string(12 + body.size());
    if (length.size() > 12)
        throw EBCBSALRequestError("The eligibility request part is too long for the payer's frame");
    return std::string(12 - length.size(), '0') + length + body;
}

int64_t BCBSALAnswerLength(std::string_view header) {
    // A header shorter than 12 characters is read as far as it goes, and an empty one gives -1.
    const std::string_view field = header.substr(0, 12);
    if (field.empty())
        return -1;
    int64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value > std::numeric_limits<int32_t>::max() ? -1 : value;
}

} // namespace hv
