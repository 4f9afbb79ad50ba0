/*
 * Makes random version-4 GUIDs from getrandom and converts TGUID to and from its braced upper-case
 * hex text. NewGUID and TryStringToGUID both build Data1..Data3 with the most significant byte
 * first, so the text reads in byte order. The raising and cleaned forms wrap these two functions.
 */
#include "foundation/text/Guid.h"

#include "foundation/Exception.h"

#include <cerrno>
#include <cstdio>
#include <sys/random.h>

namespace hv {

namespace {

void FillRandom(unsigned char* buf, size_t len) {
    size_t done = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal. The loop
    // therefore reads until the buffer is full and retries on EINTR; any other error raises
    // Exception.
    while (done < len) {
        ssize_t n = getrandom(buf + done, len - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Exception("Could not read random bytes for a GUID: errno " + std::to_string(errno));
        }
        done += static_cast<size_t>(n);
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

TGUID NewGUID() {
    unsigned char b[16];
    FillRandom(b, sizeof b);
    TGUID g;
    g.Data1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    g.Data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
    g.Data3 = static_cast<uint16_t>((((b[6] << 8) | b[7]) & 0x0FFF) | 0x4000); // version 4
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = b[8 + i];
    g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80); // RFC 4122 variant
    return g;
}

std::string GUIDToString(const TGUID& g) {
    // The braced text is 38 characters plus the terminating NUL.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

bool TryStringToGUID(std::string_view text, TGUID& guid) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;
    std::string_view body = text.substr(1, 36);
    unsigned char bytes[16];
    size_t n = 0;
    for (size_t i = 0; i < body.size();) {
        // Dashes must sit at body offsets 8, 13, 18 and 23. Every run between them has even
        // length, so each pair read at i and i + 1 lies between dashes, and exactly 16 bytes
        // result.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (body[i] != '-')
                return false;
            ++i;
            continue;
        }
        int hi = HexValue(body[i]), lo = HexValue(body[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[n++] = static_cast<unsigned char>(hi * 16 + lo);
        i += 2;
    }
    // guid is written only after all 36 characters have passed, so on false it is left unchanged.
    guid.Data1 =
        (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return true;
}

TGUID StringToGUID(std::string_view text) {
    TGUID g;
    // The message quotes at most the first 80 characters of the input.
    if (!TryStringToGUID(text, g))
        throw EConvertError("'" + std::string(text.substr(0, 80)) + "' is not a valid GUID value");
    return g;
}

std::string GUIDToCleanString(const TGUID& guid, bool removeDashes) {
    std::string s = GUIDToString(guid);
    std::string out;
    out.reserve(36);
    for (char c : s)
        if (c != '{' && c != '}' && !(removeDashes && c == '-'))
            out.push_back(c);
    return out;
}

} // namespace hv
