/*
 * Implements an FTP client with one control connection (FControl) and a new data connection for
 * each transfer. Connect resolves an IPv4 address, reads the greeting, logs in and switches to
 * binary type. Command sends one line, and ReadReply collects the possibly multi-line answer
 * within one time-out. Transfer opens the data channel by PASV or PORT, sends the command, runs a
 * caller's callback on the data connection and checks the final reply; Get, Put and NameList are
 * built on it. Stalls and cancellation close the whole session, while other transfer failures read
 * the server's closing reply so that the session stays usable.
 */
#include "plugins/general/FTPClient.h"

#include "net/TcpListener.h"
#include "plugins/general/LocalFileReplace.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

// A reply with more lines than this, or a listing larger than 64 MiB, is refused; files move in
// blocks of 1 MiB.
constexpr size_t MaxReplyLines = 1000;
constexpr size_t MaxListing = 64u * 1024 * 1024;
constexpr size_t FileBlock = 1024 * 1024;

// Gives the dotted IPv4 text of the socket's peer (peer true) or of its local end. The result is
// empty when the lookup fails or the socket is not IPv4.
std::string AddressOf(int fd, bool peer) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    if (rc != 0 || ss.ss_family != AF_INET)
        return "";
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, text, sizeof text);
    return text;
}

// The first IPv4 address of host (FTP's PASV and PORT speak IPv4 only), looked up within the
// connect time-out.
std::string ResolveIPv4(const std::string& host, int timeoutMs, const TPlugInRunCancel* cancel) {
    try {
        const std::vector<std::string> addresses =
            ResolveHost(host, AF_INET, timeoutMs, cancel ? cancel->AsNetCancelled() : nullptr);
        if (addresses.empty())
            throw EFTPError("Cannot resolve host '" + host + "': no IPv4 address");
        return addresses.front();
    } catch (const ENetCancelled&) {
        throw EPlugInCancelled("The profile is being stopped: the network wait was ended");
    } catch (const ENetError& e) {
        throw EFTPError(e.Message());
    }
}

} // namespace

// Closes the control connection without sending QUIT.
TFTPClient::~TFTPClient() {
    FControl.Close();
}

void TFTPClient::CheckArgument(const std::string& arg) {
    // The explicit length of 3 keeps the NUL in the set; a plain literal would end before it. A
    // line break would let one argument carry a second FTP command.
    if (arg.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw EFTPError("Refused: an FTP argument holds a line break or NUL character");
}

// Both bounds are inclusive.
void TFTPClient::Expect(const TReply& reply, int low, int high) {
    if (reply.Code < low || reply.Code > high)
        throw EFTPError(reply.Text);
}

TFTPClient::TReply TFTPClient::ReadReply() {
    TReply reply;
    // The time-out is for the whole reply, however slowly its lines or bytes come.
    const auto start = std::chrono::steady_clock::now();
    try {
        std::string code;
        // The first line must begin with three digits. A '-' after them starts a multi-line reply,
        // which ends at a line holding the same code followed by a space. For example, "220-Hi"
        // then "220 Ready" gives Code 220 and both lines, joined by CRLF, as Text.
        for (size_t lines = 0;; ++lines) {
            if (lines > MaxReplyLines)
                throw EFTPError("The server's reply has too many lines");
            // MsLeft gives what remains of ReplyMs since start, so the total wait never exceeds
            // ReplyMs.
            std::string line = FControl.ReadUntil("\n", TPlugInConnection::MsLeft(start, Timeouts.ReplyMs));
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!reply.Text.empty())
                reply.Text += "\r\n";
            reply.Text += line;
            const bool hasCode = line.size() >= 3 && std::isdigit((unsigned char)line[0]) &&
                                 std::isdigit((unsigned char)line[1]) && std::isdigit((unsigned char)line[2]);
            if (code.empty()) {
                if (!hasCode)
                    throw EFTPError("Not an FTP reply: " + line.substr(0, 200));
                code = line.substr(0, 3);
                if (line.size() == 3 || line[3] != '-')
                    break;
            } else if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] == ' ') {
                break;
            }
        }
        reply.Code = std::stoi(code);
    } catch (const EPlugInCancelled&) {
        FControl.Close();
        throw;
    } catch (const ENetTimeout&) {
        FControl.Close();
        throw EFTPStalled("The FTP server did not reply within " + std::to_string(Timeouts.ReplyMs) +
                          " ms: the session was closed");
    } catch (const ENetError& e) {
        // the session is out of step with the server: it cannot be used any more
        FControl.Close();
        throw EFTPError(e.Message());
    }
    return reply;
}

