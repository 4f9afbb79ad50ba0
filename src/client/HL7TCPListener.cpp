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
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <csignal>
#include <cstdlib>
#include <cctype>
#include <dirent.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// A frame up to this size is received without a turn (the buffer's small size holds it and one read
// more), so a small message is always answered at once, however its pieces arrive.
constexpr size_t kSmallFrame = 64 * 1024;
constexpr size_t kReadBytes = 64 * 1024;
constexpr size_t kSmallBuffer = kSmallFrame + kReadBytes;
// A connection holding a turn at a large frame whose sender sends nothing this long gives the turn back.
constexpr int kTurnPauseMs = 250;

// A connection's receive buffer in pages of its own, grown and shrunk in place in steps of 64 KiB. Its
// memory goes back to the system the moment it shrinks or the connection ends, whatever the allocator
// would keep of freed memory in its per-thread arenas, and growing never holds two copies.
class TFrameBuffer {
public:
    static constexpr size_t kStep = 64 * 1024;
    TFrameBuffer() = default;
    TFrameBuffer(const TFrameBuffer&) = delete;
    TFrameBuffer& operator=(const TFrameBuffer&) = delete;
    ~TFrameBuffer() { Release(); }
    char* Data() const { return FData; }
    size_t Size() const { return FSize; }
    size_t Capacity() const { return FCapacity; }
    // Room for bytes in all; False when the system has no memory for it.
    bool Reserve(size_t bytes) {
        const size_t capacity = RoundUp(bytes);
        if (capacity <= FCapacity)
            return true;
        void* p = FData ? ::mremap(FData, FCapacity, capacity, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return false;
        FData = static_cast<char*>(p);
        FCapacity = capacity;
        return true;
    }
    void Added(size_t bytes) { FSize += bytes; }
    // The first bytes go; the rest moves to the front.
    void Consume(size_t bytes) {
        std::memmove(FData, FData + bytes, FSize - bytes);
        FSize -= bytes;
    }
    // The capacity back to at most capacity (never below what is held).
    void ShrinkTo(size_t capacity) {
        capacity = std::max(RoundUp(capacity), RoundUp(FSize));
        if (capacity >= FCapacity)
            return;
        if (capacity == 0) {
            Release();
            return;
        }
        if (::mremap(FData, FCapacity, capacity, 0) != MAP_FAILED) // shrinking stays in place
            FCapacity = capacity;
    }
    void Release() {
        if (FData)
            ::munmap(FData, FCapacity);
        FData = nullptr;
        FSize = FCapacity = 0;
    }
    static size_t RoundUp(size_t bytes) { return (bytes + kStep - 1) / kStep * kStep; }

private:
    char* FData = nullptr;
    size_t FSize = 0, FCapacity = 0;
};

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

// Renames without ever replacing a file that exists; errno EEXIST when the name is taken. NFS and
// FUSE file systems refuse the rename that never replaces (EINVAL): there a hard link makes the name
// just as exclusively, and where even that is refused, an exclusive create reserves the name and a
// plain rename then puts the file in its place.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    const char* fake = std::getenv("HV_TEST_RENAME_NOREPLACE_EINVAL"); // tests: a file system without it
    long r = -1;
    if (fake && *fake == '1')
        errno = EINVAL;
    else
        r = ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1 /*RENAME_NOREPLACE*/);
    if (r == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST)
        return false;
    const int reserved = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (reserved < 0)
        return false;
    ::close(reserved);
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
}

