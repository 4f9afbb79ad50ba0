#include "foundation/logging/CodeSiteDestinations.h"
#include "foundation/io/GuardedOpen.h"
#include "foundation/io/OwnedFolder.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace fs = std::filesystem;

namespace {

void AppendIndented(std::string& out, std::string_view text) {
    // Continuation lines are indented so that a reader can tell where an entry ends.
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\n    ";
        } else {
            out.push_back(c);
        }
    }
}

tm LocalTime(std::chrono::system_clock::time_point t) {
    time_t secs = std::chrono::system_clock::to_time_t(t);
    tm local{};
    localtime_r(&secs, &local);
    return local;
}

spdlog::level::level_enum LevelOf(TLogKind kind) {
    switch (kind) {
    case TLogKind::Warning:
        return spdlog::level::warn;
    case TLogKind::Error:
    case TLogKind::Exception:
        return spdlog::level::err;
    default:
        return spdlog::level::info;
    }
}

spdlog::details::log_msg MakeMsg(const TLogEntry& entry, const std::string& line) {
    return spdlog::details::log_msg(entry.Time, spdlog::source_loc{}, "", LevelOf(entry.Kind),
                                    spdlog::string_view_t(line.data(), line.size()));
}

} // namespace

std::string FormatLogLine(const TLogEntry& entry) {
    tm local = LocalTime(entry.Time);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(entry.Time.time_since_epoch()).count() % 1000;
    char stamp[80]; // 24 characters in practice; room for whatever the int fields could print
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms < 0 ? ms + 1000 : ms));
    std::string line = stamp;
    line += LogKindName(entry.Kind);
    if (!entry.Category.empty())
        line.append(" [").append(entry.Category).append("]");
    if (!entry.ThreadName.empty())
        line.append(" (").append(entry.ThreadName).append(")");
    line.push_back(' ');
    switch (entry.Kind) {
    case TLogKind::NameValue:
        AppendIndented(line, entry.Text);
        line += " = ";
        AppendIndented(line, entry.Value);
        break;
    case TLogKind::HexDump:
    case TLogKind::Exception:
        AppendIndented(line, entry.Text);
        if (!entry.Value.empty()) {
            line += entry.Kind == TLogKind::HexDump ? "\n" : ": ";
            AppendIndented(line, entry.Kind == TLogKind::HexDump ? "    " + entry.Value : entry.Value);
        }
        break;
    case TLogKind::Separator:
        line += "----------------------------------------";
        break;
    default:
        AppendIndented(line, entry.Text);
        break;
    }
    return line;
}

// ---- file ----

