// rpc_bench: calls per second of one client thread making StillAlive calls, over HTTP, TCP and SuperTCP,
// against the practice-server simulator (registered, as the client is) and against the runtime's own server
// ends with a service that does nothing. Prints one line per peer and channel.
//
//   rpc_bench [SECONDS_PER_RUN]   (default 2)
#include "PracticeServer.h"
#include "contract/ServerContract.h"
#include "foundation/logging/CodeSite.h"
#include "rpc/RO.h"
#include "rpc/ROHTTPChannel.h"
#include "rpc/ROServerChannels.h"
#include "rpc/ROSuperTCPChannel.h"
#include "rpc/ROTCPChannel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace hv;
namespace fs = std::filesystem;

namespace {

struct TPeer {
    std::string Name;
    std::string HTTPURL;
    uint16_t TCPPort;
    uint16_t SuperTCPPort;
    std::function<void(const std::shared_ptr<TROBinMessage>&, const std::shared_ptr<TROTransportChannel>&)>
        Login;
};

// Rate of StillAlive calls on one channel. The calls are counted in batches of 20 and the clock is
// checked only between batches, so a run can pass `seconds` by up to one batch. The rate therefore
// divides by the time that actually elapsed, for example 40000 calls over 2.004 s gives about
// 19960 calls/s.
double CallsPerSecond(const std::shared_ptr<TROTransportChannel>& channel, const TPeer& peer,
                      double seconds) {
    auto message = std::make_shared<TROBinMessage>();
    peer.Login(message, channel);
    auto svc = TRORemoteService(message, channel).Query<IEDIClientSvc>();
    // These 50 calls come before `start` is taken, so they are neither timed nor counted.
    for (int i = 0; i < 50; ++i) // warm-up: connections open, caches filled
        svc->StillAlive();
    using TClock = std::chrono::steady_clock;
    const auto start = TClock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    long calls = 0;
    while (TClock::now() < end) {
        for (int i = 0; i < 20; ++i)
            svc->StillAlive();
        calls += 20;
    }
    // The closing time is read after Close, so the time to close the channel is part of the
    // denominator.
    channel->Close();
    return calls / std::chrono::duration<double>(TClock::now() - start).count();
}

// The lambdas capture `peer` by reference. That is valid because each one is called inside this
// function, making one fresh channel per row, in the order HTTP, TCP, SuperTCP.
void Run(const TPeer& peer, double seconds) {
    struct {
        const char* Name;
        std::function<std::shared_ptr<TROTransportChannel>()> Make;
    } channels[] = {
        {"HTTP", [&] { return std::make_shared<THTTPChannel>(peer.HTTPURL); }},
        {"TCP", [&] { return std::make_shared<TTCPChannel>("127.0.0.1", peer.TCPPort); }},
        {"SuperTCP", [&] { return std::make_shared<TSuperTCPChannel>("127.0.0.1", peer.SuperTCPPort); }},
    };
    for (auto& c : channels)
        std::printf("%-28s %-9s %10.0f calls/s\n", peer.Name.c_str(), c.Name,
                    CallsPerSecond(c.Make(), peer, seconds));
    // Flushing here makes a peer's rows appear before the next peer's measurement starts, also
    // when output is piped.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    // `atof` gives 0 for text that is not a number. With 0 seconds the timed loop never runs and
    // the printed rate is 0.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    // An empty destination list, so the log writes nowhere while the calls are timed.
    TCodeSiteDispatcher::Instance().SetDestinations({});
    RegisterServerContract();

    std::string templ = (fs::temp_directory_path() / "hv-rpc-bench-XXXXXX").string();
    // `mkdtemp` replaces the XXXXXX in place, which is why it gets the string's mutable buffer.
    const fs::path folder = mkdtemp(templ.data());
    {
        TPracticeServerConfig config;
        config.DataFolder = folder / "data";
        // This ID and password are the ones the simulator peer's login lambda registers with. If
        // they differ, registration fails and the program ends with an exception.
        config.Clients["C1"] = {"C1", "bench", true, {"P1"}, false};
        config.Profiles["P1"] = {"P1", "Bench", "T", "begin end.", "", 60, "", ""};
        // The inner scope destroys the simulator before the second peer is built.
        TPracticeServer simulator(config);
        simulator.Start();
        TPeer peer{
            "practice-server simulator", simulator.HTTPURL(), static_cast<uint16_t>(simulator.TCPPort()),
            static_cast<uint16_t>(simulator.SuperTCPPort()),
            [](const std::shared_ptr<TROBinMessage>& m, const std::shared_ptr<TROTransportChannel>& ch) {
                TEDIClient c;
                c.EDIClientUnitID = "C1";
                c.EDIClientPassword = "bench";
                if (!TRORemoteService(m, ch).Query<IEDIClientRegisterSvc>()->RegisterClient(&c))
                    throw Exception("The simulator refused the bench client");
            }};
        Run(peer, seconds);
        simulator.Stop();
    }
    {
        TROServer server;
        // The only service on the runtime server is "EDIClientSvc", and its StillAlive handler is
        // empty. That leaves transport and dispatch cost alone in the measurement.
        auto svc = std::make_shared<TROServiceImplementation>("EDIClientSvc");
        svc->Method("StillAlive", [](TROServerCall&) {});
        server.RegisterService(svc);
        TROHTTPServer http(server);
        // One TROServer behind all three listeners; the `true` argument makes the second TCP
        // listener the one the SuperTCP channel connects to.
        TROTCPServer tcp(server, false), super(server, true);
        TPeer peer{"runtime server (no work)", http.URL(), tcp.Port(), super.Port(),
                   [](const std::shared_ptr<TROBinMessage>&, const std::shared_ptr<TROTransportChannel>&) {}};
        Run(peer, seconds);
    }
    // The `error_code` overload makes a failed cleanup silent instead of throwing at exit.
    std::error_code ec;
    fs::remove_all(folder, ec);
    UnregisterServerContract();
    return 0;
}
