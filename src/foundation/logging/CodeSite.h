#pragma once
// The diagnostic logger layer (in place of the original's logging platform).
//
// Every program writes through TCodeSiteLogger objects. A logger formats nothing
// itself: it hands TLogEntry records to the process-wide TCodeSiteDispatcher,
// which passes them to its destinations (daily file, live TCP stream, memory).
// Destinations are swapped while other threads log.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// A category colour of a logger (the live viewer shows each category in its colours).
struct TLogColor {
    uint8_t Red = 0, Green = 0, Blue = 0;
    friend bool operator==(const TLogColor&, const TLogColor&) = default;
};

enum class TLogKind {
    Info,
    Warning,
    Error,
    Exception,
    NameValue,
    HexDump,
    EnterMethod,
    ExitMethod,
    Separator
};

const char* LogKindName(TLogKind kind);

struct TLogEntry {
    std::chrono::system_clock::time_point Time;
    TLogKind Kind = TLogKind::Info;
    std::string Category;   // the logger's category ("" for the main logger)
    std::string ThreadName; // name of the writing thread, when it has one
    std::string Text;       // message, or name for NameValue, or title for HexDump
    std::string Value;      // value for NameValue, hex text for HexDump
};

// One place a log entry can go.
class ILogDestination {
public:
    virtual ~ILogDestination() = default;
    virtual void Write(const TLogEntry& entry) = 0;
    virtual void Flush() {}
};

// Process-wide switchboard between loggers and destinations (the "logging manager").
class TCodeSiteDispatcher {
public:
    static TCodeSiteDispatcher& Instance();

    // Replaces every destination at once; safe while other threads log.
    void SetDestinations(std::vector<std::shared_ptr<ILogDestination>> destinations);
    std::vector<std::shared_ptr<ILogDestination>> Destinations() const;
    void SetEnabled(bool enabled);
    bool Enabled() const;
    // Method traces (enter and exit lines) are for developers: the "Logging" rule switches them off
    // unless asked for, so that a client at rest does not write megabytes an hour of them.
    void SetMethodTraces(bool on);
    bool MethodTraces() const;
    // Whether an entry sent now would go anywhere (a destination, or a capture of this thread): when
    // not, loggers build no entry at all, so nothing logged is copied or kept for nothing.
    bool Wanted() const;
    void Dispatch(const TLogEntry& entry);
    void Flush();

private:
    TCodeSiteDispatcher() = default;
    mutable std::mutex FMutex;
    std::shared_ptr<const std::vector<std::shared_ptr<ILogDestination>>> FDestinations =
        std::make_shared<const std::vector<std::shared_ptr<ILogDestination>>>();
    std::atomic<bool> FEnabled{true};
    std::atomic<bool> FMethodTraces{true};
    std::atomic<bool> FHasDestinations{false};
};

// Holds back the log entries of the calling thread while it lives, for a loop that may repeat
// itself line for line (a server that stays unreachable): Take answers them, to be compared with
// the last round's and written or counted. What is not taken is written when it ends. At most
// MaxCapturedLogEntries are held; later ones are written at once. Captures do not nest: an inner
// one holds nothing back.
//
// Given the last round's lines, it holds entries only while they repeat those line for line: at
// the first that differs, onDiverge runs (a fold writes its count there, so that it comes first),
// what was held is written, and every later entry goes straight through, still recorded for the
// comparison with the next round. A round that does something new is thus seen as it happens.
inline constexpr size_t MaxCapturedLogEntries = 1000;
class TLogThreadCapture {
public:
    TLogThreadCapture();
    TLogThreadCapture(std::vector<TLogEntry> reference, std::function<void()> onDiverge);
    ~TLogThreadCapture();
    TLogThreadCapture(const TLogThreadCapture&) = delete;
    TLogThreadCapture& operator=(const TLogThreadCapture&) = delete;
    std::vector<TLogEntry> Take();
    // The entries went through (they differed from the reference).
    bool Diverged() const { return FDiverged; }
    // Every entry of the round, held or written, while it stays within MaxCapturedLogEntries
    // (beyond: Complete() is false).
    std::vector<TLogEntry> TakeRecorded() { return std::move(FRecorded); }
    bool Complete() const { return FComplete; }
    // Dispatch's part: true when the entry was held (not to be written now).
    bool Hold(const TLogEntry& entry);

private:
    bool FActive;
    bool FCompare = false;
    bool FDiverged = false;
    bool FComplete = true;
    std::vector<TLogEntry> FEntries;
    std::vector<TLogEntry> FReference;
    std::vector<TLogEntry> FRecorded;
    std::function<void()> FOnDiverge;
};

// The same lines in the same order (times aside).
bool SameLogLines(const std::vector<TLogEntry>& a, const std::vector<TLogEntry>& b);

// Which rounds a fold may count instead of writing.
enum class TRoundsFolded {
    Failed, // only failed rounds (a main loop: its successful rounds are news)
    All     // every round the same as the one before (a profile that finds nothing to do)
};

