/*
 * Implements the stored-password format. The key text is hashed with MD5 into 16 bytes,
 * InitCipherContext expands those bytes into a P array and an exclusive-or mask, and
 * CipherStreamCBC chains little-endian 8-byte blocks behind a transformed starting block, the last
 * block holding the count of its text bytes. CipherStringCBC wraps the stream in Base64 for
 * storage. Encryption draws a new starting block for each call from the injected source or from
 * RAND_bytes; decryption checks the length and the final count and raises ECipherException on
 * malformed input.
 */
#include "foundation/config/HalvaneEncryption.h"

#include "foundation/system/CryptoLibrary.h"

#include <algorithm>
#include <chrono>

namespace hv {

namespace {

const char* const InvalidFileFormat = "Invalid file format";

// Little-endian word: the bytes 01 02 03 04 give 0x04030201. WriteWordLE is its inverse.
uint32_t ReadWordLE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteWordLE(uint32_t w, std::string& out) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char(uint8_t(w >> (8 * i))));
}

// When RAND_bytes fails, the low and high 32 bits of the steady_clock tick count become the two
// words.
std::pair<uint32_t, uint32_t> RandomStartingBlock() {
    uint8_t bytes[8];
    if (Crypto().RAND_bytes(bytes, sizeof bytes) == 1)
        return {ReadWordLE(bytes), ReadWordLE(bytes + 4)};
    // Any starting block decrypts the same; it only hides equal texts from each other.
    auto ticks = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return {uint32_t(ticks), uint32_t(ticks >> 32)};
}

// Six-bit value of a character of the standard Base64 alphabet.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 127; // inside "+".."z" but not in the alphabet: the stored format's reader lets it through
}

} // namespace

const std::array<uint32_t, 18> TCipherContext::InitialP = {
    0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0,
    0x082EFA98, 0xEC4E6C89, 0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C,
    0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917, 0x9216D5D9, 0x8979FB1B};

// Each P word is XORed with four key bytes taken most significant first, cycling through the 16
// bytes: word 0 uses key[0..3], and word 4 uses key[0..3] again because (16..19) % 16 wraps.
TCipherContext TCipherContext::InitCipherContext(const std::array<uint8_t, 16>& key) {
    TCipherContext ctx;
    ctx.P = InitialP;
    for (int k = 0; k < 18; ++k) {
        uint32_t w = 0;
        for (int b = 0; b < 4; ++b)
            w = (w << 8) | key[(4 * k + b) % 16];
        ctx.P[k] ^= w;
    }
    // Recomputes E and O from the current P words; it must run before every transform because each
    // step has just replaced two P words.
    auto updateMask = [&ctx] {
        ctx.E = ctx.O = 0;
        for (int k = 0; k < 18; k += 2) {
            ctx.E ^= ctx.P[k];
            ctx.O ^= ctx.P[k + 1];
        }
    };
    // Nine chained transforms of (0, 0) replace the P words pair by pair, each with
    // the table as the previous step left it. The S-box fill that follows cannot
    // change any output of the transform, so it is left out.
    uint32_t L = 0, R = 0;
    for (int k = 0; k < 18; k += 2) {
        updateMask();
        ctx.BlockTransform(L, R);
        ctx.P[k] = L;
        ctx.P[k + 1] = R;
    }
    updateMask();
    return ctx;
}

THalvaneEncryption::THalvaneEncryption(std::string defaultKey, TStartingBlockSource source)
    : FDefaultKey(std::move(defaultKey)), FStartingBlockSource(std::move(source)) {
    if (!FStartingBlockSource)
        FStartingBlockSource = RandomStartingBlock;
}

std::array<uint8_t, 16> THalvaneEncryption::MakeCipherKey(const std::string& keyText) {
    std::array<uint8_t, 16> digest{};
    unsigned int size = 0;
    if (Crypto().EVP_Digest(keyText.data(), keyText.size(), digest.data(), &size, Crypto().EVP_md5(),
                            nullptr) != 1 ||
        size != 16)
        throw ECipherException("MD5 digest of the key failed");
    return digest;
}

