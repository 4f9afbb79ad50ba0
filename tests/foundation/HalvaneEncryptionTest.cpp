/*
 * Tests THalvaneEncryption. Known answers and the openssl tool pin down the MD5 key derivation and
 * the base64 format. A stepwise reference cipher checks the key schedule and the reduced block
 * transform. Round trips run over many lengths and keys, and damaged input must give the expected
 * error messages. ZeroStart injects a generator that returns a zero starting block, which makes
 * output repeatable; the default constructor uses random starting blocks instead.
 */
#include "foundation/config/HalvaneEncryption.h"

#include "DataListTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

namespace hv {
namespace {

const std::string DefaultKey = THalvaneEncryption::BuiltInDefaultKey;

THalvaneEncryption ZeroStart(std::string defaultKey = DefaultKey) {
    // The injected function supplies the starting block as two 32-bit halves, both 0 here.
    return THalvaneEncryption(std::move(defaultKey), [] { return std::pair<uint32_t, uint32_t>{0, 0}; });
}

// Writes two lowercase hex digits per byte, the form openssl prints.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        s += buf;
    }
    return s;
}

// Returns the program's standard output and also expects exit code 0.
std::string RunWithInput(const std::vector<std::string>& argv, const std::string& input) {
    auto result = test_support::RunProgram(argv, input);
    EXPECT_EQ(result.ExitCode, 0);
    return result.Output;
}

// Returns the caught message, or a placeholder when nothing was thrown. Any mismatch then shows up
// in the caller's EXPECT_EQ. Exceptions of other types pass through.
std::string ExpectCipherError(const std::function<void()>& f) {
    try {
        f();
    } catch (const ECipherException& e) {
        return e.Message();
    }
    return "<no ECipherException>";
}

TEST(HalvaneEncryption, KnownAnswersWithZeroStartingBlock) {
    auto key = THalvaneEncryption::MakeCipherKey(DefaultKey);
    EXPECT_EQ(Hex(key.data(), key.size()), "6ab4d17e8ce30024e1d53e0938194cdf");

    // A zero starting block makes the output depend only on the text and the key, so exact strings
    // fix the stored format.
    auto enc = ZeroStart();
    EXPECT_EQ(enc.EncryptString("secret", DefaultKey), "A63BVrAfQFQyDDZpOHFQEw==");
    EXPECT_EQ(enc.EncryptString("", DefaultKey), "A68BAwBpBAIAAAAAAAAAAA==");
    // An empty key means the default key.
    EXPECT_EQ(enc.EncryptString("secret", ""), "A63BVrAfQFQyDDZpOHFQEw==");
    EXPECT_EQ(enc.DecryptString("A63BVrAfQFQyDDZpOHFQEw==", ""), "secret");
    EXPECT_EQ(enc.DefaultKey(), "qmvx7r8pzn6c0Wgb2hyt9u");
}

TEST(HalvaneEncryption, DefaultKeyCanBeReplacedWithoutChangingTheFormat) {
    // Changing the default key only changes what an empty key stands for. The format and the
    // meaning of named keys stay the same.
    auto enc = ZeroStart("site-specific key");
    EXPECT_EQ(enc.DefaultKey(), "site-specific key");
    EXPECT_EQ(enc.EncryptString("pw", ""), enc.EncryptString("pw", "site-specific key"));
    // Values made under the built-in key still decrypt when it is named.
    EXPECT_EQ(enc.DecryptString("A63BVrAfQFQyDDZpOHFQEw==", DefaultKey), "secret");
}

TEST(HalvaneEncryption, Md5MatchesOpenSslCommandLine) {
    // The keys include an empty one and the non-ASCII bytes \xe9 and \x80, showing the key text is
    // hashed as raw bytes.
    for (std::string keyText : {std::string(""), DefaultKey, std::string("1F2E3D4C5B6A79880123456789ABCDEF"),
                                std::string("caf\xe9 \x01\x80 key")}) {
        auto key = THalvaneEncryption::MakeCipherKey(keyText);
        // With -r the digest comes first on the line, so its first 32 characters are the hex MD5.
        std::string out = RunWithInput({"openssl", "dgst", "-md5", "-r"}, keyText);
        EXPECT_EQ(out.substr(0, 32), Hex(key.data(), key.size())) << keyText;
    }
}

// The transform and key schedule in their long form, round function
// and S-boxes included; the production code uses the reduced exclusive-or form.
struct TLiteralCipher {
    std::array<uint32_t, 18> P;
    std::array<std::array<uint32_t, 256>, 4> S;