// Folds the rounds of a loop that fail line for line as the round before (a server that stays
// away, once a second for hours): after a failed round the next one is held back; when it fails
// with the same lines it is only counted. "... the <what> above repeated N times, line for line"
// is written before the next round that differs, at least once per period while the repeats go
// on, and when the fold ends (a warning for failed rounds, information otherwise). Begin and End
// bracket each round, on the loop's own thread.
class TLogRoundFold {
public:
    TLogRoundFold(std::string what, std::chrono::milliseconds period,
                  TRoundsFolded folded = TRoundsFolded::Failed);
    ~TLogRoundFold();
    TLogRoundFold(const TLogRoundFold&) = delete;
    TLogRoundFold& operator=(const TLogRoundFold&) = delete;
    void Begin();
    // failed: the round did not reach its goal.
    void End(bool failed);
    void SetPeriod(std::chrono::milliseconds period) { FPeriod = period; }

private:
    void WriteCount(std::chrono::steady_clock::time_point now);

    std::string FWhat;
    std::chrono::milliseconds FPeriod;
    TRoundsFolded FFolded;
    std::unique_ptr<TLogThreadCapture> FCapture;
    bool FLastFoldable = false;
    bool FLastFailed = false;
    std::vector<TLogEntry> FLastLines; // the last round, when it may be folded
    uint64_t FRepeats = 0;
    std::chrono::steady_clock::time_point FLastCount;
};

// Keeps the last entries in memory; for tests and diagnosis.
class TMemoryLogDestination : public ILogDestination {
public:
    explicit TMemoryLogDestination(size_t capacity = 100000) : FCapacity(capacity) {}
    void Write(const TLogEntry& entry) override;
    std::vector<TLogEntry> Entries() const;
    bool Contains(std::string_view text) const;
    void Clear();

private:
    size_t FCapacity;
    mutable std::mutex FMutex;
    std::deque<TLogEntry> FEntries;
};

// One named logger. Thread-safe: any thread may write, and its settings may change meanwhile.
class TCodeSiteLogger {
public:
    explicit TCodeSiteLogger(std::string category = "");
    TCodeSiteLogger(const TCodeSiteLogger&) = delete;
    TCodeSiteLogger& operator=(const TCodeSiteLogger&) = delete;

    std::string Category() const;
    void SetCategory(std::string category);
    TLogColor CategoryColor() const;
    void SetCategoryColor(TLogColor color);
    TLogColor CategoryFontColor() const;
    void SetCategoryFontColor(TLogColor color);
    // A disabled logger drops what it is sent; the others go on.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled) { FEnabled = enabled; }
    // The live-viewer address this logger was last pointed at (see TTarvikCodeSiteManager).
    void ConnectUsingTcp(std::string host, uint16_t port);
    std::string TcpHost() const;
    uint16_t TcpPort() const;

    void Send(std::string_view msg);                          // information
    void Send(std::string_view name, std::string_view value); // name-and-value pair
    void SendMsg(std::string_view msg) { Send(msg); }
    void SendWarning(std::string_view msg);
    void SendError(std::string_view msg);
    void SendException(const std::exception& e);
    void SendException(std::string_view title, const std::exception& e);
    void SendHex(std::string_view title, const void* data, size_t size);
    void SendSeparator();
    void EnterMethod(std::string_view name);
    void ExitMethod(std::string_view name);

private:
    void Emit(TLogKind kind, std::string_view text, std::string_view value = {});
    mutable std::mutex FMutex; // guards the fields below
    std::string FCategory;
    TLogColor FCategoryColor{255, 255, 255};
    TLogColor FCategoryFontColor{0, 0, 0};
    std::string FTcpHost;
    uint16_t FTcpPort = 0;
    std::atomic<bool> FEnabled{true};
};

// The program's default logger (the main logger).
TCodeSiteLogger& CodeSite();

// Categories of the system's other loggers.
inline constexpr const char* ListenerLoggerCategory = "Listener";
inline constexpr const char* AutomatedTestLoggerCategory = "Automated Test";
inline constexpr const char* UpdateLoggerCategory = "Update";
// The listeners' logger.
TCodeSiteLogger& ListenerCodeSite();
// The update engine's logger; created disabled (the updater keeps its own log file instead).
TCodeSiteLogger& UpdateCodeSite();

// Names the calling thread for the log (kept whole, unlike the kernel's 15 characters).
void SetLogThreadName(std::string name);
const std::string& LogThreadName();

// Traces entry and exit of a scope: HV_TRACE_METHOD("TMainThread.OnTimer");
class TMethodTrace {
public:
    TMethodTrace(TCodeSiteLogger& logger, std::string name) : FLogger(logger), FName(std::move(name)) {
        FLogger.EnterMethod(FName);
    }
    ~TMethodTrace() { FLogger.ExitMethod(FName); }
    TMethodTrace(const TMethodTrace&) = delete;
    TMethodTrace& operator=(const TMethodTrace&) = delete;

private:
    TCodeSiteLogger& FLogger;
    std::string FName;
};

} // namespace hv

#define HV_TRACE_CONCAT2(a, b) a##b
#define HV_TRACE_CONCAT(a, b) HV_TRACE_CONCAT2(a, b)
#define HV_TRACE_METHOD(name) ::hv::TMethodTrace HV_TRACE_CONCAT(hvTrace_, __LINE__)(::hv::CodeSite(), (name))
#define HV_TRACE_METHOD_ON(logger, name)                                                                     \
    ::hv::TMethodTrace HV_TRACE_CONCAT(hvTrace_, __LINE__)((logger), (name))
