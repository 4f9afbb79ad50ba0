/*
 * Wraps a frame in an authenticated AES-256-GCM envelope and opens it again. The layout is a
 * 4-byte magic, a version byte, a marker length byte, the marker, a 16-byte salt, a 12-byte nonce,
 * the ciphertext and a 16-byte tag; everything before the nonce is authenticated but not
 * encrypted. The key comes from the passphrase by PBKDF2-HMAC-SHA256 over the salt. Each envelope
 * object draws its salt once and reuses it, and derived keys are cached by salt, so repeated
 * wraps, and unwraps of the same salt, skip the derivation.
 */
#include "rpc/ROEnvelope.h"

#include "foundation/system/CryptoLibrary.h"
#include "rpc/ROException.h"

#include <cstring>
#include <memory>

namespace hv {

namespace {

constexpr char kEnvelopeMagic[4] = {'H', 'V', 'E', 'N'};
constexpr unsigned char kEnvelopeVersion = 1;
constexpr size_t kSaltSize = 16;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Once this many salts are cached, the whole cache is emptied, which bounds memory when peers send
// many different salts.
constexpr size_t kMaxCachedKeys = 16;

// Frees the cipher context on every exit from Wrap and Unwrap, including the throw paths.
struct TCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { Crypto().EVP_CIPHER_CTX_free(c); }
};
using TCtx = std::unique_ptr<EVP_CIPHER_CTX, TCtxFree>;

// A failed draw throws, so no unfilled buffer is used as salt or nonce.
void RandomBytes(unsigned char* out, size_t n) {
    if (Crypto().RAND_bytes(out, static_cast<int>(n)) != 1)
        throw EROEnvelopeError("Envelope: no random bytes available");
}

} // namespace

// The marker length must fit its single length byte (1 to 255). An empty marker is also refused
// because Unwrap reads an empty PeekMarker result as a truncated header.
TROAESEnvelope::TROAESEnvelope(std::string marker, std::string passphrase)
    : FMarker(std::move(marker)), FPassphrase(std::move(passphrase)) {
    if (FMarker.empty() || FMarker.size() > 255)
        throw EROEnvelopeError("Envelope marker length out of range (1 to 255): " +
                               std::to_string(FMarker.size()));
    if (FPassphrase.empty())
        throw EROEnvelopeError("Envelope passphrase cannot be blank (marker " + FMarker + ")");
}

const unsigned char* TROAESEnvelope::Salt() const {
    // The first caller fills the salt and concurrent callers wait for it; if RandomBytes throws,
    // call_once leaves the flag unset, so the next call tries again.
    std::call_once(FSaltOnce, [this] { RandomBytes(FSalt.data(), FSalt.size()); });
    return FSalt.data();
}

// The derivation runs outside the lock, so a slow PBKDF2 does not hold up other threads' cache
// hits. Two threads missing the same salt may both derive, and emplace keeps the first entry.
TROAESEnvelope::TKey TROAESEnvelope::KeyFor(const unsigned char* salt) const {
    std::string id(reinterpret_cast<const char*>(salt), kSaltSize);
    {
        std::lock_guard lock(FLock);
        auto it = FKeys.find(id);
        if (it != FKeys.end())
            return it->second;
    }
    TKey key{};
    if (Crypto().PKCS5_PBKDF2_HMAC(FPassphrase.data(), static_cast<int>(FPassphrase.size()), salt, kSaltSize,
                                   kIterations, Crypto().EVP_sha256(), static_cast<int>(key.size()),
                                   key.data()) != 1)
        throw EROEnvelopeError("Envelope: key derivation failed");
    std::lock_guard lock(FLock);
    if (FKeys.size() >= kMaxCachedKeys)
        FKeys.clear();
    FKeys.emplace(id, key);
    return key;
}

// Checks only the magic; Unwrap checks the version and lengths.
bool TROAESEnvelope::IsEnvelope(std::string_view payload) {
    return payload.size() >= 4 && std::memcmp(payload.data(), kEnvelopeMagic, 4) == 0;
}

// Returns empty when the payload is not an envelope or is too short for the header or the marker
// it announces, e.g. a length byte of 5 needs at least 11 bytes.
std::string TROAESEnvelope::PeekMarker(std::string_view payload) {
    if (!IsEnvelope(payload) || payload.size() < 6)
        return {};
    size_t m = static_cast<unsigned char>(payload[5]);
    if (payload.size() < 6 + m)
        return {};
    return std::string(payload.substr(6, m));
}

