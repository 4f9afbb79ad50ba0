#pragma once
// The stored password cipher. Its format is fixed by the values already stored in
// settings files: Base64 of an 8-byte starting block and CBC-chained 8-byte blocks,
// the last block carrying the count of its text bytes in byte 7.
#include "foundation/Exception.h"
#include "foundation/config/TarvikEncryption.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace hv {

HV_DECLARE_EXCEPTION(ECipherException, Exception);

// The key schedule and 64-bit block transform. The transform's round function only
// ever sees the halves as they were on entry, so every round term cancels and the
// transform is an exclusive-or with a key-dependent mask; the context keeps that
// mask (E over the even P words, O over the odd ones).
struct TCipherContext {
    std::array<uint32_t, 18> P{};
    uint32_t E = 0;
    uint32_t O = 0;

    // Blowfish's initial P-array (fractional hexadecimal digits of pi).
    static const std::array<uint32_t, 18> InitialP;

    // The key schedule.
    static TCipherContext InitCipherContext(const std::array<uint8_t, 16>& key);
    // Same in both directions: the transform is its own inverse.
    void BlockTransform(uint32_t& L, uint32_t& R) const {
        L ^= E;
        R ^= O;
    }
};

class THalvaneEncryption : public ITarvikEncryption {
public:
    // The key used when a caller passes an empty key. Values stored by earlier
    // installations were made with it, so it stays the default; it can be replaced
    // through the constructor.
    static constexpr const char* BuiltInDefaultKey = "qmvx7r8pzn6c0Wgb2hyt9u";

    // Supplies the two words of the starting block before they are transformed.
    using TStartingBlockSource = std::function<std::pair<uint32_t, uint32_t>()>;

    explicit THalvaneEncryption(std::string defaultKey = BuiltInDefaultKey, TStartingBlockSource source = {});

    std::string DefaultKey() const override { return FDefaultKey; }
    std::string EncryptString(const std::string& SomeStr, const std::string& Key) const override;
    std::string DecryptString(const std::string& SomeStr, const std::string& Key) const override;

    // Encrypt: cipher then Base64; decrypt: Base64 then cipher.
    std::string CipherStringCBC(const std::string& Text, const std::string& Key, bool Encrypt) const;

    // The 16-byte MD5 digest of the key text's bytes.
    static std::array<uint8_t, 16> MakeCipherKey(const std::string& keyText);
    static std::string CipherStreamCBC(const std::string& input, const std::array<uint8_t, 16>& key,
                                       bool encrypt, std::pair<uint32_t, uint32_t> startingBlock = {0, 0});

    // Standard alphabet with "=" padding, no line breaks.
    static std::string Base64Encode(const std::string& data);
    // The stored format's lenient reader: every character must lie between "+" and
    // "z", else "Invalid Base64 Character"; other characters in that range count as 127.
    static std::string Base64Decode(const std::string& text);

private:
    std::string FDefaultKey;
    TStartingBlockSource FStartingBlockSource;
};

} // namespace hv
