#pragma once
// Ymodem and Ymodem-G batch transfers: CRC-16, 1K blocks, block 0 with name, size and time.
// Ymodem acknowledges every block and resends on NAK; Ymodem-G streams and gives up at the first
// error (it relies on an error-free link). A receiver writes each file through a temporary file
// that replaces an existing one when the file arrived whole.
#include "plugins/async/TransferCommon.h"

#include <chrono>
#include <string>
#include <vector>

namespace hv {

class TYmodem {
public:
    // G: ask for (and send with) Ymodem-G streaming.
    TYmodem(ISerialLink& Link, TTransferOptions Options, TTransferEvents Events, bool G);

    // OfferedNames, when given, replace the bare names the receiver is offered (tests).
    bool Send(const std::vector<std::string>& Files, const std::vector<std::string>& OfferedNames = {});
    bool Receive(const std::string& Dest, std::vector<std::string>& Received);
    const std::string& LastError() const { return FError; }

private:
    enum : int { Timeout = -1, Bad = -2, Cancelled = -3, EndOfFile = -4 };
    int ReadBlock(std::vector<uint8_t>& data, int& seq, int timeoutMs);
    void SendBlock(int seq, const uint8_t* data, size_t size, size_t blockSize);
    // start: 'C' or 'G'; else ACK or NAK; or CAN (two of them) or Timeout.
    int WaitAnswer(int timeoutMs, bool start);
    void Put(uint8_t c);
    // Lets the answer gap pass since the receiver's last answer.
    void AfterAnswer();
    // The receiver asked for a block again: it gets more time after each answer from now on.
    void AskedAgain();
    void Abort();
    bool Fail(const std::string& why);
    bool SendFile(const TOutgoingFile& f, size_t filesLeft);
    bool WaitStart(const char* what, int timeoutMs);
    bool SendHeader(const std::string& header);

    ISerialLink& FLink;
    TLinkReader FReader;
    TTransferOptions FOptions;
    TTransferEvents FEvents;
    bool FG;
    bool FStreaming = false; // the receiver asked for G
    std::chrono::steady_clock::time_point FAnswered{};
    int FGapUs = 0;
    std::string FError;
};

} // namespace hv
