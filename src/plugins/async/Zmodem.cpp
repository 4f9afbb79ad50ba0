/*
 * Runs Zmodem sessions over an ISerialLink. Input flows through FReader into ZdlRead, which undoes
 * ZDLE escaping and reports subpacket ends and five-CAN aborts; ReadHeader and ReadData build on
 * it to take hex or binary headers and data subpackets with CRC-16 or CRC-32. Output is built in a
 * string by PutEscaped, which depends on FEscapeCtl, set from the receiver's ZRINIT, and on
 * FLastSent, and goes out through Flush. Send wakes the receiver, learns its capabilities, offers
 * each file with ZFILE and streams it from whatever position the receiver names. Receive answers
 * with ZRINIT and writes each file from position 0 through a TIncomingFile, asking with ZRPOS
 * again after any damage.
 */
#include "plugins/async/Zmodem.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace hv {

namespace {

// ZDLE has the same value as CAN, so ZDLE followed by four CANs is a cancel.
constexpr uint8_t ZPAD = '*', ZDLE = 0x18, ZBIN = 'A', ZHEX = 'B', ZBIN32 = 'C';
// Flow-control bytes; input readers skip them with or without the top bit.
constexpr uint8_t XON = 0x11, XOFF = 0x13;
// Header types: the first byte of every header.
enum : int {
    ZRQINIT = 0,
    ZRINIT = 1,
    ZSINIT = 2,
    ZACK = 3,
    ZFILE = 4,
    ZSKIP = 5,
    ZNAK = 6,
    ZABORT = 7,
    ZFIN = 8,
    ZRPOS = 9,
    ZDATA = 10,
    ZEOF = 11,
    ZFERR = 12,
    ZCRC = 13,
    ZCHALLENGE = 14,
    ZCOMPL = 15,
    ZCAN = 16,
    ZFREECNT = 17,
    ZCOMMAND = 18
};
// Subpacket ends. On receipt, ZCRCQ and ZCRCW are answered with ZACK and ZCRCE and ZCRCW end the
// frame; ZRUB0 and ZRUB1 stand for 0x7f and 0xff.
constexpr uint8_t ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k', ZRUB0 = 'l', ZRUB1 = 'm';
constexpr int GotFrameEnd = 0x100; // ZdlRead: GotFrameEnd | the frame end character
constexpr int GotCan = -3;         // five CANs: the other side aborted
// Capability bits found in byte 3 of a ZRINIT header, and the ZFILE flags this sender sets.
constexpr uint8_t CANFDX = 0x01, CANOVIO = 0x02, CANFC32 = 0x20, ESCCTL = 0x40;
constexpr uint8_t ZCBIN = 1, ZMCLOB = 4;
constexpr size_t MaxSubpacket = 8192; // 8K subpackets are an extension some senders use
constexpr int GarbageLimit = 4096;    // bytes looked at for a header before counting an error

const char HexDigits[] = "0123456789abcdef";

int HexVal(int c) {
    // Only lowercase digits are accepted; anything else gives -1, which ReadHeader turns into
    // Garbage.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void PosBytes(int64_t pos, uint8_t p[4]) {
    // Little-endian: position 0x12345 becomes 45 23 01 00.
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(pos >> (8 * i));
}

struct TCancelled {};

} // namespace

TZmodem::TZmodem(ISerialLink& Link, TTransferOptions Options, TTransferEvents Events)
    : FLink(Link), FReader(Link), FOptions(Options), FEvents(std::move(Events)) {}

// ---- reading ----

