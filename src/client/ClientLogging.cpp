/*
 * Sets up the client's file and standard-error logging from the Logging list. FormatLogLine turns
 * each entry into one text line, which both destination classes write under their own mutex.
 * ApplyClientLoggingConfig builds the destinations and hands them to the shared dispatcher.
 */
#include "client/ClientLogging.h"

#include "foundation/Exception.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace hv {

void InitClientLoggingDataList(TTarvikDataList& DataList) {
    DataList.AddConfigItem("FileLog", false);
    DataList.AddConfigItem("FileLogFileName", std::string());
    DataList.AddConfigItem("LiveLog", false);
    DataList.AddConfigItem("TCPHost", std::string("localhost"));
    DataList.AddConfigItem("TCPPort", int32_t(3434));
}

std::string FormatLogLine(const TLogEntry& entry) {
    const auto t = std::chrono::system_clock::to_time_t(entry.Time);
    // Milliseconds within the second: a time 45 ms past a whole second gives 45, printed as ".045"
    // after the seconds stamp.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(entry.Time.time_since_epoch()).count() % 1000;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    char msPart[8];
    std::snprintf(msPart, sizeof msPart, ".%03d", static_cast<int>(ms));
    std::string line = std::string(stamp) + msPart + " " + LogKindName(entry.Kind);
    if (!entry.Category.empty())
        line += " [" + entry.Category + "]";
    if (!entry.ThreadName.empty())
        line += " (" + entry.ThreadName + ")";
    line += " " + entry.Text;
    if (!entry.Value.empty())
        line += " = " + entry.Value;
    line += "\n";
    return line;
}

// The line is formatted before the lock so only the write and flush are serialized; flushing each
// entry keeps standard error current.
void TStreamLogDestination::Write(const TLogEntry& entry) {
    const std::string line = FormatLogLine(entry);
    std::lock_guard<std::mutex> lock(FMutex);
    std::fwrite(line.data(), 1, line.size(), FStream);
    std::fflush(FStream);
}

void TStreamLogDestination::Flush() {
    std::lock_guard<std::mutex> lock(FMutex);
    std::fflush(FStream);
}

TFileLogDestination::TFileLogDestination(const std::string& fileName) {
    // O_APPEND keeps every write at the file's end, O_NOFOLLOW refuses a symbolic link as the file
    // itself, and O_CLOEXEC keeps the descriptor out of started programs.
    FFd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFd < 0)
        throw Exception("Cannot open log file " + fileName + ": " + std::strerror(errno));
}

TFileLogDestination::~TFileLogDestination() {
    if (FFd >= 0)
        ::close(FFd);
}

void TFileLogDestination::Write(const TLogEntry& entry) {
    const std::string line = FormatLogLine(entry);
    std::lock_guard<std::mutex> lock(FMutex);
    // A write may take only part of the line; the loop continues from where it stopped and retries
    // a call interrupted by a signal.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(FFd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a full disk must not stop the client
        done += static_cast<size_t>(n);
    }
}

void TFileLogDestination::Flush() {
    // fdatasync pushes what was written to the disk, since Write goes straight to the descriptor
    // without a stream buffer.
    std::lock_guard<std::mutex> lock(FMutex);
    ::fdatasync(FFd);
}

void ApplyClientLoggingConfig(TTarvikDataList& DataList, bool mirrorToStderr) {
    TTarvikDataListItem* fileLog = DataList.LookUp("FileLog");
    TTarvikDataListItem* fileName = DataList.LookUp("FileLogFileName");
    HV_ASSERT(fileLog && fileName, ("Logging list lacks its items: " + DataList.ConfigName()).c_str());
    std::vector<std::shared_ptr<ILogDestination>> destinations;
    if (fileLog->AsBoolean() && !fileName->AsString().empty()) {
        try {
            destinations.push_back(std::make_shared<TFileLogDestination>(fileName->AsString()));
        } catch (const Exception& e) {
            // Reported where it can still be seen; the client runs on without its file.
            std::fprintf(stderr, "%s\n", e.Message().c_str());
        }
    }
    if (mirrorToStderr)
        destinations.push_back(std::make_shared<TStreamLogDestination>(stderr));
    auto& dispatcher = TCodeSiteDispatcher::Instance();
    // Logging is off while the list is replaced and is turned on only when a destination exists. A
    // file that failed to open, with no stderr mirror, therefore leaves logging disabled.
    dispatcher.SetEnabled(false);
    dispatcher.SetDestinations(destinations);
    dispatcher.SetEnabled(!destinations.empty());
}

} // namespace hv