TFTPClient::TReply TFTPClient::Command(const std::string& line) {
    if (!FControl.Valid())
        throw EFTPError("Not connected.");
    try {
        // A failed send also closes the session, since the server may have received part of the
        // line.
        FControl.Send(line + "\r\n", Timeouts.ReplyMs);
    } catch (const ENetError& e) {
        FControl.Close();
        throw EFTPError(e.Message());
    }
    return ReadReply();
}

void TFTPClient::Connect(const std::string& host, uint16_t port, const std::string& user,
                         const std::string& password, bool passive) {
    // A live session must be disconnected first; a dead one is simply closed and replaced.
    if (FControl.Valid() && FControl.Connected())
        throw EFTPError("Already connected.");
    // Checked before anything is closed, so a refused argument leaves the current state untouched.
    CheckArgument(user);
    CheckArgument(password);
    FControl.Close();
    FLoggedIn = false;
    FPassive = passive;
    try {
        FControl.Open(ResolveIPv4(host, Timeouts.ConnectMs, FCancel), port, Timeouts.ConnectMs);
    } catch (const ENetError& e) {
        throw EFTPError(e.Message());
    }
    // Remembered for Transfer: PASV data goes to FPeerIp, and PORT listens on FLocalIp and accepts
    // only FPeerIp.
    FPeerIp = AddressOf(FControl.Socket().Fd(), true);
    FLocalIp = AddressOf(FControl.Socket().Fd(), false);
    try {
        Expect(ReadReply(), 220, 229);
        TReply r = Command("USER " + user);
        if (r.Code == 331 || r.Code == 332)
            r = Command("PASS " + password);
        Expect(r, 202, 230);
        Expect(Command("TYPE I"), 200, 299);
        FLoggedIn = true;
    } catch (...) {
        FControl.Close();
        throw;
    }
}

bool TFTPClient::Connected() {
    return FControl.Valid() && FControl.Connected();
}

void TFTPClient::ChangeDir(const std::string& dir) {
    CheckArgument(dir);
    Expect(Command("CWD " + dir), 200, 299);
}

void TFTPClient::Transfer(const std::string& command, const std::function<void(TPlugInConnection&)>& onData) {
    if (!FControl.Valid())
        throw EFTPError("Not connected.");
    TPlugInConnection data(FCancel);
    std::unique_ptr<TTcpListener> listener;
    if (FPassive) {
        const TReply r = Command("PASV");
        Expect(r, 227, 227);
        // Only the port half of the reply is used. For example, "(10,0,0,5,195,80)" gives port
        // 195·256 + 80 = 50000.
        unsigned h[4], p[2];
        const size_t open = r.Text.find('(');
        if (open == std::string::npos ||
            std::sscanf(r.Text.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h[0], &h[1], &h[2], &h[3], &p[0],
                        &p[1]) != 6 ||
            p[0] > 255 || p[1] > 255)
            throw EFTPError("Cannot read the passive address: " + r.Text);
        // the address in the reply is not used: data goes to the server we logged in to
        try {
            data.Open(FPeerIp, uint16_t(p[0] * 256 + p[1]), Timeouts.ConnectMs);
        } catch (const ENetError& e) {
            throw EFTPError("Cannot open the data connection: " + e.Message());
        }
    } else {
        listener = std::make_unique<TTcpListener>(0, FLocalIp);
        std::string hostPart = listener->Host();
        for (char& c : hostPart)
            if (c == '.')
                c = ',';
        Expect(Command("PORT " + hostPart + "," + std::to_string(listener->Port() / 256) + "," +
                       std::to_string(listener->Port() % 256)),
               200, 299);
    }
    const TReply pre = Command(command);
    // A 1xx preliminary reply must come before any data is exchanged.
    Expect(pre, 100, 199);
    try {
        if (listener) {
            // The whole accept wait is bounded by DataIdleMs, polled in CancelPollSliceMs slices
            // so that a stop request is noticed between polls.
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeouts.DataIdleMs);
            for (;;) {
                if (FCancel && FCancel->Requested())
                    throw EPlugInCancelled("The profile is being stopped: the FTP transfer was ended");
                TSocket s = listener->Accept(CancelPollSliceMs);
                if (s.Valid()) {
                    // A connection from any other address is dropped, and the wait goes on.
                    if (AddressOf(s.Fd(), true) == FPeerIp) {
                        data.Adopt(std::move(s));
                        break;
                    }
                    continue; // only the server may connect
                }
                if (std::chrono::steady_clock::now() > deadline)
                    throw EFTPStalled("The server did not open the data connection within " +
                                      std::to_string(Timeouts.DataIdleMs) + " ms");
            }
            listener->Close();
        }
        try {
            onData(data);
        } catch (const ENetTimeout&) {
            throw EFTPStalled("The FTP data connection made no progress for " +
                              std::to_string(Timeouts.DataIdleMs) + " ms: the transfer was ended");
        }
        data.Close();
    } catch (const EFTPStalled&) {
        // a server that stalls is not waited for again: the session ends with the transfer
        data.Close();
        FControl.Close();
        throw;
    } catch (const EPlugInCancelled&) {
        data.Close();
        FControl.Close();
        throw;
    } catch (...) {
        // For other errors, the server's reply to the broken transfer is consumed so the next
        // command pairs with its own reply.
        data.Close();
        TakeClosingReply();
        throw;
    }
    // The final reply, read after the data connection has closed, must be 2xx.
    Expect(ReadReply(), 200, 299);
}

