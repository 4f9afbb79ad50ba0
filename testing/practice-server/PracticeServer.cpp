/*
 * Runs the simulator on a TROServer. The constructor registers the contract, the envelope and the
 * services. Start opens the loopback transports and the event pump thread, and Stop undoes both in
 * reverse. Each call is appended under FLock to a bounded list, signalled through FCallsChanged,
 * passed to the output callback and appended to a rotating calls.log under FOutputLock. Events
 * wait in FPending until PumpEvents finds a subscribed session of their client. FLock guards the
 * calls, the GUID-to-client map, faults, pending events, chunk mode and transfer counters, and
 * FStopWake wakes both the pump and WaitStoppable.
 */
#include "PracticeServer.h"

#include "PracticeTransports.h"
#include "contract/ServerContract.h"
#include "foundation/logging/CodeSite.h"
#include "rpc/RO.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace hv {

namespace fs = std::filesystem;

namespace {} // namespace

// A "*" pattern matches any value, including an empty one; otherwise the two names are compared
// through ROSameText.
bool PracticeNameMatches(const std::string& pattern, const std::string& value) {
    return pattern == "*" || ROSameText(pattern, value);
}

// The first pair whose name matches exactly, with case counted, wins. A missing name gives empty
// text, which looks the same as an empty value.
std::string TPracticeCall::Param(const std::string& name) const {
    for (const auto& [k, v] : Params)
        if (k == name)
            return v;
    return "";
}

std::string TPracticeCall::Text() const {
    std::time_t t = std::chrono::system_clock::to_time_t(Time);
    // Milliseconds within the second come from the epoch count: for example 1700000000345 ms gives
    // 345, and 7 ms is padded to "007".
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Time.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    std::ostringstream out;
    out << std::put_time(&tm, "%H:%M:%S") << '.' << std::setw(3) << std::setfill('0') << ms << ' '
        << (ClientID.empty() ? GUIDToString(ClientGUID) : ClientID) << ' ' << Service << '.' << Method;
    for (const auto& [k, v] : Params)
        out << ' ' << k << '=' << v;
    out << " -> " << Outcome;
    return out.str();
}

// Decoding uses default limits. Any exception yields "(unreadable event)", which has no '.', so
// QueueEvent then takes the whole title as the interface name.
std::string PracticeEventTitle(const std::string& eventBody) {
    try {
        TROSerializer r(eventBody, TROLimits{});
        // Read into its own statement so the interface name is read before the event name; the
        // operands of an overloaded + have no fixed evaluation order.
        std::string iface = r.ReadName();
        return iface + "." + r.ReadName();
    } catch (const std::exception&) {
        return "(unreadable event)";
    }
}

TPracticeServer::TPracticeServer(TPracticeServerConfig config) : FConfig(std::move(config)) {
    // The contract is registered before the TROServer exists and before RegisterServices adds the
    // methods.
    RegisterServerContract();
    FServer = std::make_unique<TROServer>();
    // An envelope is added only when both marker and passphrase are set; one without the other is
    // ignored.
    if (!FConfig.Server.EnvelopeMarker.empty() && !FConfig.Server.EnvelopePassphrase.empty())
        FServer->AddEnvelope(FConfig.Server.EnvelopeMarker, FConfig.Server.EnvelopePassphrase);
    RegisterServices();
}

TPracticeServer::~TPracticeServer() {
    // Stopping first ends the transports and the pump thread before the contract they serve is
    // unregistered.
    Stop();
    UnregisterServerContract();
}

