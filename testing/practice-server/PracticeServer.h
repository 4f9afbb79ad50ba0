#pragma once
// The practice-server simulator: serves the registration, EDI client, client-update and file-transfer
// services (and the framework services) over HTTP, TCP and SuperTCP at once, records every call, keeps the
// files it receives, offers files from outgoing folders, queues events per client and injects faults.
#include "PracticeServerConfig.h"
#include "foundation/text/Guid.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hv {

class TROServer;
class TROServerCall;
class TPracticeTransports;

// One call as the simulator received it.
struct TPracticeCall {
    std::chrono::system_clock::time_point Time;
    TGUID ClientGUID;
    std::string ClientID; // the registered client of that GUID; empty before registration
    std::string Service;
    std::string Method;
    std::vector<std::pair<std::string, std::string>> Params; // decoded; passwords are never kept
    std::string Outcome;                                     // "ok", "result ...", "raised EClass: text", ...

    std::string Param(const std::string& name) const;
    // One line for the console: time, client, service.method, parameters, outcome.
    std::string Text() const;
};

enum class TPracticeFaultKind {
    Raise,   // raise ExceptionClass with Message and Fields
    Delay,   // wait DelayMs before answering (past the client's time-out)
    Close,   // close the connection in the middle of the answer
    Garbage, // answer with bytes that are no message
};

struct TPracticeFault {
    TPracticeFaultKind Kind = TPracticeFaultKind::Raise;
    std::string Service = "*"; // "*" or a service name (letter case ignored)
    std::string Method = "*";
    std::string ExceptionClass;
    std::string Message;
    // Field values as text: Msg=...; an array of records as items separated by ";" with the item's fields in
    // declaration order separated by ":" (Errors=Name:must not be empty;Code:too long).
    std::vector<std::pair<std::string, std::string>> Fields;
    int DelayMs = 0;
    int Times = -1; // matching calls it applies to; -1: all
};

// How TransferFileChunk misbehaves.
enum class TPracticeChunkMode {
    Normal,
    Short,      // the last chunk lacks one byte (the total stays below TotalSize)
    EmptyEarly, // the second chunk is empty although bytes remain
    Long,       // the last chunk carries 16 bytes more than TotalSize
};

class TPracticeServer {
public:
    explicit TPracticeServer(TPracticeServerConfig config);
    ~TPracticeServer();
    TPracticeServer(const TPracticeServer&) = delete;
    TPracticeServer& operator=(const TPracticeServer&) = delete;

    // Binds the configured channels on loopback (port 0: a free one) and serves until Stop.
    void Start();
    void Stop();
    // Cuts every open connection (a network cut as the clients see it); sessions and listeners stay.
    void DropConnections();
    int HTTPPort() const;
    int TCPPort() const;
    int SuperTCPPort() const;
    std::string HTTPURL() const; // "http://127.0.0.1:<port>/BIN"

    // Every call, event and fault as one line, as it happens (the program prints them).
    void SetOutput(std::function<void(const std::string&)> output);

    // The last MaxCallRecords calls (older ones are forgotten); CallCount counts every call ever recorded.
    std::vector<TPracticeCall> Calls() const;
    uint64_t CallCount() const;
    // Unfinished uploads of the temporary file store.
    size_t UnfinishedUploads() const;
    std::vector<TPracticeCall> CallsOf(const std::string& service, const std::string& method) const;
    // Waits until at least count calls of service.method ("*" for any) were recorded.
    bool WaitForCalls(const std::string& service, const std::string& method, size_t count,
                      int timeoutMs) const;
    void ClearCalls();

    // Queues an event body for a client ID ("*": every client registered now); it is delivered once the
    // client has subscribed to the event's interface.
    void QueueEvent(const std::string& clientId, const std::string& eventBody);
    size_t PendingEventCount() const;

    void AddFault(TPracticeFault fault);
    void ClearFaults();
    // Drops the sessions of the client: its next EDI client call needs a login again.
    void ForgetSession(const std::string& clientId);
    void SetChunkMode(TPracticeChunkMode mode);
    void SetChunkSize(int32_t bytes);
    void SetClientAccept(const std::string& clientId, bool accept);
    // The GUIDs the client registered under (one per running client).
    std::vector<TGUID> SessionsOf(const std::string& clientId) const;

    // Transfer statistics of the file-transfer service. StartedTransfers counts the downloads begun
    // (TransferFileStart) per file ID, so a client that downloads the same update over and over shows.
    int StartedTransfers(const std::string& fileId) const;
    int FinishedTransfers() const;
    int CancelledTransfers() const;

    const TPracticeServerConfig& Config() const { return FConfig; }
    std::filesystem::path IncomingFolder(const std::string& profileId) const;
    std::filesystem::path OutgoingFolder(const std::string& profileId) const;
    std::filesystem::path SentFolder(const std::string& profileId) const;
    std::filesystem::path DeliveredFolder(const std::string& profileId) const;
    TROServer& RemoteServer() { return *FServer; }

    // Used by the method table (PracticeServices.cpp).
    struct TCallContext;

private:
    void RegisterServices();
    void Record(TPracticeCall call);
    void Output(const std::string& line);
    void ApplyFaults(TPracticeCall& call);
    void PumpEvents();
    std::string ClientOf(const TGUID& guid) const;
    std::filesystem::path ProfileFolder(const char* kind, const std::string& profileId) const;
    bool WaitStoppable(int ms);

    TPracticeServerConfig FConfig;
    std::unique_ptr<TROServer> FServer;
    std::unique_ptr<TPracticeTransports> FTransports;

    mutable std::mutex FLock;
    mutable std::condition_variable FCallsChanged;
    std::vector<TPracticeCall> FCalls;
    std::function<void(const std::string&)> FOutput;
    std::map<TGUID, std::string> FClientOfGUID;
    std::vector<TPracticeFault> FFaults;
    struct TPendingEvent {
        std::string ClientID;
        std::string Interface;
        std::string Body;
        std::string Title;
    };
    std::vector<TPendingEvent> FPending;
    TPracticeChunkMode FChunkMode = TPracticeChunkMode::Normal;
    struct TTransferFile;
    std::map<std::string, std::shared_ptr<TTransferFile>> FTransfers; // FileID -> the open file
    int FApplicationOffers = 0;          // offers made (NewFileIDEachOffer numbers them)
    std::map<std::string, int> FStarted; // file ID -> downloads begun
    int FFinished = 0;
    int FCancelled = 0;
    struct TUpload {
        std::string Data; // bytes so far
        std::chrono::steady_clock::time_point Touched;
    };
    std::map<std::string, TUpload> FUploads; // temporary file store: FileID -> unfinished upload
    int FUploadCounter = 0;
    uint64_t FCallCount = 0;

    bool FStopping = false;
    std::condition_variable FStopWake;
    std::thread FPump;
    std::mutex FOutputLock;
    std::ofstream FCallLog; // under FOutputLock
    int64_t FCallLogBytes = 0;
};

// "*" or the name itself, letters compared without case.
bool PracticeNameMatches(const std::string& pattern, const std::string& value);

// "Iface.Event" text of an event body.
std::string PracticeEventTitle(const std::string& eventBody);

} // namespace hv
