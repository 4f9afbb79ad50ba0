#pragma once
// Byte streams: the abstract base, a memory stream, a string stream and a file stream.
//
// These are the one stream family of the system: the ZIP layer, the binary data of remote calls
// and the script language's TStream, TFileStream, TMemoryStream and TStringStream all wrap these
// same objects, so a plug-in that receives a script's stream works on the native object.
#include "foundation/Exception.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

HV_DECLARE_EXCEPTION(EStreamError, Exception);
HV_DECLARE_EXCEPTION(EReadError, EStreamError);
HV_DECLARE_EXCEPTION(EWriteError, EStreamError);

// A file that could not be opened or created; carries the operating system's error code.
class EFileStreamError : public EStreamError {
public:
    EFileStreamError(std::string message, int errorCode)
        : EStreamError(std::move(message)), FErrorCode(errorCode) {}
    const char* ClassName() const noexcept override { return "EFileStreamError"; }
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

class EFOpenError : public EFileStreamError {
public:
    using EFileStreamError::EFileStreamError;
    const char* ClassName() const noexcept override { return "EFOpenError"; }
};

class EFCreateError : public EFileStreamError {
public:
    using EFileStreamError::EFileStreamError;
    const char* ClassName() const noexcept override { return "EFCreateError"; }
};

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Open modes of TFileStream, with the values scripts know them by.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to count bytes at the position; answers how many were read (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes count bytes at the position; answers how many were written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position; answers the new position. A position before 0 raises.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t newSize) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // Read or write exactly count bytes, or raise.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    void WriteBuffer(std::string_view bytes) {
        WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }

    // Copies count bytes from the source's position; a count of 0 copies the whole source from its
    // start. Answers the number of bytes copied; raises when the source ends early.
    int64_t CopyFrom(TStream& source, int64_t count);

    // All bytes from position 0; raises when the stream is larger than maxSize.
    std::string ReadAllBytes(int64_t maxSize = INT32_MAX);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string_view bytes) : FData(bytes.begin(), bytes.end()) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t newSize) override;

    void Clear();
    // Bytes the stream holds room for (at least Size).
    int64_t Capacity() const { return static_cast<int64_t>(FData.capacity()); }
    const uint8_t* Memory() const { return FData.data(); }
    uint8_t* Memory() { return FData.data(); }
    std::string_view Bytes() const { return {reinterpret_cast<const char*>(FData.data()), FData.size()}; }

    // Replaces the content with the whole source (from its start) and rewinds.
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& fileName);
    // Writes the whole content, whatever the position.
    void SaveToStream(TStream& target);
    void SaveToFile(const std::string& fileName);

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

// A memory stream seen as a single-byte string.
class TStringStream : public TMemoryStream {
public:
    TStringStream() = default;
    explicit TStringStream(std::string_view dataString) : TMemoryStream(dataString) {}
    std::string DataString() const { return std::string(Bytes()); }
    std::string ReadString(int64_t count);
    void WriteString(std::string_view bytes) { WriteBuffer(bytes); }
};

// A stream over an open file.
//
// Linux has no share modes. The fmShare flags are kept as advisory whole-file locks between the
// streams that ask for them: fmShareExclusive and fmShareDenyRead take an exclusive lock,
// fmShareDenyWrite a shared one, and the open fails when another open file holds a conflicting
// lock. Opens without a share flag take no lock and are never refused for sharing.
class TFileStream : public TStream {
public:
    // mode: fmCreate or one of fmOpenRead, fmOpenWrite, fmOpenReadWrite, or-ed with one fmShare flag.
    // rights: the permission bits of a file that fmCreate makes (before the umask).
    TFileStream(const std::string& fileName, uint16_t mode, unsigned rights = 0666);
    ~TFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;

    const std::string& FileName() const { return FFileName; }
    int Handle() const { return FHandle; }
    // The file's size when it was opened (from the check that it is no folder): a reader of the
    // whole file sizes its buffer from it without asking the system again.
    int64_t OpenSize() const { return FOpenSize; }
    // Writes the file's data to the disk (for files replaced by rename).
    void FlushToDisk();

private:
    std::string FFileName;
    int FHandle = -1;
    int64_t FOpenSize = 0;
};

} // namespace hv
