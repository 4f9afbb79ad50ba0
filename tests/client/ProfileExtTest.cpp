// The profile runner with the real engine and plug-ins: compile once and never fire a script that
// does not compile, fire at once on request, log a failed run and run again next time, keep two
// profiles apart while they run at the same time (against the practice-server simulator), and not
// let a script that never ends hold the runner's destruction.
#include "client/ProfileExt.h"
#include "../foundation/ServiceTestSupport.h"
#include "../testing/PracticeTestFiles.h"
#include "PracticeServer.h"
#include "contract/ServerContract.h"
#include "foundation/logging/CodeSite.h"
#include "plugins/general/ScriptPlugIns.h"
#include "rpc/RO.h"
#include "rpc/ROHTTPChannel.h"
#include "rpc/ROSuperTCPChannel.h"
#include "rpc/ROTCPChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

namespace hv {
namespace {

namespace fs = std::filesystem;
using practicetest::ReadFile;
using practicetest::TempFolder;
using practicetest::WriteFile;

TEDIClientProfile MakeProfile(const std::string& id, const std::string& name, const std::string& script,
                              int32_t interval, const std::string& tokens = "") {
    TEDIClientProfile p;
    p.EDIProfileID = id;
    p.EDIProfileName = name;
    p.EDIProfileScript = script;
    p.EDIProfileTokenVals = tokens;
    p.EDIProfileInterval = interval;
    return p;
}

class ProfileRunner : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterScriptPlugIns();
        FLog = std::make_shared<TMemoryLogDestination>();
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
    }
    void TearDown() override { TCodeSiteDispatcher::Instance().SetDestinations({}); }

    std::unique_ptr<TProfileExt> NewRunner(const TEDIClientProfile& profile,
                                           std::shared_ptr<IEDIClientSvc> svc = nullptr,
                                           uint32_t stopWaitInMS = TProfileExt::DefaultStopWaitInMS) {
        return std::make_unique<TProfileExt>(
            TProfileSlotArgs{nullptr, profile, nullptr, std::move(svc), nullptr}, stopWaitInMS);
    }