int TZmodem::ZdlRead(int timeoutMs) {
    // Returns a data byte 0..255, GotFrameEnd combined with the end character, or Timeout, Garbage
    // or GotCan.
    for (;;) {
        int c = FReader.Get(timeoutMs);
        if (c < 0)
            return Timeout;
        if (c != ZDLE) {
            if ((c & 0x7f) == XON || (c & 0x7f) == XOFF)
                continue;
            return c;
        }
        // The ZDLE itself counts as the first CAN: ZDLE followed by four CANs is an abort.
        int cans = 1;
        for (;;) {
            c = FReader.Get(timeoutMs);
            if (c < 0)
                return Timeout;
            if (c == CAN) {
                if (++cans >= 5)
                    return GotCan;
                continue;
            }
            if ((c & 0x7f) == XON || (c & 0x7f) == XOFF)
                continue;
            break;
        }
        // A ZDLE followed by one to three CANs and then another byte is neither an escape nor an
        // abort.
        if (cans > 1)
            return Garbage;
        switch (c) {
        case ZCRCE:
        case ZCRCG:
        case ZCRCQ:
        case ZCRCW:
            return GotFrameEnd | c;
        case ZRUB0:
            return 0x7f;
        case ZRUB1:
            return 0xff;
        default:
            // An escaped byte has bit 6 set and bit 5 clear; clearing bit 6 restores it. Example:
            // ZDLE 'X' (0x58) gives 0x18.
            if ((c & 0x60) == 0x40)
                return c ^ 0x40;
            return Garbage;
        }
    }
}

// The type of the next header, or Timeout / Garbage / GotCan.
int TZmodem::ReadHeader(THeader& h, int timeoutMs) {
    // CANs are counted even outside a ZDLE; after GarbageLimit bytes without a header the caller
    // gets Garbage and can count an error.
    int seen = 0, cans = 0;
    for (;;) {
        int c = FReader.Get(timeoutMs);
        if (c < 0)
            return Timeout;
        if (c == CAN) {
            if (++cans >= 5)
                return GotCan;
        } else
            cans = 0;
        if (++seen > GarbageLimit)
            return Garbage;
        // ZPAD is recognised with or without the top bit.
        if ((c & 0x7f) != ZPAD)
            continue;
        // one or more ZPADs, then ZDLE and the kind
        do
            c = FReader.Get(timeoutMs);
        while (c >= 0 && (c & 0x7f) == ZPAD);
        if (c < 0)
            return Timeout;
        if (c != ZDLE)
            continue;
        c = FReader.Get(timeoutMs);
        if (c < 0)
            return Timeout;
        uint8_t raw[9];
        // A hex header is seven bytes (type, four parameters, CRC-16) as pairs of hex digits;
        // running the CRC over all seven gives 0 when intact.
        if (c == ZHEX) {
            for (int i = 0; i < 7; ++i) {
                int hi = HexVal(FReader.Get(timeoutMs) & 0x7f), lo = HexVal(FReader.Get(timeoutMs) & 0x7f);
                if (hi < 0 || lo < 0)
                    return Garbage;
                raw[i] = uint8_t(hi << 4 | lo);
            }
            if (Crc16Xmodem(raw, 7) != 0)
                return Garbage;
            h.Crc32 = false;
        } else if (c == ZBIN || c == ZBIN32) {
            const int n = c == ZBIN ? 7 : 9;
            for (int i = 0; i < n; ++i) {
                int d = ZdlRead(timeoutMs);
                if (d == GotCan || d == Timeout)
                    return d;
                if (d < 0 || d > 0xff)
                    return Garbage;
                raw[i] = uint8_t(d);
            }
            if (c == ZBIN) {
                if (Crc16Xmodem(raw, 7) != 0)
                    return Garbage;
            } else if (Crc32Update(0xFFFFFFFFu, raw, 9) != 0xDEBB20E3u)
                return Garbage;
            h.Crc32 = c == ZBIN32;
        } else
            continue;
        // The four parameter bytes are copied as received, least significant first for a position.
        h.Type = raw[0];
        std::memcpy(h.P, raw + 1, 4);
        return h.Type;
    }
}

