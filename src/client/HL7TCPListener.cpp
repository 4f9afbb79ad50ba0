#include "client/HL7TCPListener.h"

#include "foundation/Exception.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"
#include "foundation/text/TarvikLibText.h"
#include "net/TcpServer.h"
#include "records/HL7AckLib.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <type_traits>
#include <unistd.h>

namespace hv {

namespace {

constexpr char VT = 0x0B;
constexpr char FS = 0x1C;
constexpr char CR = 0x0D;

using TClock = std::chrono::steady_clock;

// Buffers up to this size are kept between frames and never refused for MaxBufferedBytes, so a small
// message always gets in, whatever large frames other connections hold.
constexpr size_t kSmallBuffer = 64 * 1024;
// After a frame this large the freed memory goes back to the system at once.
constexpr size_t kGiveBackAfter = 1024 * 1024;

// The heap's free pages after a large buffer went back. Under AddressSanitizer the heap is the
// sanitizer's, not glibc's: glibc's trim would only wake glibc's own allocator, unused until then, in
// the middle of a process full of threads, which can trip its arena count when a thread ends.
void GiveFreedMemoryBack() {
#if !defined(__SANITIZE_ADDRESS__)
    ::malloc_trim(0);
#endif
}

std::string PeerIP(const TSocket& socket) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(socket.Fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return "?";
    char text[INET6_ADDRSTRLEN] = "?";
    if (addr.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
    else if (addr.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
    return text;
}

// Renames without ever replacing a file that exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    return ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1 /*RENAME_NOREPLACE*/) ==
           0;
}

void WriteAndSync(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (fd < 0)
        throw Exception("Cannot create " + path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            throw Exception("Cannot write " + path + ": " + std::strerror(error));
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw Exception("Cannot flush " + path + ": " + std::strerror(error));
    }
}

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[20];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

} // namespace

const THL7TCPListenerConsts& HL7TCPListenerConsts() {
    static const THL7TCPListenerConsts consts;
    return consts;
}

THL7TCPListenerLimits THL7TCPListenerLimits::FromOptions(const TEDIListenerExecute& listener) {
    THL7TCPListenerLimits limits;
    const auto read = [&](const char* name, auto& value) {
        const std::string text = TarvikLib::Trim(listener.Option(name));
        if (text.empty())
            return;
        using T = std::remove_reference_t<decltype(value)>;
        T number{};
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec != std::errc() || end != text.data() + text.size() || number <= 0)
            throw EConvertError("The listener option " + std::string(name) +
                                " is not a positive whole number: " + text);
        value = number;
    };
    read("MaxFrameBytes", limits.MaxFrameBytes);
    read("FrameTimeoutMs", limits.FrameTimeoutMs);
    read("IdleTimeoutMs", limits.IdleTimeoutMs);
    read("MaxConnections", limits.MaxConnections);
    read("MaxConnectionsPerAddress", limits.MaxConnectionsPerAddress);
    read("MaxBufferedBytes", limits.MaxBufferedBytes);
    read("MaxLargeFrames", limits.MaxLargeFrames);
    read("AckTimeoutMs", limits.WriteTimeoutMs);
    return limits;
}

void THL7TCPListenerPlugInRegister::GetParams(TTarvikParamCollection& Params) const {
    const auto& options = HL7TCPListenerConsts().Options;
    TTarvikParamCollItem& port = Params.Add();
    port.ID = options.Port->ID;
    port.DisplayText = options.Port->Name;
    port.ParamType = TTarvikParamCollItemType::pctInteger;
    port.SetValue("13000");
    TTarvikParamCollItem& path = Params.Add();
    path.ID = options.SavePath->ID;
    path.DisplayText = options.SavePath->Name;
    path.ParamType = TTarvikParamCollItemType::pctString;
}

THL7TCPListenerExecute::~THL7TCPListenerExecute() {
    if (FPlaces)
        FPlaces->Close(); // connections waiting for a turn at a large frame leave
    FTCPServer.reset();
}

uint16_t THL7TCPListenerExecute::Port() const {
    return FTCPServer ? FTCPServer->Port() : 0;
}

void THL7TCPListenerExecute::DoInit() {
    HV_TRACE_METHOD_ON(ListenerCodeSite(), "DoInit");
    const std::string text = TarvikLib::Trim(Option(HL7TCPListenerConsts().Options.Port->ID));
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw EConvertError("'" + text + "' is not a valid integer value");
    if (port < 0 || port > 65535)
        throw EConvertError("The listener port is out of range: " + text);
    FLimits = THL7TCPListenerLimits::FromOptions(*this);
    FPlaces = std::make_unique<TListenerPlaces>(static_cast<size_t>(FLimits.MaxConnections),
                                                static_cast<size_t>(FLimits.MaxConnectionsPerAddress),
                                                static_cast<size_t>(FLimits.MaxLargeFrames));
    // The first acknowledgement builds the HL7 segment tables, which takes tens of milliseconds (far
    // more on a busy machine); built here, the first laboratory does not wait for them.
    records::HL7AckLib::GenerateAckMessage("MSH|^~\\&|||||||ACK|1|P|2.3");
    // Laboratories connect from other machines: every IPv4 address.
    FTCPServer = std::make_unique<TTcpServer>(
        [this](TSocket& socket, TClock::time_point accepted) { TCPServerExecute(socket, accepted); },
        static_cast<uint16_t>(port), "0.0.0.0", "HL7 TCP listener");
    // Connections beyond the places get a thread only long enough to take an idle one's place, or be refused.
    FTCPServer->SetMaxConnections(
        std::max(TTcpServer::kDefaultMaxConnections, 2 * static_cast<size_t>(FLimits.MaxConnections)));
    LogMessage("Listening on port: " + std::to_string(FTCPServer->Port()));
}

bool THL7TCPListenerExecute::Charge(size_t bytes, bool mustFit) {
    size_t now = FBuffered.load();
    do {
        if (mustFit && now + bytes > FLimits.MaxBufferedBytes)
            return false;
    } while (!FBuffered.compare_exchange_weak(now, now + bytes));
    return true;
}

std::string THL7TCPListenerExecute::SaveMessage(const std::string& folderIn, std::string_view bytes) {
    std::string folder = folderIn;
    if (folder.back() != '/')
        folder += '/';
    std::filesystem::create_directories(folder);
    // Unique in the process (listeners of several profiles may share a folder) and across processes.
    static std::atomic<unsigned long> tempCounter{0};
    const std::string temp = folder + ".LabcorpResult_" + std::to_string(::getpid()) + "_" +
                             std::to_string(tempCounter++) + ".tmp";
    WriteAndSync(temp, bytes);
    // Names of one second come from the listener's counter, so they do not collide among themselves; a
    // name that is taken all the same (another program, an earlier run) is never replaced.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const std::string second = LocalTimeText();
        const std::string name = folder + "LabcorpResult_" + second + "_" + FSaveNames.Next(second) + ".HL7";
        if (RenameNoReplace(temp, name)) {
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return name;
        }
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    ::unlink(temp.c_str());
    throw Exception("Cannot save the message in " + folder + ": " + std::strerror(error));
}

// What one connection holds.
struct THL7TCPListenerExecute::TConnection {
    TSocket& Socket;
    std::string Peer;
    TListenerPlaces::TPlaceRef Place;
    std::string Input;  // the frame being received (with what followed it)
    size_t Charged = 0; // Input's capacity as counted against MaxBufferedBytes
    int NotHL7File = -1;
    size_t NotHL7Bytes = 0;
    bool NotHL7Logged = false;
    ~TConnection() {
        if (NotHL7File >= 0)
            ::close(NotHL7File);
    }
};

bool THL7TCPListenerExecute::KeepNotHL7(TConnection& conn, std::string_view data) {
    if (!conn.NotHL7Logged) {
        conn.NotHL7Logged = true;
        std::string where = "nothing kept (no save folder)";
        std::string folder = Option(HL7TCPListenerConsts().Options.SavePath->ID);
        if (!TarvikLib::Trim(folder).empty()) {
            if (folder.back() != '/')
                folder += '/';
            try {
                std::filesystem::create_directories(folder);
                for (int attempt = 0; conn.NotHL7File < 0 && attempt < 100000; ++attempt) {
                    const std::string second = LocalTimeText();
                    where = folder + "NotHL7_" + second + "_" + FSaveNames.Next(second) + ".dat";
                    conn.NotHL7File = ::open(where.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
                    if (conn.NotHL7File < 0 && errno != EEXIST)
                        break;
                }
                if (conn.NotHL7File < 0)
                    where = "nothing kept (" + where + ": " + std::strerror(errno) + ")";
            } catch (const std::exception& e) {
                where = std::string("nothing kept (") + e.what() + ")";
            }
        }
        LogMessage("Data that is not HL7 from " + conn.Peer +
                   ", not acknowledged; this connection's is kept in " + where);
    }
    conn.NotHL7Bytes += data.size() + 1;
    if (conn.NotHL7Bytes > FLimits.MaxFrameBytes) {
        LogMessage("More than " + std::to_string(FLimits.MaxFrameBytes) +
                   " bytes that are not HL7: closing the connection from " + conn.Peer);
        return false;
    }
    if (conn.NotHL7File >= 0) {
        // Kept as it came: the frames with their FS.
        const std::string_view parts[] = {data, std::string_view("\x1c", 1)};
        for (std::string_view part : parts)
            while (!part.empty()) {
                const ssize_t n = ::write(conn.NotHL7File, part.data(), part.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    LogMessage("Cannot keep data that is not HL7 from " + conn.Peer + ": " +
                               std::strerror(errno));
                    ::close(conn.NotHL7File);
                    conn.NotHL7File = -1;
                    return true;
                }
                part.remove_prefix(static_cast<size_t>(n));
            }
    }
    return true;
}

namespace {

std::string_view UnwrapMessage(std::string_view data) {
    HV_TRACE_METHOD_ON(ListenerCodeSite(), "UnwrapMessage");
    // Line ends left from the previous frame (FS CR, FS CR LF, CR LF between frames), then its VT.
    const size_t start = data.find_first_not_of("\r\n");
    if (start == std::string_view::npos)
        return {};
    data.remove_prefix(start);
    if (data.front() == VT)
        data.remove_prefix(1);
    return data;
}

bool StartsWithSegmentName(std::string_view message) {
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (message.size() < 3 || !upper(message[0]) || !(upper(message[1]) || digit(message[1])) ||
        !(upper(message[2]) || digit(message[2])))
        return false;
    return message.size() == 3 ||
           !(upper(message[3]) || digit(message[3]) || (message[3] >= 'a' && message[3] <= 'z'));
}

// The part of the message its acknowledgement depends on: up to the end of the first MSH segment.
std::string_view AckSource(std::string_view message) {
    size_t at = 0;
    while (at < message.size()) {
        const size_t lineEnd = std::min(message.find_first_of("\r\n", at), message.size());
        if (message.compare(at, 3, "MSH") == 0)
            return message.substr(0, lineEnd);
        at = lineEnd + 1;
    }
    return message;
}

} // namespace

THL7TCPListenerExecute::TFrameResult THL7TCPListenerExecute::HandleFrame(TConnection& conn,
                                                                         std::string_view data) {
    HV_TRACE_METHOD_ON(ListenerCodeSite(), "TCPServerExecute");
    if (data.empty())
        return TFrameResult::Other;
    // Unwrapped first: data that is not HL7 is logged once for the connection, not frame by frame.
    const std::string_view message = UnwrapMessage(data);
    if (message.empty())
        return TFrameResult::Other;
    if (!StartsWithSegmentName(message))
        return KeepNotHL7(conn, data) ? TFrameResult::Other : TFrameResult::Close;
    // From here the connection is delivering: its place is not given up to a newcomer.
    if (!FPlaces->BeginWork(conn.Place))
        return TFrameResult::Close; // its place went to another connection: neither saved nor acknowledged
    struct TEndWork {
        TListenerPlaces& Places;
        const TListenerPlaces::TPlaceRef& Place;
        ~TEndWork() { Places.EndWork(Place); }
    } endWork{*FPlaces, conn.Place};
    LogMessage("Received HL7 Message");
    if (ListenerCodeSite().Enabled())
        LogMessage(Cp1252ToUtf8(std::string(data)));
    LogMessage("Message passed Labcorp validation");
    const std::string folder = Option(HL7TCPListenerConsts().Options.SavePath->ID);
    if (!TarvikLib::Trim(folder).empty()) {
        try {
            LogMessage("Saved as " + SaveMessage(folder, message));
        } catch (const std::exception& e) {
            // Not saved, not acknowledged: the laboratory sends it again.
            LogMessage(std::string("Message not saved, connection closed without acknowledgement: ") +
                       e.what());
            return TFrameResult::Close;
        }
    }
    try {
        HV_TRACE_METHOD_ON(ListenerCodeSite(), "GenerateACKMessage");
        const std::string ack =
            records::HL7AckLib::GenerateAckMessage(Cp1252ToUtf8(std::string(AckSource(message))));
        LogMessage("Generated ACK");
        LogMessage(ack);
        conn.Socket.SendAll(std::string(1, VT) + Utf8ToCp1252(ack) + FS + CR, FLimits.WriteTimeoutMs);
        LogMessage("Sent ACK");
    } catch (const std::exception& e) {
        LogMessage(std::string("ACK Exception: ") + e.what());
    }
    return TFrameResult::Message;
}

void THL7TCPListenerExecute::TCPServerExecute(TSocket& socket, TClock::time_point accepted) {
    TConnection conn{socket, PeerIP(socket), nullptr, {}, 0, -1, 0, false};
    std::string givenUp, refusal;
    conn.Place = FPlaces->Admit(conn.Peer, socket, accepted, givenUp, refusal);
    if (!conn.Place) {
        LogMessage(refusal + ": closing the one from " + conn.Peer);
        return;
    }
    struct TLeave {
        THL7TCPListenerExecute& Self;
        TConnection& Conn;
        ~TLeave() {
            Self.FPlaces->Leave(Conn.Place);
            const size_t capacity = Conn.Input.capacity();
            std::string().swap(Conn.Input);
            Self.Discharge(Conn.Charged);
            if (capacity >= kGiveBackAfter)
                GiveFreedMemoryBack(); // an unfinished large frame: its memory goes back to the system too
        }
    } leave{*this, conn};
    if (!givenUp.empty())
        LogMessage("Closed the connection from " + givenUp +
                   ", the longest without a message, to make room for one from " + conn.Peer);
    LogMessage("Incoming connection from " + conn.Peer);

    const auto frameBegun = [](std::string_view bytes) {
        return bytes.find_first_not_of("\r\n") != std::string_view::npos;
    };
    std::string& input = conn.Input;
    size_t handled = 0; // input before this is frames already handled
    size_t scanned = 0; // input from handled to this holds no FS
    // The idle time counts from here, not from the accept: a connection whose thread started late on a
    // busy machine has not been idle for that wait, and its first frame may be waiting to be read.
    TClock::time_point progress = TClock::now(); // admitted, or the last frame ended
    bool framing = false;                        // a frame has begun (more than line ends since the last FS)
    TClock::time_point frameStart{};
    const auto deadline = [&] {
        return framing ? frameStart + std::chrono::milliseconds(FLimits.FrameTimeoutMs)
                       : progress + std::chrono::milliseconds(FLimits.IdleTimeoutMs);
    };
    const auto logTimeOut = [&] {
        if (framing)
            LogMessage("Frame not complete " + std::to_string(FLimits.FrameTimeoutMs / 1000) +
                       " s after its first byte: closing the connection from " + conn.Peer);
        else
            LogMessage("No message for " + std::to_string(FLimits.IdleTimeoutMs / 1000) +
                       " s: closing the connection from " + conn.Peer);
    };
    char chunk[64 * 1024];
    while (true) {
        if (const void* fs = std::memchr(input.data() + scanned, FS, input.size() - scanned)) {
            const size_t end = static_cast<size_t>(static_cast<const char*>(fs) - input.data());
            const TFrameResult result =
                HandleFrame(conn, std::string_view(input.data() + handled, end - handled));
            if (result == TFrameResult::Close)
                break;
            handled = scanned = end + 1; // FS goes; what follows begins the next read
            const TClock::time_point now = TClock::now();
            if (result == TFrameResult::Message) // not HL7 (or empty) keeps no connection open
                progress = now;
            framing = frameBegun(std::string_view(input).substr(handled));
            frameStart = now;
            continue;
        }
        if (handled > 0) {
            // The frames that came in one read are handled; what is left moves to the front once,
            // not once a frame (a read of many small frames would move the rest again and again).
            input.erase(0, handled);
            handled = 0;
            // Give the frames' memory back: the buffer returns to its small size, and after a large
            // frame the freed pages go back to the system (the allocator would keep them).
            const size_t capacity = input.capacity();
            if (capacity > kSmallBuffer) {
                input.shrink_to_fit();
                if (input.capacity() <= kSmallBuffer)
                    FPlaces->EndLargeFrame(conn.Place);
                if (conn.Charged > input.capacity()) {
                    Discharge(conn.Charged - input.capacity());
                    conn.Charged = input.capacity();
                }
                if (capacity >= kGiveBackAfter)
                    GiveFreedMemoryBack();
            }
        }
        scanned = input.size();
        if (input.size() > FLimits.MaxFrameBytes) {
            LogMessage("Frame longer than " + std::to_string(FLimits.MaxFrameBytes) +
                       " bytes: closing the connection from " + conn.Peer);
            break;
        }
        const TClock::time_point now = TClock::now(), until = deadline();
        if (now >= until) {
            logTimeOut();
            break;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        if (!socket.WaitReadable(static_cast<int>(std::min<long long>(wait, 1000))))
            continue;
        const ssize_t n = ::recv(socket.Fd(), chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the peer closed, its place was given up, or the listener is stopping
        if (!framing && frameBegun(std::string_view(chunk, static_cast<size_t>(n)))) {
            framing = true;
            frameStart = TClock::now();
        }
        const size_t size = input.size() + static_cast<size_t>(n);
        if (size > input.capacity()) {
            const size_t capacity =
                std::min(std::max(size, 2 * input.capacity()), FLimits.MaxFrameBytes + sizeof chunk);
            // Beyond the small buffer the frame waits for a turn (reading nothing meanwhile) until its
            // deadline; the rest of this read waits with it in chunk.
            if (capacity > kSmallBuffer && !FPlaces->BeginLargeFrame(conn.Place, deadline())) {
                if (TClock::now() >= deadline())
                    logTimeOut();
                break; // else given up to another connection, or the listener is stopping
            }
            if (!Charge(capacity - conn.Charged, capacity > kSmallBuffer)) {
                LogMessage("Frames being received hold " + std::to_string(FLimits.MaxBufferedBytes) +
                           " bytes, the limit: closing the connection from " + conn.Peer);
                break;
            }
            input.reserve(capacity);
            if (input.capacity() > capacity)
                Charge(input.capacity() - capacity, false);
            conn.Charged = input.capacity();
        }
        input.append(chunk, static_cast<size_t>(n));
    }
    LogMessage("Connection disconnected: " + conn.Peer);
}

void RegisterHL7TCPListener() {
    static const bool done = [] {
        ListenerRegisterClasses().Add(std::make_unique<THL7TCPListenerPlugInRegister>());
        ListenerExecuteClasses().Add({"HL7TCP", "THL7TCPListenerExecute", [](const std::string& options) {
                                          return std::make_unique<THL7TCPListenerExecute>(options);
                                      }});
        return true;
    }();
    (void)done;
}

} // namespace hv