namespace {

// The open log part: a buffered stream over the descriptor the guarded open gave, so that the
// name is never looked up again between the checks and the writes.
class TLogPartFile {
public:
    ~TLogPartFile() { close(); }
    void open(int fd, const std::string& path) {
        close();
        FPath = path;
        FStream = ::fdopen(fd, "a");
        if (!FStream) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("Failed opening file " + path + " for writing: " + std::strerror(error));
        }
    }
    void write(const spdlog::memory_buf_t& buf) {
        if (std::fwrite(buf.data(), 1, buf.size(), FStream) != buf.size())
            throw std::runtime_error("Failed writing to file " + FPath + ": " + std::strerror(errno));
    }
    void flush() {
        if (std::fflush(FStream) != 0)
            throw std::runtime_error("Failed flush to file " + FPath + ": " + std::strerror(errno));
    }
    void close() {
        if (FStream)
            std::fclose(FStream);
        FStream = nullptr;
    }
    uint64_t size() const {
        struct stat st {};
        return FStream && ::fstat(::fileno(FStream), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    int fd() const { return FStream ? ::fileno(FStream) : -1; }

private:
    std::FILE* FStream = nullptr;
    std::string FPath;
};

// A file per local day, in parts of at most maxBytes.
class TDailyPartFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    TDailyPartFileSink(const TFileLogDestination& owner, uint64_t maxBytes)
        : FOwner(owner), FMaxBytes(maxBytes) {}

    std::string CurrentPath() {
        std::lock_guard lock(mutex_);
        return FPath;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        tm local = LocalTime(msg.time);
        int day = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
        size_t lineSize = msg.payload.size() + 1;
        if (day != FDay) {
            if (!OpenDay(local, day))
                return Dropped();
        } else if (!FOpen) {
            if (std::chrono::steady_clock::now() < FRetryAfter || !OpenPart())
                return Dropped();
        } else if (FMaxBytes > 0 && FSize > 0 && FSize + lineSize > FMaxBytes) {
            FFile.close();
            FOpen = false;
            ++FPart;
            if (!OpenPart())
                return Dropped();
        }
        spdlog::memory_buf_t buf;
        if (!FReopenNote.empty()) {
            if (FTornLine)
                buf.push_back('\n');
            FTornLine = false;
            TLogEntry note;
            note.Time = std::chrono::system_clock::now();
            note.Kind = TLogKind::Warning;
            note.Text = std::move(FReopenNote);
            FReopenNote.clear();
            const std::string line = FormatLogLine(note) + "\n";
            buf.append(line.data(), line.data() + line.size());
        }
        if (FDropped > 0) {
            // The gap is told where it happened, on a line of its own: the failed write may have
            // left part of a line in the file.
            const std::string gap = std::string(FTornLine ? "\n" : "") + std::to_string(FDropped) +
                                    " log lines could not be written (" + FFailure + ")\n";
            buf.append(gap.data(), gap.data() + gap.size());
        } else if (FTornLine) {
            buf.push_back('\n');
        }
        buf.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
        buf.push_back('\n');
        try {
            FFile.write(buf);
        } catch (const std::exception& e) {
            return Failed(e.what());
        }
        FSize += buf.size();
        FDropped = 0;
        FTornLine = false;
    }

    void flush_() override {
        if (!FOpen)
            return;
        try {
            FFile.flush();
            FReported = false; // on the disk: a later failure is news again
        } catch (const std::exception& e) {
            Failed(e.what());
            return;
        }
        // A log file removed (its folder too) or renamed away (a rotation without copytruncate)
        // while we write: every later line would go to a file no one can find. What was written
        // so far stays in the old file, whole; the next line opens the path anew (making the
        // folder) and says so first. With no further line no new file is made.
        struct stat st {};
        if (::stat(FPath.c_str(), &st) == 0 && st.st_dev == FDev && st.st_ino == FIno)
            return;
        FFile.close();
        FOpen = false;
        FRetryAfter = {};
        FReopenNote = "Log file " + FPath + " was removed or renamed while in use; continued in a new file";
    }

public:
    std::atomic<uint64_t> FailedLines{0};
    std::atomic<int64_t> RetryPauseInMS{5000};

private:
    bool OpenDay(const tm& local, int day) {
        if (FOpen)
            FFile.close();
        FOpen = false;
        FDay = day;
        FYear = local.tm_year + 1900;
        FMonth = local.tm_mon + 1;
        FDayOfMonth = local.tm_mday;
        // Carry on with the day's last part, as a restarted program should; only parts that are
        // ours count (a part another user put in a shared folder is passed over).
        FPart = 1;
        int ownPart = 0;
        struct stat st {};
        for (int part = 1; part <= MaxPartsLookedAt; ++part) {
            const std::string path = FOwner.PathFor(FYear, FMonth, FDayOfMonth, part);
            if (::lstat(path.c_str(), &st) != 0) {
                if (part > 1)
                    break;
                continue;
            }
            if (!GuardedEntryRefusal(path))
                ownPart = part;
        }
        if (ownPart > 0) {
            FPart = ownPart;
            if (::lstat(FOwner.PathFor(FYear, FMonth, FDayOfMonth, FPart).c_str(), &st) == 0 &&
                FMaxBytes > 0 && static_cast<uint64_t>(st.st_size) >= FMaxBytes)
                ++FPart;
        }
        return OpenPart();
    }

    bool OpenPart() {
        // The log can hold patient data: a new file is for its owner only, also in a new folder
        // (made here first). The folder may be shared with other users: a part that is not ours
        // (a link, another user's file) is left alone, told, and the next part is used instead.
        // A folder that is not one (a link another user put in its place) is not written through.
        if (const std::string problem = EnsureOwnedFolder(
                fs::path(FOwner.PathFor(FYear, FMonth, FDayOfMonth, FPart)).parent_path().string(), 0700,
                TOwnedFolderMode::WhenMade);
            !problem.empty()) {
            Failed("the log folder is refused: " + problem);
            return false;
        }
        TGuardedOpen opened;
        for (int tries = 0;; ++tries, ++FPart) {
            FPath = FOwner.PathFor(FYear, FMonth, FDayOfMonth, FPart);
            opened = OpenForWriteGuarded(FPath, O_RDWR | O_CREAT | O_APPEND, 0600);
            if (!opened.Refusal)
                break;
            if (opened.FolderRefused) {
                Failed(GuardedOpenRefusalText(FPath, opened.Refusal));
                return false;
            }
            const std::string warning = GuardedOpenRefusalText(FPath, opened.Refusal);
            std::fprintf(stderr, "%s\n", warning.c_str());
            std::fflush(stderr);
            FReopenNote += (FReopenNote.empty() ? "" : "; ") + warning;
            if (tries + 1 >= MaxPartsLookedAt) {
                opened.Error = EEXIST;
                break;
            }
        }
        FTornLine = false;
        try {
            if (opened.Fd < 0)
                throw std::runtime_error("Failed opening file " + FPath +
                                         " for writing: " + std::strerror(opened.Error));
            // A write cut short (a full disk) can have left the last line without its end.
            struct stat st {};
            char last = '\n';
            FTornLine = ::fstat(opened.Fd, &st) == 0 && st.st_size > 0 &&
                        ::pread(opened.Fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
            FDev = st.st_dev;
            FIno = st.st_ino;
            FFile.open(opened.Fd, FPath);
            FSize = FFile.size(); // nothing buffered yet; afterwards counted here, as writes are buffered
            FOpen = true;
            return true;
        } catch (const std::exception& e) {
            // An unwritable folder must not slow every log call down: try again a little later.
            Failed(e.what());
            return false;
        }
    }

    void Dropped() {
        ++FDropped;
        ++FailedLines;
    }

    // A full disk or a vanished folder never reaches the program: the file is closed (what its
    // buffer held is lost), lines are counted until a later attempt succeeds, and the first
    // failure of a run of them is reported on standard error, the one place left to tell.
    void Failed(const std::string& reason) {
        Dropped();
        if (FOpen)
            FFile.close();
        FOpen = false;
        FFailure = reason;
        FRetryAfter = std::chrono::steady_clock::now() + std::chrono::milliseconds(RetryPauseInMS.load());
        if (!FReported) {
            FReported = true;
            std::fprintf(stderr, "Log file cannot be written, log lines are dropped until it can: %s\n",
                         reason.c_str());
            std::fflush(stderr);
        }
    }

    const TFileLogDestination& FOwner;
    uint64_t FMaxBytes;
    static constexpr int MaxPartsLookedAt = 1000; // a folder full of planted parts ends the search
    TLogPartFile FFile;
    bool FOpen = false;
    uint64_t FSize = 0;
    int FDay = 0, FYear = 0, FMonth = 0, FDayOfMonth = 0, FPart = 1;
    std::string FPath;
    dev_t FDev = 0; // the file FPath named when it was opened
    ino_t FIno = 0;
    std::string FReopenNote; // said before the next line, in the file opened anew
    std::chrono::steady_clock::time_point FRetryAfter{};
    uint64_t FDropped = 0;  // lines lost since the last one written
    bool FTornLine = false; // the file ends inside a line
    bool FReported = false;
    std::string FFailure;
};

} // namespace

TFileLogDestination::TFileLogDestination(std::string folder, std::string fileName, uint64_t maxSizeKB)
    : FFolder(std::move(folder)), FFileName(std::move(fileName)), FMaxSizeKB(maxSizeKB),
      FSink(std::make_shared<TDailyPartFileSink>(*this, maxSizeKB * 1024)) {}

TFileLogDestination::~TFileLogDestination() {
    try {
        FSink->flush();
    } catch (...) {
    }
}

std::string TFileLogDestination::PathFor(int year, int month, int day, int part) const {
    fs::path name(FFileName.empty() ? std::string("log") : FFileName);
    std::string stem = name.stem().string();
    std::string ext = name.extension().string();
    char dated[32];
    std::snprintf(dated, sizeof dated, "-%04d-%02d-%02d", year, month, day);
    std::string file = stem + dated + (part > 1 ? "." + std::to_string(part) : "") + ext;
    return (fs::path(FFolder.empty() ? "." : FFolder) / file).string();
}

std::string TFileLogDestination::CurrentFilePath() const {
    return static_cast<TDailyPartFileSink&>(*FSink).CurrentPath();
}

void TFileLogDestination::Write(const TLogEntry& entry) {
    std::string line = FormatLogLine(entry);
    FSink->log(MakeMsg(entry, line));
}

void TFileLogDestination::Flush() {
    FSink->flush();
}

uint64_t TFileLogDestination::FailedLines() const {
    return static_cast<TDailyPartFileSink&>(*FSink).FailedLines;
}

void TFileLogDestination::SetRetryPause(std::chrono::milliseconds pause) {
    static_cast<TDailyPartFileSink&>(*FSink).RetryPauseInMS = pause.count();
}

// ---- live TCP stream ----

TTcpLogDestination::TTcpLogDestination(std::string host, uint16_t port)
    : TTcpLogDestination(std::move(host), port, TTcpLogOptions{}) {}

TTcpLogDestination::TTcpLogDestination(std::string host, uint16_t port, TTcpLogOptions options)
    : FOptions(options), FHost(std::move(host)), FPort(port) {
    if (FOptions.QueueCapacity == 0)
        FOptions.QueueCapacity = 1;
    FWriter = std::thread([this] { Run(); });
}

TTcpLogDestination::~TTcpLogDestination() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FWriter.join();
}

