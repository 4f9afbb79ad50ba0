/*
 * Carries script strings to and from the foundation's byte streams. Text is converted between
 * UTF-16 and single-byte Windows-1252, one byte per character. Bulk reads check the run's string
 * or memory room before a buffer is allocated. The file and string streams that scripts create are
 * built as the charged or place-holding subclasses from the header, so their memory or descriptors
 * count against the run. SyncCharge reaches those subclasses through dynamic_cast and leaves any
 * other memory stream untouched.
 */
#include "script/rtl/ScriptStreams.h"

#include "foundation/text/Codec.h"

#include <algorithm>

namespace hv::rtl {

int64_t StreamRead(TStream& stream, TStr& buffer, int64_t count) {
    // The buffer is emptied first, so a count of zero or less, or a read at the end, leaves it
    // empty rather than holding older text.
    buffer.clear();
    if (count <= 0)
        return 0;
    // Never allocate more than the stream still holds, nor more than the run has room for.
    const int64_t available = std::max<int64_t>(0, stream.Size() - stream.Position());
    // The room check and the allocation both use the bytes that remain. Example: a 100-byte stream
    // at position 90 with count 50 allocates 10 bytes.
    script::CheckStringRoom(std::min(count, available));
    std::string bytes(size_t(std::min(count, available)), '\0');
    const int64_t got = bytes.empty() ? 0 : stream.Read(bytes.data(), int64_t(bytes.size()));
    // Read may return fewer bytes than asked, so the string is shrunk to what was read before it
    // is widened.
    bytes.resize(size_t(got));
    AppendCp1252ToUtf16(buffer, bytes);
    return got;
}

int64_t StreamWrite(TStream& stream, const TStr& buffer, int64_t count) {
    if (count <= 0)
        return 0;
    // A count past the buffer is clipped: count 10 on a 4-character buffer writes 4 bytes. The
    // stream's own written count is returned.
    std::string bytes =
        Utf16ToCp1252(TStrView(buffer).substr(0, size_t(std::min<int64_t>(count, buffer.size()))));
    return stream.Write(bytes.data(), int64_t(bytes.size()));
}

int64_t StreamSeek(TStream& stream, int64_t offset, int origin) {
    // Only 0, 1 and 2 are cast to TSeekOrigin; any other value raises before the cast.
    if (origin < 0 || origin > 2)
        throw EStreamError("Invalid seek origin " + std::to_string(origin));
    return stream.Seek(offset, static_cast<TSeekOrigin>(origin));
}

std::string StreamReadRestBytes(TStream& stream, int64_t maxBytes) {
    const int64_t rest = std::max<int64_t>(0, stream.Size() - stream.Position());
    // The limit applies to what remains from the position, not to the stream's whole size.
    if (rest > maxBytes)
        throw EStreamError("Stream of " + std::to_string(rest) + " bytes is larger than " +
                           std::to_string(maxBytes) + " bytes");
    script::CheckMemoryRoom(rest); // before the bytes are taken
    // through a buffer on the stack, not into a string zero-filled first
    std::string bytes;
    bytes.reserve(size_t(rest));
    char buffer[32 * 1024];
    // The loop stops early when Read answers 0 or less, so a stream that ends before its Size
    // yields fewer bytes.
    while (int64_t(bytes.size()) < rest) {
        const int64_t n =
            stream.Read(buffer, std::min<int64_t>(rest - int64_t(bytes.size()), int64_t(sizeof buffer)));
        if (n <= 0)
            break;
        bytes.append(buffer, size_t(n));
    }
    return bytes;
}

TStr StreamReadRest(TStream& stream, int64_t maxBytes) {
    return Cp1252ToUtf16(StreamReadRestBytes(stream, maxBytes));
}

std::unique_ptr<TFileStream> CreateFileStream(const TStr& fileName, int64_t mode) {
    const bool create = (mode & fmCreate) == fmCreate;
    const int64_t access = mode & 0x000F;
    const int64_t share = mode & 0x00F0;
    // Without fmCreate, only the low byte may be set. The access nibble may not exceed
    // fmOpenReadWrite, and the share nibble may not exceed fmShareDenyNone.
    if (mode < 0 || mode > 0xFFFF || (!create && (mode & ~int64_t(0xFF)) != 0) || access > fmOpenReadWrite ||
        share > fmShareDenyNone)
        throw EStreamError("Invalid file stream mode " + std::to_string(mode));
    return std::make_unique<TScriptFileStream>(Utf8(fileName), static_cast<uint16_t>(mode));
}

std::unique_ptr<TStringStream> CreateStringStream(const TStr& dataString) {
    return std::make_unique<TChargedStream<TStringStream>>(Utf16ToCp1252(dataString));
}

void SyncCharge(TMemoryStream& stream, int64_t expected) {
    // An expected size of zero or more reserves ahead of a load; a negative one re-reads the
    // current capacity.
    auto apply = [expected](auto* s) { expected >= 0 ? s->Reserve(expected) : s->Sync(); };
    if (auto* m = dynamic_cast<TChargedStream<TMemoryStream>*>(&stream))
        apply(m);
    else if (auto* s = dynamic_cast<TChargedStream<TStringStream>*>(&stream))
        apply(s);
}

TStr DataString(const TStringStream& stream) {
    script::CheckStringRoom(int64_t(stream.Bytes().size())); // one code unit a byte, before widening
    return Cp1252ToUtf16(stream.Bytes());
}

TStr ReadString(TStringStream& stream, int64_t count) {
    TStr text;
    StreamRead(stream, text, count);
    return text;
}

void WriteString(TStringStream& stream, const TStr& text) {
    stream.WriteBuffer(Utf16ToCp1252(text));
}

} // namespace hv::rtl
