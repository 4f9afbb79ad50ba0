#pragma once
// Where log entries go: a file per day with a size cap, a live text stream over TCP, the terminal.
// (The memory destination for tests lives with the dispatcher in CodeSite.h.)
#include "foundation/logging/CodeSite.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>

namespace spdlog::sinks {
class sink;
}

namespace hv {

// One log entry as one text line ("2026-03-01 10:00:00.123 Warning [Listener] (thread) text");
// continuation lines of a multi-line text or hex dump are indented by four spaces. No line break
// at the end.
std::string FormatLogLine(const TLogEntry& entry);

// Writes to <folder>/<stem>-YYYY-MM-DD<ext>, a new file each local day. When a file would grow
// beyond maxSizeKB kilobytes (0: no cap) the next part begins: <stem>-YYYY-MM-DD.2<ext>, .3 and so
// on, without limit. A restarted program appends to the day's last part. Missing folders are made.
class TFileLogDestination : public ILogDestination {
public:
    TFileLogDestination(std::string folder, std::string fileName, uint64_t maxSizeKB = 102400);
    ~TFileLogDestination() override;
    void Write(const TLogEntry& entry) override;
    void Flush() override;

    const std::string& Folder() const { return FFolder; }
    const std::string& FileName() const { return FFileName; }
    uint64_t MaxSizeKB() const { return FMaxSizeKB; }
    // The file written last ("" before the first entry).
    std::string CurrentFilePath() const;
    // The path of a day's part (part 1 is the plain dated name).
    std::string PathFor(int year, int month, int day, int part) const;
    // Lines lost because the file could not be written (full disk, vanished folder); the
    // destination tries the file again after the retry pause (5 s) and never raises.
    uint64_t FailedLines() const;
    void SetRetryPause(std::chrono::milliseconds pause);

private:
    std::string FFolder;
    std::string FFileName;
    uint64_t FMaxSizeKB;
    std::shared_ptr<spdlog::sinks::sink> FSink;
};

// Time-outs and bounds of the live stream; tests shorten them.
struct TTcpLogOptions {
    size_t QueueCapacity = 10000;                   // lines waiting to be sent; beyond: dropped
    std::chrono::milliseconds ConnectTimeout{3000}; // one connection attempt
    std::chrono::milliseconds InitialBackoff{250};  // first wait after a failed attempt
    std::chrono::milliseconds MaxBackoff{30000};    // the wait doubles up to this
    std::chrono::milliseconds PollInterval{100};    // how often a waiting writer checks for stop
};

// Sends each entry as a UTF-8 line ending in LF to host:port. Write only queues: a background
// thread connects, sends and reconnects with back-off, so a slow, absent or stuck viewer never
// holds up a logging thread. Lines that do not fit the queue are dropped and counted; the count is
// reported on the stream as soon as there is room again.
class TTcpLogDestination : public ILogDestination {
public:
    TTcpLogDestination(std::string host, uint16_t port);
    TTcpLogDestination(std::string host, uint16_t port, TTcpLogOptions options);
    ~TTcpLogDestination() override; // stops the writer within about PollInterval
    void Write(const TLogEntry& entry) override;

    // Points the stream at another viewer; the writer reconnects at once.
    void SetTarget(std::string host, uint16_t port);
    std::string Host() const;
    uint16_t Port() const;
    bool Connected() const { return FConnected; }
    uint64_t DroppedCount() const { return FDropped; }
    uint64_t SentCount() const { return FSent; }
    size_t QueuedCount() const;

private:
    void Run();
    bool WaitForWork(std::unique_lock<std::mutex>& lock);
    int Connect(const std::string& host, uint16_t port);
    bool SendAll(int fd, const std::string& data);

    TTcpLogOptions FOptions;
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::string> FQueue;
    std::string FHost;
    uint16_t FPort;
    bool FTargetChanged = false;
    bool FStop = false;
    std::atomic<bool> FConnected{false};
    std::atomic<uint64_t> FDropped{0};
    std::atomic<uint64_t> FSent{0};
    uint64_t FDroppedReported = 0; // writer thread only
    std::thread FWriter;
};

// Mirrors the log on the terminal (the foreground mode of the services), warnings and errors in colour.
class TStderrLogDestination : public ILogDestination {
public:
    TStderrLogDestination();
    void Write(const TLogEntry& entry) override;
    void Flush() override;

private:
    std::shared_ptr<spdlog::sinks::sink> FSink;
};

} // namespace hv
