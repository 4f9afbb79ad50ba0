#include "foundation/logging/CodeSitePersistedConfig.h"

#include "foundation/logging/CodeSite.h"

// The file and live destinations and the logger manager come with the logging layer;
// until that is in the tree the rule only switches logging on and off.
#if __has_include("foundation/logging/CodeSiteDestinations.h") && __has_include("foundation/logging/CodeSiteManager.h")
#include "foundation/logging/CodeSiteDestinations.h"
#include "foundation/logging/CodeSiteManager.h"
#define HV_HAVE_LOG_DESTINATIONS 1
#else
#define HV_HAVE_LOG_DESTINATIONS 0
namespace hv {
inline constexpr const char* DefaultCodeSiteTcpHost = "localhost";
inline constexpr uint16_t DefaultCodeSiteTcpPort = 3434;
} // namespace hv
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace hv {

namespace {

constexpr uint64_t LogFileMaxSizeKB = 102400;

TTarvikDataListItem& Item(TTarvikDataList& list, const std::string& name) {
    TTarvikDataListItem* item = list.LookUp(name);
    HV_ASSERT(item != nullptr, ("Logging list lacks the item " + name).c_str());
    return *item;
}

} // namespace

bool MethodTracesAskedFor() {
    const char* value = std::getenv(MethodTracesVariable);
    return value && std::string(value) == "1";
}

const TTarvikConfigCodeSiteConsts& TarvikCodeSitePersistedConfig::Consts() {
    static const TTarvikConfigCodeSiteConsts consts;
    return consts;
}

void TarvikCodeSitePersistedConfig::InitDataList(TTarvikDataList& DataList) {
    const auto& c = Consts();
    DataList.AddConfigItem(c.FileLog, false);
    DataList.AddConfigItem(c.FileLogFileName, std::string());
    DataList.AddConfigItem(c.LiveLog, false);
    DataList.AddConfigItem(c.TCPHost, std::string(DefaultCodeSiteTcpHost));
    DataList.AddConfigItem(c.TCPPort, int32_t(DefaultCodeSiteTcpPort));
}

void TarvikCodeSitePersistedConfig::ApplyConfig(TTarvikDataList& DataList, const std::string& relativeTo) {
    const auto& c = Consts();
    const bool fileLog = Item(DataList, c.FileLog).AsBoolean();
    const std::string fileLogFileName = Item(DataList, c.FileLogFileName).AsString();
    const bool liveLog = Item(DataList, c.LiveLog).AsBoolean();
    std::string tcpHost = Item(DataList, c.TCPHost).AsString();
    const int32_t port = Item(DataList, c.TCPPort).AsInteger();

    // The settings file is outside input: a port or host that cannot be used falls back to
    // the default dispatcher address instead of breaking the logger.
    std::string problem;
    uint16_t tcpPort = DefaultCodeSiteTcpPort;
    if (port >= 1 && port <= 65535)
        tcpPort = uint16_t(port);
    else
        problem = "Logging setting TCPPort " + Item(DataList, c.TCPPort).AsString() + " is not a TCP port; " +
                  std::to_string(DefaultCodeSiteTcpPort) + " used";
    if (tcpHost.empty())
        tcpHost = DefaultCodeSiteTcpHost;

    std::string logPath = fileLogFileName;
    std::string note; // said once the destinations are in place
    if (fileLog && !logPath.empty() && logPath[0] != '/') {
        // A service's working folder is "/": a relative name is taken in the given folder instead.
        std::error_code ec;
        const std::string base =
            !relativeTo.empty() ? relativeTo : std::filesystem::current_path(ec).string();
        logPath = (std::filesystem::path(base) / logPath).lexically_normal().string();
        note = "Logging setting FileLogFileName " + fileLogFileName + " is relative; taken in " +
               (relativeTo.empty() ? "the working folder" : "the folder") + " " + base + ": " + logPath;
    }
    if (fileLog && !logPath.empty()) {
        // A path that names a folder gets the program's own file name in it.
        std::error_code ec;
        if (logPath.back() == '/' || std::filesystem::is_directory(logPath, ec)) {
            if (logPath.back() != '/')
                logPath += '/';
            logPath += std::string(program_invocation_short_name) + ".log";
            note += (note.empty() ? "" : "; ") + std::string("Logging setting FileLogFileName ") +
                    fileLogFileName + " names a folder; the log is written there as " + logPath;
        }
    }
    const auto slash = logPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : logPath.substr(0, slash + 1);
    const std::string fileName = slash == std::string::npos ? logPath : logPath.substr(slash + 1);

    TCodeSiteDispatcher& dispatcher = TCodeSiteDispatcher::Instance();
    dispatcher.SetEnabled(false);
    dispatcher.SetMethodTraces(MethodTracesAskedFor());
#if HV_HAVE_LOG_DESTINATIONS

    // Keep what does not change, so re-applying the same settings reopens nothing.
    std::vector<std::shared_ptr<ILogDestination>> next;
    std::shared_ptr<ILogDestination> fileDestination, liveDestination;
    for (const auto& d : dispatcher.Destinations()) {
        if (auto file = std::dynamic_pointer_cast<TFileLogDestination>(d)) {
            if (fileLog && !fileDestination && file->Folder() == folder && file->FileName() == fileName &&
                file->MaxSizeKB() == LogFileMaxSizeKB)
                fileDestination = d;
            continue;
        }
        if (std::dynamic_pointer_cast<TTcpLogDestination>(d)) {
            if (liveLog && !liveDestination)
                liveDestination = d; // re-targeted by ConnectUsingTcp below
            continue;
        }
        next.push_back(d);
    }
    if (fileLog && !fileName.empty()) {
        if (!fileDestination)
            fileDestination = std::make_shared<TFileLogDestination>(folder, fileName, LogFileMaxSizeKB);
        next.push_back(fileDestination);
    } else if (fileLog) {
        problem += (problem.empty() ? "" : "; ") +
                   std::string("Logging setting FileLogFileName is empty: no log file");
    }
    if (liveLog) {
        if (!liveDestination)
            liveDestination = std::make_shared<TTcpLogDestination>(tcpHost, tcpPort);
        next.push_back(liveDestination);
    }
    dispatcher.SetDestinations(std::move(next));
    CodeSiteManagerInstance().ConnectUsingTcp(tcpHost, tcpPort);
#else
    (void)folder;
    (void)fileName;
    problem += (problem.empty() ? "" : "; ") + std::string("no log file or live destinations in this build");
#endif
    dispatcher.SetEnabled(fileLog || liveLog);
    if (!note.empty())
        CodeSite().Send(note);
    if (!problem.empty()) {
        CodeSite().SendWarning(problem);
        // With the log file unusable, the log may be nowhere: standard error (a service's
        // journal) is the one place an operator is sure to see it.
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::fflush(stderr);
    }
}

} // namespace hv