// Whether the peer has closed the connection for good before its message was saved. A laboratory that
// gives up waiting for an acknowledgement closes and sends the message again on a new connection; this
// one, saved and answered into the closed socket, would be saved twice. A peer that only ended its
// sending side (and still reads the answer) looks the same until something is sent: so the
// acknowledgement's first byte (VT) goes out now (startSent), and a peer that is gone answers it with
// a reset within about a round trip.
bool PeerGone(const TSocket& socket, bool& startSent) {
    const int fd = socket.Fd();
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
        return false; // still sending, or waiting for the answer
    if (n < 0)
        return true; // reset
    if (::send(fd, &VT, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
        return true;
    startSent = true;
    int waitMs = 200;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0)
        waitMs = std::clamp(static_cast<int>(info.tcpi_rtt / 1000) * 2 + 20, 20, 1000);
    pollfd p{fd, 0, 0}; // only an error or hang-up ends the wait
    while (true) {
        const int r = ::poll(&p, 1, waitMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
    }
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

// When this process began (taken as the program loads).
const timespec kProcessStart = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

bool ModifiedBeforeStart(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return st.st_mtim.tv_sec < kProcessStart.tv_sec ||
           (st.st_mtim.tv_sec == kProcessStart.tv_sec && st.st_mtim.tv_nsec < kProcessStart.tv_nsec);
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
    // Each bound with its name and its largest sound value: beyond it a value is a typo (a digit too
    // many), and would switch the bound off or overflow what is computed from it.
    constexpr long long kDay = 24LL * 60 * 60 * 1000, kGiB = 1LL << 30;
    std::vector<std::string> known = {HL7TCPListenerConsts().Options.Port->ID,
                                      HL7TCPListenerConsts().Options.SavePath->ID};
    const auto read = [&](const char* name, auto& value, long long largest) {
        known.push_back(TarvikLib::UpperCase(name));
        const std::string text = TarvikLib::Trim(listener.Option(name));
        if (text.empty())
            return;
        using T = std::remove_reference_t<decltype(value)>;
        T number{};
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec != std::errc() || end != text.data() + text.size() || number <= 0) {
            ListenerCodeSite().SendError("The listener option " + std::string(name) + " is not a positive whole number: '" +
                                         text + "'; using the default " + std::to_string(value));
            return;
        }
        if (static_cast<unsigned long long>(number) > static_cast<unsigned long long>(largest)) {
            ListenerCodeSite().SendError("The listener option " + std::string(name) + " is above " +
                                         std::to_string(largest) + ": '" + text + "'; using the default " +
                                         std::to_string(value));
            return;
        }
        value = number;
    };
    read("MaxFrameBytes", limits.MaxFrameBytes, kGiB);
    read("FrameTimeoutMs", limits.FrameTimeoutMs, kDay);
    read("IdleTimeoutMs", limits.IdleTimeoutMs, kDay);
    read("MaxConnections", limits.MaxConnections, 10000);
    read("MaxConnectionsPerAddress", limits.MaxConnectionsPerAddress, 10000);
    read("MaxBufferedBytes", limits.MaxBufferedBytes, 64 * kGiB);
    read("MaxLargeFrames", limits.MaxLargeFrames, 1000);
    read("AckTimeoutMs", limits.WriteTimeoutMs, kDay);
    read("MaxNotHL7BytesPerHour", limits.MaxNotHL7BytesPerHour, 1024 * kGiB);
    // A misspelt name would leave its bound at the default unseen.
    for (const std::string& name : listener.OptionNames())
        if (std::find(known.begin(), known.end(), TarvikLib::UpperCase(name)) == known.end())
            ListenerCodeSite().SendWarning("The listener option '" + name + "' is not known and is ignored");
    // A frame at the size bound holds its message, its VT and one read beyond the small buffer's worth
    // of steps; that many frames at once always fit, so none is closed for another one's size.
    const size_t largest = TFrameBuffer::RoundUp(limits.MaxFrameBytes + 2);
    const size_t needed = static_cast<size_t>(limits.MaxLargeFrames) * largest;
    if (limits.MaxBufferedBytes < needed) {
        if (!TarvikLib::Trim(listener.Option("MaxBufferedBytes")).empty())
            ListenerCodeSite().SendWarning("The listener option MaxBufferedBytes is below " +
                                           std::to_string(limits.MaxLargeFrames) + " frames of MaxFrameBytes; using " +
                                           std::to_string(needed));
        limits.MaxBufferedBytes = needed;
    }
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
    // No new frame is read from here on; a frame being saved is finished and acknowledged (within the
    // stop's grace), so the laboratory does not send again what is already on disk.
    FStopping = true;
    if (FPlaces)
        FPlaces->Close(); // connections waiting for a turn at a large frame leave
    FTCPServer.reset();
}

uint16_t THL7TCPListenerExecute::Port() const {
    return FTCPServer ? FTCPServer->Port() : 0;
}

std::string THL7TCPListenerExecute::UsableSaveFolder() {
    const std::string& name = HL7TCPListenerConsts().Options.SavePath->ID;
    const std::string text = TarvikLib::Trim(Option(name));
    // Without a folder nothing could be saved, and a message must not be acknowledged unsaved.
    if (text.empty())
        throw EConvertError("The listener option " + name +
                            " is missing or blank: there is no folder to save messages in");
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(text, ec).lexically_normal();
    if (ec)
        throw Exception("The listener option " + name + " names no usable folder: '" + text + "': " + ec.message());
    std::string path = folder.string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Only the last part is made: a missing parent is a typo or a share that is not mounted, and the
    // messages must not go to the local disk unseen.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (::mkdir(path.c_str(), 0750) != 0 && errno != EEXIST)
            throw Exception("The listener option " + name + " names a folder that cannot be made: '" + path +
                            "': " + std::strerror(errno));
        if (::stat(path.c_str(), &st) != 0)
            throw Exception("The listener option " + name + " names a folder that cannot be read: '" + path +
                            "': " + std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode))
        throw Exception("The listener option " + name + " names something that is not a folder: '" + path + "'");
    if (path != "/")
        path += '/';
    // A folder the listener cannot write to would refuse every message: found out now, not at the first.
    const std::string probe = path + ".LabcorpResult_" + std::to_string(::getpid()) + "_probe.tmp";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (fd < 0 && errno != EEXIST)
        throw Exception("The listener option " + name + " names a folder that cannot be written: '" + path +
                        "': " + std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    ::unlink(probe.c_str());
    // Temporary files of a listener that was killed while saving: never acknowledged, so their
    // laboratories sent them again.
    if (DIR* dir = ::opendir(path.c_str())) {
        size_t removed = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string file = entry->d_name;
            constexpr std::string_view prefix = ".LabcorpResult_";
            if (file.rfind(prefix, 0) != 0 || file.size() < 4 || file.compare(file.size() - 4, 4, ".tmp") != 0)
                continue;
            const long pid = std::strtol(file.c_str() + prefix.size(), nullptr, 10);
            // After a power cut the client may well get the process id it had before: a file of this
            // process id written before this process began is an earlier run's too.
            const bool earlier =
                pid == ::getpid() ? ModifiedBeforeStart(path + file)
                                  : pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
            if (earlier && ::unlink((path + file).c_str()) == 0)
                ++removed;
        }
        ::closedir(dir);
        if (removed > 0)
            LogMessage("Removed " + std::to_string(removed) + " temporary files of an earlier run from " + path);
    }
    LogMessage("Saving messages in " + path + " (device " + std::to_string(major(st.st_dev)) + ":" +
               std::to_string(minor(st.st_dev)) + ")");
    return path;
}

void THL7TCPListenerExecute::DoInit() {
    HV_TRACE_METHOD_ON(ListenerCodeSite(), "DoInit");
    const std::string& portName = HL7TCPListenerConsts().Options.Port->ID;
    const std::string text = TarvikLib::Trim(Option(portName));
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw EConvertError("The listener option " + portName + " is not a valid integer value: '" + text + "'");
    if (port < 0 || port > 65535)
        throw EConvertError("The listener option " + portName + " is out of range: " + text);
    FSaveFolder = UsableSaveFolder();
    FLimits = THL7TCPListenerLimits::FromOptions(*this);
    // Each place needs a descriptor for its connection and one for the file it saves, and as many
    // connections again may wait briefly to take an idle one's place. Under a low limit of open files,
    // places that cannot all be open would let idle peers use up the descriptors, and a laboratory
    // could not even be accepted: fewer places, so that idle peers give theirs up.
    bool filesBound = false;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        constexpr long long kReserve = 32; // the rest of the process: logs, the server connection, ...
        const long long fit = std::max(1LL, (static_cast<long long>(files.rlim_cur) - kReserve) / 3);
        if (FLimits.MaxConnections > fit) {
            LogMessage("The limit of open files (" + std::to_string(files.rlim_cur) + ") leaves room for " +
                       std::to_string(fit) + " connections at once, not " + std::to_string(FLimits.MaxConnections) +
                       ": serving " + std::to_string(fit));
            FLimits.MaxConnections = static_cast<int>(fit);
            filesBound = true;
            FLimits.MaxConnectionsPerAddress = std::min(FLimits.MaxConnectionsPerAddress, FLimits.MaxConnections);
        }
    }
    FPlaces = std::make_unique<TListenerPlaces>(
        static_cast<size_t>(FLimits.MaxConnections), static_cast<size_t>(FLimits.MaxConnectionsPerAddress),
        static_cast<size_t>(FLimits.MaxLargeFrames), FLimits.MaxBufferedBytes);
    // The first acknowledgement builds the HL7 segment tables, which takes tens of milliseconds (far
    // more on a busy machine); built here, the first laboratory does not wait for them.
    records::HL7AckLib::GenerateAckMessage("MSH|^~\\&|||||||ACK|1|P|2.3");
    // Laboratories connect from other machines: every IPv4 address.
    // Connections beyond the places get a thread only long enough to take an idle one's place, or be refused.
    size_t served = 2 * static_cast<size_t>(FLimits.MaxConnections);
    if (!filesBound)
        served = std::max(TTcpServer::kDefaultMaxConnections, served);
    FTCPServer = std::make_unique<TTcpServer>(
        [this](TSocket& socket, TClock::time_point accepted) { TCPServerExecute(socket, accepted); },
        static_cast<uint16_t>(port), "0.0.0.0", "HL7 TCP listener", served);
    FTCPServer->SetStopGrace(std::chrono::milliseconds(kStopGraceMs));
    LogMessage("Listening on port: " + std::to_string(FTCPServer->Port()));
}

