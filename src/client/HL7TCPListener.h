#pragma once
// The HL7 TCP listener: laboratories connect (on every IPv4 address of the machine) and send HL7
// messages framed VT ... FS CR; each message is saved in the profile's save folder for its script and
// answered with an HL7 acknowledgement once it is safely on disk. One thread per connection: a
// laboratory keeps one or two connections open. What a peer can make the listener hold is bounded
// (THL7TCPListenerLimits, each an option of the listener), silent peers give their places up to new
// connections and slow ones their turns to those sending (TListenerPlaces), and no copy of a message is
// made for its log or its answer: the log gets its size and first bytes, the answer its header only.
#include "client/EDIListener.h"
#include "client/HL7ListenerPlaces.h"
#include "client/HL7SaveNames.h"
#include "foundation/text/TarvikConsts.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class TTcpServer;
class TSocket;

class THL7TCPListenerConstsOptions : public TTarvikConstListStr {
public:
    const TTarvikConstItemStr* Port = AddItem("PORT", "TCP Port");
    const TTarvikConstItemStr* SavePath = AddItem("SAVEPATH", "Save Path");
};

class THL7TCPListenerConsts : public TTarvikConst {
public:
    THL7TCPListenerConstsOptions Options;
    std::string PlugInID = "HL7TCP";
    std::string PlugInName = "TCP HL7 Listener";
};
const THL7TCPListenerConsts& HL7TCPListenerConsts();

// Bounds on what peers can make the listener hold. Each is an option of the listener under the name
// in its comment (names compared without case); docs/operations.md lists them.
struct THL7TCPListenerLimits {
    size_t MaxFrameBytes = 16u * 1024 * 1024;    // MaxFrameBytes: a longer message closes the connection
    int FrameTimeoutMs = 2 * 60 * 1000;          // FrameTimeoutMs: a frame must be whole this long after its
                                                 // first byte
    int IdleTimeoutMs = 10 * 60 * 1000;          // IdleTimeoutMs: a connection that delivers no frame this
                                                 // long is closed, whatever trickles in
    int MaxConnections = 32;                     // MaxConnections: places served at once
    int MaxConnectionsPerAddress = 8;            // MaxConnectionsPerAddress: places one remote address holds
    size_t MaxBufferedBytes = 32u * 1024 * 1024; // MaxBufferedBytes: memory of frames beyond the small
                                                 // buffer being received, all connections
    int MaxLargeFrames = 2;                      // MaxLargeFrames: frames beyond 64 KiB received at once
    int WriteTimeoutMs = 30000;                  // AckTimeoutMs: sending an acknowledgement
    size_t MaxNotHL7BytesPerHour = 4u * 1024 * 1024; // MaxNotHL7BytesPerHour: data that is not HL7 kept
                                                     // from one remote address in an hour
    size_t MaxNotHL7Bytes = 64u * 1024 * 1024;       // MaxNotHL7Bytes: data that is not HL7 kept in the save
                                                     // folder in all (NotHL7_*.dat files, every address)
    size_t MaxNotHL7Files = 1000;                    // MaxNotHL7Files: such files in the save folder
    size_t FreeSpaceReserveBytes = 256u * 1024 * 1024; // FreeSpaceReserveBytes: space left free on the
                                                       // save folder's file system; below it nothing is
                                                       // saved or acknowledged

    // The defaults above, replaced by those of options (one "name=value" a line) that are present. A
    // value that is not a positive whole number is logged as an error, with the option's name and the
    // value, and the default stays: the bounds are tuning, and one typo must not keep the laboratory
    // out. MaxBufferedBytes is raised to hold MaxLargeFrames frames of MaxFrameBytes.
    static THL7TCPListenerLimits FromOptions(const TEDIListenerExecute& listener);
};

class THL7TCPListenerPlugInRegister : public TEDIListenerRegister {
public:
    std::string ListenerID() const override { return HL7TCPListenerConsts().PlugInID; }
    std::string ListenerName() const override { return HL7TCPListenerConsts().PlugInName; }
    void GetParams(TTarvikParamCollection& Params) const override;
};

// The lines of connections coming and going, folded per remote address: the first connection of an
// address in a period is logged, the others of that period are only counted, and one line gives the count
// when the period is over (at the address's next connection, at any connection once the period has passed,
// or when the listener stops). A flood of connections writes a few lines a minute, not two for each. Over
// all addresses at most a few hundred first connections a period are logged; the addresses beyond them
// are counted into one line a period, so a flood from many addresses is bounded too. Thread-safe.
class TConnectionLogFold {
public:
    using TClock = std::chrono::steady_clock;
    TConnectionLogFold() : FPeriod(DefaultPeriod()) {}
    // Tests that watch each connection's lines set 0 (nothing folded) before they start a listener.
    static void SetDefaultPeriod(std::chrono::milliseconds period);
    static std::chrono::milliseconds DefaultPeriod();
    // Whether a connection from address (refused: turned away for want of a place) is to be logged; the
    // count lines due now are added to lines.
    bool Note(const std::string& address, bool refused, std::vector<std::string>& lines);
    // Every count not written yet.
    void Flush(std::vector<std::string>& lines);

private:
    struct TCount {
        TClock::time_point Start;
        size_t Connections = 0, Refused = 0;
        bool Overflow =
            false; // its first connection came after the period's first lines: counted in FOverflow
    };
    static void CountLine(const std::string& address, const TCount& count, std::vector<std::string>& lines);
    static std::string RefusedText(const TCount& count);
    void OverflowLine(std::vector<std::string>& lines); // FLock held
    const std::chrono::milliseconds FPeriod;
    std::mutex FLock;
    std::map<std::string, TCount> FCounts;
    TClock::time_point FSwept, FPeriodStart;
    size_t FFirstLines = 0;        // first lines logged in the period begun at FPeriodStart
    TCount FOverflow;              // connections of the addresses beyond them
    size_t FOverflowAddresses = 0; // and how many addresses those were
};