void TTcpLogDestination::Write(const TLogEntry& entry) {
    std::string line = FormatLogLine(entry);
    line.push_back('\n');
    {
        std::lock_guard lock(FMutex);
        if (FQueue.size() >= FOptions.QueueCapacity) {
            ++FDropped;
            return;
        }
        FQueue.push_back(std::move(line));
    }
    FWake.notify_one();
}

void TTcpLogDestination::SetTarget(std::string host, uint16_t port) {
    {
        std::lock_guard lock(FMutex);
        if (host == FHost && port == FPort)
            return;
        FHost = std::move(host);
        FPort = port;
        FTargetChanged = true;
    }
    FWake.notify_all();
}

std::string TTcpLogDestination::Host() const {
    std::lock_guard lock(FMutex);
    return FHost;
}

uint16_t TTcpLogDestination::Port() const {
    std::lock_guard lock(FMutex);
    return FPort;
}

size_t TTcpLogDestination::QueuedCount() const {
    std::lock_guard lock(FMutex);
    return FQueue.size();
}

namespace {

bool WaitFd(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, timeoutMs);
    return r > 0 && (p.revents & (events | POLLERR | POLLHUP)) != 0;
}

} // namespace

// One attempt; -1 on failure. Waits in PollInterval slices so that a stop is seen.
int TTcpLogDestination::Connect(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list)
        return -1;
    int result = -1;
    for (addrinfo* ai = list; ai && result < 0; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        bool ok = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS) {
            auto deadline = std::chrono::steady_clock::now() + FOptions.ConnectTimeout;
            while (!ok && std::chrono::steady_clock::now() < deadline) {
                {
                    std::lock_guard lock(FMutex);
                    if (FStop || FTargetChanged)
                        break;
                }
                if (WaitFd(fd, POLLOUT, static_cast<int>(FOptions.PollInterval.count()))) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    ok = err == 0;
                    break;
                }
            }
        }
        if (ok) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            result = fd;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(list);
    return result;
}

