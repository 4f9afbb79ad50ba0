#include "PracticeTransports.h"

#include "foundation/Exception.h"
#include "rpc/ROServer.h"

#include <mutex>
#include <random>

namespace hv {

namespace {

thread_local TPracticeWireFault GWireFault = TPracticeWireFault::None;

std::string GarbageBytes(size_t n) {
    static std::mutex lock;
    static std::mt19937 rng(12345);
    std::lock_guard guard(lock);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng() & 0xFF);
    // Never a valid frame or envelope start.
    s[0] = 'X';
    return s;
}

// The answer as the fault of the call wants it: whole, garbage, or (True) cut in the middle.
bool SpoilAnswer(std::string& answer) {
    TPracticeWireFault fault = TakePracticeWireFault();
    if (fault == TPracticeWireFault::Garbage)
        answer = GarbageBytes(answer.size() + 16);
    return fault == TPracticeWireFault::Close;
}

uint16_t PortOf(int port, const char* what) {
    if (port < 0 || port > 65535)
        throw Exception(std::string("Port of the ") + what +
                        " channel out of range: " + std::to_string(port));
    return static_cast<uint16_t>(port);
}

} // namespace

void SetPracticeWireFault(TPracticeWireFault fault) {
    GWireFault = fault;
}

TPracticeWireFault TakePracticeWireFault() {
    TPracticeWireFault f = GWireFault;
    GWireFault = TPracticeWireFault::None;
    return f;
}

TPracticeTransports::TPracticeTransports(TROServer& server, std::string host, TPracticeTransportLimits limits)
    : FServer(server), FHost(std::move(host)), FLimits(limits) {}

TPracticeTransports::~TPracticeTransports() {
    Stop();
}

void TPracticeTransports::Start(int httpPort, int tcpPort, int superTcpPort) {
    // In force before each listener accepts: a connection that comes at once gets the same bounds as a
    // later one, and no serving thread reads a bound while it is being set.
    TROServerChannelLimits limits;
    limits.MaxConnections = FLimits.MaxConnections;
    limits.IdleTimeoutMs = FLimits.IdleTimeoutMs;
    limits.RequestTimeoutMs = FLimits.RequestTimeoutMs;
    limits.WriteTimeoutMs = FLimits.WriteTimeoutMs;
    if (httpPort >= 0) {
        FHTTP = std::make_unique<TROHTTPServer>(FServer, PortOf(httpPort, "HTTP"), kHTTPPath, FHost, limits);
        FHTTP->SetAnswerHook(SpoilAnswer);
    }
    for (auto [port, super] : {std::pair{tcpPort, false}, std::pair{superTcpPort, true}}) {
        if (port < 0)
            continue;
        auto s = std::make_unique<TROTCPServer>(FServer, super, PortOf(port, super ? "SuperTCP" : "TCP"), FHost,
                                                limits);
        s->SetAnswerHook(SpoilAnswer);
        (super ? FSuper : FTCP) = std::move(s);
    }
}

void TPracticeTransports::DropConnections() {
    if (FHTTP)
        FHTTP->DropConnections();
    if (FTCP)
        FTCP->DropConnections();
    if (FSuper)
        FSuper->DropConnections();
}

void TPracticeTransports::Stop() {
    if (FHTTP)
        FHTTP->Stop();
    if (FTCP)
        FTCP->Stop();
    if (FSuper)
        FSuper->Stop();
}

} // namespace hv