// Salt and key are fixed per object, so each call draws a fresh random nonce.
std::string TROAESEnvelope::Wrap(std::string_view frame) const {
    std::string out(kEnvelopeMagic, 4);
    out.push_back(static_cast<char>(kEnvelopeVersion));
    out.push_back(static_cast<char>(FMarker.size()));
    out.append(FMarker);
    const unsigned char* salt = Salt();
    out.append(reinterpret_cast<const char*>(salt), kSaltSize);
    // The authenticated header runs through the salt, e.g. for marker "ab": 4 + 1 + 1 + 2 + 16 =
    // 24 bytes.
    const size_t aadSize = out.size();
    unsigned char nonce[kNonceSize];
    RandomBytes(nonce, kNonceSize);
    out.append(reinterpret_cast<const char*>(nonce), kNonceSize);

    TKey key = KeyFor(salt);
    TCtx ctx(Crypto().EVP_CIPHER_CTX_new());
    int len = 0;
    // GCM ciphertext is as long as the plaintext, so the buffer is sized to the frame.
    std::string cipher(frame.size(), '\0');
    unsigned char tag[kTagSize];
    // The first update, with a null output, feeds the header as associated data; the second
    // encrypts the frame. Final writes nothing for GCM, and the tag can be fetched only after it.
    if (!ctx ||
        Crypto().EVP_EncryptInit_ex(ctx.get(), Crypto().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        Crypto().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        Crypto().EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
        Crypto().EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                                   reinterpret_cast<const unsigned char*>(out.data()),
                                   static_cast<int>(aadSize)) != 1 ||
        Crypto().EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                                   reinterpret_cast<const unsigned char*>(frame.data()),
                                   static_cast<int>(frame.size())) != 1 ||
        Crypto().EVP_EncryptFinal_ex(ctx.get(), nullptr, &len) != 1 ||
        Crypto().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1)
        throw EROEnvelopeError("Envelope: encryption failed (marker " + FMarker + ")");
    out.append(cipher);
    out.append(reinterpret_cast<const char*>(tag), kTagSize);
    return out;
}

// Checks run in order: magic, version, marker, length, and only then authentication.
std::string TROAESEnvelope::Unwrap(std::string_view payload) const {
    if (!IsEnvelope(payload))
        throw EROEnvelopeError("Message is not enveloped, but the envelope " + FMarker + " is configured");
    if (payload.size() < 6 || static_cast<unsigned char>(payload[4]) != kEnvelopeVersion)
        throw EROEnvelopeError("Envelope cannot be opened: unknown envelope version");
    std::string marker = PeekMarker(payload);
    if (marker.empty())
        throw EROEnvelopeError("Envelope cannot be opened: truncated header");
    if (marker != FMarker)
        throw EROEnvelopeError("Envelope marker " + marker.substr(0, 64) + " does not match the configured " +
                               FMarker);
    // E.g. a 3-byte marker gives 25 header bytes and a minimum payload of 25 + 12 + 16 = 53 bytes,
    // with an empty ciphertext.
    const size_t aadSize = 6 + marker.size() + kSaltSize;
    if (payload.size() < aadSize + kNonceSize + kTagSize)
        throw EROEnvelopeError("Envelope cannot be opened: truncated");
    const auto* bytes = reinterpret_cast<const unsigned char*>(payload.data());
    const unsigned char* salt = bytes + 6 + marker.size();
    const unsigned char* nonce = bytes + aadSize;
    const size_t cipherSize = payload.size() - aadSize - kNonceSize - kTagSize;
    const unsigned char* cipher = nonce + kNonceSize;
    unsigned char tag[kTagSize];
    // The tag is the last 16 bytes of the payload.
    std::memcpy(tag, cipher + cipherSize, kTagSize);

    TKey key = KeyFor(salt);
    TCtx ctx(Crypto().EVP_CIPHER_CTX_new());
    int len = 0;
    std::string plain(cipherSize, '\0');
    // The expected tag is set before DecryptFinal, which fails on a mismatch; decrypted bytes are
    // returned only when every step succeeded.
    bool ok =
        ctx &&
        Crypto().EVP_DecryptInit_ex(ctx.get(), Crypto().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        Crypto().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        Crypto().EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
        Crypto().EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes, static_cast<int>(aadSize)) == 1 &&
        Crypto().EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, cipher,
                                   static_cast<int>(cipherSize)) == 1 &&
        Crypto().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
        Crypto().EVP_DecryptFinal_ex(ctx.get(), nullptr, &len) == 1;
    // A wrong passphrase and a damaged message fail the same check, so one error covers both.
    if (!ok)
        throw EROEnvelopeError("Envelope cannot be opened (wrong passphrase or damaged message), marker " +
                               FMarker);
    return plain;
}

} // namespace hv
