/*
 * Builds and reads binary frames: a fixed header followed by the body, which is stored
 * zlib-deflated when that saves enough. The header holds the magic, version, kind, flags, client
 * GUID, body length and stored length. TROBinMessage adds a client ID, size limits, a compression
 * threshold and an optional AES envelope, all guarded by one lock, so Pack and Unpack can run on
 * any thread. Decoding checks every header field before it trusts a length, and inflation is
 * bounded by the limits before any memory is allocated. zlib is opened late, on the first deflate
 * or inflate.
 */
#include "rpc/ROMessage.h"

#include "foundation/system/LateLibrary.h"
#include "rpc/ROException.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <zlib.h>

namespace hv {

namespace {

// zlib, opened at the first deflated body (see LateLibrary.h for why): most runs of a program send
// and receive none, and a script's process started with one more library to map and relocate.
#define HV_ZLIB_ENTRIES(X) X(compressBound) X(compress2) X(inflateInit_) X(inflate) X(inflateEnd)
struct TZlibApi {
    HV_LATE_ENTRIES(HV_ZLIB_ENTRIES)
};
// The library name is atomic because ROSetCompressionLibrary may store it on one thread while Zlib
// reads it on another.
std::atomic<const char*> ZlibName{"libz.so.1"};
const TZlibApi& Zlib() {
    return LateLibrary<TZlibApi>(ZlibName.load(std::memory_order_relaxed), "compression",
                                 [](const TLateLibrary& lib, TZlibApi& a) { HV_LATE_BIND(HV_ZLIB_ENTRIES); });
}

constexpr char kMessageMagic[4] = {'H', 'V', 'R', 'F'};
constexpr unsigned char kMessageVersion = 1;
constexpr uint16_t kFlagDeflated = 1;

// The sample of ROWorthDeflating: this many slices of this many bytes, evenly spread over the body.
constexpr size_t kSampleSlices = 16;
constexpr size_t kSampleSliceSize = 256;
// Above this many bits a byte (order-0 entropy of the sample) even a perfect byte coder gains less than
// about 6 %; random bytes estimate at about 7.95 from a 4 KiB sample, text at 4 to 5.
constexpr double kMaxSampleBitsPerByte = 7.5;

// Little-endian: for example 0x01020304 is written as the bytes 04 03 02 01.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The caller must make sure four bytes exist at at; DecodeFrameHead checks the header size before
// any read.
uint32_t GetU32(std::string_view s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

// Writes 16 bytes: Data1, Data2 and Data3 little-endian, then the eight bytes of Data4 unchanged.
// GetGuid reads the same layout back.
void PutGuid(std::string& out, const TGUID& g) {
    PutU32(out, g.Data1);
    out.push_back(static_cast<char>(g.Data2 & 0xFF));
    out.push_back(static_cast<char>(g.Data2 >> 8));
    out.push_back(static_cast<char>(g.Data3 & 0xFF));
    out.push_back(static_cast<char>(g.Data3 >> 8));
    out.append(reinterpret_cast<const char*>(g.Data4), 8);
}
TGUID GetGuid(std::string_view s, size_t at) {
    TGUID g;
    g.Data1 = GetU32(s, at);
    g.Data2 = uint16_t(static_cast<unsigned char>(s[at + 4]) | (static_cast<unsigned char>(s[at + 5]) << 8));
    g.Data3 = uint16_t(static_cast<unsigned char>(s[at + 6]) | (static_cast<unsigned char>(s[at + 7]) << 8));
    std::memcpy(g.Data4, s.data() + at + 8, 8);
    return g;
}

} // namespace

void ROSetCompressionLibrary(const char* soname) {
    ZlibName.store(soname, std::memory_order_relaxed);
}

std::string RODeflate(std::string_view data) {
    const TZlibApi& z = Zlib();
    // The output is first sized for zlib's worst case and then cut to the compressed size that
    // compress2 reports.
    uLongf size = z.compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (z.compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                    static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw EROException("Deflate failed for " + std::to_string(data.size()) + " bytes");
    out.resize(size);
    return out;
}

// Inflates in one call into a buffer of exactly expectedSize. A stream that ends early, produces a
// different length or leaves input unread is refused.
std::string ROInflate(std::string_view data, size_t expectedSize, size_t maxSize) {
    if (expectedSize > maxSize)
        RORaiseCannotRead("body length " + std::to_string(expectedSize) + " exceeds the limit of " +
                          std::to_string(maxSize));
    // Deflate packs at most about 1032 bytes into one, so a larger announced size cannot be real: refused
    // before anything is allocated (a small hostile answer must not pin the whole body limit).
    if (expectedSize > data.size() * 1032 + 64)
        RORaiseCannotRead("body length " + std::to_string(expectedSize) + " cannot come from " +
                          std::to_string(data.size()) + " deflated bytes");
    const TZlibApi& z = Zlib();
    std::string out(expectedSize, '\0');
    z_stream zs{};
    if (z.inflateInit_(&zs, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK)
        throw EROException("Inflate could not start");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH asks for the whole stream in one pass into the full output buffer; only
    // Z_STREAM_END counts as success.
    int rc = z.inflate(&zs, Z_FINISH);
    size_t produced = zs.total_out;
    bool allInput = zs.avail_in == 0;
    // inflateEnd runs before the checks, so the stream's memory is freed on the error path too.
    z.inflateEnd(&zs);
    if (rc != Z_STREAM_END || produced != expectedSize || !allInput)
        RORaiseCannotRead("deflated body is damaged or not " + std::to_string(expectedSize) + " bytes long");
    return out;
}

bool ROWorthDeflating(std::string_view body) {
    uint32_t counts[256] = {};
    auto count = [&counts](std::string_view bytes) {
        for (unsigned char c : bytes)
            ++counts[c];
    };
    size_t sampled = 0;
    // Bodies of up to 16 * 256 = 4096 bytes are counted whole.
    if (body.size() <= kSampleSlices * kSampleSliceSize) {
        count(body);
        sampled = body.size();
    } else {
        // Slices start step bytes apart, so the last one ends at or before the body's end. For
        // example, a 10000-byte body gives step (10000 - 256) / 15 = 649, and the last slice
        // covers bytes 9735 to 9991.
        const size_t step = (body.size() - kSampleSliceSize) / (kSampleSlices - 1);
        for (size_t i = 0; i < kSampleSlices; ++i)
            count(body.substr(i * step, kSampleSliceSize));
        sampled = kSampleSlices * kSampleSliceSize;
    }
    if (sampled == 0)
        return false;
    // bits is the sample's total Shannon information: the sum of -c * log2(c / sampled) over every
    // byte value seen.
    double bits = 0;
    for (uint32_t c : counts)
        if (c != 0)
            bits -= double(c) * std::log2(double(c) / double(sampled));
    // Compares the total against the bound without dividing; for example, a 4096-byte sample
    // passes when it holds at most 30720 bits.
    return bits <= kMaxSampleBitsPerByte * double(sampled);
}

std::string ROEncodeFrame(TROFrameKind kind, const TGUID& clientId, std::string_view body,
                          size_t compressThreshold) {
    std::string deflated;
    // A body is tried only when it reaches the threshold and also passes the entropy sample.
    bool deflate = body.size() >= compressThreshold && ROWorthDeflating(body);
    if (deflate) {
        try {
            // For example, a 1000-byte body is kept deflated only if it shrinks to 969 bytes or
            // less, because 1000 / 32 = 31.
            deflated = RODeflate(body);
            // A few percent are not worth the receiver's inflate; the body goes as it is.
            deflate = deflated.size() <= body.size() - body.size() / 32;
        } catch (const ELateLibraryError&) {
            // Without the compression library the body goes as it is (receivers take both forms):
            // an answer to a request that was carried out must not turn into a failure for it.
            deflate = false;
        }
    }
    // stored is what follows the header. The header's body length always holds the undeflated
    // size, so the receiver knows how much to inflate.
    std::string_view stored = deflate ? std::string_view(deflated) : body;
    std::string out;
    out.reserve(kROFrameHeaderSize + stored.size());
    // Header layout: magic at 0, version at 4, kind at 5, flags at 6 and 7, client GUID at 8 to
    // 23, body length at 24 and stored length at 28.
    out.append(kMessageMagic, 4);
    out.push_back(static_cast<char>(kMessageVersion));
    out.push_back(static_cast<char>(kind));
    uint16_t flags = deflate ? kFlagDeflated : 0;
    out.push_back(static_cast<char>(flags & 0xFF));
    out.push_back(static_cast<char>(flags >> 8));
    PutGuid(out, clientId);
    PutU32(out, static_cast<uint32_t>(body.size()));
    PutU32(out, static_cast<uint32_t>(stored.size()));
    out.append(stored);
    return out;
}

namespace {

// Checks the header of a whole frame and fills in everything but a stored body; True when the body is
// stored as it is (it is then the bytes after the header).
bool DecodeFrameHead(std::string_view data, const TROLimits& limits, TROFrame& frame) {
    // The length is checked first, so every fixed-offset read below stays inside the data.
    if (data.size() < kROFrameHeaderSize)
        RORaiseCannotRead("frame of " + std::to_string(data.size()) + " bytes is shorter than its header");
    // An envelope that arrives here is reported as such rather than as bad magic.
    if (std::memcmp(data.data(), kMessageMagic, 4) != 0)
        RORaiseCannotRead(TROAESEnvelope::IsEnvelope(data) ? "an envelope where a plain frame was expected"
                                                           : "bad frame magic");
    if (static_cast<unsigned char>(data[4]) != kMessageVersion)
        RORaiseCannotRead("unknown frame version " + std::to_string(static_cast<unsigned char>(data[4])));
    unsigned kind = static_cast<unsigned char>(data[5]);
    if (kind < 1 || kind > 8)
        RORaiseCannotRead("unknown frame kind " + std::to_string(kind));
    uint16_t flags =
        uint16_t(static_cast<unsigned char>(data[6]) | (static_cast<unsigned char>(data[7]) << 8));
    // Any flag bit other than the deflate bit is refused; flags 3, for example, fails.
    if (flags & ~kFlagDeflated)
        RORaiseCannotRead("unknown frame flags " + std::to_string(flags));
    uint32_t length = GetU32(data, 24);
    uint32_t stored = GetU32(data, 28);
    // The stored length must match exactly what follows the header, so neither trailing bytes nor
    // a cut-off body are accepted.
    if (stored != data.size() - kROFrameHeaderSize)
        RORaiseCannotRead("stored length " + std::to_string(stored) + " does not match the " +
                          std::to_string(data.size() - kROFrameHeaderSize) + " bytes that follow the header");
    // The announced body length is bounded before anything is inflated, for stored and deflated
    // bodies alike.
    if (length > limits.MaxBodySize)
        RORaiseCannotRead("body length " + std::to_string(length) + " exceeds the limit of " +
                          std::to_string(limits.MaxBodySize));
    frame.Kind = static_cast<TROFrameKind>(kind);
    frame.ClientID = GetGuid(data, 8);
    if (flags & kFlagDeflated) {
        frame.Body = ROInflate(data.substr(kROFrameHeaderSize), length, limits.MaxBodySize);
        return false;
    }
    // A body that is not deflated must announce the same length it stores.
    if (length != stored)
        RORaiseCannotRead("body length " + std::to_string(length) + " differs from the stored length " +
                          std::to_string(stored) + " of a body that is not deflated");
    return true;
}

} // namespace

// A cheap check: an envelope, or a frame whose magic and version match. The rest of the header is
// not looked at here.
bool ROLooksLikeMessage(std::string_view payload) {
    if (TROAESEnvelope::IsEnvelope(payload))
        return true;
    return payload.size() >= kROFrameHeaderSize && std::memcmp(payload.data(), kMessageMagic, 4) == 0 &&
           static_cast<unsigned char>(payload[4]) == kMessageVersion;
}

TROFrame RODecodeFrame(std::string_view data, const TROLimits& limits) {
    TROFrame frame;
    if (DecodeFrameHead(data, limits, frame))
        frame.Body = std::string(data.substr(kROFrameHeaderSize));
    return frame;
}

TROFrame RODecodeFrame(std::string&& data, const TROLimits& limits) {
    TROFrame frame;
    if (DecodeFrameHead(data, limits, frame)) {
        // The header is erased in place and the buffer moved into the body, so a stored body is
        // not copied.
        data.erase(0, kROFrameHeaderSize);
        frame.Body = std::move(data);
    }
    return frame;
}

// Each message starts with a fresh client GUID.
TROBinMessage::TROBinMessage() : FClientID(NewGUID()) {}

TGUID TROBinMessage::ClientID() const {
    std::lock_guard lock(FLock);
    return FClientID;
}

void TROBinMessage::SetClientID(const TGUID& id) {
    std::lock_guard lock(FLock);
    FClientID = id;
}

void TROBinMessage::SetEnvelope(std::shared_ptr<TROAESEnvelope> envelope) {
    std::lock_guard lock(FLock);
    FEnvelope = std::move(envelope);
}

std::shared_ptr<TROAESEnvelope> TROBinMessage::Envelope() const {
    std::lock_guard lock(FLock);
    return FEnvelope;
}

TROLimits TROBinMessage::Limits() const {
    std::lock_guard lock(FLock);
    return FLimits;
}

void TROBinMessage::SetLimits(const TROLimits& limits) {
    std::lock_guard lock(FLock);
    FLimits = limits;
}

void TROBinMessage::SetCompressThreshold(size_t bytes) {
    std::lock_guard lock(FLock);
    FCompressThreshold = bytes;
}

// Settings are copied under the lock and the encoding and wrapping happen outside it, so a long
// deflate or encryption does not block other users of the message.
std::string TROBinMessage::Pack(TROFrameKind kind, std::string_view body) const {
    TGUID id;
    std::shared_ptr<TROAESEnvelope> envelope;
    size_t threshold;
    {
        std::lock_guard lock(FLock);
        id = FClientID;
        envelope = FEnvelope;
        threshold = FCompressThreshold;
    }
    std::string frame = ROEncodeFrame(kind, id, body, threshold);
    return envelope ? envelope->Wrap(frame) : frame;
}

TROFrame TROBinMessage::Unpack(std::string_view payload) const {
    std::shared_ptr<TROAESEnvelope> envelope = Envelope();
    TROLimits limits = Limits();
    // With an envelope configured, every payload must open under it; Unwrap raises otherwise.
    if (envelope)
        return RODecodeFrame(envelope->Unwrap(payload), limits);
    // Without an envelope, an enveloped payload is refused, and the error shows at most 64
    // characters of its marker.
    if (TROAESEnvelope::IsEnvelope(payload))
        throw EROEnvelopeError("Enveloped message received, but no envelope is configured (marker " +
                               TROAESEnvelope::PeekMarker(payload).substr(0, 64) + ")");
    return RODecodeFrame(payload, limits);
}

TROFrame TROBinMessage::Unpack(std::string&& payload) const {
    // An envelope is opened into a new buffer anyway (or refused, with its marker named).
    if (Envelope() || TROAESEnvelope::IsEnvelope(payload))
        return Unpack(std::string_view(payload));
    // Only a plain payload, with no envelope configured, reaches the decode that moves the buffer.
    return RODecodeFrame(std::move(payload), Limits());
}

} // namespace hv