    // Mixes one word through the four boxes, one box per byte from high to low, combining with
    // add, xor and add.
    uint32_t F(uint32_t x) const {
        return ((S[0][x >> 24] + S[1][(x >> 16) & 0xff]) ^ S[2][(x >> 8) & 0xff]) + S[3][x & 0xff];
    }
    // Every round applies F to the input halves L0 and R0, never to updated values. The loop runs
    // 8 times, so each F term is xored an even number of times and cancels. L ends as L0 xor P0,
    // P2, ..., P16, and R as R0 xor P1, P3, ..., P17.
    void Encrypt(uint32_t& L, uint32_t& R) const {
        const uint32_t L0 = L, R0 = R;
        L ^= P[0];
        for (int i = 1; i <= 15; i += 2) {
            R ^= P[i] ^ F(L0);
            L ^= P[i + 1] ^ F(R0);
        }
        R ^= P[17];
    }
    // Applies the same subkeys in reverse order. Because every step is an xor, this undoes
    // Encrypt.
    void Decrypt(uint32_t& L, uint32_t& R) const {
        const uint32_t L0 = L, R0 = R;
        R ^= P[17];
        for (int i = 16; i >= 2; i -= 2) {
            L ^= P[i] ^ F(R0);
            R ^= P[i - 1] ^ F(L0);
        }
        L ^= P[0];
    }
    // Starts P from TCipherContext::InitialP and xors in the key as big-endian 4-byte words. The
    // key index wraps at 16, so word 4 reuses key[0..3]. Then it encrypts a running block,
    // starting from zero, to refill P two words at a time and then each S-box. Each encryption
    // uses the P entries replaced so far.
    void Schedule(const std::array<uint8_t, 16>& key) {
        P = TCipherContext::InitialP;
        for (int k = 0; k < 18; ++k) {
            uint32_t w = 0;
            for (int b = 0; b < 4; ++b)
                w = (w << 8) | key[(4 * k + b) % 16];
            P[k] ^= w;
        }
        uint32_t L = 0, R = 0;
        for (int k = 0; k < 18; k += 2) {
            Encrypt(L, R);
            P[k] = L;
            P[k + 1] = R;
        }
        for (auto& box : S)
            for (int k = 0; k < 256; k += 2) {
                Encrypt(L, R);
                box[k] = L;
                box[k + 1] = R;
            }
    }
};

TEST(HalvaneEncryption, ReducedTransformEqualsTheStepwiseOne) {
    std::mt19937 rng(7);
    for (const std::string& keyText : {DefaultKey, std::string("ABC"), std::string("abc")}) {
        TLiteralCipher literal;
        // Boxes are filled from a fixed seed. Random contents show the result cannot depend on
        // them, since the F terms cancel.
        for (auto& box : literal.S) // the S-box contents cannot matter
            for (auto& w : box)
                w = rng();
        const auto key = THalvaneEncryption::MakeCipherKey(keyText);
        literal.Schedule(key);
        const auto ctx = TCipherContext::InitCipherContext(key);
        // The production schedule must give exactly the same 18 subkeys as the stepwise one.
        EXPECT_EQ(ctx.P, literal.P) << keyText;
        for (int i = 0; i < 100; ++i) {
            const uint32_t L = rng(), R = rng();
            uint32_t a = L, b = R, c = L, d = R;
            literal.Encrypt(a, b);
            ctx.BlockTransform(c, d);
            EXPECT_EQ(std::make_pair(a, b), std::make_pair(c, d));
            literal.Decrypt(a, b);
            EXPECT_EQ(std::make_pair(a, b), std::make_pair(L, R));
            ctx.BlockTransform(c, d); // its own inverse
            EXPECT_EQ(std::make_pair(c, d), std::make_pair(L, R));
        }
    }
}

TEST(HalvaneEncryption, RoundTripsEveryLengthUpTo40) {
    std::mt19937 rng(42);
    // Each call draws a random starting block.
    THalvaneEncryption enc; // random starting blocks
    for (size_t n = 0; n <= 40; ++n) {
        std::string text(n, '\0');
        for (auto& c : text)
            c = char(rng() % 4 == 0 ? 0 : rng()); // zero bytes included
        // Every third length uses an empty key, which means the default key.
        std::string key = (n % 3 == 0) ? "" : "key" + std::to_string(n);
        const std::string stored = enc.EncryptString(text, key);
        // The binary value is an 8-byte starting block plus n/8+1 data blocks, then base64
        // encoded. For n = 20 that is 8 * 4 = 32 bytes, which gives 4 * ((32 + 2) / 3) = 44
        // characters.
        const size_t binary = 8 * (n / 8 + 2);
        EXPECT_EQ(stored.size(), 4 * ((binary + 2) / 3)) << n;
        EXPECT_EQ(enc.DecryptString(stored, key), text) << n;
    }
    // 0 and 7 bytes give 24 characters ending in "=="; 8 bytes give 32 without padding.
    EXPECT_EQ(enc.EncryptString("1234567", "k").size(), 24u);
    EXPECT_EQ(enc.EncryptString("", "k").substr(22), "==");
    EXPECT_EQ(enc.EncryptString("12345678", "k").size(), 32u);
}

TEST(HalvaneEncryption, StartingBlockVariesButBothDecrypt) {
    THalvaneEncryption enc;
    const std::string a = enc.EncryptString("same text", "k");
    const std::string b = enc.EncryptString("same text", "k");
    // A new random starting block makes equal texts store differently, yet both decrypt.
    EXPECT_NE(a, b);
    EXPECT_EQ(enc.DecryptString(a, "k"), "same text");
    EXPECT_EQ(enc.DecryptString(b, "k"), "same text");
}

