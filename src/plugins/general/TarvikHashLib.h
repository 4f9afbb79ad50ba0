#pragma once
// SHA-1 of a string, a stream or a file, as the 20 digest bytes or as 40 upper-case hexadecimal
// digits (OpenSSL's libcrypto computes the digest).
#include "foundation/Exception.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace hv {

class TStream;

HV_DECLARE_EXCEPTION(EHashLibError, Exception);

using TSHA1Digest = std::array<unsigned char, 20>;

// Stateless: every call makes and frees its own hasher, so concurrent calls never share state.
class TTarvikHashLibSHA1 {
public:
    // The text as 7-bit ASCII: every character above 127 hashes as "?" (one byte per character).
    TSHA1Digest HashString(std::u16string_view text) const;
    std::string HashStringAsHex(std::u16string_view text) const;
    // From the stream's position to its end; the stream is left at its end. A nil stream raises.
    TSHA1Digest HashStream(TStream* stream) const;
    std::string HashStreamAsHex(TStream* stream) const;
    // The whole file; a file that cannot be opened or read raises. `cancelled`, when given, is
    // asked between blocks: a file that never ends (a pipe, a device) must not hold the caller.
    TSHA1Digest HashFile(const std::string& fileName, const std::function<bool()>& cancelled = {}) const;
    std::string HashFileAsHex(const std::string& fileName, const std::function<bool()>& cancelled = {}) const;

    static std::string ToHex(const TSHA1Digest& digest);
};

class TTarvikHashLib {
public:
    const TTarvikHashLibSHA1& SHA1() const { return FSHA1; }

private:
    TTarvikHashLibSHA1 FSHA1;
};

// The process-wide helper (made once, on first use, thread-safely).
TTarvikHashLib& TarvikHashLib();

} // namespace hv