void TPracticeServer::Start() {
    // Checked again here because a config can be built without LoadFromFolder.
    if (!IsLoopbackHost(FConfig.Server.Host))
        throw EPracticeConfigError("The simulator listens on loopback only, not on " + FConfig.Server.Host);
    fs::create_directories(FConfig.DataFolder);
    {
        std::lock_guard lock(FLock);
        // Reset so that Start after Stop runs the pump loop again.
        FStopping = false;
    }
    TPracticeTransportLimits limits;
    limits.MaxConnections = static_cast<size_t>(FConfig.Server.MaxConnections);
    limits.RequestTimeoutMs = FConfig.Server.RequestTimeoutMs;
    limits.WriteTimeoutMs = FConfig.Server.WriteTimeoutMs;
    FTransports = std::make_unique<TPracticeTransports>(
        *FServer, FConfig.Server.Host == "localhost" ? "127.0.0.1" : FConfig.Server.Host, limits);
    FTransports->Start(FConfig.Server.HTTPPort, FConfig.Server.TCPPort, FConfig.Server.SuperTCPPort);
    FPump = std::thread([this] { PumpEvents(); });
}

void TPracticeServer::DropConnections() {
    if (FTransports)
        FTransports->DropConnections();
}

void TPracticeServer::Stop() {
    {
        std::lock_guard lock(FLock);
        // Set under FLock before notifying, so neither the pump nor WaitStoppable can miss the
        // flag between checking it and waiting.
        FStopping = true;
    }
    FStopWake.notify_all();
    // Transports stop before the pump is joined, and are reset only after the join, because the
    // pump publishes through FServer while it runs. A second call, such as the one from the
    // destructor, finds no thread to join and no transports.
    if (FTransports)
        FTransports->Stop();
    if (FPump.joinable())
        FPump.join();
    FTransports.reset();
}

int TPracticeServer::HTTPPort() const {
    // -1 before Start and after Stop.
    return FTransports ? FTransports->HTTPPort() : -1;
}
int TPracticeServer::TCPPort() const {
    return FTransports ? FTransports->TCPPort() : -1;
}
int TPracticeServer::SuperTCPPort() const {
    return FTransports ? FTransports->SuperTCPPort() : -1;
}

std::string TPracticeServer::HTTPURL() const {
    std::string host = FConfig.Server.Host == "::1" ? "[::1]" : "127.0.0.1";
    return "http://" + host + ":" + std::to_string(HTTPPort()) + "/BIN";
}

void TPracticeServer::SetOutput(std::function<void(const std::string&)> output) {
    std::lock_guard lock(FOutputLock);
    FOutput = std::move(output);
}

void TPracticeServer::Output(const std::string& line) {
    // The callback runs while FOutputLock is held, so lines from different threads never
    // interleave. A callback that calls Output or SetOutput would block on this non-recursive
    // mutex.
    std::lock_guard lock(FOutputLock);
    if (FOutput)
        FOutput(line);
}

void TPracticeServer::Record(TPracticeCall call) {
    // The text is built before locking, so formatting does not hold FLock.
    std::string line = call.Text();
    {
        std::lock_guard lock(FLock);
        FCalls.push_back(std::move(call));
        ++FCallCount;
        // Bounded: the oldest half goes at once, so a long run does not move the list on every call.
        if (FCalls.size() > static_cast<size_t>(FConfig.Server.MaxCallRecords))
            FCalls.erase(FCalls.begin(), FCalls.begin() + static_cast<std::ptrdiff_t>(FCalls.size() / 2));
    }
    // Waiters are woken after FLock is released.
    FCallsChanged.notify_all();
    Output(line);
    std::lock_guard lock(FOutputLock);
    const fs::path file = FConfig.DataFolder / "calls.log";
    // With a limit of 1048576 bytes, a log at 1048500 bytes and a 100-character line: 1048500 +
    // 100 + 1 = 1048601 is over the limit, so the file is rotated first. A single line longer than
    // the limit is still written to the fresh file.
    if (FCallLog.is_open() &&
        FCallLogBytes + static_cast<int64_t>(line.size()) + 1 > FConfig.Server.MaxCallLogBytes) {
        FCallLog.close();
        std::error_code ec;
        // The rename replaces any existing calls.log.1. Its error, if any, is ignored, and the
        // reopen then appends to the same file.
        fs::rename(file, fs::path(file) += ".1", ec); // one older file is kept
    }
    if (!FCallLog.is_open()) {
        FCallLog.open(file, std::ios::app);
        std::error_code ec;
        // Taking the size from disk makes a log left by an earlier run count towards the limit.
        uintmax_t size = fs::file_size(file, ec);
        FCallLogBytes = ec ? 0 : static_cast<int64_t>(size);
    }
    if (FCallLog) {
        FCallLog << line << '\n';
        FCallLog.flush();
        FCallLogBytes += static_cast<int64_t>(line.size()) + 1;
    }
}