void TFTPClient::TakeClosingReply() {
    // the server's answer to the broken transfer, so that the session stays in step; within the
    // reply time-out and 5 s at most
    if (!FControl.Valid())
        return;
    // The cap is restored afterwards. Any failure is swallowed, though ReadReply itself closes the
    // session on timeout or error.
    const int saved = Timeouts.ReplyMs;
    Timeouts.ReplyMs = std::min(saved, 5000);
    try {
        ReadReply();
    } catch (...) {
    }
    Timeouts.ReplyMs = saved;
}

void TFTPClient::Get(const std::string& remoteName, const std::string& localPath) {
    CheckArgument(remoteName);
    // Commit is reached only after Transfer has returned, that is, after the final 2xx reply.
    TLocalFileReplace local(localPath);
    Transfer("RETR " + remoteName, [&](TPlugInConnection& data) {
        std::string block(FileBlock, '\0');
        // The loop ends when ReadSome returns 0.
        while (const size_t n = data.ReadSome(block.data(), block.size(), Timeouts.DataIdleMs))
            local.Write(std::string_view(block.data(), n));
    });
    local.Commit();
}

void TFTPClient::Put(const std::string& localPath, const std::string& remoteName) {
    CheckArgument(remoteName);
    if (remoteName.empty())
        throw EFTPError("No file name in \"" + localPath + "\"");
    const int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFTPError("Cannot open file \"" + localPath + "\": " + std::strerror(errno));
    // Closes the file on every exit from Put, including exceptions thrown by Transfer.
    struct TCloser {
        int Fd;
        ~TCloser() { ::close(Fd); }
    } closer{fd};
    Transfer("STOR " + remoteName, [&](TPlugInConnection& data) {
        std::string block(FileBlock, '\0');
        for (;;) {
            const ssize_t n = ::read(fd, block.data(), block.size());
            if (n == 0)
                break;
            if (n < 0) {
                // A read interrupted by a signal is retried rather than failing the upload.
                if (errno == EINTR)
                    continue;
                throw EFTPError("Cannot read file \"" + localPath + "\": " + std::strerror(errno));
            }
            data.Send(std::string_view(block.data(), size_t(n)), Timeouts.DataIdleMs);
        }
    });
}

std::vector<std::string> TFTPClient::NameList(const std::string& spec) {
    CheckArgument(spec);
    std::string listing;
    Transfer(spec.empty() ? std::string("NLST") : "NLST " + spec, [&](TPlugInConnection& data) {
        // Reads until Fill returns false; the TakeBuffered after the loop collects whatever
        // remains.
        while (data.Fill(Timeouts.DataIdleMs)) {
            listing += data.TakeBuffered();
            if (listing.size() > MaxListing)
                throw EFTPError("The name listing is larger than " + std::to_string(MaxListing) + " bytes");
        }
        listing += data.TakeBuffered();
    });
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at LF and drops a trailing CR. For example, "a\r\nb\r\n" gives {"a", "b"}: a final
    // newline adds no empty entry, but an empty line in the middle is kept.
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        std::string line = listing.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

void TFTPClient::Disconnect() {
    if (!FControl.Valid())
        return;
    // A dead connection is closed without sending QUIT.
    if (!FControl.Connected()) {
        FControl.Close();
        return;
    }
    try {
        // The control connection is closed whether QUIT succeeds or fails; a failure is still
        // raised to the caller.
        Command("QUIT");
    } catch (...) {
        FControl.Close();
        throw;
    }
    FControl.Close();
}

} // namespace hv
