/*
 * Runs Ymodem and Ymodem-G batch transfers over an ISerialLink, in either direction. Send gathers
 * facts for every file through StatOutgoing before anything goes out. It then waits for the
 * receiver's 'C' or 'G' and, for each file, sends block 0 with the name and facts, waits for a
 * fresh start request, sends numbered 128- or 1024-byte blocks (each acknowledged, or streamed
 * under G) and an EOT. An empty block 0 closes the batch. Receive polls for block 0 with 'C' or
 * 'G', writes data blocks through a TIncomingFile, trims the padding to the announced size and
 * commits. All input goes through the one FReader, so bytes read ahead stay buffered for the next
 * step, and FError keeps only the first failure reported through Fail.
 */
#include "plugins/async/Ymodem.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace hv {

namespace {

// Protocol control bytes; CPMEOF is the filler SendBlock puts after the data of a short data
// block.
constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CPMEOF = 0x1a;
constexpr int PollMs = 3000; // the receiver asks again this often while it waits for a block
// Smallest gap AskedAgain widens to, so a gap of 0 becomes 1 ms at the first repeated request.
constexpr int MinWidenedGapUs = 1000;

using TClock = std::chrono::steady_clock;

} // namespace

// FReader wraps the same link that Put and SendBlock write to; G only chooses the byte the
// receiver asks with.
TYmodem::TYmodem(ISerialLink& Link, TTransferOptions Options, TTransferEvents Events, bool G)
    : FLink(Link), FReader(Link), FOptions(Options), FEvents(std::move(Events)), FG(G) {}

void TYmodem::Put(uint8_t c) {
    // Each single control byte waits up to the shared write timeout, like a whole block.
    FLink.Write(&c, 1, TransferWriteTimeoutMs);
}

void TYmodem::Abort() {
    // Eight CANs followed by eight backspace bytes; the receiving loops here treat two CANs in a
    // row as a cancel.
    static const uint8_t seq[] = {CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, 8, 8, 8, 8, 8, 8, 8, 8};
    // Write failures are swallowed, because Abort is called on paths that are already failing and
    // must not throw again.
    try {
        FLink.Write(seq, sizeof seq, 1000);
    } catch (const std::exception&) {
    }
}

bool TYmodem::Fail(const std::string& why) {
    // Only the first reason is kept, so a later generic message cannot hide the cause; returning
    // false lets callers write "return Fail(...)".
    if (FError.empty())
        FError = why;
    return false;
}

// ---- sending ----

int TYmodem::WaitAnswer(int timeoutMs, bool start) {
    // One deadline is fixed here and each read is bounded by MsLeft(until), so bytes that are
    // skipped do not stretch the wait.
    const auto until = TClock::now() + std::chrono::milliseconds(timeoutMs);
    bool can = false;
    for (;;) {
        int c = FReader.Get(MsLeft(until));
        if (c < 0)
            return Timeout;
        // Two CANs in a row mean cancel; a single CAN followed by another byte resets, so CAN 'x'
        // CAN is not a cancel.
        if (c == CAN) {
            if (can)
                return CAN;
            can = true;
            continue;
        }
        can = false;
        // a request to start that comes late (the receiver repeats it) is no answer to a block
        if (start ? (c == 'C' || c == 'G') : (c == ACK || c == NAK)) {
            // FAnswered is the moment AfterAnswer measures the gap from.
            FAnswered = TClock::now();
            return c;
        }
    }
}

void TYmodem::AfterAnswer() {
    // With a gap of 0 the next send goes out at once; when the gap has already passed, sleep_until
    // returns at once.
    if (FGapUs > 0)
        std::this_thread::sleep_until(FAnswered + std::chrono::microseconds(FGapUs));
}

