#include "client/HL7TCPListener.h"

#include "foundation/Exception.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"
#include "foundation/text/TarvikLibText.h"
#include "net/TcpServer.h"
#include "records/HL7AckLib.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <type_traits>
#include <unistd.h>

namespace hv {

namespace {

HV_DECLARE_EXCEPTION(ENoSpace, Exception);

constexpr char VT = 0x0B;
constexpr char FS = 0x1C;
constexpr char CR = 0x0D;

using TClock = std::chrono::steady_clock;

// A frame up to this size is received without a turn (the buffer's small size holds it and one read
// more), so a small message is always answered at once, however its pieces arrive.
constexpr size_t kSmallFrame = 64 * 1024;
constexpr size_t kReadBytes = 64 * 1024;
constexpr size_t kSmallBuffer = kSmallFrame + kReadBytes;
constexpr int kTurnCheckMs = 100; // how often a turn's holder looks whether to give it back
constexpr long long kLargestFrameBytes = 256LL * 1024 * 1024;
// What of a message goes to the log: its first bytes and, when it lies beyond them, its header.
constexpr size_t kLoggedBytes = 4096;
// An acknowledgement is built from the message's header up to its version (MSH-12); a header longer
// than this, or a control ID longer than HL7 allows, is refused rather than echoed.
constexpr size_t kMaxHeaderBytes = 4096;
constexpr size_t kMaxControlIdChars = 199;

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
        void* p = FData
                      ? ::mremap(FData, FCapacity, capacity, MREMAP_MAYMOVE)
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
// from is in the folder dir, to is a full path: resolved now, so that a folder moved away meanwhile
// takes no final name (the temporary file stays behind in it). Where neither is possible, the name is taken
// only when nothing has it, and then by a plain rename: the names come from the process's one counter, so
// only another program's file of just that name could slip in between (an exclusive create to reserve the
// name would show an empty file under it meanwhile, which the profile's script could pick up).
bool RenameNoReplace(int dir, const char* from, const char* to) {
    constexpr int cwd = AT_FDCWD;
    const char* fake = std::getenv("HV_TEST_RENAME_NOREPLACE_EINVAL"); // tests: a file system without it
    long r = -1;
    if (fake && *fake == '1')
        errno = EINVAL;
    else
        r = ::syscall(SYS_renameat2, dir, from, cwd, to, 1 /*RENAME_NOREPLACE*/);
    if (r == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if ((!fake || fake[1] != '1') && ::linkat(dir, from, cwd, to, 0) == 0) {
        ::unlinkat(dir, from, 0);
        return true;
    }
    if (errno == EEXIST)
        return false;
    struct stat st {};
    if (::fstatat(cwd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT)
        return false;
    return ::renameat(dir, from, cwd, to) == 0;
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

// Writes into a file just created (fd) under name in the folder dir, and flushes it.
void WriteAndSync(int dir, int fd, const std::string& name, std::string_view bytes) {
    const auto fail = [&](const char* what) {
        const int error = errno;
        ::close(fd);
        ::unlinkat(dir, name.c_str(), 0);
        throw Exception(std::string(what) + name + ": " + std::strerror(error));
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            fail("Cannot write ");
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        fail("Cannot flush ");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlinkat(dir, name.c_str(), 0);
        throw Exception("Cannot flush " + name + ": " + std::strerror(error));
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
            ListenerCodeSite().SendError("The listener option " + std::string(name) +
                                         " is not a positive whole number: '" + text +
                                         "'; using the default " + std::to_string(value));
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
    // A frame is held whole in memory while it arrives: beyond this no laboratory's message goes, and
    // the frames received at once must fit the machine's memory (below).
    read("MaxFrameBytes", limits.MaxFrameBytes, kLargestFrameBytes);
    read("FrameTimeoutMs", limits.FrameTimeoutMs, kDay);
    read("IdleTimeoutMs", limits.IdleTimeoutMs, kDay);
    read("MaxConnections", limits.MaxConnections, 10000);
    read("MaxConnectionsPerAddress", limits.MaxConnectionsPerAddress, 10000);
    read("MaxBufferedBytes", limits.MaxBufferedBytes, 64 * kGiB);
    read("MaxLargeFrames", limits.MaxLargeFrames, 1000);
    read("AckTimeoutMs", limits.WriteTimeoutMs, kDay);
    read("MaxNotHL7BytesPerHour", limits.MaxNotHL7BytesPerHour, 1024 * kGiB);
    read("MaxNotHL7Bytes", limits.MaxNotHL7Bytes, 1024 * kGiB);
    read("MaxNotHL7Files", limits.MaxNotHL7Files, 1000000);
    read("FreeSpaceReserveBytes", limits.FreeSpaceReserveBytes, 1024 * kGiB);
    // A misspelt name would leave its bound at the default unseen.
    for (const std::string& name : listener.OptionNames())
        if (std::find(known.begin(), known.end(), TarvikLib::UpperCase(name)) == known.end())
            ListenerCodeSite().SendWarning("The listener option '" + name + "' is not known and is ignored");
    // A frame at the size bound holds its message, its VT and one read beyond the small buffer's worth
    // of steps; that many frames at once always fit, so none is closed for another one's size.
    size_t largest = TFrameBuffer::RoundUp(limits.MaxFrameBytes + 2);
    size_t needed = static_cast<size_t>(limits.MaxLargeFrames) * largest;
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    const size_t half =
        pages > 0 && pageSize > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(pageSize) / 2 : SIZE_MAX;
    if (needed > half) {
        const THL7TCPListenerLimits defaults;
        ListenerCodeSite().SendError(
            "The listener options MaxFrameBytes (" + std::to_string(limits.MaxFrameBytes) +
            ") and MaxLargeFrames (" + std::to_string(limits.MaxLargeFrames) +
            ") need more than half the machine's memory; using the defaults " +
            std::to_string(defaults.MaxFrameBytes) + " and " + std::to_string(defaults.MaxLargeFrames));
        limits.MaxFrameBytes = defaults.MaxFrameBytes;
        limits.MaxLargeFrames = defaults.MaxLargeFrames;
        largest = TFrameBuffer::RoundUp(limits.MaxFrameBytes + 2);
        needed = static_cast<size_t>(limits.MaxLargeFrames) * largest;
    }
    if (limits.MaxBufferedBytes < needed) {
        if (!TarvikLib::Trim(listener.Option("MaxBufferedBytes")).empty())
            ListenerCodeSite().SendWarning("The listener option MaxBufferedBytes is below " +
                                           std::to_string(limits.MaxLargeFrames) +
                                           " frames of MaxFrameBytes; using " + std::to_string(needed));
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
    std::vector<std::string> counts;
    FConnectionLog.Flush(counts);
    LogLines(counts);
    std::lock_guard lock(FRemakeLock);
    for (const int fd : FGoneFolderFds)
        ::close(fd);
    if (FSaveFolderFd >= 0)
        ::close(FSaveFolderFd);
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
        throw Exception("The listener option " + name + " names no usable folder: '" + text +
                        "': " + ec.message());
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
        throw Exception("The listener option " + name + " names something that is not a folder: '" + path +
                        "'");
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
            if (file.rfind(prefix, 0) != 0 || file.size() < 4 ||
                file.compare(file.size() - 4, 4, ".tmp") != 0)
                continue;
            const long pid = std::strtol(file.c_str() + prefix.size(), nullptr, 10);
            // After a power cut the client may well get the process id it had before: a file of this
            // process id written before this process began is an earlier run's too.
            const bool earlier = pid == ::getpid()
                                     ? ModifiedBeforeStart(path + file)
                                     : pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
            if (earlier && ::unlink((path + file).c_str()) == 0)
                ++removed;
        }
        ::closedir(dir);
        if (removed > 0)
            LogMessage("Removed " + std::to_string(removed) + " temporary files of an earlier run from " +
                       path);
    }
    // Kept open: every save creates, renames and flushes in it without looking the folder up again.
    const int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        throw Exception("The listener option " + name + " names a folder that cannot be opened: '" + path +
                        "': " + std::strerror(errno));
    FSaveFolderFd = dirFd;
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
        throw EConvertError("The listener option " + portName + " is not a valid integer value: '" + text +
                            "'");
    if (port < 0 || port > 65535)
        throw EConvertError("The listener option " + portName + " is out of range: " + text);
    // A message beyond the process's limit of file size fails to be written, as on a full disk, instead
    // of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    FTempPrefix = ".LabcorpResult_" + std::to_string(::getpid()) + "_";
    FSaveFolder = UsableSaveFolder();
    FLimits = THL7TCPListenerLimits::FromOptions(*this);
    {
        std::lock_guard lock(FNotHL7Lock);
        CountNotHL7Files();
    }
    LogMessage("Leaving " + std::to_string(FLimits.FreeSpaceReserveBytes) +
               " bytes free on the save folder's file system");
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
                       std::to_string(fit) + " connections at once, not " +
                       std::to_string(FLimits.MaxConnections) + ": serving " + std::to_string(fit));
            FLimits.MaxConnections = static_cast<int>(fit);
            filesBound = true;
            FLimits.MaxConnectionsPerAddress =
                std::min(FLimits.MaxConnectionsPerAddress, FLimits.MaxConnections);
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

int THL7TCPListenerExecute::RemakeSaveFolder(int goneFd) {
    std::lock_guard lock(FRemakeLock);
    if (FSaveFolderFd != goneFd)
        return FSaveFolderFd; // another thread made it meanwhile
    const std::string path =
        FSaveFolder.size() > 1 ? FSaveFolder.substr(0, FSaveFolder.size() - 1) : FSaveFolder;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Another folder under the name (the operator moved the old one away and made a new one, mounted
        // a file system on it, or put a link to another one in its place).
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            throw Exception("Cannot open " + FSaveFolder + ": " + std::strerror(errno));
        FGoneFolderFds.push_back(goneFd);
        FSaveFolderFd = fd;
        FFolderChanged = true;
        FFreeCheckedAt = 0; // the reserve is another file system's now
        LogMessage("The save folder " + FSaveFolder + " is another folder now: saving there");
        return fd;
    }
    // A folder removed while the listener runs is made again, but only its last part; its parent is
    // flushed too, or the folder itself (and every message in it) could vanish in a power cut.
    if (::mkdir(path.c_str(), 0750) != 0 && errno != EEXIST)
        throw Exception("Cannot make " + FSaveFolder + ": " + std::strerror(errno));
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw Exception("Cannot open " + FSaveFolder + ": " + std::strerror(errno));
    FGoneFolderFds.push_back(goneFd); // other threads may still be using it
    FSaveFolderFd = fd;
    FFolderChanged = true;
    FFreeCheckedAt = 0;
    FParentUnsynced = true; // until a flush of the parent succeeds, no save is acknowledged
    LogMessage("Made the save folder " + FSaveFolder + " again");
    SyncSaveFolderParent();
    return fd;
}

void THL7TCPListenerExecute::SyncSaveFolderParent() {
    if (!FParentUnsynced.load())
        return;
    const std::string path =
        FSaveFolder.size() > 1 ? FSaveFolder.substr(0, FSaveFolder.size() - 1) : FSaveFolder;
    const std::string parent = std::filesystem::path(path).parent_path().string();
    const int parentFd = ::open(parent.empty() ? "/" : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char* fake = std::getenv("HV_TEST_PARENT_FSYNC_EIO"); // tests: a parent whose flush fails
    bool synced = parentFd >= 0;
    if (synced && fake && *fake == '1') {
        synced = false;
        errno = EIO;
    } else if (synced) {
        synced = ::fsync(parentFd) == 0;
    }
    const int error = errno;
    if (parentFd >= 0)
        ::close(parentFd);
    if (!synced)
        throw Exception("Cannot flush the folder above " + FSaveFolder + ": " + std::strerror(error));
    FParentUnsynced = false;
}

int THL7TCPListenerExecute::SaveFolderNow() {
    return CurrentSaveFolder(SaveFolderFd());
}

int THL7TCPListenerExecute::CurrentSaveFolder(int dir) {
    // The folder open here is still the one under the name, unless a file system was mounted on it or a
    // link to another folder put in its place (saves would then fail with EXDEV, or the reserve be
    // measured on the covered file system).
    struct stat open {};
    struct stat named {};
    if (::fstat(dir, &open) == 0 && ::stat(FSaveFolder.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino)
        return dir;
    return RemakeSaveFolder(dir);
}

bool THL7TCPListenerExecute::SpaceFor(size_t bytes) {
    // Looked at again when the bytes written since the last look may have used up what was above the
    // reserve, and at least every 100 ms (other programs write to the file system too).
    const TClockRep now = TClock::now().time_since_epoch().count();
    const TClockRep every =
        std::chrono::duration_cast<TClock::duration>(std::chrono::milliseconds(100)).count();
    const long long need = static_cast<long long>(bytes) + 4096; // the file's own block
    if (now - FFreeCheckedAt.load(std::memory_order_relaxed) < every &&
        FFreeBudget.fetch_sub(need, std::memory_order_relaxed) - need >= 64LL * 1024 * 1024)
        return true;
    struct statvfs vfs {};
    if (::fstatvfs(SaveFolderNow(), &vfs) != 0)
        return true; // the write itself tells
    const long long free = static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
    const long long budget = free - static_cast<long long>(FLimits.FreeSpaceReserveBytes);
    FFreeBudget.store(budget - need, std::memory_order_relaxed);
    FFreeCheckedAt.store(now, std::memory_order_relaxed);
    return budget >= need;
}

std::string THL7TCPListenerExecute::SaveMessage(std::string_view bytes) {
    if (!SpaceFor(bytes.size()))
        throw ENoSpace("The save folder's file system has less than " +
                       std::to_string(FLimits.FreeSpaceReserveBytes) + " bytes free beside this message's " +
                       std::to_string(bytes.size()) + " (the reserve)");
    // A folder found replaced (mounted over, a link to another file system) is opened again and the
    // save tried once more.
    for (int attempt = 0;; ++attempt) {
        const int dir = SaveFolderNow();
        if (auto path = SaveMessageIn(dir, bytes))
            return *path;
        const int error = errno;
        if (attempt > 0 || CurrentSaveFolder(dir) == dir)
            throw Exception("Cannot save the message in " + FSaveFolder + ": " + std::strerror(error));
    }
}

std::optional<std::string> THL7TCPListenerExecute::SaveMessageIn(int dir, std::string_view bytes) {
    // Unique in the process (listeners of several profiles may share a folder) and across processes.
    static std::atomic<unsigned long> tempCounter{0};
    const std::string temp = FTempPrefix + std::to_string(tempCounter++) + ".tmp";
    int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (fd < 0 && errno == ENOENT) {
        dir = RemakeSaveFolder(dir);
        fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    }
    if (fd < 0) {
        const int error = errno;
        if (CurrentSaveFolder(dir) != dir) {
            errno = error;
            return std::nullopt;
        }
        throw Exception("Cannot create " + FSaveFolder + temp + ": " + std::strerror(error));
    }
    WriteAndSync(dir, fd, temp, bytes);
    // Names of one second come from the process's counter, so they do not collide among themselves; a
    // name that is taken all the same (another program, an earlier run) is never replaced.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const std::string second = LocalTimeText();
        const std::string name = "LabcorpResult_" + second + "_" + FSaveNames.Next(second) + ".HL7";
        const std::string path = FSaveFolder + name;
        if (RenameNoReplace(dir, temp.c_str(), path.c_str())) {
            int synced = dir;
            struct stat st {};
            if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // The folder open here was moved away, and another one made under its name took the file.
                synced = RemakeSaveFolder(dir);
            }
            // Answered only once the name is on disk too: a failed flush of the folder leaves the file
            // (a resend may then be saved twice, never lost) and sends no acknowledgement. A folder made
            // again is answered for only once its parent is flushed as well.
            if (::fsync(synced) != 0)
                throw Exception("Cannot flush the folder " + FSaveFolder + " after saving " + name + ": " +
                                std::strerror(errno));
            if (FParentUnsynced.load()) {
                std::lock_guard lock(FRemakeLock);
                SyncSaveFolderParent();
            }
            return path;
        }
        if (errno == ENOENT) {
            // The folder was moved away or removed while the message was written: made again, and the
            // message is not acknowledged (its sender sends it again).
            const int error = errno;
            ::unlinkat(dir, temp.c_str(), 0);
            RemakeSaveFolder(dir);
            throw Exception("Cannot save the message in " + FSaveFolder + ": " + std::strerror(error));
        }
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    ::unlinkat(dir, temp.c_str(), 0);
    errno = error;
    return std::nullopt;
}

// What one connection holds.
struct THL7TCPListenerExecute::TConnection {
    TSocket& Socket;
    std::string Peer;
    TListenerPlaces::TPlaceRef Place;
    TFrameBuffer Input; // the frame being received (with what followed it)
    bool Turn = false;  // holds a turn at receiving a large frame
    int NotHL7File = -1;
    struct stat NotHL7Folder {}; // the folder its file is in
    size_t NotHL7Bytes = 0;
    bool NotHL7Logged = false;
    ~TConnection() {
        if (NotHL7File >= 0)
            ::close(NotHL7File);
    }
};

void THL7TCPListenerExecute::CountNotHL7Files() {
    // What the folder holds of them now: the operator (or the profile's script) removes them.
    FNotHL7TotalBytes = FNotHL7TotalFiles = 0;
    FNotHL7Counted = std::chrono::steady_clock::now();
    int folder = -1;
    try {
        folder = SaveFolderNow();
    } catch (const std::exception&) {
        return; // counted again at the next look
    }
    DIR* dir = ::fdopendir(::dup(folder));
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view file = entry->d_name;
        if (file.rfind("NotHL7_", 0) != 0 || file.size() < 4 || file.substr(file.size() - 4) != ".dat")
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            ++FNotHL7TotalFiles;
            FNotHL7TotalBytes += static_cast<size_t>(st.st_size);
        }
    }
    ::closedir(dir);
}

bool THL7TCPListenerExecute::ChargeNotHL7(const std::string& address, size_t bytes, bool newFile) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(FNotHL7Lock);
    if (FNotHL7.size() > 4096) // addresses of an earlier hour
        std::erase_if(FNotHL7,
                      [&](const auto& e) { return now - e.second.HourStart >= std::chrono::hours(1); });
    TNotHL7Count& count = FNotHL7[address];
    if (count.HourStart == std::chrono::steady_clock::time_point{} ||
        now - count.HourStart >= std::chrono::hours(1))
        count = TNotHL7Count{now, 0, false};
    const auto overTotal = [&] {
        return FNotHL7TotalBytes + bytes > FLimits.MaxNotHL7Bytes ||
               (newFile && FNotHL7TotalFiles + 1 > FLimits.MaxNotHL7Files);
    };
    // At the folder's bound, files the operator has removed meanwhile are counted out (once a minute);
    // another folder under the save path is counted at once.
    if (FFolderChanged.exchange(false) || (overTotal() && now - FNotHL7Counted >= std::chrono::minutes(1)))
        CountNotHL7Files();
    if (overTotal()) {
        FNotHL7Dropped += bytes;
        if (FNotHL7DroppedLogged == std::chrono::steady_clock::time_point{} ||
            now - FNotHL7DroppedLogged >= std::chrono::hours(1)) {
            FNotHL7DroppedLogged = now;
            LogMessage("Data that is not HL7 in " + FSaveFolder + " reached " +
                       std::to_string(FNotHL7TotalBytes) + " bytes in " + std::to_string(FNotHL7TotalFiles) +
                       " files (bounds: MaxNotHL7Bytes " + std::to_string(FLimits.MaxNotHL7Bytes) +
                       ", MaxNotHL7Files " + std::to_string(FLimits.MaxNotHL7Files) +
                       "): no more is kept until they are removed; " + std::to_string(FNotHL7Dropped) +
                       " bytes not kept so far; closing the connection from " + address);
        }
        return false;
    }
    if (count.Bytes + bytes <= FLimits.MaxNotHL7BytesPerHour) {
        count.Bytes += bytes;
        FNotHL7TotalBytes += bytes;
        FNotHL7TotalFiles += newFile ? 1 : 0;
        return true;
    }
    if (!count.Logged) {
        count.Logged = true;
        LogMessage("Data that is not HL7 from " + address + " passed " +
                   std::to_string(FLimits.MaxNotHL7BytesPerHour) +
                   " bytes this hour: no more of it is kept this hour, its connections are closed");
    }
    return false;
}

bool THL7TCPListenerExecute::KeepNotHL7(TConnection& conn, std::string_view data) {
    // In the folder under the save path now, as messages are: not one moved away or covered meanwhile.
    // A connection whose file is in a folder that is no longer the one named goes on in a new file.
    int folder = -1;
    try {
        folder = SaveFolderNow();
        struct stat now {};
        if (conn.NotHL7File >= 0 && ::fstat(folder, &now) == 0 &&
            (now.st_dev != conn.NotHL7Folder.st_dev || now.st_ino != conn.NotHL7Folder.st_ino)) {
            ::close(conn.NotHL7File);
            conn.NotHL7File = -1;
            conn.NotHL7Logged = false;
        }
        // Each file counts as a block at least, so that many small ones are bounded too.
        const bool newFile = !conn.NotHL7Logged;
        const size_t bytes = data.size() + 1 + (newFile ? 4096 : 0);
        if (!ChargeNotHL7(conn.Peer, bytes, newFile) || !SpaceFor(bytes))
            return false;
    } catch (const std::exception& e) {
        LogMessage("Cannot keep data that is not HL7 from " + conn.Peer + ": " + e.what() +
                   "; closing the connection");
        return false;
    }
    if (!conn.NotHL7Logged) {
        conn.NotHL7Logged = true;
        std::string where;
        for (int attempt = 0; conn.NotHL7File < 0 && attempt < 100000; ++attempt) {
            const std::string second = LocalTimeText();
            where = "NotHL7_" + second + "_" + FSaveNames.Next(second) + ".dat";
            conn.NotHL7File =
                ::openat(folder, where.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0640);
            if (conn.NotHL7File < 0 && errno != EEXIST)
                break;
        }
        if (conn.NotHL7File >= 0)
            ::fstat(folder, &conn.NotHL7Folder);
        where = FSaveFolder + where;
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

// What a message is answered from, found in one pass over its first MSH segment, field by field: the
// header the acknowledgement is built from (its fields up to the version, each cut to what an answer can
// carry), the control ID as sent, and why it cannot be answered with that control ID. The one rule for
// saving and answering: a message is saved only when Refusal stays empty and its answer carries its
// control ID; anything else is answered AR with the reason and the control ID (or its first part).
struct TAckHeader {
    std::string_view Line; // the MSH segment's first bytes, for the log
    std::string Answer;    // the header the acknowledgement is built from ("" : none usable)
    std::string_view ControlId;
    char Separator = '|';
    std::string Refusal; // not empty: the message is not saved, and is answered AR with this text
};

// A field of the header as it goes into an answer: no field of MSH that an acknowledgement echoes is
// longer than this in HL7, and the answer's own bounds cut them shorter still.
constexpr size_t kEchoedFieldBytes = 256;

TAckHeader FindAckHeader(std::string_view message) {
    TAckHeader result;
    std::string_view line;
    for (size_t at = 0; at < message.size();) {
        if (message.compare(at, 3, "MSH") == 0) {
            line = message.substr(at);
            break;
        }
        const size_t lineEnd = message.find_first_of("\r\n", at);
        if (lineEnd == std::string_view::npos)
            break;
        at = lineEnd + 1;
    }
    if (line.empty()) {
        result.Refusal = "The batch holds no message (no MSH segment) to acknowledge";
        return result;
    }
    line = line.substr(0, line.find_first_of("\r\n"));
    result.Line = line.substr(0, kMaxHeaderBytes);
    // The acknowledgement is written in the message's own delimiters only when it can be: a separator
    // that is blank, a letter, a digit, '.' or beyond ASCII, or one given twice, cannot carry it.
    const unsigned char separator = line.size() > 3 ? static_cast<unsigned char>(line[3]) : 0;
    if (separator <= ' ' || std::isalnum(separator) || separator == '.' || separator >= 0x7F) {
        result.Refusal = "The field separator of the message header cannot be used to acknowledge it";
        return result;
    }
    result.Separator = static_cast<char>(separator);
    // Field by field to the version (MSH-12), over the whole segment: a huge field before the control ID
    // does not hide it. Only the fields' places are taken, nothing is copied but their first bytes.
    result.Answer = line.substr(0, 3);
    size_t start = 4, headerEnd = line.size();
    for (int field = 2; field <= 12; ++field) {
        const void* next =
            start <= line.size() ? std::memchr(line.data() + start, separator, line.size() - start) : nullptr;
        const size_t end =
            next ? static_cast<size_t>(static_cast<const char*>(next) - line.data()) : line.size();
        const std::string_view value = line.substr(start, end - start);
        if (field == 10)
            result.ControlId = value;
        result.Answer += static_cast<char>(separator);
        result.Answer += value.substr(0, field == 10 ? kMaxControlIdChars : kEchoedFieldBytes);
        headerEnd = end;
        if (!next)
            break;
        start = end + 1;
    }
    if (result.ControlId.empty())
        result.Refusal = "The message header has no control ID (MSH-10) to acknowledge it with";
    else if (result.ControlId.size() > kMaxControlIdChars)
        result.Refusal =
            "The message control ID is longer than " + std::to_string(kMaxControlIdChars) + " characters";
    else if (headerEnd > kMaxHeaderBytes)
        result.Refusal = "The message header up to its version is longer than " +
                         std::to_string(kMaxHeaderBytes) + " bytes";
    return result;
}

// The acknowledgement of a header, in the sender's delimiters (UTF-8).
std::string AckOf(std::string_view header) {
    HV_TRACE_METHOD_ON(ListenerCodeSite(), "GenerateACKMessage");
    return records::HL7AckLib::GenerateAckMessage(Cp1252ToUtf8(header));
}

// The answer to a message: CA with its control ID when found has no refusal and the acknowledgement
// carries that control ID whole; otherwise found gets its refusal and the answer is an AR that says why,
// built from the same header where its delimiters can be used (else from an empty one).
std::string AnswerOf(TAckHeader& found) {
    if (found.Refusal.empty()) {
        try {
            std::string ack = AckOf(found.Answer);
            const std::string carried = "\rMSA" + std::string(1, found.Separator) + "CA" + found.Separator +
                                        Cp1252ToUtf8(found.ControlId) + "\r";
            if (ack.find(carried) != std::string::npos)
                return ack;
            found.Refusal = "The message header cannot be acknowledged with its control ID";
        } catch (const std::exception& e) {
            found.Refusal = std::string("The message header cannot be acknowledged: ") + e.what();
        }
    }
    std::string ack;
    try {
        ack = AckOf(found.Answer.empty() ? "MSH|^~\\&|||||||ACK||P|2.3" : found.Answer);
    } catch (const std::exception&) {
        ack = AckOf("MSH|^~\\&|||||||ACK||P|2.3");
    }
    const char separator = ack.size() > 3 ? ack[3] : '|';
    const size_t msa = ack.rfind(std::string("\rMSA") + separator + "CA");
    if (msa != std::string::npos) {
        ack.replace(msa + 5, 2, "AR");
        if (!ack.empty() && ack.back() == '\r')
            ack.pop_back();
        // The text goes to MSA-3, after the control ID (which may be empty, and then has no delimiter yet).
        if (std::count(ack.begin() + static_cast<long>(msa), ack.end(), separator) < 2)
            ack += separator;
        ack += separator + found.Refusal + "\r";
    }
    return ack;
}

} // namespace

void THL7TCPListenerExecute::LogReceived(std::string_view message, std::string_view header) {
    LogMessage("Received HL7 Message");
    if (!ListenerCodeSite().Enabled() || !TCodeSiteDispatcher::Instance().Wanted())
        return;
    if (message.size() <= kLoggedBytes) {
        LogMessage(Cp1252ToUtf8(message));
        return;
    }
    std::string text = Cp1252ToUtf8(message.substr(0, kLoggedBytes)) + "\n... (" +
                       std::to_string(message.size()) + " bytes in all, the first " +
                       std::to_string(kLoggedBytes) + " shown)";
    const size_t headerAt = header.empty() ? 0 : static_cast<size_t>(header.data() - message.data());
    if (headerAt + header.size() > kLoggedBytes)
        text += "\n" + Cp1252ToUtf8(header);
    LogMessage(text);
}

THL7TCPListenerExecute::TFrameResult THL7TCPListenerExecute::HandleFrame(TConnection& conn,
                                                                         std::string_view data) {
    if (data.empty())
        return TFrameResult::Other;
    // A VT inside a frame that begins a message header begins a new frame: what came before it is a
    // frame its sender gave up (and sends again), not part of this message. In data that is not HL7 a VT
    // is data.
    const size_t first = data.find_first_not_of("\r\n");
    if (first != std::string_view::npos) {
        const size_t from = first + (data[first] == VT ? 1 : 0);
        if (from < data.size())
            if (const void* vt = ::memrchr(data.data() + from, VT, data.size() - from)) {
                const size_t at = static_cast<size_t>(static_cast<const char*>(vt) - data.data());
                if (StartsWithHeader(data.substr(at + 1))) {
                    LogMessage("A frame of " + std::to_string(at - first) + " bytes from " + conn.Peer +
                               " was not finished before the next began: dropped, not acknowledged");
                    data.remove_prefix(at);
                }
            }
    }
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
    // Traced for messages only: data that is not HL7 is logged once for its connection, so that a peer
    // sending garbage does not write to the log in step with it.
    HV_TRACE_METHOD_ON(ListenerCodeSite(), "TCPServerExecute");
    { HV_TRACE_METHOD_ON(ListenerCodeSite(), "UnwrapMessage"); }
    // From here the connection is delivering: its place is not given up to a newcomer.
    if (!FPlaces->BeginWork(conn.Place))
        return TFrameResult::Close; // its place went to another connection: neither saved nor acknowledged
    struct TEndWork {
        TListenerPlaces& Places;
        const TListenerPlaces::TPlaceRef& Place;
        ~TEndWork() { Places.EndWork(Place); }
    } endWork{*FPlaces, conn.Place};
    TAckHeader found = FindAckHeader(message);
    LogReceived(message, found.Line);
    LogMessage("Message passed Labcorp validation");
    // The answer is built before the save, from the same header: what cannot be answered with its
    // control ID is not saved.
    const std::string ack = AnswerOf(found);
    if (!found.Refusal.empty()) {
        LogMessage("Message refused, not saved: " + found.Refusal);
        try {
            LogMessage("Generated ACK");
            LogMessage(ack);
            conn.Socket.SendAll(std::string(1, VT) + Utf8ToCp1252(ack) + FS + CR, FLimits.WriteTimeoutMs);
            LogMessage("Sent ACK");
        } catch (const std::exception& e) {
            LogMessage(std::string("ACK Exception: ") + e.what());
        }
        return TFrameResult::Other;
    }
    bool startSent = false;
    if (PeerGone(conn.Socket, startSent)) {
        LogMessage("The connection from " + conn.Peer +
                   " was closed by its sender before the message was saved: neither saved nor acknowledged "
                   "(its sender sends it again)");
        return TFrameResult::Close;
    }
    try {
        LogMessage("Saved as " + SaveMessage(message));
    } catch (const ENoSpace& e) {
        // Below the reserve a flood of resends must not flood the log either: once every 10 s.
        static std::atomic<TClockRep> lastLogged{0};
        const TClockRep now = TClock::now().time_since_epoch().count();
        TClockRep was = lastLogged.load();
        if (now - was >= std::chrono::duration_cast<TClock::duration>(std::chrono::seconds(10)).count() &&
            lastLogged.compare_exchange_strong(was, now))
            LogMessage(std::string("Message not saved, connection closed without acknowledgement: ") +
                       e.what());
        return TFrameResult::Close;
    } catch (const std::exception& e) {
        // Not saved, not acknowledged: the laboratory sends it again.
        LogMessage(std::string("Message not saved, connection closed without acknowledgement: ") + e.what());
        return TFrameResult::Close;
    }
    try {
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

namespace {
std::atomic<long long> connectionLogFoldMs{60 * 1000};
} // namespace

void TConnectionLogFold::SetDefaultPeriod(std::chrono::milliseconds period) {
    connectionLogFoldMs = period.count();
}

std::chrono::milliseconds TConnectionLogFold::DefaultPeriod() {
    return std::chrono::milliseconds(connectionLogFoldMs.load());
}

bool TConnectionLogFold::Note(const std::string& address, bool refused, std::vector<std::string>& lines) {
    // Addresses beyond this many in a period are counted together: a flood from many addresses keeps
    // the map small too.
    constexpr size_t kMaxAddresses = 4096;
    // First lines over all addresses in a period; the connections of addresses beyond them go into one
    // count line, so a flood from many addresses writes a bounded log too.
    constexpr size_t kMaxFirstLines = 256;
    const TClock::time_point now = TClock::now();
    std::lock_guard lock(FLock);
    if (now - FSwept >= FPeriod) {
        FSwept = now;
        for (auto it = FCounts.begin(); it != FCounts.end();)
            if (now - it->second.Start >= FPeriod) {
                CountLine(it->first, it->second, lines);
                it = FCounts.erase(it);
            } else {
                ++it;
            }
    }
    if (now - FPeriodStart >= FPeriod) {
        OverflowLine(lines);
        FPeriodStart = now;
        FFirstLines = 0;
    }
    const std::string& key =
        FCounts.size() < kMaxAddresses || FCounts.count(address) ? address : std::string("other addresses");
    auto [it, added] = FCounts.try_emplace(key);
    TCount& count = it->second;
    if (!added && now - count.Start < FPeriod) {
        TCount& counted = count.Overflow ? FOverflow : count;
        ++counted.Connections;
        counted.Refused += refused ? 1 : 0;
        return false;
    }
    CountLine(key, count, lines);
    count = TCount{now, 0, 0};
    if (FFirstLines < kMaxFirstLines) {
        ++FFirstLines;
        return true;
    }
    count.Overflow = true;
    ++FOverflow.Connections;
    FOverflow.Refused += refused ? 1 : 0;
    ++FOverflowAddresses;
    return false;
}

void TConnectionLogFold::Flush(std::vector<std::string>& lines) {
    std::lock_guard lock(FLock);
    for (const auto& [address, count] : FCounts)
        CountLine(address, count, lines);
    FCounts.clear();
    OverflowLine(lines);
}

void TConnectionLogFold::CountLine(const std::string& address, const TCount& count,
                                   std::vector<std::string>& lines) {
    if (count.Connections == 0 || count.Overflow)
        return;
    lines.push_back("... " + std::to_string(count.Connections) + " more connections from " + address +
                    " in the last minute, not logged one by one" + RefusedText(count));
}

void TConnectionLogFold::OverflowLine(std::vector<std::string>& lines) {
    if (FOverflow.Connections > 0)
        lines.push_back("... " + std::to_string(FOverflow.Connections) + " more connections from " +
                        std::to_string(FOverflowAddresses) +
                        " addresses in the last minute, not logged one by one" + RefusedText(FOverflow));
    FOverflow = {};
    FOverflowAddresses = 0;
}

std::string TConnectionLogFold::RefusedText(const TCount& count) {
    return count.Refused > 0 ? " (" + std::to_string(count.Refused) + " of them refused and closed at once)"
                             : "";
}

void THL7TCPListenerExecute::LogLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        LogMessage(line);
}

void THL7TCPListenerExecute::TCPServerExecute(TSocket& socket, TClock::time_point accepted) {
    TConnection conn{socket, PeerIP(socket), nullptr, {}};
    std::string givenUp, refusal;
    conn.Place = FPlaces->Admit(conn.Peer, socket, accepted, givenUp, refusal);
    // A flood of connections from one address gets a line a minute, not two lines each.
    std::vector<std::string> counts;
    const bool logged = FConnectionLog.Note(conn.Peer, !conn.Place, counts);
    LogLines(counts);
    if (!conn.Place) {
        if (logged)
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
    conn.Place->Logged = logged;
    // Logged whenever the connection closed was: the log shows how each connection it shows ended.
    if (!givenUp.empty())
        LogMessage("Closed the connection from " + givenUp + ", silent longest, to make room for one from " +
                   conn.Peer);
    if (logged)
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
            const TFrameResult result =
                HandleFrame(conn, std::string_view(input.Data() + handled, end - handled));
            if (result == TFrameResult::Close) {
                close = true;
                break;
            }
            handled = scanned = end + 1;         // FS goes; what follows begins the next frame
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
            TListenerPlaces::SetFraming(*conn.Place, false);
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
            TListenerPlaces::SetFraming(*conn.Place, true);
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
        wait = std::min<long long>(wait, conn.Turn ? kTurnCheckMs : 1000);
        const bool readable = socket.WaitReadable(static_cast<int>(wait));
        // A turn is a slice: kept while the sender sends at a fair rate, given to those waiting otherwise.
        if (conn.Turn && FPlaces->TurnDue(conn.Place))
            endTurn();
        if (!readable)
            continue;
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
                // Short of memory the frame waits (to its deadline) for others to finish or fall silent.
                const bool fits = FPlaces->SetLargeBytes(
                    conn.Place, TFrameBuffer::RoundUp(capacity) - kSmallBuffer, deadline(), evicted);
                for (size_t at = 0; at < evicted.size();) {
                    const size_t line = evicted.find('\n', at);
                    LogMessage("Closed the unfinished large frame from " + evicted.substr(at, line - at) +
                               ", silent longest and for seconds, to make room for one from " + conn.Peer);
                    at = line + 1;
                }
                if (!fits) {
                    LogMessage(
                        "Frames being received hold " + std::to_string(FLimits.MaxBufferedBytes) +
                        " bytes, the limit, until this frame's time-out: closing the connection from " +
                        conn.Peer);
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
        TListenerPlaces::NoteBytes(*conn.Place, static_cast<size_t>(n));
    }
    if (logged)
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