std::string THL7TCPListenerExecute::SaveMessage(std::string_view bytes) {
    const std::string& folder = FSaveFolder;
    // A folder removed while the listener runs is made again, but only its last part.
    if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST)
        throw Exception("Cannot make " + folder + ": " + std::strerror(errno));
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
    TFrameBuffer Input; // the frame being received (with what followed it)
    bool Turn = false;  // holds a turn at receiving a large frame
    int NotHL7File = -1;
    size_t NotHL7Bytes = 0;
    bool NotHL7Logged = false;
    ~TConnection() {
        if (NotHL7File >= 0)
            ::close(NotHL7File);
    }
};

bool THL7TCPListenerExecute::ChargeNotHL7(const std::string& address, size_t bytes) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(FNotHL7Lock);
    if (FNotHL7.size() > 4096) // addresses of an earlier hour
        std::erase_if(FNotHL7, [&](const auto& e) { return now - e.second.HourStart >= std::chrono::hours(1); });
    TNotHL7Count& count = FNotHL7[address];
    if (count.HourStart == std::chrono::steady_clock::time_point{} || now - count.HourStart >= std::chrono::hours(1))
        count = TNotHL7Count{now, 0, false};
    if (count.Bytes + bytes <= FLimits.MaxNotHL7BytesPerHour) {
        count.Bytes += bytes;
        return true;
    }
    if (!count.Logged) {
        count.Logged = true;
        LogMessage("Data that is not HL7 from " + address + " passed " + std::to_string(FLimits.MaxNotHL7BytesPerHour) +
                   " bytes this hour: no more of it is kept this hour, its connections are closed");
    }
    return false;
}

