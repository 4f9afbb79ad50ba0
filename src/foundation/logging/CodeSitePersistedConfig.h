#pragma once
// The persisted "Logging" list and the rule that applies it to the loggers.
#include "foundation/config/TarvikDataList.h"

#include <string>

namespace hv {

struct TTarvikConfigCodeSiteConsts {
    std::string ConfigName = "Logging";
    std::string FileLog = "FileLog";
    std::string FileLogFileName = "FileLogFileName";
    std::string LiveLog = "LiveLog";
    std::string TCPHost = "TCPHost";
    std::string TCPPort = "TCPPort";
    std::string LogVerbosity = "LogVerbosity"; // declared only: no item of that name exists
};

// Method traces (an enter and an exit line for every traced operation, most of a quiet client's
// log) are written only when this variable is 1 in the program's environment; ApplyConfig reads it.
inline constexpr const char* MethodTracesVariable = "HV_LOG_METHOD_TRACES";
bool MethodTracesAskedFor();

class TarvikCodeSitePersistedConfig {
public:
    static const TTarvikConfigCodeSiteConsts& Consts();
    // Adds FileLog, FileLogFileName, LiveLog, TCPHost and TCPPort with their defaults.
    static void InitDataList(TTarvikDataList& DataList);
    // Log file from FileLog and FileLogFileName (folder and name parts, a file per day,
    // 102400 KB per part), live stream from LiveLog, every logger pointed at TCPHost and
    // TCPPort; logging is on exactly when one of the two is active. Destinations of other
    // kinds (a terminal mirror, a test's memory) stay as they are. A relative FileLogFileName is
    // taken in relativeTo (empty: the working folder); one that names a folder (an existing one,
    // or ending in "/") gets the file name "<program>.log" in it; both are logged. A setting that
    // leaves no log file is also told on standard error.
    static void ApplyConfig(TTarvikDataList& DataList, const std::string& relativeTo = "");
};

} // namespace hv