std::vector<TPracticeCall> TPracticeServer::Calls() const {
    std::lock_guard lock(FLock);
    return FCalls;
}

uint64_t TPracticeServer::CallCount() const {
    std::lock_guard lock(FLock);
    return FCallCount;
}

size_t TPracticeServer::UnfinishedUploads() const {
    std::lock_guard lock(FLock);
    return FUploads.size();
}

std::vector<TPracticeCall> TPracticeServer::CallsOf(const std::string& service,
                                                    const std::string& method) const {
    std::lock_guard lock(FLock);
    std::vector<TPracticeCall> out;
    for (const auto& c : FCalls)
        if (PracticeNameMatches(service, c.Service) && PracticeNameMatches(method, c.Method))
            out.push_back(c);
    return out;
}

// The count covers only the retained list, so calls dropped by trimming or ClearCalls do not
// count. The predicate is re-evaluated on every Record. The result is false on time-out.
bool TPracticeServer::WaitForCalls(const std::string& service, const std::string& method, size_t count,
                                   int timeoutMs) const {
    std::unique_lock lock(FLock);
    return FCallsChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t n = 0;
        for (const auto& c : FCalls)
            if (PracticeNameMatches(service, c.Service) && PracticeNameMatches(method, c.Method))
                ++n;
        return n >= count;
    });
}

void TPracticeServer::ClearCalls() {
    std::lock_guard lock(FLock);
    // FCallCount is left as it is; only the list is emptied.
    FCalls.clear();
}

std::string TPracticeServer::ClientOf(const TGUID& guid) const {
    std::lock_guard lock(FLock);
    auto it = FClientOfGUID.find(guid);
    return it == FClientOfGUID.end() ? "" : it->second;
}

std::vector<TGUID> TPracticeServer::SessionsOf(const std::string& clientId) const {
    std::lock_guard lock(FLock);
    std::vector<TGUID> out;
    for (const auto& [g, id] : FClientOfGUID)
        if (id == clientId)
            out.push_back(g);
    return out;
}

void TPracticeServer::QueueEvent(const std::string& clientId, const std::string& eventBody) {
    std::string title = PracticeEventTitle(eventBody);
    std::string iface = title.substr(0, title.find('.'));
    std::vector<std::string> targets;
    {
        std::lock_guard lock(FLock);
        // "*" expands to each distinct client ID registered at this moment; a client that
        // registers later does not get the event.
        if (clientId == "*") {
            for (const auto& [g, id] : FClientOfGUID)
                if (std::find(targets.begin(), targets.end(), id) == targets.end())
                    targets.push_back(id);
        } else {
            // An explicit ID is queued even if no client has registered under it yet.
            targets.push_back(clientId);
        }
        for (const auto& id : targets)
            FPending.push_back({id, iface, eventBody, title});
    }
    for (const auto& id : targets)
        Output("event queued for " + id + ": " + title);
    // Wakes the pump so it does not wait out its 50 ms interval.
    FStopWake.notify_all();
}

size_t TPracticeServer::PendingEventCount() const {
    std::lock_guard lock(FLock);
    return FPending.size();
}