// The frame end of the next data subpacket (ZCRCE..ZCRCW), or Timeout / Garbage / GotCan.
int TZmodem::ReadData(std::vector<uint8_t>& data, bool crc32, size_t max, int timeoutMs) {
    // Collects bytes until a subpacket end, then checks a CRC that covers the data and the end
    // character.
    data.clear();
    for (;;) {
        int c = ZdlRead(timeoutMs);
        if (c == Timeout || c == GotCan || c == Garbage)
            return c;
        if (c & GotFrameEnd) {
            const uint8_t end = uint8_t(c & 0xff);
            uint8_t crc[4];
            const int n = crc32 ? 4 : 2;
            for (int i = 0; i < n; ++i) {
                int d = ZdlRead(timeoutMs);
                if (d == Timeout || d == GotCan)
                    return d;
                if (d < 0 || d > 0xff)
                    return Garbage;
                crc[i] = uint8_t(d);
            }
            if (crc32) {
                uint32_t v = Crc32Update(0xFFFFFFFFu, data.data(), data.size());
                v = Crc32Update(v, &end, 1);
                v = Crc32Update(v, crc, 4);
                if (v != 0xDEBB20E3u)
                    return Garbage;
            } else {
                uint16_t v = Crc16Xmodem(data.data(), data.size());
                v = Crc16Xmodem(&end, 1, v);
                // The received CRC-16 is high byte first.
                if (v != (uint16_t(crc[0] << 8) | crc[1]))
                    return Garbage;
            }
            return end;
        }
        // The limit is checked before the byte is added: with a max of 1024, the 1025th byte makes
        // the subpacket Garbage.
        if (data.size() >= max)
            return Garbage;
        data.push_back(uint8_t(c));
    }
}

// ---- writing ----

void TZmodem::PutEscaped(std::string& out, uint8_t c) {
    bool esc = false;
    // ZDLE, 0x10, 0x90 and both parities of XON and XOFF are escaped every time.
    switch (c) {
    case ZDLE:
    case 0x10:
    case 0x90:
    case XON:
    case 0x91:
    case XOFF:
    case 0x93:
        esc = true;
        break;
    case 0x0d:
    case 0x8d:
        // A carriage return is escaped when the receiver asked for control escaping, or when it
        // would follow '@' with either parity.
        esc = FEscapeCtl || (FLastSent & 0x7f) == '@';
        break;
    default:
        // With FEscapeCtl, every byte with bits 5 and 6 clear is escaped: 0x00-0x1f and 0x80-0x9f.
        esc = FEscapeCtl && (c & 0x60) == 0;
    }
    if (esc) {
        out += char(ZDLE);
        // Example: 0x18 goes out as ZDLE and 'X'.
        c ^= 0x40;
    }
    out += char(c);
    // The byte is recorded as it went on the wire, after escaping, for the carriage-return rule
    // above.
    FLastSent = c;
}

void TZmodem::Flush(std::string& out) {
    FLink.Write(reinterpret_cast<const uint8_t*>(out.data()), out.size(), TransferWriteTimeoutMs);
    // Clearing lets callers reuse the same string for the next frame.
    out.clear();
}

void TZmodem::SendHex(int type, const uint8_t p[4]) {
    uint8_t raw[5] = {uint8_t(type), p[0], p[1], p[2], p[3]};
    // CRC-16 over type and parameters, sent as hex after them, high byte first.
    const uint16_t crc = Crc16Xmodem(raw, 5);
    std::string out{char(ZPAD), char(ZPAD), char(ZDLE), char(ZHEX)};
    auto hex = [&](uint8_t b) {
        out += HexDigits[b >> 4];
        out += HexDigits[b & 15];
    };
    for (uint8_t b : raw)
        hex(b);
    hex(uint8_t(crc >> 8));
    hex(uint8_t(crc));
    out += '\r';
    // Carriage return and a line feed with the top bit set end the line.
    out += char(0x8a);
    // Every hex header but ZFIN and ZACK is followed by an XON.
    if (type != ZFIN && type != ZACK)
        out += char(XON);
    Flush(out);
}

void TZmodem::SendHexPos(int type, int64_t pos) {
    uint8_t p[4];
    // Positions go out as the four parameter bytes, least significant first.
    PosBytes(pos, p);
    SendHex(type, p);
}