void TYmodem::AskedAgain() {
    // Doubles the gap with a floor of MinWidenedGapUs and a cap of MaxAnswerGapUs. Example with
    // AnswerGapUs 0 and a cap of 4000: 0, 1000, 2000, 4000, 4000. A start gap above the cap is
    // kept, never lowered: 5000 with a cap of 4000 stays 5000.
    FGapUs = std::min(std::max(2 * FGapUs, MinWidenedGapUs), std::max(FOptions.MaxAnswerGapUs, FGapUs));
}

void TYmodem::SendBlock(int seq, const uint8_t* data, size_t size, size_t blockSize) {
    std::string out;
    out.reserve(blockSize + 5);
    // STX marks a 1K block, SOH a 128-byte block, then the number and its one's complement, both
    // taken modulo 256.
    out += char(blockSize == 1024 ? STX : SOH);
    out += char(seq & 0xff);
    out += char(~seq & 0xff);
    out.append(reinterpret_cast<const char*>(data), size);
    // Block 0 and empty blocks are padded with zeros, data blocks with CPMEOF. Example: 300 file
    // bytes in a 1024-byte block get 724 CPMEOF bytes.
    out.append(blockSize - size, char(size == 0 || seq == 0 ? 0 : CPMEOF));
    // The CRC covers only the padded data, skipping the three header bytes, and goes out high byte
    // first.
    const uint16_t crc = Crc16Xmodem(reinterpret_cast<const uint8_t*>(out.data()) + 3, blockSize);
    out += char(crc >> 8);
    out += char(crc & 0xff);
    // Waiting here makes every block, including resends, respect the answer gap.
    AfterAnswer();
    FLink.Write(reinterpret_cast<const uint8_t*>(out.data()), out.size(), TransferWriteTimeoutMs);
}

// Waits for the receiver's 'C' (or 'G').
bool TYmodem::WaitStart(const char* what, int timeoutMs) {
    const auto until = TClock::now() + std::chrono::milliseconds(timeoutMs);
    // In start mode WaitAnswer returns only 'C', 'G', CAN or Timeout, so this loop ends on its
    // first pass.
    for (;;) {
        int a = WaitAnswer(MsLeft(until), true);
        if (a == 'C' || a == 'G') {
            // Streaming follows what the receiver asked for, not FG.
            FStreaming = a == 'G';
            return true;
        }
        if (a == CAN)
            return Fail("Cancelled by the receiver");
        if (a == Timeout)
            return Fail(std::string("No answer from the receiver ") + what);
    }
}

// Block 0, until acknowledged.
bool TYmodem::SendHeader(const std::string& header) {
    // A header longer than 128 bytes needs a 1K block 0; SendFile caps it at 1024 bytes.
    const size_t blockSize = header.size() > 128 ? 1024 : 128;
    // Sends block 0 up to MaxErrors + 1 times; a NAK, a time-out or any other answer leads to a
    // resend.
    for (int errors = 0; errors <= FOptions.MaxErrors; ++errors) {
        SendBlock(0, reinterpret_cast<const uint8_t*>(header.data()), header.size(), blockSize);
        int a = WaitAnswer(FOptions.TimeoutMs, false);
        if (a == ACK)
            return true;
        if (a == CAN)
            return Fail("Cancelled by the receiver");
        AskedAgain();
    }
    return Fail("The receiver did not take the file header");
}