    std::vector<TLogEntry> EntriesWith(const std::string& text) const {
        std::vector<TLogEntry> out;
        for (auto& e : FLog->Entries())
            if (e.Text.find(text) != std::string::npos)
                out.push_back(e);
        return out;
    }
    // Polls the log (the runs happen on the runners' threads); false after 20 s.
    bool WaitForLog(const std::string& text, size_t count) const {
        for (int i = 0; i < 2000; ++i) {
            if (EntriesWith(text).size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TempFolder FFolder;
    std::shared_ptr<TMemoryLogDestination> FLog;
};

TEST_F(ProfileRunner, ScriptThatDoesNotCompileIsNeverFiredAndItsMessagesAreLogged) {
    // interval 0 would run back to back, were there a thread
    TEDIClientProfile profile = MakeProfile("P1", "Broken", "begin\n  x := 1;\nend.", 0);
    profile.ListenerPlugInID = "NOSUCHLISTENER";
    profile.ListenerPlugInOptions = "Port=2575";
    auto runner = NewRunner(profile);
    EXPECT_TRUE(runner->HasCompileErrors());
    EXPECT_FALSE(runner->HasThread());
    runner->Fire();
    EXPECT_EQ(runner->FireCount(), 0);

    auto failed = EntriesWith("Compile failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].Kind, TLogKind::Error);
    auto errors = EntriesWith("Script compile errors");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].Value.find("(2:3)"), std::string::npos) << errors[0].Value;
    auto script = EntriesWith("Profile.EDIProfileScript");
    ASSERT_EQ(script.size(), 1u);
    EXPECT_EQ(script[0].Value, profile.EDIProfileScript);
    // no listener type has that identifier: the runner says so and goes on
    auto listener = EntriesWith("Listener did not create");
    ASSERT_EQ(listener.size(), 1u);
    EXPECT_EQ(listener[0].Kind, TLogKind::Error);
    EXPECT_EQ(EntriesWith("ListenerPlugInID").at(0).Value, "NOSUCHLISTENER");
    EXPECT_EQ(EntriesWith("ListenerPlugInOptions").at(0).Value, "Port=2575");

    runner.reset();
    EXPECT_TRUE(EntriesWith("Firing profile: ").empty());
    EXPECT_TRUE(EntriesWith("Compiled successfully").empty());
}

TEST_F(ProfileRunner, AFailedRunOnALineWithAPasswordTokenLogsTheLineAsWritten) {
    const std::string script = "begin\n"
                               "  if '{Password}' <> '' then raise Exception.Create('login refused');\n"
                               "end.";
    TEDIClientProfile profile = MakeProfile("P1", "Lab", script, 3600, "Password=s3cr3t-Pa55");
    auto runner = NewRunner(profile);
    ASSERT_TRUE(runner->HasThread());
    runner->Fire();
    ASSERT_TRUE(WaitForLog("Finished firing profile", 1));
    auto failure = EntriesWith("Exception Message:");
    ASSERT_EQ(failure.size(), 1u);
    EXPECT_EQ(failure[0].Text,
              "Exception Message:\r\nlogin refused\r\nPosition in script - line 2, column 31\r\n"
              "Line that caused exception:\r\n" +
                  script.substr(6, script.find('\n', 6) - 6));
    runner.reset();
    for (const auto& e : FLog->Entries())
        EXPECT_EQ((e.Text + e.Value).find("s3cr3t"), std::string::npos) << e.Text;
}

TEST_F(ProfileRunner, ARunStillGoingWhenItsNextFiringComesIsLoggedOnceThenAtMostOncePerPeriod) {
    const std::string script = "begin\n"
                               "  LOG.Information('started');\n"
                               "  while not FileExists('{Dir}/stop') do\n"
                               "    Sleep(10);\n"
                               "end.";
    const TEDIClientProfile profile = MakeProfile("P1", "Slow", script, 1, "Dir=" + FFolder.Path.string());
    auto runner = NewRunner(profile);
    ASSERT_TRUE(runner->HasThread());
    const auto notices = [&] {
        return EntriesWith("Profile still running when its next firing came").size();
    };
    runner->CheckOverrun(); // between runs: nothing to say
    runner->Fire();
    ASSERT_TRUE(WaitForLog("started", 1));
    // The client's main thread checks once a second; the interval (1 s) passes during the run.
    ASSERT_TRUE(test::WaitUntil([&] {
        runner->CheckOverrun();
        return notices() == 1;
    }));
    const auto notice = EntriesWith("Profile still running when its next firing came").at(0);
    EXPECT_EQ(notice.Kind, TLogKind::Warning);
    EXPECT_NE(notice.Text.find(": Slow (ID P1) (running for "), std::string::npos) << notice.Text;
    // more firings due, and asked for, within the minute: no more lines
    for (int i = 0; i < 50; ++i) {
        runner->CheckOverrun();
        runner->Fire();
    }
    EXPECT_EQ(notices(), 1u);
    // once the period is over, the next one is told again
    runner->SetOverrunNoticePeriod(std::chrono::milliseconds(0));
    CodeSite().Send("period over"); // (the same line twice in a row would be folded into a count)
    runner->Fire();
    EXPECT_EQ(notices(), 2u);
    WriteFile(FFolder.Path / "stop", "");
    ASSERT_TRUE(WaitForLog("Finished firing profile", 1));
}

TEST_F(ProfileRunner, FireRunsALongIntervalProfileAtOnceAndAFailedRunIsLoggedThenRunsAgain) {
    const std::string script = "begin\n"
                               "  LOG.Information('run {Site}');\n"
                               "  if not FileExists('{Dir}/ready') then\n"
                               "    raise Exception.Create('not ready');\n"
                               "  LOG.Information('done');\n"
                               "end.";
    TEDIClientProfile profile =
        MakeProfile("P1", "Lab", script, 3600, "Site=north\r\nDir=" + FFolder.Path.string());
    auto runner = NewRunner(profile);
    ASSERT_FALSE(runner->HasCompileErrors());
    ASSERT_TRUE(runner->HasThread());
    EXPECT_EQ(EntriesWith("Compiled successfully").size(), 1u);
    EXPECT_TRUE(EntriesWith("Firing profile: ").empty()); // no immediate tick

    runner->Fire();
    ASSERT_TRUE(WaitForLog("Finished firing profile", 1));
    auto firing = EntriesWith("Firing profile: ");
    ASSERT_EQ(firing.size(), 1u);
    EXPECT_EQ(firing[0].Text, "Firing profile: Lab");
    EXPECT_EQ(firing[0].ThreadName, "TProfileExtThread (Lab, ID P1)"); // two profiles may share a name
    EXPECT_EQ(firing[0].Value.find("north"), std::string::npos);       // token values stay out of the log
    EXPECT_EQ(EntriesWith("run north").size(), 1u);
    auto failure = EntriesWith("Exception Message:");
    ASSERT_EQ(failure.size(), 1u);
    EXPECT_EQ(failure[0].Kind, TLogKind::Error);
    EXPECT_EQ(failure[0].Text, "Exception Message:\r\nnot ready\r\nPosition in script - line 4, column 5\r\n"
                               "Line that caused exception:\r\n    raise Exception.Create('not ready');");
    // compiled again after the failed run
    EXPECT_EQ(EntriesWith("Compiled successfully").size(), 2u);

    WriteFile(FFolder.Path / "ready", "");
    runner->Fire();
    ASSERT_TRUE(WaitForLog("Finished firing profile", 2));
    EXPECT_EQ(EntriesWith("done").size(), 1u);
    EXPECT_EQ(EntriesWith("Exception Message:").size(), 1u);
    EXPECT_EQ(runner->FireCount(), 2);
}

TEST_F(ProfileRunner, IntervalIsSecondsAsUnsignedMilliseconds) {
    struct {
        int32_t Seconds;
        uint32_t Expected;
    } cases[] = {{0, 0},
                 {30, 30000},
                 {-1, 4294966296u}, // negative: the unsigned wrap, about 49.7 days
                 {4294967, 4294967000u},
                 // beyond 32 bits: the longest interval, not a wrap to a fraction of it
                 {4294968, 4294967295u},
                 {5000000, 4294967295u},
                 {INT32_MAX, 4294967295u}};
    for (auto& c : cases)
        EXPECT_EQ(TProfileExt::IntervalInMS(c.Seconds), c.Expected) << c.Seconds;
}

// Interval 0 runs back to back, with a pause between the runs: a script with nothing to do would
// otherwise run thousands of times a second and fill the disk with its lines.
TEST_F(ProfileRunner, IntervalZeroRunsBackToBackWithAPauseAndAWarning) {
    TEDIClientProfile profile = MakeProfile("P0", "Poller", "begin LOG.Information('poll'); end.", 0);
    auto runner = std::make_unique<TProfileExt>(TProfileSlotArgs{nullptr, profile, nullptr, nullptr, nullptr},
                                                TProfileExt::DefaultStopWaitInMS, 100);
    EXPECT_EQ(runner->ThreadIntervalInMS(), 100u);
    const auto warning =
        EntriesWith("Profile Poller (ID P0) has the interval 0 (back to back): it runs again "
                    "100 ms after each run ends");
    ASSERT_EQ(warning.size(), 1u);
    EXPECT_EQ(warning[0].Kind, TLogKind::Warning);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForLog("Finished firing profile", 3)); // on its own: no Fire
    runner.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // 3 pauses before the third run ended, and no thousands of runs meanwhile
    EXPECT_GE(took, std::chrono::milliseconds(300));
    const size_t runs = EntriesWith("Finished firing profile").size();
    EXPECT_LE(runs, static_cast<size_t>(took / std::chrono::milliseconds(100)) + 1);
    EXPECT_TRUE(EntriesWith("Profile still running when its next firing came").empty());
    // the default pause
    EXPECT_EQ(TProfileExt::DefaultBackToBackPauseInMS, 1000u);
}

TEST_F(ProfileRunner, ScriptThatNeverEndsDoesNotHoldDestructionBeyondTheBound) {
    struct {
        const char* Name;
        const char* Loop;
    } cases[] = {{"sleeping", "while True do Sleep(20);"}, {"busy", "while True do begin end;"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FLog->Clear();
        TEDIClientProfile profile =
            MakeProfile("P1", "Endless",
                        std::string("begin\n  LOG.Information('looping');\n  ") + c.Loop + "\nend.", 3600);
        auto runner = NewRunner(profile, nullptr, 200);
        runner->Fire();
        ASSERT_TRUE(WaitForLog("looping", 1));
        runner.reset(); // returns once the bound has passed and the run is cancelled
        EXPECT_EQ(EntriesWith("Profile script still running after 200 ms - cancelling it: Endless").size(),
                  1u);
        EXPECT_EQ(EntriesWith("Finished firing profile").size(), 1u);
        EXPECT_EQ(EntriesWith("Compiled successfully").size(), 1u); // not compiled again on the way out
    }
}

// A firing is never lost: one that comes while the run's statements go on is served by that run,
// one that comes in the run's tail (the statements have ended, the run gives back its memory) gets
// a run of its own as soon as the tail ends - one more run however many came in the tail.
TEST_F(ProfileRunner, AFiringInARunsTailStartsTheNextRunWhenTheTailEnds) {
    const struct {
        const char* Name;
        const char* End; // how the statements end
        bool InTail;     // the firings come in the tail, else while the statements wait
        int Firings;
        size_t Runs;
    } rows[] = {
        {"in the statements", "", false, 3, 1},
        {"in the tail, once", "", true, 1, 2},
        {"in the tail, five times", "", true, 5, 2},
        {"in the tail of a failed run", "raise Exception.Create('failed');", true, 1, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        FLog->Clear();
        std::filesystem::remove(FFolder.Path / "go");
        const std::string script = std::string("begin\n  LOG.Information('statements');\n") +
                                   "  while not FileExists('{Dir}/go') do\n    Sleep(5);\n  " + row.End +
                                   "\nend.";
        const TEDIClientProfile profile =
            MakeProfile("P1", "Tail", script, 3600, "Dir=" + FFolder.Path.string());
        auto runner = NewRunner(profile);
        ASSERT_TRUE(runner->HasThread());
        std::mutex m;
        std::condition_variable cv;
        bool inTail = false, release = false;
        int tails = 0;
        runner->SetRunTailHook([&] {
            std::unique_lock lock(m);
            if (++tails > 1)
                return;
            inTail = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; }); // the first run's tail lasts until the firings came
        });
        runner->Fire();
        if (row.InTail) {
            WriteFile(FFolder.Path / "go", "");
            std::unique_lock lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return inTail; }));
        } else {
            ASSERT_TRUE(WaitForLog("statements", 1));
        }
        for (int i = 0; i < row.Firings; ++i)
            runner->Fire();
        if (!row.InTail)
            WriteFile(FFolder.Path / "go", "");
        {
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        ASSERT_TRUE(WaitForLog("Finished firing profile", row.Runs));
        runner.reset(); // waits for a run in progress
        EXPECT_EQ(EntriesWith("Finished firing profile").size(), row.Runs);
        EXPECT_EQ(EntriesWith("statements").size(), row.Runs);
    }
}

