/*
 * Implements the stream family on top of a few virtual calls. TStream's helpers for sizing, exact
 * reads and writes, copying and reading everything use only Read, Write and Seek, so each subclass
 * supplies those and SetSize. TMemoryStream keeps its bytes in a vector and its own position,
 * checked through NewPosition. TFileStream maps the same calls onto a file descriptor, whose
 * position the kernel keeps. Short reads and writes are continued by ReadBuffer and WriteBuffer
 * until done, or they raise.
 */
#include "foundation/io/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

constexpr int64_t CopyChunk = 64 * 1024;

[[noreturn]] void RaiseBadPosition(int64_t position) {
    throw EStreamError("Invalid stream position: " + std::to_string(position));
}

// Adds offset to the base the origin names, and raises when the sum overflows or falls below 0.
// For example, soEnd with size 10 and offset -11 gives -1 and raises, while offset 5 gives 15,
// which lies past the end and is allowed.
int64_t NewPosition(int64_t offset, TSeekOrigin origin, int64_t current, int64_t size) {
    int64_t base = 0;
    switch (origin) {
    case TSeekOrigin::soBeginning:
        base = 0;
        break;
    case TSeekOrigin::soCurrent:
        base = current;
        break;
    case TSeekOrigin::soEnd:
        base = size;
        break;
    }
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        RaiseBadPosition(offset);
    return base + offset;
}

} // namespace

// ---- TStream

int64_t TStream::Size() {
    // Learns the size by seeking to the end and back, so a subclass that keeps this Size depends
    // only on its Seek.
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    // Loops because Read may answer fewer bytes than asked. A 0 answer before count is reached
    // raises with the progress, for example "100 of 120 bytes read".
    while (done < count) {
        const int64_t n = Read(p + done, count - done);
        if (n <= 0)
            throw EReadError("Stream read error: " + std::to_string(done) + " of " + std::to_string(count) +
                             " bytes read");
        done += n;
    }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t n = Write(p + done, count - done);
        if (n <= 0)
            throw EWriteError("Stream write error: " + std::to_string(done) + " of " + std::to_string(count) +
                              " bytes written");
        done += n;
    }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count < 0)
        throw EStreamError("Invalid copy count: " + std::to_string(count));
    // A count of 0 rewinds the source and takes its whole size, so an empty source copies nothing
    // and answers 0.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // The buffer never exceeds 64 KiB. For example, 200000 bytes go in chunks of 65536, 65536,
    // 65536 and 3392.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, CopyChunk)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min(left, CopyChunk);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

std::string TStream::ReadAllBytes(int64_t maxSize) {
    // The size is checked before any byte is read, so a stream that is too large raises without
    // moving the position.
    const int64_t size = Size();
    if (size > maxSize)
        throw EStreamError("Stream too large to read at once: " + std::to_string(size) + " bytes");
    // read through a buffer on the stack: a string of the final size would be zero-filled first,
    // only to be overwritten
    std::string result;
    result.reserve(static_cast<size_t>(size));
    SetPosition(0);
    char buffer[32 * 1024];
    for (int64_t left = size; left > 0;) {
        const int64_t n = std::min<int64_t>(left, int64_t(sizeof buffer));
        ReadBuffer(buffer, n);
        result.append(buffer, static_cast<size_t>(n));
        left -= n;
    }
    return result;
}

// ---- TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = Size();
    // Reading at or past the end answers 0, which ReadBuffer turns into an error.
    if (count <= 0 || FPosition >= size)
        return 0;
    const int64_t n = std::min(count, size - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0)
        return 0;
    const int64_t end = FPosition + count;
    // A write past the end grows the data first. When Seek left the position beyond the old size,
    // resize fills the gap with zero bytes.
    if (end > Size())
        SetSize(end);
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    FPosition = NewPosition(offset, origin, FPosition, Size());
    return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0)
        throw EStreamError("Invalid stream size: " + std::to_string(newSize));
    FData.resize(static_cast<size_t>(newSize));
    // a stream cut to less than half its room gives the rest back, as a shrinking stream does
    if (FData.size() < FData.capacity() / 2)
        FData.shrink_to_fit();
    // Keeps the position inside the data. For example, position 50 with a new size of 20 leaves
    // the position at 20.
    if (FPosition > newSize)
        FPosition = newSize;
}