bool TYmodem::SendFile(const TOutgoingFile& f, size_t filesLeft) {
    // TCloser closes the descriptor on every return path below.
    int fd = ::open(f.Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail("Cannot open " + f.Path + ": " + std::strerror(errno));
    struct TCloser {
        int fd;
        ~TCloser() { ::close(fd); }
    } closer{fd};
    char info[96];
    // Size in decimal, modification time and mode in octal, a serial of 0, and the files still to
    // go including this one, so the first of three files says 3.
    std::snprintf(info, sizeof info, "%lld %llo %o 0 %zu", (long long)f.Size, (long long)f.MTime, f.Mode,
                  filesLeft);
    std::string header = f.Name;
    header += '\0';
    header += info;
    header += '\0';
    if (header.size() > 1024)
        return Fail("File name too long: " + f.Name);
    // After acknowledging block 0 the receiver must ask again with 'C' or 'G' before the data
    // starts.
    if (!SendHeader(header) || !WaitStart("after the file header", FOptions.TimeoutMs))
        return false;
    uint8_t block[1024];
    int seq = 1;
    int64_t done = 0;
    while (done < f.Size) {
        // pread at the running offset needs no seek; a read of 0 before f.Size is reached, as when
        // the file shrank, ends the transfer.
        ssize_t n = ::pread(fd, block, sizeof block, done);
        if (n <= 0)
            return Fail("Cannot read " + f.Path);
        // Example: a full read of 1024 bytes goes out as a 1K block, a last read of 100 bytes as a
        // 128-byte block with 28 filler bytes.
        const size_t blockSize = n <= 128 ? 128 : 1024;
        if (FStreaming) {
            SendBlock(seq, block, size_t(n), blockSize);
            // a receiver that gives up says so with CANs
            while (FReader.Ready()) {
                // The first byte is taken without waiting, a second CAN is waited for up to one
                // second; other bytes are dropped.
                if (FReader.Get(0) == CAN && FReader.Get(1000) == CAN)
                    return Fail("Cancelled by the receiver");
            }
        } else {
            // Resends the same block on NAK, a time-out or an unexpected byte, at most MaxErrors
            // times.
            int errors = 0;
            for (;;) {
                SendBlock(seq, block, size_t(n), blockSize);
                int a = WaitAnswer(FOptions.TimeoutMs, false);
                if (a == ACK)
                    break;
                if (a == CAN)
                    return Fail("Cancelled by the receiver");
                if (++errors > FOptions.MaxErrors)
                    return Fail("Too many errors sending " + f.Name);
                AskedAgain();
            }
        }
        done += n;
        // Block numbers wrap from 255 to 0, matching the modulo-256 check on the receiving side.
        seq = (seq + 1) & 0xff;
        if (FEvents.Progress)
            FEvents.Progress(done, f.Size);
    }
    // The EOT is sent up to MaxErrors + 1 times until it is acknowledged.
    for (int errors = 0;; ++errors) {
        if (errors > FOptions.MaxErrors)
            return Fail("The receiver did not confirm the end of " + f.Name);
        AfterAnswer();
        Put(EOT);
        int a = WaitAnswer(FOptions.TimeoutMs, false);
        if (a == ACK)
            return true;
        if (a == CAN)
            return Fail("Cancelled by the receiver");
        AskedAgain();
    }
}

bool TYmodem::Send(const std::vector<std::string>& Files, const std::vector<std::string>& OfferedNames) {
    FError.clear();
    // The gap starts over at the configured value for each batch.
    FGapUs = FOptions.AnswerGapUs;
    try {
        std::vector<TOutgoingFile> files;
        // Names beyond the end of OfferedNames keep the ones StatOutgoing gave.
        for (size_t i = 0; i < Files.size(); ++i) {
            files.push_back(StatOutgoing(Files[i]));
            if (i < OfferedNames.size())
                files.back().Name = OfferedNames[i];
        }
        if (!WaitStart("at the start", FOptions.HandshakeTimeoutMs))
            return false;
        for (size_t i = 0; i < files.size(); ++i) {
            if (i > 0 && !WaitStart("for the next file", FOptions.TimeoutMs))
                return false;
            if (!SendFile(files[i], files.size() - i)) {
                // CANs go out only when a file fails; failures of WaitStart return without them.
                Abort();
                return false;
            }
        }
        // an empty block 0 ends the batch
        if (!WaitStart("at the end", FOptions.TimeoutMs))
            return false;
        // every file was confirmed already; lrzsz's rz does not always answer the closing header
        const uint8_t none = 0;
        // 128 zero bytes: an empty name, which the receiving side takes as the end of the batch.
        SendBlock(0, &none, 0, 128);
        (void)WaitAnswer(std::min(FOptions.TimeoutMs, 2000), false);
        return true;
    } catch (const ESerialCancelled&) {
        Abort();
        return Fail("Cancelled");
    } catch (const ESerialPortClosed& e) {
        // A closed port gets no Abort, as nothing can be written to it.
        return Fail(e.Message());
    } catch (const Exception& e) {
        Abort();
        return Fail(e.Message());
    }
}

// ---- receiving ----

// A block's number and data, or Timeout / Bad / Cancelled / EndOfFile.
int TYmodem::ReadBlock(std::vector<uint8_t>& data, int& seq, int timeoutMs) {
    int c;
    bool can = false;
    for (;;) {
        // Bytes before a block start are skipped; EOT and two CANs in a row are reported at once.
        c = FReader.Get(timeoutMs);
        if (c < 0)
            return Timeout;
        if (c == SOH || c == STX)
            break;
        if (c == EOT)
            return EndOfFile;
        if (c == CAN) {
            if (can)
                return Cancelled;
            can = true;
        } else
            can = false;
    }
    const size_t size = c == STX ? 1024 : 128;
    // Once a block has begun, each of its bytes is waited for at most two seconds.
    const int byteTimeout = std::min(timeoutMs, 2000);
    int s = FReader.Get(byteTimeout), ns = FReader.Get(byteTimeout);
    if (s < 0 || ns < 0)
        return Timeout;
    data.resize(size + 2);
    for (size_t i = 0; i < size + 2; ++i) {
        int d = FReader.Get(byteTimeout);
        if (d < 0)
            return Timeout;
        data[i] = uint8_t(d);
    }
    // The block number must match its complement (1 with 0xFE gives 0xFF), and the CRC run over
    // the data and the two CRC bytes comes to 0 only when the block arrived intact.
    if ((s ^ ns) != 0xff || Crc16Xmodem(data.data(), size + 2) != 0)
        return Bad;
    data.resize(size);
    seq = s;
    // The data size is positive, so callers can tell a block from the negative results.
    return int(size);
}

bool TYmodem::Receive(const std::string& Dest, std::vector<std::string>& Received) {
    FError.clear();
    // The same byte asks for block 0 and, after each header, for the data.
    const uint8_t ask = FG ? 'G' : 'C';
    std::vector<uint8_t> data;
    bool first = true;
    long long filesLeft = 0; // what the last header said, this file included (0: not said)
    try {
        for (;;) {
            // block 0: who comes next, or the end of the batch
            const auto until = TClock::now() + std::chrono::milliseconds(first ? FOptions.HandshakeTimeoutMs
                                                                               : FOptions.TimeoutMs);
            int seq = -1, r;
            int errors = 0;
            for (;;) {
                if (MsLeft(until) == 0) {
                    // lrzsz's sz in Ymodem-G mode at times ends without the closing header; the
                    // last file said it was the last one, so nothing is missing
                    if (filesLeft == 1)
                        return FError.empty();
                    Abort();
                    return Fail("No file header from the sender");
                }
                // The request goes out before every poll, so the sender hears it again at least
                // every PollMs.
                Put(ask);
                r = ReadBlock(data, seq, std::min(PollMs, std::max(MsLeft(until), 1)));
                if (r == Cancelled)
                    return Fail("Cancelled by the sender");
                // Only a good block numbered 0 is taken as a header; data blocks arriving here are
                // dropped.
                if (r > 0 && seq == 0)
                    break;
                if (r == EndOfFile)
                    Put(ACK); // the sender missed our ACK of its last EOT
                // Only damaged blocks are counted; time-outs are bounded by the deadline instead.
                if (r == Bad && ++errors > FOptions.MaxErrors) {
                    Abort();
                    return Fail("Too many errors in the file header");
                }
            }
            first = false;
            const char* raw = reinterpret_cast<const char*>(data.data());
            // The name runs up to the first NUL inside the block.
            const std::string offered(raw, strnlen(raw, data.size()));
            if (offered.empty()) {
                Put(ACK);
                return FError.empty();
            }
            long long size = -1, mtime = 0;
            filesLeft = 0;
            // Facts missing after the name keep their defaults; a size of -1 turns off the size
            // check and the trimming below.
            if (offered.size() + 1 < data.size()) {
                std::string rest(raw + offered.size() + 1,
                                 strnlen(raw + offered.size() + 1, data.size() - offered.size() - 1));
                unsigned mode = 0;
                long long serial = 0;
                // Size and files left are read in decimal, time, mode and serial in octal, as
                // SendFile writes them.
                std::sscanf(rest.c_str(), "%lld %llo %o %llo %lld", &size, &mtime, &mode, &serial,
                            &filesLeft);
            }
            const std::string name = SafeReceivedName(offered);
            if (name.empty()) {
                Abort();
                return Fail("Refused the file name \"" + offered + "\"");
            }
            // Every early return below leaves this object to remove its temporary file.
            TIncomingFile file(Dest, name);
            file.SetModificationTime(mtime);
            if (FEvents.Accepted)
                FEvents.Accepted(file.FinalPath(), name);
            // The ACK accepts the header; the second request asks for the first data block.
            Put(ACK);
            Put(ask);
            int expected = 1;
            errors = 0;
            bool eotSeen = false;
            for (;;) {
                r = ReadBlock(data, seq, FOptions.TimeoutMs);
                if (r == Cancelled)
                    return Fail("Cancelled by the sender");
                if (r == EndOfFile) {
                    // Without G the first EOT gets a NAK and only a repeated EOT ends the file;
                    // under G the first one does.
                    if (!FG && !eotSeen) {
                        eotSeen = true; // a stray EOT would end the file early: ask for it again
                        Put(NAK);
                        continue;
                    }
                    Put(ACK);
                    break;
                }
                // Block numbers are compared modulo 256, so block 256 arrives as 0.
                if (r > 0 && seq == (expected & 0xff)) {
                    file.Write(data.data(), data.size());
                    ++expected;
                    errors = 0;
                    eotSeen = false;
                    if (!FG)
                        Put(ACK);
                    if (FEvents.Progress)
                        FEvents.Progress(file.Size(), size);
                    continue;
                }
                if (r > 0 && seq == ((expected - 1) & 0xff)) {
                    if (!FG)
                        Put(ACK); // our ACK got lost: the block was sent again
                    continue;
                }
                if (FG) {
                    Abort();
                    return Fail(r == Timeout ? "Time-out receiving " + name
                                             : "Damaged block receiving " + name);
                }
                if (++errors > FOptions.MaxErrors) {
                    Abort();
                    return Fail("Too many errors receiving " + name);
                }
                // Discards what is buffered here and calls Purge on the link before the NAK, so
                // the rest of a damaged block is not parsed as a new one.
                FReader.Drop();
                FLink.Purge();
                Put(NAK);
            }
            // Example: an announced size of 1000 arriving as one 1K block is trimmed to 1000
            // bytes; 900 bytes received would fail instead.
            if (size >= 0) {
                if (file.Size() < size) {
                    Abort();
                    return Fail("Sender ended " + name + " short of its size");
                }
                file.Truncate(size); // the padding of the last block
            }
            file.Commit();
            Received.push_back(file.FinalPath());
            // turn-around: a repeated EOT is acknowledged, anything else is dropped
            const auto turnaround = TClock::now() + std::chrono::milliseconds(FOptions.TurnaroundMs);
            // Blocks read during the turnaround are discarded; only EOTs get an answer.
            while (MsLeft(turnaround) > 0)
                if (ReadBlock(data, seq, MsLeft(turnaround)) == EndOfFile)
                    Put(ACK);
        }
    } catch (const ESerialCancelled&) {
        Abort();
        return Fail("Cancelled");
    } catch (const ESerialPortClosed& e) {
        return Fail(e.Message());
    } catch (const Exception& e) {
        Abort();
        return Fail(e.Message());
    }
}

} // namespace hv
