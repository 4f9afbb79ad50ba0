/*
 * Keeps the serial logs of one profile. SerialLogFolder picks the folder and the constructor
 * builds the three paths from it. Data turns every byte into readable text for the data log and
 * into hex for the trace, and holds both in memory. History appends one timestamped line at once.
 * The buffers go to disk when they pass TraceBlock, on FlushDataLog and in the destructor, each
 * through AppendTo, which opens, appends and closes the file every time. One mutex guards the
 * buffers and the flag, so calls from several threads do not interleave.
 */
#include "plugins/async/SerialLogs.h"

#include "foundation/io/GuardedOpen.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/logging/CodeSiteDestinations.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

std::mutex FolderMutex;
// Built at first use, not when the process starts.
std::string& FolderOverride() {
    static std::string folder;
    return folder;
}

// A log file never grows past this; past it, it starts again (a long transfer would otherwise fill
// the disk with its trace).
constexpr off_t MaxLogFileSize = 16 * 1024 * 1024;
// Buffer size past which Data writes its pending text out; the same limit applies to the data log
// and to the trace.
constexpr size_t TraceBlock = 64 * 1024;

std::string WithSlash(std::string f) {
    if (!f.empty() && f.back() != '/')
        f += '/';
    return f;
}

std::string Timestamp() {
    char buf[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Profile IDs become part of a file name: anything but letters, digits, "-" and "_" becomes "_".
std::string SafeTag(const std::string& tag) {
    std::string s;
    for (char c : tag)
        s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    // Cut to 100 characters so that the file name stays bounded; for example, the tag "a b/c"
    // becomes "a_b_c".
    return s.substr(0, 100);
}

} // namespace

void SetSerialLogFolder(std::string folder) {
    std::lock_guard lock(FolderMutex);
    FolderOverride() = std::move(folder);
}

std::string SerialLogFolder() {
    {
        std::lock_guard lock(FolderMutex);
        if (!FolderOverride().empty())
            return WithSlash(FolderOverride());
    }
    for (const auto& d : TCodeSiteDispatcher::Instance().Destinations())
        if (auto* file = dynamic_cast<TFileLogDestination*>(d.get()); file && !file->Folder().empty())
            return WithSlash(file->Folder());
    if (const char* home = std::getenv("HVEDICLIENT_HOME"); home && *home)
        return WithSlash(home);
    return WithSlash(TarvikLib::AppDirectory());
}

TSerialLogs::TSerialLogs(const std::string& ProfileTag) {
    std::string base = SerialLogFolder();
    base += "APRO";
    // With the tag "P1" the files are APRO-P1.LOG, APRO-P1.TRC and APRO-P1.HIS; with an empty tag
    // they are APRO.LOG, APRO.TRC and APRO.HIS.
    if (!ProfileTag.empty()) {
        base += '-';
        base += SafeTag(ProfileTag);
    }
    FDataPath = base + ".LOG";
    FTracePath = base + ".TRC";
    FHistoryPath = base + ".HIS";
}

TSerialLogs::~TSerialLogs() {
    // Writes out whatever is still buffered, and swallows any exception because a destructor must
    // not throw.
    try {
        FlushDataLog();
    } catch (...) {
    }
}

void TSerialLogs::SetDataLogging(bool on) {
    std::lock_guard lock(FMutex);
    FDataLogging = on;
}

bool TSerialLogs::DataLogging() const {
    std::lock_guard lock(FMutex);
    return FDataLogging;
}

void TSerialLogs::Data(bool Sent, const uint8_t* data, size_t size) {
    static const char hex[] = "0123456789ABCDEF";
    std::lock_guard lock(FMutex);
    if (FDataLogging) {
        for (size_t i = 0; i < size; ++i) {
            const uint8_t c = data[i];
            // A direction header is added only when the direction changes, so a run of reads goes
            // on one [Received] line. FLastDir starts at -1, so the first byte always gets a
            // header.
            if (int(Sent) != FLastDir) {
                FDataBuffer += Sent ? "\n[Sent] " : "\n[Received] ";
                FLastDir = int(Sent);
            }
            // Printable ASCII goes in as it is. '<' is escaped too, so it can never be mistaken
            // for the start of an escape: byte 0x0D becomes <0D> and '<' becomes <3C>.
            if (c >= 0x20 && c < 0x7f && c != '<')
                FDataBuffer += char(c);
            else {
                FDataBuffer += '<';
                FDataBuffer += hex[c >> 4];
                FDataBuffer += hex[c & 15];
                FDataBuffer += '>';
            }
        }
        if (FDataBuffer.size() > TraceBlock) {
            AppendTo(FDataPath, FDataBuffer);
            FDataBuffer.clear();
        }
    }
    // The trace is kept whether or not data logging is on. Each call adds one line made of "T:" or
    // "R:" and three characters per byte, so sending 0x41 0x0D gives "T: 41 0D".
    FTraceBuffer.reserve(FTraceBuffer.size() + size * 3 + 4);
    FTraceBuffer += Sent ? "T:" : "R:";
    for (size_t i = 0; i < size; ++i) {
        FTraceBuffer += ' ';
        FTraceBuffer += hex[data[i] >> 4];
        FTraceBuffer += hex[data[i] & 15];
    }
    FTraceBuffer += '\n';
    if (FTraceBuffer.size() > TraceBlock) {
        AppendTo(FTracePath, FTraceBuffer);
        FTraceBuffer.clear();
    }
}

void TSerialLogs::FlushDataLog() {
    std::lock_guard lock(FMutex);
    if (!FDataBuffer.empty()) {
        AppendTo(FDataPath, FDataBuffer);
        FDataBuffer.clear();
    }
    if (!FTraceBuffer.empty()) {
        AppendTo(FTracePath, FTraceBuffer);
        FTraceBuffer.clear();
    }
}

void TSerialLogs::History(const std::string& line) {
    std::lock_guard lock(FMutex);
    AppendTo(FHistoryPath, Timestamp() + " " + line + "\n");
}

// Logs are best effort: a log that cannot be written must not stop a transfer. The log folder may be
// shared: a link or another user's file under a log's name is left alone and told once.
void TSerialLogs::AppendTo(const std::string& path, const std::string& text) {
    // Each append opens the file anew, and O_APPEND puts every write at the end. Mode 0600 applies
    // only when the file is created here.
    const TGuardedOpen opened = OpenForWriteGuarded(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (opened.Refusal) {
        static std::mutex toldMutex;
        static std::set<std::string> told;
        std::lock_guard lock(toldMutex);
        // A refused path is warned about once per process; later refusals of the same path are
        // silent.
        if (told.insert(path).second)
            CodeSite().SendWarning(GuardedOpenRefusalText(path, opened.Refusal));
    }
    const int fd = opened.Fd;
    if (fd < 0)
        return;
    struct stat st {};
    // Once the file would pass 16 MiB, it is emptied before this text goes in. For example, a file
    // 10 bytes short of the limit that gets a 64 KiB block is truncated first, then holds only
    // that block.
    if (::fstat(fd, &st) == 0 && st.st_size + off_t(text.size()) > MaxLogFileSize)
        (void)::ftruncate(fd, 0);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A failed or zero-length write ends this append, and the rest of the text is dropped
        // rather than retried.
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
}

} // namespace hv