void TMemoryStream::Clear() {
    FData.clear();
    FData.shrink_to_fit();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t size = source.Size();
    // The vector gets its final size first so ReadBuffer can fill it in place.
    SetSize(size);
    FPosition = 0;
    if (size > 0)
        source.ReadBuffer(FData.data(), size);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& target) {
    // The position is neither used nor moved: the whole content is written from its first byte.
    if (!FData.empty())
        target.WriteBuffer(FData.data(), Size());
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// ---- TStringStream

std::string TStringStream::ReadString(int64_t count) {
    // Clamps count to what lies after the position, so a negative count or a read at the end
    // answers an empty string. For example, size 10, position 7 and count 5 read 3 bytes.
    const int64_t n = std::max<int64_t>(0, std::min(count, Size() - Position()));
    std::string result(static_cast<size_t>(n), '\0');
    ReadBuffer(result.data(), n);
    return result;
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode, unsigned rights) : FFileName(fileName) {
    // fmCreate is 0xFF00, so all of its bits must be set. Otherwise the low two bits choose the
    // access, and a value of 3 falls through to read only.
    const bool create = (mode & fmCreate) == fmCreate;
    int flags = O_CLOEXEC;
    if (create)
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else if ((mode & 3) == fmOpenWrite)
        flags |= O_WRONLY;
    else if ((mode & 3) == fmOpenReadWrite)
        flags |= O_RDWR;
    else
        flags |= O_RDONLY;

    FHandle = ::open(fileName.c_str(), flags, rights);
    // Kept at once, because errno is overwritten by the calls that follow before fail builds its
    // message.
    const int openError = errno;
    auto fail = [&](int error) {
        const std::string text = error == EWOULDBLOCK ? "The file is in use." : std::strerror(error);
        if (create)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + text, error);
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + text, error);
    };
    if (FHandle < 0)
        fail(openError);

    struct stat st {};
    if (::fstat(FHandle, &st) == 0) {
        // A folder can be opened read only, so it is caught here and refused with EISDIR.
        if (S_ISDIR(st.st_mode)) {
            ::close(FHandle);
            FHandle = -1;
            fail(EISDIR);
        }
        FOpenSize = st.st_size;
    }

    // Only the 0x00F0 bits choose a lock; fmShareCompat and fmShareDenyNone take none. LOCK_NB
    // makes a conflicting lock fail at once with EWOULDBLOCK, which fail reports as the file being
    // in use.
    const uint16_t share = mode & 0x00F0;
    int lockOp = 0;
    if (share == fmShareExclusive || share == fmShareDenyRead)
        lockOp = LOCK_EX;
    else if (share == fmShareDenyWrite)
        lockOp = LOCK_SH;
    if (lockOp != 0 && ::flock(FHandle, lockOp | LOCK_NB) != 0) {
        const int lockError = errno;
        ::close(FHandle);
        FHandle = -1;
        fail(lockError);
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0)
        ::close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0)
        return 0;
    for (;;) {
        // Retries only on EINTR. A 0 at the end of the file, or a short read, is handed back for
        // ReadBuffer to judge.
        const ssize_t n = ::read(FHandle, buffer, static_cast<size_t>(count));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            throw EReadError("Stream read error on \"" + FFileName + "\": " + std::strerror(errno));
    }
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0)
        return 0;
    for (;;) {
        // A short write is answered as is, so WriteBuffer writes the rest.
        const ssize_t n = ::write(FHandle, buffer, static_cast<size_t>(count));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            throw EWriteError("Stream write error on \"" + FFileName + "\": " + std::strerror(errno));
    }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    // lseek accepts positions past the end of the file but refuses a negative result, which raises
    // here.
    const off_t result = ::lseek(FHandle, offset, whence);
    if (result < 0)
        RaiseBadPosition(offset);
    return result;
}

int64_t TFileStream::Size() {
    struct stat st {};
    // Asks the system on each call, so it sees growth by other writers, unlike OpenSize.
    if (::fstat(FHandle, &st) != 0)
        throw EStreamError("Cannot read the size of \"" + FFileName + "\": " + std::strerror(errno));
    return st.st_size;
}

void TFileStream::SetSize(int64_t newSize) {
    if (newSize < 0)
        throw EStreamError("Invalid stream size: " + std::to_string(newSize));
    if (::ftruncate(FHandle, newSize) != 0)
        throw EStreamError("Cannot set the size of \"" + FFileName + "\": " + std::strerror(errno));
    // Keeps the position inside the file, as TMemoryStream does.
    if (Position() > newSize)
        SetPosition(newSize);
}

void TFileStream::FlushToDisk() {
    // fsync returns only after the file's data has reached the disk, or raises.
    if (::fsync(FHandle) != 0)
        throw EWriteError("Cannot write \"" + FFileName + "\" to disk: " + std::strerror(errno));
}

} // namespace hv