void TZmodem::SendBin(int type, const uint8_t p[4], bool crc32) {
    uint8_t raw[5] = {uint8_t(type), p[0], p[1], p[2], p[3]};
    // Binary headers start with a single ZPAD; type, parameters and CRC all pass through
    // PutEscaped.
    std::string out{char(ZPAD), char(ZDLE), char(crc32 ? ZBIN32 : ZBIN)};
    for (uint8_t b : raw)
        PutEscaped(out, b);
    if (crc32) {
        // The CRC-32 is complemented and sent low byte first; CRC-16 below goes high byte first.
        uint32_t crc = ~Crc32Update(0xFFFFFFFFu, raw, 5);
        for (int i = 0; i < 4; ++i)
            PutEscaped(out, uint8_t(crc >> (8 * i)));
    } else {
        uint16_t crc = Crc16Xmodem(raw, 5);
        PutEscaped(out, uint8_t(crc >> 8));
        PutEscaped(out, uint8_t(crc));
    }
    Flush(out);
}

// Only appends; the caller flushes, so a header and its subpacket can be built separately.
void TZmodem::AppendData(std::string& out, const uint8_t* data, size_t size, uint8_t end, bool crc32) {
    for (size_t i = 0; i < size; ++i)
        PutEscaped(out, data[i]);
    // The ZDLE and the end character are written unescaped so ZdlRead reports a subpacket end;
    // both CRCs include the end character.
    out += char(ZDLE);
    out += char(end);
    if (crc32) {
        uint32_t crc = Crc32Update(0xFFFFFFFFu, data, size);
        crc = ~Crc32Update(crc, &end, 1);
        for (int i = 0; i < 4; ++i)
            PutEscaped(out, uint8_t(crc >> (8 * i)));
    } else {
        uint16_t crc = Crc16Xmodem(data, size);
        crc = Crc16Xmodem(&end, 1, crc);
        PutEscaped(out, uint8_t(crc >> 8));
        PutEscaped(out, uint8_t(crc));
    }
    if (end == ZCRCW)
        out += char(XON);
}