// False when the connection broke, or a stop or new target interrupted the send.
bool TTcpLogDestination::SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A viewer that does not read only holds up this thread; the loggers keep queueing.
            {
                std::lock_guard lock(FMutex);
                if (FStop || FTargetChanged)
                    return false;
            }
            WaitFd(fd, POLLOUT, static_cast<int>(FOptions.PollInterval.count()));
            continue;
        }
        return false;
    }
    return true;
}

void TTcpLogDestination::Run() {
    int fd = -1;
    auto backoff = FOptions.InitialBackoff;
    auto nextAttempt = std::chrono::steady_clock::now();
    std::unique_lock lock(FMutex);
    while (!FStop) {
        if (FTargetChanged) {
            FTargetChanged = false;
            if (fd >= 0) {
                close(fd);
                fd = -1;
                FConnected = false;
            }
            backoff = FOptions.InitialBackoff;
            nextAttempt = std::chrono::steady_clock::now();
        }
        if (fd < 0) {
            if (std::chrono::steady_clock::now() < nextAttempt) {
                FWake.wait_until(lock, nextAttempt, [this] { return FStop || FTargetChanged; });
                continue;
            }
            std::string host = FHost;
            uint16_t port = FPort;
            lock.unlock();
            fd = Connect(host, port);
            lock.lock();
            if (fd < 0) {
                nextAttempt = std::chrono::steady_clock::now() + backoff;
                backoff = std::min(backoff * 2, FOptions.MaxBackoff);
                continue;
            }
            FConnected = true;
            backoff = FOptions.InitialBackoff;
        }
        if (!FWake.wait_for(lock, FOptions.PollInterval,
                            [this] { return FStop || FTargetChanged || !FQueue.empty(); }))
            continue;
        if (FStop || FTargetChanged)
            continue;
        std::string batch;
        size_t lines = 0;
        uint64_t dropped = FDropped;
        if (dropped > FDroppedReported) {
            batch = std::to_string(dropped - FDroppedReported) +
                    " log lines were dropped (live log queue full)\n";
            FDroppedReported = dropped;
        }
        while (!FQueue.empty() && batch.size() < 64 * 1024) {
            batch += FQueue.front();
            FQueue.pop_front();
            ++lines;
        }
        lock.unlock();
        bool ok = SendAll(fd, batch);
        lock.lock();
        if (ok) {
            FSent += lines;
        } else {
            // The unsent part of the batch is lost with the connection.
            FDropped += lines;
            close(fd);
            fd = -1;
            FConnected = false;
            nextAttempt = std::chrono::steady_clock::now() + backoff;
        }
    }
    if (fd >= 0)
        close(fd);
    FConnected = false;
}

// ---- terminal ----

TStderrLogDestination::TStderrLogDestination()
    : FSink(std::make_shared<spdlog::sinks::stderr_color_sink_mt>()) {
    FSink->set_pattern("%^%v%$");
}

void TStderrLogDestination::Write(const TLogEntry& entry) {
    std::string line = FormatLogLine(entry);
    FSink->log(MakeMsg(entry, line));
}

void TStderrLogDestination::Flush() {
    FSink->flush();
}

} // namespace hv