TEST(HalvaneEncryption, KeyBytesAreUsedExactly) {
    auto enc = ZeroStart();
    // Key bytes are hashed as given, with no case folding.
    EXPECT_NE(enc.EncryptString("secret", "Key"), enc.EncryptString("secret", "key"));
}

TEST(HalvaneEncryption, DamagedOrWrongInputFails) {
    auto enc = ZeroStart();
    const std::string stored = enc.EncryptString("secret", "k");
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"empty text", "", "Invalid file format"},
        {"only a starting block", THalvaneEncryption::Base64Encode(std::string(8, 'x')),
         "Invalid file format"},
        {"15 bytes", THalvaneEncryption::Base64Encode(std::string(15, 'x')), "Invalid file format"},
        {"line break appended", stored + "\r\n", "Invalid Base64 Character"},
        {"space inside", stored.substr(0, 4) + " " + stored.substr(5), "Invalid Base64 Character"},
        {"character above z", stored.substr(0, 4) + "{" + stored.substr(5), "Invalid Base64 Character"},
        {"non-ASCII byte", stored.substr(0, 4) + "\xc3" + stored.substr(5), "Invalid Base64 Character"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpectCipherError([&] { enc.DecryptString(c.text, "k"); }), c.message) << c.what;

    // A count byte of 8 or more (damaged last block) fails instead of reading past the block.
    std::string binary = THalvaneEncryption::Base64Decode(stored);
    // The value for "secret" is 16 bytes long, so index 15 is its last byte. Flipping its top bit
    // damages the final block.
    binary[15] = char(uint8_t(binary[15]) ^ 0x80);
    EXPECT_EQ(ExpectCipherError([&] { enc.DecryptString(THalvaneEncryption::Base64Encode(binary), "k"); }),
              "Invalid file format");
}

TEST(HalvaneEncryption, WrongKeyGivesOtherBytesOrFailsCleanly) {
    THalvaneEncryption enc;
    for (int i = 0; i < 50; ++i) {
        // A new random starting block is used on each pass.
        const std::string stored = enc.EncryptString("password", "right");
        try {
            const std::string plain = enc.DecryptString(stored, "wrong" + std::to_string(i));
            // Whatever a wrong key yields, it is either a short byte string that differs from the
            // original or the format error. No other exception type is acceptable.
            EXPECT_LE(plain.size(), 15u);
            EXPECT_NE(plain, "password");
        } catch (const ECipherException& e) {
            EXPECT_EQ(e.Message(), "Invalid file format");
        }
    }
}

TEST(HalvaneEncryption, BytesAfterTheLastWholeBlockAreIgnored) {
    auto enc = ZeroStart();
    std::string binary = THalvaneEncryption::Base64Decode(enc.EncryptString("secret", "k"));
    // Three extra bytes do not make a whole block, so decryption ignores them.
    EXPECT_EQ(enc.DecryptString(THalvaneEncryption::Base64Encode(binary + "abc"), "k"), "secret");
}

TEST(HalvaneEncryption, LenientBase64Reader) {
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"QQ=x", "A"},                        // "=" third ends the group after one byte
        {"QQ==QUJD", "AABC"},                 // and reading goes on with the next group
        {"----", "\xff\xff\xff"},             // in range, not in the alphabet: value 127
        {"=AAA", std::string("\xfc\0\0", 3)}, // "=" first counts as 127 as well
        {"A=AA", std::string("\x07\xf0\0", 3)},
        {"QUJDQQ", "ABCA"}, // incomplete last group read as if padded
        {"QUJDQUI", "ABCAB"},
        {"QUJDQ", "ABC"},
        {"", ""},
    };
    // Base64Decode is static, so it is tested without a cipher instance.
    for (const auto& c : cases)
        EXPECT_EQ(THalvaneEncryption::Base64Decode(c.text), c.bytes) << c.text;
    // Unlike '-', these bytes, including the NUL inside the last string, make the reader throw.
    for (std::string bad : {std::string("QUJ*"),
                            std::string("QU\x7f"
                                        "D"),
                            std::string("QUJ|"), std::string("QU\0D", 4)})
        EXPECT_EQ(ExpectCipherError([&] { THalvaneEncryption::Base64Decode(bad); }),
                  "Invalid Base64 Character");
}

TEST(HalvaneEncryption, Base64WriterIsStandard) {
    for (std::string data : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"),
                             std::string(100, '\xff')}) {
        const std::string encoded = THalvaneEncryption::Base64Encode(data);
        // -A makes openssl write one line without wrapping, so the whole output can be compared.
        // Each encoding must also decode back to the original data.
        EXPECT_EQ(encoded, RunWithInput({"openssl", "base64", "-A"}, data)) << data;
        EXPECT_EQ(THalvaneEncryption::Base64Decode(encoded), data);
    }
}

} // namespace
} // namespace hv