std::string THalvaneEncryption::CipherStreamCBC(const std::string& input, const std::array<uint8_t, 16>& key,
                                                bool encrypt, std::pair<uint32_t, uint32_t> startingBlock) {
    const TCipherContext ctx = TCipherContext::InitCipherContext(key);
    const auto* in = reinterpret_cast<const uint8_t*>(input.data());
    std::string out;
    if (encrypt) {
        const size_t n = input.size();
        // Room for the starting block, the full blocks and the final counted block. For n = 10
        // that is 8 * (1 + 2) = 24 bytes.
        out.reserve(8 * (n / 8 + 2));
        uint32_t prevL = startingBlock.first, prevR = startingBlock.second;
        // The transformed starting block is written first and is also the first chaining value.
        ctx.BlockTransform(prevL, prevR);
        WriteWordLE(prevL, out);
        WriteWordLE(prevR, out);
        auto chain = [&](const uint8_t* block) {
            prevL ^= ReadWordLE(block);
            prevR ^= ReadWordLE(block + 4);
            ctx.BlockTransform(prevL, prevR);
            WriteWordLE(prevL, out);
            WriteWordLE(prevR, out);
        };
        // Only full 8-byte blocks go here. A final block is always added, even when n is a
        // multiple of 8: n = 8 gives 24 bytes, the last block all zero with count 0.
        for (size_t i = 0; i + 8 <= n; i += 8)
            chain(in + i);
        uint8_t last[8] = {};
        const size_t rest = n % 8;
        for (size_t i = 0; i < rest; ++i)
            last[i] = in[n - rest + i];
        // Byte 7 holds the count of leftover text bytes, 0 to 7, so the last block never carries
        // more than 7 of them.
        last[7] = uint8_t(rest);
        chain(last);
        return out;
    }

    const size_t m = input.size();
    // Fewer than 16 bytes cannot hold both a starting block and a final block.
    if (m < 16)
        throw ECipherException(InvalidFileFormat);
    // Trailing bytes beyond a multiple of 8 are ignored. For m = 24 there are 2 blocks after the
    // starting block.
    const size_t blocks = m / 8 - 1; // after the starting block
    uint32_t prevL = ReadWordLE(in), prevR = ReadWordLE(in + 4);
    out.reserve(8 * blocks);
    for (size_t b = 1; b <= blocks; ++b) {
        const uint8_t* block = in + 8 * b;
        uint32_t L = ReadWordLE(block), R = ReadWordLE(block + 4);
        ctx.BlockTransform(L, R);
        L ^= prevL;
        R ^= prevR;
        // The next block chains on this block's ciphertext, not on its decrypted text.
        prevL = ReadWordLE(block);
        prevR = ReadWordLE(block + 4);
        std::string plain;
        WriteWordLE(L, plain);
        WriteWordLE(R, plain);
        if (b < blocks) {
            out += plain;
            continue;
        }
        // Only the final block is trimmed: its first count bytes are the text, and the rest is
        // filler.
        const auto count = uint8_t(plain[7]);
        // A count of 8 or more never comes from a stored value: wrong key or damaged text.
        if (count > 7)
            throw ECipherException(InvalidFileFormat);
        out.append(plain, 0, count);
    }
    return out;
}

std::string THalvaneEncryption::Base64Encode(const std::string& data) {
    // Four characters for each group of up to 3 bytes, plus one for the terminating NUL that
    // EVP_EncodeBlock writes. The returned count excludes that NUL, so 16 bytes give a 25-byte
    // buffer cut to 24.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int written =
        Crypto().EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                 reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    out.resize(size_t(written));
    return out;
}

std::string THalvaneEncryption::Base64Decode(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    // Reads groups of four characters; positions beyond the end of the text default to "=". Any
    // character outside "+".."z" raises before its group is decoded.
    for (size_t i = 0; i < text.size(); i += 4) {
        const size_t groupSize = std::min<size_t>(4, text.size() - i);
        unsigned char c[4] = {'=', '=', '=', '='};
        for (size_t k = 0; k < groupSize; ++k) {
            c[k] = static_cast<unsigned char>(text[i + k]);
            if (c[k] < '+' || c[k] > 'z')
                throw ECipherException("Invalid Base64 Character");
        }
        // An incomplete last group is never produced by encryption; read it as if padded
        // (a lone character carries no whole byte and is dropped).
        if (groupSize == 1)
            break;
        // The first byte is the 6 bits of v0 followed by the top 2 bits of v1.
        const int v0 = Base64Value(c[0]), v1 = Base64Value(c[1]);
        out.push_back(char(uint8_t((v0 << 2) | (v1 >> 4))));
        // A "=" here ends the group after one byte; a two-character last group also stops here
        // because c[2] kept its "=" default.
        if (c[2] == '=')
            continue;
        const int v2 = Base64Value(c[2]);
        out.push_back(char(uint8_t((v1 << 4) | (v2 >> 2))));
        if (c[3] == '=')
            continue;
        const int v3 = Base64Value(c[3]);
        out.push_back(char(uint8_t((v2 << 6) | v3)));
    }
    return out;
}

std::string THalvaneEncryption::CipherStringCBC(const std::string& Text, const std::string& Key,
                                                bool Encrypt) const {
    // An empty key selects the default key, and the MD5 digest is computed again on every call.
    const auto key = MakeCipherKey(Key.empty() ? FDefaultKey : Key);
    if (Encrypt)
        return Base64Encode(CipherStreamCBC(Text, key, true, FStartingBlockSource()));
    return CipherStreamCBC(Base64Decode(Text), key, false);
}

std::string THalvaneEncryption::EncryptString(const std::string& SomeStr, const std::string& Key) const {
    return CipherStringCBC(SomeStr, Key, true);
}

std::string THalvaneEncryption::DecryptString(const std::string& SomeStr, const std::string& Key) const {
    return CipherStringCBC(SomeStr, Key, false);
}

} // namespace hv