// Two profiles against the simulator, both runs held open until both have started: each sends its
// own file to its own profile and fetches only its own, over its own channel.
TEST_F(ProfileRunner, TwoProfilesRunAtTheSameTimeWithoutTouchingEachOther) {
    RegisterServerContract();
    TPracticeServerConfig config;
    config.DataFolder = FFolder.Path / "data";
    config.Clients["C1"] = {"C1", "pw", true, {"P1", "P2"}, true};
    config.Profiles["P1"] = {"P1", "One", "T", "begin end.", "", 60, "", ""};
    config.Profiles["P2"] = {"P2", "Two", "T", "begin end.", "", 60, "", ""};
    TPracticeServer server(config);
    server.Start();
    auto message = std::make_shared<TROBinMessage>();
    std::vector<std::shared_ptr<TROTransportChannel>> channels;
    auto service = [&](const std::string& name) {
        auto ch = std::make_shared<THTTPChannel>(server.HTTPURL());
        channels.push_back(ch);
        return TRORemoteService(message, ch, name);
    };
    TEDIClient client;
    client.EDIClientUnitID = "C1";
    client.EDIClientPassword = "pw";
    ASSERT_TRUE(service("EDIClientLoginSvc").Query<IEDIClientRegisterSvc>()->RegisterClient(&client));

    for (const char* p : {"P1", "P2"}) {
        WriteFile(FFolder.Path / p / (std::string(p) + ".txt"), std::string("from ") + p);
        WriteFile(server.OutgoingFolder(p) / (std::string("for-") + p), std::string("to ") + p);
    }
    // both runs wait, with their files queued, until the test has seen both started
    const std::string script =
        "var i: Integer;\n"
        "begin\n"
        "  SERVER.AddFileToProcess('{Dir}/{ID}.txt', '');\n"
        "  LOG.Information('start {ID}');\n"
        "  i := 0;\n"
        "  while not FileExists('{Go}') and (i < 2000) do begin Sleep(10); i := i + 1; end;\n"
        "  SERVER.ProcessFiles;\n"
        "  if SERVER.CheckForOutgoing then\n"
        "    repeat\n"
        "      LOG.Information('got {ID} ' + SERVER.OutgoingFileName + ' ' + SERVER.LocalFileName);\n"
        "      SERVER.OutgoingFileSent;\n"
        "    until not SERVER.OutgoingFileNext;\n"
        "end.";
    std::vector<TEDIClientProfile> profiles;
    for (const char* p : {"P1", "P2"})
        profiles.push_back(MakeProfile(p, p, script, 3600,
                                       std::string("ID=") + p + "\r\nDir=" + (FFolder.Path / p).string() +
                                           "\r\nGo=" + (FFolder.Path / "go").string()));
    auto one = NewRunner(profiles[0], service("EDIClientSvc").Query<IEDIClientSvc>());
    auto two = NewRunner(profiles[1], service("EDIClientSvc").Query<IEDIClientSvc>());
    one->Fire();
    two->Fire();
    ASSERT_TRUE(WaitForLog("start P1", 1));
    ASSERT_TRUE(WaitForLog("start P2", 1));
    EXPECT_TRUE(EntriesWith("Finished firing profile").empty()); // both runs are in progress
    WriteFile(FFolder.Path / "go", "");
    ASSERT_TRUE(WaitForLog("Finished firing profile", 2));
    EXPECT_TRUE(EntriesWith("Exception Message:").empty());

    for (const char* p : {"P1", "P2"}) {
        SCOPED_TRACE(p);
        std::vector<std::string> incoming;
        for (auto& e : fs::directory_iterator(server.IncomingFolder(p)))
            incoming.push_back(e.path().filename().string());
        EXPECT_EQ(incoming, std::vector<std::string>{std::string(p) + ".txt"});
        EXPECT_EQ(ReadFile(server.IncomingFolder(p) / (std::string(p) + ".txt")), std::string("from ") + p);
        auto got = EntriesWith(std::string("got ") + p + " ");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Text.rfind(std::string("got ") + p + " for-" + p + " /", 0), 0u) << got[0].Text;
        EXPECT_TRUE(fs::exists(server.SentFolder(p) / (std::string("for-") + p)));
    }
    // each engine wrote its own temporary file
    EXPECT_NE(one->ScriptEngine().CurrentLocalFileName(), two->ScriptEngine().CurrentLocalFileName());
    EXPECT_EQ(ReadFile(one->ScriptEngine().CurrentLocalFileName()), "to P1");
    EXPECT_EQ(ReadFile(two->ScriptEngine().CurrentLocalFileName()), "to P2");

    one.reset();
    two.reset();
    for (auto& ch : channels)
        ch->Close();
    server.Stop();
    UnregisterServerContract();
}