void TZmodem::Abort() {
    // Eight CANs followed by ten backspace bytes; write failures are swallowed as in any failing
    // path.
    static const uint8_t seq[] = {CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    try {
        FLink.Write(seq, sizeof seq, 1000);
    } catch (const std::exception&) {
    }
}

bool TZmodem::Fail(const std::string& why) {
    // Only the first reason is kept; Receive also sets FError directly, which replaces it.
    if (FError.empty())
        FError = why;
    return false;
}

// ---- sending ----

bool TZmodem::Send(const std::vector<std::string>& Files, const std::vector<std::string>& OfferedNames) {
    FError.clear();
    try {
        std::vector<TOutgoingFile> files;
        for (size_t i = 0; i < Files.size(); ++i) {
            files.push_back(StatOutgoing(Files[i]));
            if (i < OfferedNames.size())
                files.back().Name = OfferedNames[i];
        }
        const std::string rz = "rz\r";
        // The text "rz" and a carriage return go out ahead of the first ZRQINIT.
        FLink.Write(reinterpret_cast<const uint8_t*>(rz.data()), rz.size(), TransferWriteTimeoutMs);
        SendHexPos(ZRQINIT, 0);
        // the receiver's capabilities
        bool crc32 = false;
        int rxBufLen = 0;
        // The handshake deadline is checked between headers; each read waits at most five seconds,
        // after which ZRQINIT is repeated.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(FOptions.HandshakeTimeoutMs);
        for (;;) {
            if (std::chrono::steady_clock::now() > until) {
                Abort();
                return Fail("No answer from the receiver");
            }
            THeader h;
            int t = ReadHeader(h, std::min(FOptions.TimeoutMs, 5000));
            if (t == GotCan)
                return Fail("Cancelled by the receiver");
            if (t == ZRINIT) {
                // Example: parameters 00 04 give a receive buffer of 1024 bytes; 0 means no limit,
                // as set just below.
                crc32 = (h.P[3] & CANFC32) != 0;
                FEscapeCtl = (h.P[3] & ESCCTL) != 0;
                rxBufLen = h.P[0] | h.P[1] << 8;
                // a receiver that reads while it writes needs no stop at its buffer's end
                if ((h.P[3] & (CANFDX | CANOVIO)) == (CANFDX | CANOVIO))
                    rxBufLen = 0;
                break;
            }
            // A challenge is answered by echoing its parameters in a ZACK; other headers are
            // ignored.
            if (t == ZCHALLENGE)
                SendHex(ZACK, h.P);
            else if (t == Timeout)
                SendHexPos(ZRQINIT, 0);
        }
        bool allOk = true;
        // SendOne returns false for a skip or a refusal; fatal problems throw and end the session
        // in the catch blocks.
        for (size_t i = 0; i < files.size(); ++i)
            if (!SendOne(files[i], crc32, rxBufLen))
                allOk = false; // skipped or refused: the others may still go
        // end the session
        for (int tries = 0; tries < 4; ++tries) {
            SendHexPos(ZFIN, 0);
            THeader h;
            int t = ReadHeader(h, std::min(FOptions.TimeoutMs, 5000));
            if (t == ZFIN) {
                const std::string oo = "OO";
                FLink.Write(reinterpret_cast<const uint8_t*>(oo.data()), 2, TransferWriteTimeoutMs);
                return allOk;
            }
            if (t == GotCan)
                return Fail("Cancelled by the receiver");
        }
        return Fail("The receiver did not end the session");
    } catch (const ESerialCancelled&) {
        // Every failure except a closed port ends with CANs.
        Abort();
        return Fail("Cancelled");
    } catch (const ESerialPortClosed& e) {
        return Fail(e.Message());
    } catch (const Exception& e) {
        Abort();
        return Fail(e.Message());
    }
}

bool TZmodem::SendOne(const TOutgoingFile& f, bool crc32, int rxBufLen) {
    int fd = ::open(f.Path.c_str(), O_RDONLY | O_CLOEXEC);
    // Unlike a skip, a file that cannot be opened throws and ends the whole session.
    if (fd < 0)
        throw ETransferError("Cannot open " + f.Path + ": " + std::strerror(errno));
    struct TCloser {
        int fd;
        ~TCloser() { ::close(fd); }
    } closer{fd};

    char info[128];
    // Size in decimal, time and mode in octal, serial 0, one file left and the bytes left, which
    // is the whole size.
    std::snprintf(info, sizeof info, "%lld %llo %o 0 1 %lld", (long long)f.Size, (long long)f.MTime, f.Mode,
                  (long long)f.Size);
    std::string sub = f.Name;
    sub += '\0';
    sub += info;
    sub += '\0';
    const uint8_t fileFlags[4] = {0, 0, ZMCLOB, ZCBIN}; // ZF3..ZF0: binary, replace an existing file

    int errors = 0;
    int64_t pos = -1;
    // offer the file until the receiver names a position or skips it
    while (pos < 0) {
        // The file is offered up to MaxErrors + 1 times.
        if (errors++ > FOptions.MaxErrors)
            return Fail("The receiver does not take " + f.Name);
        SendBin(ZFILE, fileFlags, crc32);
        std::string out;
        AppendData(out, reinterpret_cast<const uint8_t*>(sub.data()), sub.size(), ZCRCW, crc32);
        Flush(out);
        for (;;) {
            THeader h;
            int t = ReadHeader(h, FOptions.TimeoutMs);
            if (t == ZRPOS) {
                pos = h.Pos();
                break;
            }
            if (t == ZSKIP)
                return Fail("Skipped by the receiver: " + f.Name);
            if (t == ZCRC) { // the receiver wants the file's CRC to decide on recovery
                // The CRC-32 runs over the whole file from its start and goes out complemented as
                // the position value.
                uint32_t crc = 0xFFFFFFFFu;
                uint8_t buf[65536];
                ssize_t n;
                ::lseek(fd, 0, SEEK_SET);
                while ((n = ::read(fd, buf, sizeof buf)) > 0)
                    crc = Crc32Update(crc, buf, size_t(n));
                SendHexPos(ZCRC, int64_t(~crc));
                continue;
            }
            if (t == GotCan || t == ZABORT || t == ZFERR || t == ZCAN)
                throw ETransferError("Cancelled by the receiver");
            if (t == ZRINIT)
                continue; // a repeated ZRINIT crossed our offer: its answer is on the way
            break;        // ZNAK, time-out: offer again
        }
    }

    // Each read fills one subpacket of at most BlockSize bytes.
    std::vector<uint8_t> block(BlockSize);
    std::string out;
    errors = 0;
    // Each pass sends one ZDATA frame starting at pos; ZRPOS or a failed wait restarts it from a
    // new position.
    for (;;) {
        // one data frame from pos to the end of the file
        if (::lseek(fd, pos, SEEK_SET) < 0)
            throw ETransferError("Cannot seek in " + f.Path);
        uint8_t p[4];
        PosBytes(pos, p);
        SendBin(ZDATA, p, crc32);
        int64_t sinceAck = 0;
        bool restart = false;
        for (;;) {
            ssize_t n = ::read(fd, block.data(), block.size());
            if (n < 0)
                throw ETransferError("Cannot read " + f.Path + ": " + std::strerror(errno));
            pos += n;
            sinceAck += n;
            // A read of 0 ends the frame even when the file came up short of its announced size.
            const bool last = pos >= f.Size || n == 0;
            // Asks for a ZACK before the receiver's buffer could overflow. Example: with rxBufLen
            // 2048 and a BlockSize of 1024, the first subpacket ends with ZCRCG and the second, at
            // 2048 bytes, with ZCRCW.
            const bool window = rxBufLen > 0 && sinceAck + int64_t(BlockSize) > rxBufLen;
            const uint8_t end = last ? ZCRCE : window ? ZCRCW : ZCRCG;
            AppendData(out, block.data(), size_t(n), end, crc32);
            Flush(out);
            if (FEvents.Progress)
                FEvents.Progress(pos, f.Size);
            if (end == ZCRCW) {
                // wait for the receiver to catch up
                THeader h;
                int t = ReadHeader(h, FOptions.TimeoutMs);
                // ZCRCW ended the frame, so a new ZDATA header at the current position must come
                // before more data.
                if (t == ZACK) {
                    sinceAck = 0;
                    SendBin(ZDATA, (PosBytes(pos, p), p), crc32);
                    continue;
                }
                if (t == ZRPOS) {
                    pos = h.Pos();
                    restart = true;
                    break;
                }
                if (t == GotCan || t == ZABORT || t == ZFERR)
                    throw ETransferError("Cancelled by the receiver");
                // Time-outs and unexpected headers count as errors; errors is never reset, so the
                // count covers the whole file.
                if (++errors > FOptions.MaxErrors)
                    throw ETransferError("No acknowledgement from the receiver");
                restart = true; // go back to what was acknowledged last
                // Rewinds to the start of this window, the last position the receiver
                // acknowledged.
                pos -= sinceAck;
                break;
            }
            // a receiver that saw an error says so at once
            while (FReader.Ready()) {
                // Only a ZPAD or a CAN can begin something worth reading; other bytes are taken
                // without waiting.
                if ((FReader.Peek() & 0x7f) != ZPAD && FReader.Peek() != CAN) {
                    FReader.Get(0); // the line ends of a hex header, XON: nothing to wait for
                    continue;
                }
                THeader h;
                // A header that has begun is waited for up to one second; other header types are
                // read and ignored.
                int t = ReadHeader(h, 1000);
                if (t == ZRPOS) {
                    pos = h.Pos();
                    restart = true;
                    if (++errors > FOptions.MaxErrors)
                        throw ETransferError("Too many errors sending " + f.Name);
                    break;
                }
                if (t == GotCan || t == ZABORT || t == ZFERR)
                    throw ETransferError("Cancelled by the receiver");
                if (t == Timeout)
                    break;
            }
            if (restart || last)
                break;
        }
        if (restart)
            continue;
        // end of file: wait until the receiver confirms it has everything
        for (;;) {
            PosBytes(pos, p);
            SendBin(ZEOF, p, crc32);
            THeader h;
            int t = ReadHeader(h, FOptions.TimeoutMs);
            if (t == ZRINIT)
                return true;
            if (t == ZRPOS) {
                pos = h.Pos();
                restart = true;
                break;
            }
            if (t == ZSKIP)
                return Fail("Skipped by the receiver: " + f.Name);
            if (t == GotCan || t == ZABORT || t == ZFERR)
                throw ETransferError("Cancelled by the receiver");
            // A ZACK left over from the data frame is not counted as an error.
            if (t == ZACK)
                continue;
            if (++errors > FOptions.MaxErrors)
                throw ETransferError("The receiver did not confirm " + f.Name);
        }
        // Each resume after ZEOF counts as an error too.
        if (++errors > FOptions.MaxErrors)
            throw ETransferError("Too many errors sending " + f.Name);
    }
}

// ---- receiving ----

bool TZmodem::Receive(const std::string& Dest, std::vector<std::string>& Received) {
    FError.clear();
    bool allOk = true;
    try {
        // Buffer length 0 in the first two bytes lets the sender stream without ZCRCW stops.
        const uint8_t init[4] = {0, 0, 0, CANFC32 | CANFDX | CANOVIO}; // no buffer limit
        auto sendInit = [&] { SendHex(ZRINIT, init); };
        sendInit();
        int errors = 0;
        bool started = false;
        const auto handshakeUntil =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(FOptions.HandshakeTimeoutMs);
        std::vector<uint8_t> data;
        for (;;) {
            THeader h;
            // Before anything has arrived, reads wait at most three seconds, so ZRINIT is repeated
            // until the sender answers.
            int t = ReadHeader(h, std::min(FOptions.TimeoutMs, started ? FOptions.TimeoutMs : 3000));
            if (t == GotCan)
                return Fail("Cancelled by the sender");
            // Before the first header only the handshake deadline can end the wait; after it,
            // consecutive bad reads count toward MaxErrors.
            if (t == Timeout || t == Garbage) {
                if (!started && std::chrono::steady_clock::now() > handshakeUntil) {
                    Abort();
                    return Fail("No answer from the sender");
                }
                if (started && ++errors > FOptions.MaxErrors) {
                    Abort();
                    return Fail("Too many errors waiting for the sender");
                }
                sendInit();
                continue;
            }
            // Any good header means the sender is there and resets the error count.
            started = true;
            errors = 0;
            switch (t) {
            case ZRQINIT:
                sendInit();
                break;
            case ZSINIT:
                // The ZSINIT subpacket, up to 64 bytes, is acknowledged only when it is read
                // whole.
                if (ReadData(data, h.Crc32, 64, FOptions.TimeoutMs) > 0)
                    SendHexPos(ZACK, 0);
                break;
            case ZFREECNT:
                // 0x7fffffff is sent as the free-space answer.
                SendHexPos(ZACK, 0x7fffffff);
                break;
            case ZCOMMAND: // no commands are run here
                SendHexPos(ZCOMPL, 1);
                break;
            case ZFIN: {
                SendHexPos(ZFIN, 0);
                // the sender's "OO" is a courtesy
                for (int i = 0; i < 2 && FReader.Get(500) >= 0;)
                    ++i;
                return allOk;
            }
            case ZFILE: {
                // A damaged file header gets a ZNAK carrying the ZRINIT capability bytes, so the
                // sender offers it again.
                int end = ReadData(data, h.Crc32, 1024, FOptions.TimeoutMs);
                if (end < 0) {
                    SendHex(ZNAK, init);
                    break;
                }
                const std::string offered(reinterpret_cast<const char*>(data.data()),
                                          strnlen(reinterpret_cast<const char*>(data.data()), data.size()));
                std::string rest;
                if (offered.size() + 1 < data.size())
                    rest.assign(reinterpret_cast<const char*>(data.data()) + offered.size() + 1);
                long long size = -1, mtime = 0;
                // Only size (decimal) and time (octal) are used; a size of -1 turns off the size
                // check.
                std::sscanf(rest.c_str(), "%lld %llo", &size, &mtime);
                const std::string name = SafeReceivedName(offered);
                // A refused name skips just this file: the session goes on, but the result becomes
                // false.
                if (name.empty()) {
                    FError = "Refused the file name \"" + offered + "\"";
                    allOk = false;
                    SendHexPos(ZSKIP, 0);
                    break;
                }
                // A file that is not committed below loses its temporary file when this object
                // goes out of scope.
                TIncomingFile file(Dest, name);
                file.SetModificationTime(mtime);
                if (FEvents.Accepted)
                    FEvents.Accepted(file.FinalPath(), name);
                switch (int r = [&]() -> int {
                    // the data of this file until its ZEOF: 1 done, 0 the session ended (ZFIN)
                    int fileErrors = 0;
                    // Every file is received from position 0.
                    SendHexPos(ZRPOS, 0);
                    for (;;) {
                        THeader d;
                        int dt = ReadHeader(d, FOptions.TimeoutMs);
                        if (dt == GotCan)
                            throw ETransferError("Cancelled by the sender");
                        // Only a ZDATA at exactly the bytes written so far is taken; the frame's
                        // subpackets are read until ZCRCE or ZCRCW.
                        if (dt == ZDATA && d.Pos() == file.Size()) {
                            for (;;) {
                                int fe = ReadData(data, d.Crc32, MaxSubpacket, FOptions.TimeoutMs);
                                if (fe == GotCan)
                                    throw ETransferError("Cancelled by the sender");
                                // Damage drops buffered input and asks for the data again from the
                                // bytes written so far.
                                if (fe < 0) {
                                    if (++fileErrors > FOptions.MaxErrors)
                                        throw ETransferError("Too many errors receiving " + name);
                                    FReader.Drop();
                                    SendHexPos(ZRPOS, file.Size());
                                    break;
                                }
                                file.Write(data.data(), data.size());
                                fileErrors = 0;
                                if (FEvents.Progress)
                                    FEvents.Progress(file.Size(), size);
                                // The ZACK carries the bytes written so far, which the sender uses
                                // as its new window start.
                                if (fe == ZCRCQ || fe == ZCRCW)
                                    SendHexPos(ZACK, file.Size());
                                if (fe == ZCRCE || fe == ZCRCW)
                                    break;
                            }
                            continue;
                        }
                        // ZEOF counts only at the current size; an earlier ZEOF means data is
                        // still on the way.
                        if (dt == ZEOF && d.Pos() == file.Size())
                            return 1;
                        if (dt == ZFIN)
                            return 0;
                        if (dt == ZEOF || dt == ZDATA)
                            continue; // stale: our ZRPOS is on its way
                        // Time-outs and other headers count and prompt a fresh ZRPOS at the
                        // current size.
                        if (++fileErrors > FOptions.MaxErrors)
                            throw ETransferError("Too many errors receiving " + name);
                        SendHexPos(ZRPOS, file.Size());
                    }
                }()) {
                case 1:
                    // A size that differs is not committed; the file is dropped and the session
                    // goes on.
                    if (size >= 0 && file.Size() != size) {
                        allOk = false;
                        FError = "Size of " + name + " differs from what the sender announced";
                    } else {
                        file.Commit();
                        Received.push_back(file.FinalPath());
                    }
                    // ZRINIT answers ZEOF either way and tells the sender to go on with its next
                    // file.
                    sendInit();
                    break;
                default:
                    (void)r;
                    // The sender's ZFIN is answered before failing, so its side can end cleanly.
                    SendHexPos(ZFIN, 0);
                    return Fail("The sender ended the session in the middle of " + name);
                }
                break;
            }
            default:
                break;
            }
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
