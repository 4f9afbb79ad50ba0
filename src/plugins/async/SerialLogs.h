#pragma once
// The three files a serial link keeps: the data log (what was sent and received, as text), the
// character trace (every byte in hex, with its direction) and the transfer history (one line per
// file transfer). One set per profile, created 0600 in the client's log folder.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace hv {

// The client's log folder: the folder of the log file when one is configured, else $HVEDICLIENT_HOME,
// else the program folder. SetSerialLogFolder overrides it (tests, tools).
std::string SerialLogFolder();
void SetSerialLogFolder(std::string folder);

class TSerialLogs {
public:
    // Base file name "APRO" plus "-" and the profile tag when there is one.
    explicit TSerialLogs(const std::string& ProfileTag);
    ~TSerialLogs();
    TSerialLogs(const TSerialLogs&) = delete;
    TSerialLogs& operator=(const TSerialLogs&) = delete;

    const std::string& DataLogPath() const { return FDataPath; }
    const std::string& TracePath() const { return FTracePath; }
    const std::string& HistoryPath() const { return FHistoryPath; }

    void SetDataLogging(bool on);
    bool DataLogging() const;
    // Bytes that went out (Sent) or came in; kept in memory until FlushDataLog.
    void Data(bool Sent, const uint8_t* data, size_t size);
    void FlushDataLog();
    // One line of the transfer history.
    void History(const std::string& line);

private:
    void AppendTo(const std::string& path, const std::string& text);

    std::string FDataPath, FTracePath, FHistoryPath;
    mutable std::mutex FMutex;
    bool FDataLogging = true;
    std::string FDataBuffer;  // the data log's pending text
    std::string FTraceBuffer; // written out when it grows past a block and on flush
    int FLastDir = -1;
};

} // namespace hv