// A SERVER call to a practice server that does not answer ends at the runner's stop, on every channel,
// and says why; another caller on the same channel (under SuperTCP the profiles share one connection)
// still gets its answer.
TEST_F(ProfileRunner, AServerCallToAStalledServerEndsAtTheRunnersStopOnEveryChannel) {
    RegisterServerContract();
    TPracticeServerConfig config;
    config.DataFolder = FFolder.Path / "data";
    config.Clients["C1"] = {"C1", "pw", true, {"P1"}, true};
    config.Profiles["P1"] = {"P1", "One", "T", "begin end.", "", 60, "", ""};
    TPracticeServer server(config);
    server.Start();
    const auto http = [&] { return std::make_shared<THTTPChannel>(server.HTTPURL()); };
    const auto tcp = [&] { return std::make_shared<TTCPChannel>("127.0.0.1", uint16_t(server.TCPPort())); };
    const auto super = [&] {
        return std::make_shared<TSuperTCPChannel>("127.0.0.1", uint16_t(server.SuperTCPPort()));
    };
    // The simulator answers one SuperTCP connection's requests in turn: a caller behind a call it holds
    // for 300 s would wait that long, so that row's stall is short enough to see the caller answered.
    const struct {
        const char* Name;
        std::function<std::shared_ptr<TROTransportChannel>()> Make;
        int StallMs;
        bool OtherCaller;
    } channels[] = {
        {"HTTP", http, 300000, true},
        {"TCP", tcp, 300000, true},
        {"SuperTCP", super, 300000, false},
        {"SuperTCP, another caller behind it", super, 2500, true},
    };
    for (const auto& c : channels) {
        SCOPED_TRACE(c.Name);
        FLog->Clear();
        auto channel = c.Make();
        TROChannelTimeouts timeouts;
        timeouts.RequestTimeoutMs = 30000;
        channel->SetTimeouts(timeouts);
        auto message = std::make_shared<TROBinMessage>();
        TEDIClient client;
        client.EDIClientUnitID = "C1";
        client.EDIClientPassword = "pw";
        ASSERT_TRUE(TRORemoteService(message, channel, "EDIClientLoginSvc")
                        .Query<IEDIClientRegisterSvc>()
                        ->RegisterClient(&client));
        auto svc = TRORemoteService(message, channel, "EDIClientSvc").Query<IEDIClientSvc>();
        server.AddFault(
            {TPracticeFaultKind::Delay, "EDIClientSvc", "CheckForOutgoing", "", "", {}, c.StallMs, 1});
        const TEDIClientProfile profile =
            MakeProfile("P1", "Stalled",
                        "begin\n  LOG.Information('asking');\n"
                        "  if SERVER.CheckForOutgoing then LOG.Information('got ' + 'an answer');\nend.",
                        3600);
        auto runner = NewRunner(profile, svc, 200);
        runner->Fire();
        ASSERT_TRUE(WaitForLog("asking", 1));
        // another caller's request, answered after 1.5 s, is under way when the run is stopped
        server.AddFault({TPracticeFaultKind::Delay, "EDIClientSvc", "StillAlive", "", "", {}, 1500, 1});
        std::atomic<int> other{0}; // 1 answered, 2 failed
        std::string otherError;
        std::thread otherCaller([&] {
            if (!c.OtherCaller)
                return;
            try {
                svc->StillAlive();
                other = 1;
            } catch (const std::exception& e) {
                otherError = e.what();
                other = 2;
            }
        });
        const auto start = std::chrono::steady_clock::now();
        runner.reset(); // waits its bound (200 ms), then cancels the run
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        otherCaller.join();
        std::cout << c.Name << ": the stopped run ended after " << took.count() << " ms\n";
        EXPECT_LT(took.count(), 1200);
        EXPECT_EQ(
            EntriesWith("The profile is being stopped: the call SERVER.CheckForOutgoing was ended").size(),
            1u);
        EXPECT_TRUE(EntriesWith("got an answer").empty());
        EXPECT_EQ(other.load(), c.OtherCaller ? 1 : 0) << otherError;
        if (auto* super = dynamic_cast<TSuperTCPChannel*>(channel.get())) {
            EXPECT_EQ(super->Connects(), 1); // the shared connection was not dropped
        }
        channel->Close();
    }
    server.Stop();
    UnregisterServerContract();
}

} // namespace
} // namespace hv