// Hands queued events to the runtime's repository once their client has subscribed to the interface.
void TPracticeServer::PumpEvents() {
    SetLogThreadName("PracticeServer events");
    std::unique_lock lock(FLock);
    while (!FStopping) {
        std::vector<std::pair<std::vector<TGUID>, TPendingEvent>> ready;
        for (auto it = FPending.begin(); it != FPending.end();) {
            std::vector<TGUID> to;
            // The event goes to every session of the client that has subscribed to the interface
            // at this pass. Because the event is then erased, sessions that subscribe later miss
            // it.
            for (const auto& [g, id] : FClientOfGUID)
                if (id == it->ClientID && FServer->Events().IsSubscribed(g, it->Interface))
                    to.push_back(g);
            if (to.empty()) {
                ++it;
                continue;
            }
            ready.emplace_back(std::move(to), std::move(*it));
            it = FPending.erase(it);
        }
        // Publishing and output happen without FLock held, so the runtime and the callback never
        // wait on it.
        lock.unlock();
        for (auto& [to, ev] : ready) {
            FServer->Events().Publish(ev.Body, to);
            Output("event sent to " + ev.ClientID + ": " + ev.Title);
        }
        lock.lock();
        // Rechecks at least every 50 ms, and sooner when QueueEvent or Stop notify.
        FStopWake.wait_for(lock, std::chrono::milliseconds(50));
    }
}

void TPracticeServer::AddFault(TPracticeFault fault) {
    std::string what = fault.Service + "." + fault.Method;
    {
        std::lock_guard lock(FLock);
        FFaults.push_back(std::move(fault));
    }
    Output("fault set on " + what);
}

void TPracticeServer::ClearFaults() {
    std::lock_guard lock(FLock);
    FFaults.clear();
    // Clearing faults also resets the chunk mode to Normal.
    FChunkMode = TPracticeChunkMode::Normal;
}

void TPracticeServer::ForgetSession(const std::string& clientId) {
    // The GUIDs are copied under FLock, and the sessions are removed without it. FClientOfGUID
    // keeps the entries, so SessionsOf still lists them.
    for (const TGUID& g : SessionsOf(clientId))
        FServer->Sessions().Remove(g);
    Output("sessions forgotten for " + clientId);
}

void TPracticeServer::SetChunkMode(TPracticeChunkMode mode) {
    std::lock_guard lock(FLock);
    FChunkMode = mode;
}

void TPracticeServer::SetChunkSize(int32_t bytes) {
    if (bytes <= 0)
        throw EPracticeConfigError("ChunkSize must be positive: " + std::to_string(bytes));
    std::lock_guard lock(FLock);
    FConfig.Server.ChunkSize = bytes;
}

void TPracticeServer::SetClientAccept(const std::string& clientId, bool accept) {
    std::lock_guard lock(FLock);
    auto it = FConfig.Clients.find(clientId);
    if (it == FConfig.Clients.end())
        throw EPracticeConfigError("Unknown client: " + clientId);
    // Changes only this server's copy of the config, under FLock.
    it->second.Accept = accept;
}

int TPracticeServer::StartedTransfers(const std::string& fileId) const {
    std::lock_guard lock(FLock);
    auto it = FStarted.find(fileId);
    return it == FStarted.end() ? 0 : it->second;
}

int TPracticeServer::FinishedTransfers() const {
    std::lock_guard lock(FLock);
    return FFinished;
}

int TPracticeServer::CancelledTransfers() const {
    std::lock_guard lock(FLock);
    return FCancelled;
}

fs::path TPracticeServer::ProfileFolder(const char* kind, const std::string& profileId) const {
    // Profile IDs are checked as plain names when the config is loaded, so the path stays under
    // DataFolder/kind.
    return FConfig.DataFolder / kind / profileId;
}
fs::path TPracticeServer::IncomingFolder(const std::string& p) const {
    return ProfileFolder("incoming", p);
}
fs::path TPracticeServer::OutgoingFolder(const std::string& p) const {
    return ProfileFolder("outgoing", p);
}
fs::path TPracticeServer::SentFolder(const std::string& p) const {
    return ProfileFolder("sent", p);
}
fs::path TPracticeServer::DeliveredFolder(const std::string& p) const {
    return ProfileFolder("delivered", p);
}

bool TPracticeServer::WaitStoppable(int ms) {
    std::unique_lock lock(FLock);
    // True when the full time passed without Stop. False as soon as stopping is set, immediately
    // if it already was.
    return !FStopWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FStopping; });
}

} // namespace hv
