/*
 * Computes SHA-1 with libcrypto's EVP digest calls. TSHA1Hasher owns one digest context. Each
 * public method makes its own hasher, feeds it data and finalises it. The data is a string
 * narrowed to one byte per character, a stream read in 64 KiB blocks, or a file read in 64 KiB
 * blocks. The AsHex variants pass the 20-byte result to ToHex.
 */
#include "plugins/general/TarvikHashLib.h"

#include "foundation/io/Stream.h"
#include "foundation/system/CryptoLibrary.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace hv {

namespace {

// One SHA-1 computation; the context is freed however the computation ends.
class TSHA1Hasher {
public:
    // The context is owned by a unique_ptr with EVP_MD_CTX_free as its deleter. A failed
    // allocation gives a null pointer, which raises here. A failed initialisation raises too, and
    // the deleter frees the context.
    TSHA1Hasher() : FCtx(Crypto().EVP_MD_CTX_new(), Crypto().EVP_MD_CTX_free) {
        if (!FCtx || Crypto().EVP_DigestInit_ex(FCtx.get(), Crypto().EVP_sha1(), nullptr) != 1)
            throw EHashLibError("SHA-1 is not available");
    }
    void Update(const void* data, size_t size) {
        // An empty block is skipped, so an empty input goes straight from the constructor's
        // initialisation to Final. Hashing nothing then yields the SHA-1 of no bytes.
        if (size > 0 && Crypto().EVP_DigestUpdate(FCtx.get(), data, size) != 1)
            throw EHashLibError("SHA-1 update failed");
    }
    TSHA1Digest Final() {
        TSHA1Digest d{};
        unsigned int len = 0;
        // A length other than 20 would mean a digest other than SHA-1 was produced, so it is
        // treated as a failure.
        if (Crypto().EVP_DigestFinal_ex(FCtx.get(), d.data(), &len) != 1 || len != d.size())
            throw EHashLibError("SHA-1 final failed");
        return d;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> FCtx;
};

// Both HashStream and HashFile read in blocks of this size, so memory use stays the same whatever
// the input's length.
constexpr size_t BlockSize = 64 * 1024;

} // namespace

std::string TTarvikHashLibSHA1::ToHex(const TSHA1Digest& digest) {
    static const char* const Digits = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (unsigned char b : digest) {
        // The high nibble is written first, so the byte 0x3A becomes "3A", and a digest always
        // gives 40 characters.
        hex += Digits[b >> 4];
        hex += Digits[b & 15];
    }
    return hex;
}

TSHA1Digest TTarvikHashLibSHA1::HashString(std::u16string_view text) const {
    std::string ascii;
    ascii.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // a surrogate pair is one character
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            ++i;
        ascii += c > 127 ? '?' : char(c);
    }
    TSHA1Hasher h;
    h.Update(ascii.data(), ascii.size());
    return h.Final();
}

std::string TTarvikHashLibSHA1::HashStringAsHex(std::u16string_view text) const {
    return ToHex(HashString(text));
}

TSHA1Digest TTarvikHashLibSHA1::HashStream(TStream* stream) const {
    if (!stream)
        throw EHashLibError("HashStream: the stream is nil");
    TSHA1Hasher h;
    std::string buffer(BlockSize, '\0');
    for (;;) {
        const int64_t n = stream->Read(buffer.data(), int64_t(buffer.size()));
        // A read that returns zero or a negative count ends the stream. The hash covers only the
        // bytes read up to that point.
        if (n <= 0)
            break;
        h.Update(buffer.data(), size_t(n));
    }
    return h.Final();
}

std::string TTarvikHashLibSHA1::HashStreamAsHex(TStream* stream) const {
    return ToHex(HashStream(stream));
}

TSHA1Digest TTarvikHashLibSHA1::HashFile(const std::string& fileName,
                                         const std::function<bool()>& cancelled) const {
    // O_CLOEXEC keeps the descriptor from being inherited by a process that is started while the
    // file is being hashed.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EHashLibError("Cannot open file \"" + fileName + "\": " + std::strerror(errno));
    // The closer is declared before the hasher and the reads, so the descriptor is closed on every
    // exit, including each throw below.
    struct TCloser {
        int Fd;
        ~TCloser() { ::close(Fd); }
    } closer{fd};
    TSHA1Hasher h;
    std::string buffer(BlockSize, '\0');
    for (;;) {
        // Cancellation is asked before every read, the first read included, so a stopped profile
        // ends the hash even if the file never delivers data.
        if (cancelled && cancelled())
            throw EHashLibError("The profile is being stopped: hashing \"" + fileName + "\" was ended");
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            // A read interrupted by a signal is simply retried. Only a real read error raises.
            if (errno == EINTR)
                continue;
            throw EHashLibError("Cannot read file \"" + fileName + "\": " + std::strerror(errno));
        }
        h.Update(buffer.data(), size_t(n));
    }
    return h.Final();
}

std::string TTarvikHashLibSHA1::HashFileAsHex(const std::string& fileName,
                                              const std::function<bool()>& cancelled) const {
    return ToHex(HashFile(fileName, cancelled));
}

TTarvikHashLib& TarvikHashLib() {
    // A function-local static is built once, on the first call, and C++ makes that first
    // construction thread-safe.
    static TTarvikHashLib instance;
    return instance;
}

} // namespace hv
