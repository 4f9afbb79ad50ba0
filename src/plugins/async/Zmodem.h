#pragma once
// Zmodem over a serial link: the sender streams 1K data subpackets with CRC-32 (CRC-16 when the
// receiver cannot do 32), goes back to where the receiver asks (ZRPOS) and moves on when it skips
// a file (ZSKIP); the receiver takes CRC-16 and CRC-32 frames, asks for the position again after
// a damaged subpacket, and writes each file through a temporary file that replaces an existing one
// only when the file arrived whole. Either side gives up on five CANs, after too many errors, on a
// time-out, a closed port or a cancel request, and then sends the abort sequence.
#include "plugins/async/TransferCommon.h"

#include <string>
#include <vector>

namespace hv {

class TZmodem {
public:
    TZmodem(ISerialLink& Link, TTransferOptions Options, TTransferEvents Events);

    // True only when every file was taken whole by the receiver.
    // OfferedNames, when given, replace the bare names the receiver is offered (tests).
    bool Send(const std::vector<std::string>& Files, const std::vector<std::string>& OfferedNames = {});
    // True only when the sender ended the batch and every offered file arrived whole; Received
    // gets the full paths of the files that arrived whole.
    bool Receive(const std::string& Dest, std::vector<std::string>& Received);
    // Why the last transfer failed ("" after success).
    const std::string& LastError() const { return FError; }

    // Subpacket size the sender uses.
    static constexpr size_t BlockSize = 1024;

private:
    struct THeader {
        int Type = -1;
        uint8_t P[4] = {0, 0, 0, 0};
        bool Crc32 = false;
        int64_t Pos() const {
            return int64_t(P[0]) | int64_t(P[1]) << 8 | int64_t(P[2]) << 16 | int64_t(P[3]) << 24;
        }
    };
    enum : int { Timeout = -1, Garbage = -2 };

    int ZdlRead(int timeoutMs);
    int ReadHeader(THeader& h, int timeoutMs);
    int ReadData(std::vector<uint8_t>& data, bool crc32, size_t max, int timeoutMs);
    void PutEscaped(std::string& out, uint8_t c);
    void SendHex(int type, const uint8_t p[4]);
    void SendHexPos(int type, int64_t pos);
    void SendBin(int type, const uint8_t p[4], bool crc32);
    void AppendData(std::string& out, const uint8_t* data, size_t size, uint8_t end, bool crc32);
    void Flush(std::string& out);
    void Abort();
    bool Fail(const std::string& why);

    bool SendOne(const TOutgoingFile& f, bool crc32, int rxBufLen);

    ISerialLink& FLink;
    TLinkReader FReader;
    TTransferOptions FOptions;
    TTransferEvents FEvents;
    std::string FError;
    bool FEscapeCtl = false;
    uint8_t FLastSent = 0;
};

} // namespace hv