namespace hv {
namespace {

// A listener type of the test's own: records what the framework does with it.
struct TListenerProbe {
    std::vector<std::string> Events;
    bool FailInit = false;
};
TListenerProbe& Probe() {
    static TListenerProbe probe;
    return probe;
}

class TProbeListener : public TEDIListenerExecute {
public:
    using TEDIListenerExecute::TEDIListenerExecute;
    ~TProbeListener() override { Probe().Events.push_back("freed"); }
    std::string ListenerID() const override { return "PROBE"; }
    const char* ClassName() const override { return "TProbeListener"; }

protected:
    void DoInit() override {
        Probe().Events.push_back("init port=" + Option("port") + " path=" + Option("SavePath"));
        if (Probe().FailInit)
            throw Exception("Could not bind socket. Address and port are already in use.");
    }
};

void RegisterProbeListener() {
    static bool done = [] {
        ListenerExecuteClasses().Add({"PROBE", "TProbeListener", [](const std::string& options) {
                                          return std::make_unique<TProbeListener>(options);
                                      }});
        return true;
    }();
    (void)done;
}

TEST_F(ProfileRunner, AProfileListenerIsCreatedWithItsOptionsStartedAndFreedWithTheRunner) {
    RegisterProbeListener();
    Probe() = {};
    TEDIClientProfile profile = MakeProfile("P1", "Lab", "begin end.", 3600);
    profile.ListenerPlugInID = "PROBE";
    profile.ListenerPlugInOptions = "PORT=13000\r\nSAVEPATH=/var/lib/in";
    auto runner = NewRunner(profile);
    EXPECT_EQ(Probe().Events, std::vector<std::string>{"init port=13000 path=/var/lib/in"});
    EXPECT_EQ(EntriesWith("Initializing listener").size(), 1u);
    EXPECT_TRUE(EntriesWith("Listener did not create").empty());
    bool found = false;
    for (const auto& e : FLog->Entries())
        found = found || (e.Category == ListenerLoggerCategory && e.Text == "TProbeListener" &&
                          e.Value == "Initializing plugin");
    EXPECT_TRUE(found);
    runner.reset();
    EXPECT_EQ(Probe().Events.back(), "freed");

    // A listener that cannot start does not fail the runner: it is logged with the profile and its
    // port, and tried again on its own (until the runner goes), while the profile's script runs.
    Probe() = {};
    Probe().FailInit = true;
    {
        auto failed = NewRunner(profile);
        EXPECT_FALSE(failed->ListenerRunning());
        EXPECT_TRUE(failed->HasThread());
        EXPECT_EQ(
            EntriesWith("The listener of profile Lab (P1), port 13000 cannot start: Could not bind socket. "
                        "Address and port are already in use.; it is tried again every 5 s")
                .size(),
            1u);
        EXPECT_EQ(Probe().Events.back(), "freed");
    }
    // Identifiers compare with their case.
    profile.ListenerPlugInID = "probe";
    Probe() = {};
    NewRunner(profile).reset();
    EXPECT_TRUE(Probe().Events.empty());
    EXPECT_EQ(EntriesWith("PlugInClass not failed").size(), 1u);
}

} // namespace
} // namespace hv
