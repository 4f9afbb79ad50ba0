#pragma once
// What Zmodem and Ymodem share: the checksums, a buffered reader over the link, the events a
// transfer reports, and the receiving side's rules for file names and partial files.
#include "foundation/io/TarvikLibFiles.h"
#include "plugins/async/SerialPort.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hv {

HV_DECLARE_EXCEPTION(ETransferError, Exception);

// Both protocols: a run of CAN bytes cancels a transfer, and a write waits this long for the link.
constexpr uint8_t CAN = 0x18;
constexpr int TransferWriteTimeoutMs = 30000;

uint16_t Crc16Xmodem(const uint8_t* data, size_t size, uint16_t crc = 0);
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size); // start with 0xFFFFFFFF

struct TTransferOptions {
    int HandshakeTimeoutMs = 60000; // until the other side answers the first time
    int TimeoutMs = 10000;          // for each later answer
    int MaxErrors = 10;             // consecutive errors before giving up
    // Ymodem receiver: pause after acknowledging the end of a file before asking for the next one
    // (lrzsz's sz misses a request that comes sooner after its EOT).
    int TurnaroundMs = 1000;
    // Ymodem sender: least time between the receiver's answer (ACK, NAK, 'C', 'G') and what we
    // send next. lrzsz's rz empties its input just after it answers; a block that arrives before
    // that is thrown away and rz asks for it again only after six seconds. That happens when the
    // receiver loses the processor between its answer and the emptying (a busy machine, a
    // pseudo-terminal with no line delay), so the gap starts here and doubles, from 1 ms up to
    // MaxAnswerGapUs, each time the receiver asks for something again.
    int AnswerGapUs = 0;
    int MaxAnswerGapUs = 4000;
};

struct TTransferEvents {
    // A file the receiver is about to write (full local path) under its bare name.
    std::function<void(const std::string& Path, const std::string& Name)> Accepted;
    // Bytes of the current file done, of Total (0 when unknown).
    std::function<void(int64_t Done, int64_t Total)> Progress;
};

// The last component of a received name ("/" and "\" both separate); "" for "", "." and ".."
// and for names with control characters: those are refused.
std::string SafeReceivedName(const std::string& Offered);

// A file being received: written to a hidden temporary file in the destination folder, which
// replaces the final name only when the transfer of the file ended well.
class TIncomingFile {
public:
    TIncomingFile(const std::string& Dest, const std::string& Name);
    ~TIncomingFile(); // removes the temporary file unless Commit ran
    TIncomingFile(const TIncomingFile&) = delete;
    TIncomingFile& operator=(const TIncomingFile&) = delete;

    const std::string& FinalPath() const { return FFinal; }
    int64_t Size() const { return FSize; }
    void Write(const uint8_t* data, size_t size);
    void Truncate(int64_t size); // back to a position (Zmodem recovery, Ymodem padding)
    void SetModificationTime(int64_t unixTime) { FMTime = unixTime; }
    void Commit();

private:
    std::string FFinal, FTemp;
    std::unique_ptr<TarvikLib::TPartialFileNote> FNote; // until the file has its name
    int FFd = -1;
    int64_t FSize = 0;
    int64_t FMTime = 0;
};

// Buffered reads from the link.
class TLinkReader {
public:
    explicit TLinkReader(ISerialLink& Link) : FLink(Link) {}
    // The next byte, or -1 when none came within TimeoutMs.
    int Get(int TimeoutMs) {
        if (FPos < FLen)
            return FBuf[FPos++];
        return Fill(TimeoutMs) ? FBuf[FPos++] : -1;
    }
    // Whether a byte is at hand without waiting.
    bool Ready() { return FPos < FLen || Fill(0); }
    // The byte at hand without taking it; -1 when none is.
    int Peek() { return Ready() ? FBuf[FPos] : -1; }
    void Drop() { FPos = FLen = 0; }
    ISerialLink& Link() { return FLink; }

private:
    bool Fill(int TimeoutMs) {
        FPos = 0;
        FLen = FLink.Read(FBuf, sizeof FBuf, TimeoutMs);
        return FLen > 0;
    }
    ISerialLink& FLink;
    uint8_t FBuf[65536];
    size_t FPos = 0, FLen = 0;
};

// File facts a sender offers in the header of the file.
struct TOutgoingFile {
    std::string Path, Name;
    int64_t Size = 0, MTime = 0;
    unsigned Mode = 0644;
};
TOutgoingFile StatOutgoing(const std::string& Path);

} // namespace hv
