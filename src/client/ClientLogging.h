#pragma once
// The client's "Logging" list and how it is applied to the log destinations: the log file, and in
// terminal mode a copy of every entry on standard error.
#include "foundation/CodeSite.h"
#include "foundation/TarvikDataList.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace hv {

// Adds FileLog, FileLogFileName, LiveLog, TCPHost and TCPPort with their defaults.
void InitClientLoggingDataList(TTarvikDataList& DataList);

// One line per entry: time, kind, thread, text (and value).
std::string FormatLogLine(const TLogEntry& entry);

// Writes every entry to a stream (standard error in terminal mode).
class TStreamLogDestination : public ILogDestination {
public:
    explicit TStreamLogDestination(FILE* stream) : FStream(stream) {}
    void Write(const TLogEntry& entry) override;
    void Flush() override;

private:
    std::mutex FMutex;
    FILE* FStream;
};

// Appends every entry to a file (created 0600: the log names hosts and identifiers).
class TFileLogDestination : public ILogDestination {
public:
    explicit TFileLogDestination(const std::string& fileName);
    ~TFileLogDestination() override;
    void Write(const TLogEntry& entry) override;
    void Flush() override;

private:
    std::mutex FMutex;
    int FFd = -1;
};

// Applies the list: the log file when FileLog is on and a file name is given, standard error when
// mirrorToStderr; logging is enabled exactly when one destination is active. The live viewer has no
// counterpart here; LiveLog is kept in the file for the administrator.
void ApplyClientLoggingConfig(TTarvikDataList& DataList, bool mirrorToStderr);

} // namespace hv