bool THL7TCPListenerExecute::KeepNotHL7(TConnection& conn, std::string_view data) {
    // Each connection's file counts as a block at least, so that many small ones are bounded too.
    const size_t bytes = data.size() + 1 + (conn.NotHL7Logged ? 0 : 4096);
    if (!ChargeNotHL7(conn.Peer, bytes))
        return false;
    if (!conn.NotHL7Logged) {
        conn.NotHL7Logged = true;
        std::string where;
        for (int attempt = 0; conn.NotHL7File < 0 && attempt < 100000; ++attempt) {
            const std::string second = LocalTimeText();
            where = FSaveFolder + "NotHL7_" + second + "_" + FSaveNames.Next(second) + ".dat";
            conn.NotHL7File = ::open(where.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
            if (conn.NotHL7File < 0 && errno != EEXIST)
                break;
        }
        if (conn.NotHL7File < 0)
            where = "nothing kept (" + where + ": " + std::strerror(errno) + ")";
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

// A message begins with its header segment (MSH), a batch with its file or batch header (FHS, BHS),
// each followed by its field separator.
bool StartsWithHeader(std::string_view message) {
    if (message.size() < 4)
        return false;
    const std::string_view name = message.substr(0, 3);
    const unsigned char separator = static_cast<unsigned char>(message[3]);
    return (name == "MSH" || name == "FHS" || name == "BHS") && separator > ' ' && separator != 0x7F &&
           !std::isalnum(separator);
}

// The part of the message its acknowledgement depends on: its first MSH segment.
std::string_view AckSource(std::string_view message) {
    size_t at = 0;
    while (at < message.size()) {
        const size_t lineEnd = std::min(message.find_first_of("\r\n", at), message.size());
        if (message.compare(at, 3, "MSH") == 0)
            return message.substr(at, lineEnd - at); // a batch's: from its first message's MSH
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
    if (message.size() > FLimits.MaxFrameBytes) {
        LogMessage("Frame longer than " + std::to_string(FLimits.MaxFrameBytes) +
                   " bytes: closing the connection from " + conn.Peer);
        return TFrameResult::Close;
    }
    if (!StartsWithHeader(message)) // kept without the line ends before it, however they arrived
        return KeepNotHL7(conn, data.substr(data.find_first_not_of("\r\n"))) ? TFrameResult::Other
                                                                              : TFrameResult::Close;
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
    bool startSent = false;
    if (PeerGone(conn.Socket, startSent)) {
        LogMessage("The connection from " + conn.Peer +
                   " was closed by its sender before the message was saved: neither saved nor acknowledged "
                   "(its sender sends it again)");
        return TFrameResult::Close;
    }
    try {
        LogMessage("Saved as " + SaveMessage(message));
    } catch (const std::exception& e) {
        // Not saved, not acknowledged: the laboratory sends it again.
        LogMessage(std::string("Message not saved, connection closed without acknowledgement: ") + e.what());
        return TFrameResult::Close;
    }
    try {
        HV_TRACE_METHOD_ON(ListenerCodeSite(), "GenerateACKMessage");
        const std::string ack =
            records::HL7AckLib::GenerateAckMessage(Cp1252ToUtf8(std::string(AckSource(message))));
        LogMessage("Generated ACK");
        LogMessage(ack);
        conn.Socket.SendAll((startSent ? "" : std::string(1, VT)) + Utf8ToCp1252(ack) + FS + CR,
                            FLimits.WriteTimeoutMs);
        LogMessage("Sent ACK");
    } catch (const std::exception& e) {
        LogMessage(std::string("ACK Exception: ") + e.what());
    }
    return TFrameResult::Message;
}

void THL7TCPListenerExecute::TCPServerExecute(TSocket& socket, TClock::time_point accepted) {
    TConnection conn{socket, PeerIP(socket), nullptr, {}};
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
            Conn.Input.Release(); // before its count goes, so the count never falls short of the memory
            Self.FPlaces->Leave(Conn.Place);
        }
    } leave{*this, conn};
    if (!givenUp.empty())
        LogMessage("Closed the connection from " + givenUp +
                   ", the longest without a message, to make room for one from " + conn.Peer);
    LogMessage("Incoming connection from " + conn.Peer);

    TFrameBuffer& input = conn.Input;
    size_t scanned = 0; // input before this holds no FS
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
    const auto endTurn = [&] {
        if (conn.Turn) {
            FPlaces->EndLargeFrame(conn.Place);
            conn.Turn = false;
        }
    };
    // The frame's bytes (its VT included) never pass this, so the bound does not depend on how they arrive.
    const size_t frameLimit = FLimits.MaxFrameBytes + 1;
    while (true) {
        // The frames that came in, one after the other; a stop reads no new one.
        size_t handled = 0;
        bool close = false, delivered = false;
        while (const void* fs = input.Size() > scanned
                                    ? std::memchr(input.Data() + scanned, FS, input.Size() - scanned)
                                    : nullptr) {
            if (FStopping) {
                close = true;
                break;
            }
            const size_t end = static_cast<size_t>(static_cast<const char*>(fs) - input.Data());
            const TFrameResult result = HandleFrame(conn, std::string_view(input.Data() + handled, end - handled));
            if (result == TFrameResult::Close) {
                close = true;
                break;
            }
            handled = scanned = end + 1; // FS goes; what follows begins the next frame
            if (result == TFrameResult::Message) // not HL7 (or empty) keeps no connection open
                progress = TClock::now();
            delivered = true;
        }
        if (close || FStopping)
            break;
        // Line ends before a frame are no part of it, and are not kept.
        while (handled < input.Size() && (input.Data()[handled] == '\r' || input.Data()[handled] == '\n'))
            ++handled;
        if (handled > 0) {
            // The frames that came in one read are handled; what is left moves to the front once,
            // not once a frame (a read of many small frames would move the rest again and again).
            input.Consume(handled);
        }
        scanned = input.Size();
        if (delivered) {
            framing = false;
            if (input.Capacity() > kSmallBuffer) {
                // The large frame is done: its memory and its turn go back; what is left is one read at most.
                input.ShrinkTo(kSmallBuffer);
                std::string none;
                FPlaces->SetLargeBytes(conn.Place, 0, TClock::now(), none);
                endTurn();
            }
        }
        const TClock::time_point now = TClock::now();
        if (!framing && input.Size() > 0) {
            framing = true;
            frameStart = now;
        }
        if (input.Size() > frameLimit) {
            LogMessage("Frame longer than " + std::to_string(FLimits.MaxFrameBytes) +
                       " bytes: closing the connection from " + conn.Peer);
            break;
        }
        const TClock::time_point until = deadline();
        if (now >= until) {
            logTimeOut();
            break;
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        wait = std::min<long long>(wait, conn.Turn ? kTurnPauseMs : 1000);
        if (!socket.WaitReadable(static_cast<int>(wait))) {
            // A sender that pauses in a large frame gives its turn to the others meanwhile.
            endTurn();
            continue;
        }
        // Room for the next read; beyond the small buffer the frame waits for a turn (reading nothing
        // meanwhile) until its deadline, and its memory is counted.
        const size_t want = std::min(kReadBytes, frameLimit + 1 - input.Size());
        if (input.Capacity() - input.Size() < want) {
            const size_t capacity = input.Size() + want;
            if (capacity > kSmallBuffer) {
                if (!conn.Turn) {
                    if (!FPlaces->BeginLargeFrame(conn.Place, deadline())) {
                        if (TClock::now() >= deadline())
                            logTimeOut();
                        break; // else given up to another connection, or the listener is stopping
                    }
                    conn.Turn = true;
                }
                std::string evicted;
                const bool fits = FPlaces->SetLargeBytes(conn.Place, TFrameBuffer::RoundUp(capacity) - kSmallBuffer,
                                                         std::min(deadline(), TClock::now() + std::chrono::seconds(5)),
                                                         evicted);
                for (size_t at = 0; at < evicted.size();) {
                    const size_t line = evicted.find('\n', at);
                    LogMessage("Closed the unfinished large frame from " + evicted.substr(at, line - at) +
                               ", the longest without a byte, to make room for one from " + conn.Peer);
                    at = line + 1;
                }
                if (!fits) {
                    LogMessage("Frames being received hold " + std::to_string(FLimits.MaxBufferedBytes) +
                               " bytes, the limit: closing the connection from " + conn.Peer);
                    break;
                }
            }
            if (!input.Reserve(capacity)) {
                LogMessage("No memory for the frame: closing the connection from " + conn.Peer);
                break;
            }
        }
        const ssize_t n = ::recv(socket.Fd(), input.Data() + input.Size(), want, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the peer closed, its place was given up, or the listener is stopping
        input.Added(static_cast<size_t>(n));
        if (conn.Turn)
            FPlaces->NoteBytes(conn.Place);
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