class THL7TCPListenerExecute : public TEDIListenerExecute {
    using TClockRep = std::chrono::steady_clock::rep;

public:
    using TEDIListenerExecute::TEDIListenerExecute;
    ~THL7TCPListenerExecute() override; // stops listening and ends every connection
    std::string ListenerID() const override { return "HL7TCP"; }
    const char* ClassName() const override { return "THL7TCPListenerExecute"; }
    uint16_t Port() const;
    // The save folder, absolute (after Init).
    const std::string& SaveFolder() const { return FSaveFolder; }
    // How long a stop waits for frames being saved to be acknowledged.
    static constexpr int kStopGraceMs = 5000;

protected:
    void DoInit() override;

private:
    struct TConnection;
    void TCPServerExecute(TSocket& socket, std::chrono::steady_clock::time_point accepted);
    // One frame's data (FS removed): a message saved and answered, anything else, or the connection is
    // to be closed.
    enum class TFrameResult { Message, Other, Close };
    TFrameResult HandleFrame(TConnection& conn, std::string_view data);
    // Not HL7: kept in the connection's one file beside the saves, logged once, not acknowledged.
    bool KeepNotHL7(TConnection& conn, std::string_view data);
    // Checks the option SAVEPATH and makes the folder (its last part only) when missing; the absolute
    // folder, or EConvertError / Exception naming the option.
    std::string UsableSaveFolder();
    // Writes the message under a new name in the save folder (temporary name, flush, a final name that
    // never replaces a file, flush of the folder); the name, or an exception (ENoSpace below the reserve).
    std::string SaveMessage(std::string_view bytes);
    // One try in the folder dir: the name, or nothing (errno set) when the final name could not be taken.
    std::optional<std::string> SaveMessageIn(int dir, std::string_view bytes);
    // The open save folder; made again (and its parent flushed) when a save finds it gone.
    int SaveFolderFd() const { return FSaveFolderFd.load(std::memory_order_relaxed); }
    int RemakeSaveFolder(int goneFd);
    // dir while it is still the folder under the save path; otherwise the folder now there, opened.
    int CurrentSaveFolder(int dir);
    // The one way to the save folder for messages, data that is not HL7 and the reserve: the open folder
    // while it is still the one under the save path, else the one there now (opened, or made again).
    int SaveFolderNow();
    // Flushes the parent of a save folder made again (FRemakeLock held); throws while it fails.
    void SyncSaveFolderParent();
    // Whether bytes more may be written to the save folder's file system and leave its reserve free.
    bool SpaceFor(size_t bytes);
    // The one place a received message goes to the log: its size, its first bytes and its header,
    // never the whole message.
    void LogReceived(std::string_view message, std::string_view header);
    // Counts bytes that are not HL7 from an address against its hourly bound and against the bound of
    // the folder: False once past either (logged once an hour).
    bool ChargeNotHL7(const std::string& address, size_t bytes, bool newFile);

    THL7TCPListenerLimits FLimits;
    std::unique_ptr<TListenerPlaces> FPlaces;
    THL7SaveNames& FSaveNames = ProcessSaveNames();
    std::string FSaveFolder; // absolute, with a trailing '/'
    std::atomic<int> FSaveFolderFd{-1};
    std::mutex FRemakeLock;          // one thread makes the folder again
    std::vector<int> FGoneFolderFds; // closed at the end: other threads may still use them (FRemakeLock)
    std::atomic<bool> FParentUnsynced{false}; // the folder was made again, its parent not yet flushed
    std::atomic<bool> FFolderChanged{false};  // another folder since data that is not HL7 was counted
    std::string FTempPrefix;                  // ".LabcorpResult_<process id>_"
    std::atomic<long long> FFreeBudget{0};    // bytes that may still be written before the next look
    std::atomic<TClockRep> FFreeCheckedAt{0}; // when free space was last looked at
    std::atomic<bool> FStopping{false};
    struct TNotHL7Count {
        std::chrono::steady_clock::time_point HourStart;
        size_t Bytes = 0;
        bool Logged = false;
    };
    std::mutex FNotHL7Lock; // guards FNotHL7 and the totals below
    std::map<std::string, TNotHL7Count> FNotHL7;
    size_t FNotHL7TotalBytes = 0, FNotHL7TotalFiles = 0; // in the folder
    size_t FNotHL7Dropped = 0;                           // bytes not written since the folder's bound
    std::chrono::steady_clock::time_point FNotHL7Counted, FNotHL7DroppedLogged;
    void CountNotHL7Files(); // FNotHL7Lock held
    TConnectionLogFold FConnectionLog;
    void LogLines(const std::vector<std::string>& lines);
    std::unique_ptr<TTcpServer> FTCPServer; // last: stopped (threads joined) before the rest goes
};

// Start-up: both registries get the HL7 TCP listener (once).
void RegisterHL7TCPListener();

} // namespace hv
