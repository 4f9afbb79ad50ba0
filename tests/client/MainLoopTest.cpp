// The main loop's order of steps, the registration and the server events, against a recording
// connection (the remote-call binding is tested with the practice server).
#include "../foundation/ServiceTestSupport.h"
#include "client/ServiceDataModule.h"
#include "foundation/config/HalvaneEncryption.h"
#include "foundation/logging/CodeSite.h"
#include "rpc/ROTCPChannel.h"

#include "foundation/logging/CodeSitePersistedConfig.h"

#include <gtest/gtest.h>

#include <atomic>

namespace hv {
namespace {

using test::TTempDir;
using test::WaitUntil;

struct TRecorder {
    std::mutex Mutex;
    std::vector<std::string> Calls;
    std::atomic<bool> Accept{true};
    std::atomic<bool> Events{false};
    std::atomic<bool> Update{false};
    std::atomic<bool> UpdaterRunning{false};
    std::atomic<bool> FolderOpen{false}; // an update of the program folder is not finished
    std::atomic<int> UpdaterStarts{0};
    std::atomic<bool> FailKeepAlive{false};
    std::atomic<bool> HangKeepAlive{false}; // a server that stopped answering
    std::atomic<bool> HangStarted{false};
    std::atomic<int> ProfileCount{2};
    std::atomic<bool> ScriptsBlocked{false}; // every profile run blocks in a plug-in call
    std::atomic<bool> ListP1Twice{false};    // the configuration lists P1 a second time
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> lock(Mutex);
        Calls.push_back(call);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(Mutex);
        std::vector<std::string> result;
        result.swap(Calls);
        return result;
    }
    size_t Count(const std::string& call) {
        std::lock_guard<std::mutex> lock(Mutex);
        return std::count(Calls.begin(), Calls.end(), call);
    }
};

class TRecordingConnection : public IClientServerConnection {
public:
    explicit TRecordingConnection(std::shared_ptr<TRecorder> r) : R(std::move(r)) {}
    bool RegisterClient(const TEDIClientRegistration& c) override {
        R->Add("RegisterClient " + c.EDIClientUnitID);
        return R->Accept;
    }
    std::unique_ptr<TEDIClientConfig> GetConfiguration() override {
        R->Add("GetConfiguration");
        auto config = std::make_unique<TEDIClientConfig>();
        config->CloudSettings().Host = "cloud.invalid";
        for (int i = 1; i <= R->ProfileCount; ++i) {
            auto& profile = config->ProfileList().Add();
            profile.EDIProfileID = "P" + std::to_string(i);
            profile.EDIProfileName = "Profile " + std::to_string(i);
        }
        if (R->ListP1Twice) {
            auto& again = config->ProfileList().Add();
            again.EDIProfileID = "p1"; // IDs are GUIDs: their letter case does not make another one
            again.EDIProfileName = "Profile 1 again";
            auto& namesake = config->ProfileList().Add();
            namesake.EDIProfileID = "P9";
            namesake.EDIProfileName = "Profile 1"; // another profile of the same name
        }
        return config;
    }
    void StillAlive() override {
        R->Add("StillAlive");
        if (R->FailKeepAlive)
            throw Exception("connection refused");
        while (R->HangKeepAlive) {
            R->HangStarted = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void AddToStatus(const std::string& s) override { R->Add("AddToStatus " + s); }
    void UnregisterClient() override { R->Add("UnregisterClient"); }
    bool CheckForAppUpdate() override {
        R->Add("CheckForAppUpdate");
        return R->Update;
    }
    bool EventsActive() const override { return R->Events; }
    void HookEvents() override {
        R->Add("HookEvents");
        R->Events = true;
    }
    void UnhookEvents() override {
        if (R->Events)
            R->Add("UnhookEvents");
        R->Events = false;
    }
    std::shared_ptr<IEDIClientSvc> EDIClientSvc() override { return Svc; }
    TGUID MessageClientID() const override { return ClientID; }
    std::shared_ptr<TRecorder> R;
    std::shared_ptr<IEDIClientSvc> Svc = std::make_shared<TEDIClientSvc_Proxy>(
        std::make_shared<TROBinMessage>(), std::make_shared<TTCPChannel>());
    TGUID ClientID = NewGUID();
};

class TCompileFailedSlot : public TProfileSlot {
public:
    using TProfileSlot::TProfileSlot;
    bool HasCompileErrors() const override { return Profile().EDIProfileID == "P2"; }
};

// A runner that records how it is stopped; with ScriptsBlocked its run stays in a plug-in call
// that nothing ends, and freeing it waits for that run the way freeing a thread does.
class TRecordingSlot : public TProfileSlot {
public:
    TRecordingSlot(TProfileSlotArgs a, std::shared_ptr<TRecorder> r)
        : TProfileSlot(std::move(a)), R(std::move(r)) {}
    ~TRecordingSlot() override {
        WaitUntil([&] { return !Running(); }, std::chrono::seconds(5));
    }
    void Fire() override {
        TProfileSlot::Fire();
        R->Add("Fire " + Profile().EDIProfileID);
    }
    void RequestStop() override {
        TProfileSlot::RequestStop();
        R->Add("RequestStop " + Profile().EDIProfileID);
    }
    bool Running() const override { return R->ScriptsBlocked; }
    void CancelRun() override { R->Add("CancelRun " + Profile().EDIProfileID); }
    void CheckOverrun() override { ++OverrunChecks; }
    std::shared_ptr<TRecorder> R;
    std::atomic<int> OverrunChecks{0};
};

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The module applies its "Logging" list; these tests follow its method traces.
        ::setenv(MethodTracesVariable, "1", 1);
        WriteSettings("");
    }
    void TearDown() override { ::unsetenv(MethodTracesVariable); }
    void WriteSettings(const std::string& comms) {
        std::ofstream(Dir.Path() + "/SETTINGS.XML")
            << "<EDIClientSettings><DataLists><Main><ID>C1</ID></Main><Comms>" << comms
            << "</Comms></DataLists></EDIClientSettings>";
    }
    std::unique_ptr<TServiceDataModule> Make(uint32_t interval = 100000, bool recordingSlots = false) {
        TServiceDataModuleOptions o;
        o.SettingsFileName = Dir.Path() + "/SETTINGS.XML";
        o.UseLegacyRegistry = true;
        o.MainThreadIntervalInMS = interval; // ticks are driven by the test unless short
        o.MonitorIntervalInMS = 100000;
        o.UnregisterWaitStepInMS = UnregisterWaitStep;
        o.MainThreadStopWaitInMS = 200;
        auto r = R;
        o.ConnectionFactory = [r](const TChannelSettings&, TServiceDataModule&) {
            return std::make_unique<TRecordingConnection>(r);
        };
        o.ProfileSlotFactory = [r, recordingSlots](TProfileSlotArgs a) -> std::shared_ptr<TProfileSlot> {
            if (recordingSlots)
                return std::make_shared<TRecordingSlot>(std::move(a), r);
            return std::make_shared<TCompileFailedSlot>(std::move(a));
        };
        o.ShutdownBoundInMS = ShutdownBound;
        o.ProfileStopWaitInMS = 100;
        o.UpdaterRunning = [r] { return r->UpdaterRunning.load(); };
        o.UpdateInProgress = [r] { return r->FolderOpen.load(); };
        o.StartUpdater = [r] {
            ++r->UpdaterStarts;
            return true;
        };
        o.UpdaterWaitBoundInMS = UpdaterWaitBound;
        if (Trial)
            o.ReportUpdateTrial = Trial;
        return std::make_unique<TServiceDataModule>(o);
    }
    TTempDir Dir;
    std::shared_ptr<TRecorder> R = std::make_shared<TRecorder>();
    uint32_t UpdaterWaitBound = 100000;
    uint32_t ShutdownBound = 600;
    uint32_t UnregisterWaitStep = 10;
    std::function<bool(const char*, uint64_t)> Trial;
};

using Calls = std::vector<std::string>;

// While an update tries this client, it reports that it reached its main loop, that the server
// accepted its registration, and each keep-alive the server answered, with a growing count; a
// keep-alive that failed is not reported, and once no trial reads the reports they stop. A client
// that registered before the trial began reports its registration with its next keep-alive.
TEST_F(MainLoopTest, UnderTrialTheClientReportsItsRegistrationAndEachAnsweredKeepAlive) {
    for (const bool trialFromStart : {true, false}) {
        SCOPED_TRACE(trialFromStart ? "tried from its start" : "the trial began after its registration");
        bool trying = trialFromStart;
        std::vector<std::string> reports;
        Trial = [&](const char* proof, uint64_t sequence) {
            if (!trying)
                return false;
            reports.push_back(std::string(proof) + (sequence ? " " + std::to_string(sequence) : ""));
            return true;
        };
        R = std::make_shared<TRecorder>();
        auto m = Make();
        if (!trialFromStart) {
            m->MainLoopTick(); // registers
            m->MainLoopTick(); // keep-alive
            EXPECT_TRUE(reports.empty());
            trying = true;
        }
        for (int tick = 0; tick < 4; ++tick)
            m->MainLoopTick();
        R->FailKeepAlive = true;
        m->MainLoopTick();
        R->FailKeepAlive = false;
        m->MainLoopTick();
        trying = false;
        m->MainLoopTick();
        m->MainLoopTick();
        const std::vector<std::string> expected =
            trialFromStart
                ? std::vector<std::string>{"client-started", "client-registered", "client-keepalive 1",
                                           "client-keepalive 2", "client-keepalive 3"}
                : std::vector<std::string>{"client-started",     "client-registered",  "client-keepalive 1",
                                           "client-keepalive 2", "client-keepalive 3", "client-keepalive 4"};
        EXPECT_EQ(reports, expected);
        EXPECT_EQ(R->Count("StillAlive"), trialFromStart ? 6u : 8u);
        Trial = nullptr;
    }
}

TEST_F(MainLoopTest, TicksRegisterThenKeepAliveAndEventsChangeTheNextStep) {
    auto m = Make();
    m->MainLoopTick();
    EXPECT_EQ(R->Take(), (Calls{"CheckForAppUpdate", "RegisterClient C1", "GetConfiguration", "HookEvents"}));
    ASSERT_EQ(m->Profiles().size(), 2u);
    m->MainLoopTick();
    EXPECT_EQ(R->Take(), Calls{"StillAlive"});

    m->ConfigurationChanged();
    m->MainLoopTick();
    EXPECT_EQ(R->Take(), (Calls{"CheckForAppUpdate", "UnhookEvents", "RegisterClient C1", "GetConfiguration",
                                "HookEvents"}));
    EXPECT_EQ(m->Profiles().size(), 2u); // replaced, not added

    m->ServerShutdownNow();
    m->MainLoopTick();
    EXPECT_EQ(R->Take(), (Calls{"UnhookEvents", "UnregisterClient"}));
    m->MainLoopTick();
    EXPECT_EQ(R->Take(), (Calls{"CheckForAppUpdate", "RegisterClient C1", "GetConfiguration", "HookEvents"}));

    bool retry = true;
    m->ChannelLoginNeeded(retry);
    EXPECT_FALSE(retry);
    EXPECT_TRUE(m->NeedToRegister());
}

TEST_F(MainLoopTest, EveryTickAsksEachProfileWhetherItsRunOverran) {
    auto m = Make(100000, true);
    m->MainLoopTick(); // registers: the runners are built
    ASSERT_EQ(m->Profiles().size(), 2u);
    for (int tick = 1; tick <= 2; ++tick) {
        m->MainLoopTick();
        for (const auto& slot : m->Profiles())
            EXPECT_EQ(dynamic_cast<TRecordingSlot&>(*slot).OverrunChecks, tick)
                << slot->Profile().EDIProfileID;
    }
}

TEST_F(MainLoopTest, RefusedRegistrationIsRetriedAndKeepAliveFailuresKeepTheState) {
    TMemoryLogDestination* memory = nullptr;
    auto dest = std::make_shared<TMemoryLogDestination>();
    memory = dest.get();
    auto m = Make();
    TCodeSiteDispatcher::Instance().SetDestinations({dest});
    TCodeSiteDispatcher::Instance().SetEnabled(true);
    R->Accept = false;
    m->MainLoopTick();
    m->MainLoopTick();
    EXPECT_EQ(R->Count("RegisterClient C1"), 2u);
    EXPECT_EQ(R->Count("GetConfiguration"), 0u);
    EXPECT_TRUE(m->NeedToRegister());
    bool denied = false;
    for (const auto& e : memory->Entries())
        denied = denied || e.Text.find("Client denied") != std::string::npos;
    EXPECT_TRUE(denied);
    R->Accept = true;
    m->MainLoopTick();
    EXPECT_FALSE(m->NeedToRegister());
    R->FailKeepAlive = true;
    m->MainLoopTick();
    EXPECT_FALSE(m->NeedToRegister());
    TCodeSiteDispatcher::Instance().SetDestinations({});
}

TEST_F(MainLoopTest, FireAllProfilesNowSkipsFailedScriptsAndReportsStatus) {
    auto m = Make();
    m->MainLoopTick();
    m->FireAllProfilesNow();
    auto profiles = m->Profiles();
    EXPECT_EQ(profiles[0]->FireCount(), 1);
    EXPECT_EQ(profiles[1]->FireCount(), 0);
    EXPECT_EQ(R->Count("AddToStatus Firing all profiles now..."), 1u);
}

TEST_F(MainLoopTest, EachProfileGetsItsOwnConnectionExceptUnderSuperTCP) {
    struct Case {
        const char* Comms;
        bool OwnConnection;
        TSelectedChannel ProfileChannel;
    };
    const Case cases[] = {
        {"", true, TSelectedChannel::TCP},
        {"<HTTPBinEnabled>1</HTTPBinEnabled><HTTPURL>http://127.0.0.1:1/BIN</HTTPURL>", true,
         TSelectedChannel::HTTP},
        {"<TCPEnabled>0</TCPEnabled><SuperTCPEnabled>1</SuperTCPEnabled>", false, TSelectedChannel::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Comms);
        WriteSettings(c.Comms);
        TRecordingConnection* connection = nullptr;
        TServiceDataModuleOptions o;
        o.SettingsFileName = Dir.Path() + "/SETTINGS.XML";
        o.UseLegacyRegistry = true;
        o.MainThreadIntervalInMS = 100000;
        o.MonitorIntervalInMS = 100000;
        o.UnregisterWaitStepInMS = 10;
        auto r = R;
        o.ConnectionFactory = [r, &connection](const TChannelSettings&, TServiceDataModule&) {
            auto made = std::make_unique<TRecordingConnection>(r);
            connection = made.get();
            return made;
        };
        auto m = std::make_unique<TServiceDataModule>(o);
        m->MainLoopTick();
        auto profiles = m->Profiles();
        ASSERT_EQ(profiles.size(), 2u);
        auto config = m->ConfigFromServer();
        ASSERT_TRUE(config);
        for (int i = 0; i < 2; ++i) {
            const auto& slot = *profiles[i];
            EXPECT_EQ(&slot.Profile(), config->ProfileListOrNull()->ItemAt(i));
            EXPECT_EQ(slot.CloudSettings(), config->CloudSettingsOrNull());
            ASSERT_TRUE(slot.EDIClientSvc());
            if (!c.OwnConnection) {
                EXPECT_EQ(slot.Connection(), nullptr);
                EXPECT_EQ(slot.EDIClientSvc(), connection->Svc);
                continue;
            }
            ASSERT_NE(slot.Connection(), nullptr);
            EXPECT_EQ(slot.Connection()->SelectedChannel(), c.ProfileChannel);
            EXPECT_EQ(slot.EDIClientSvc(), slot.Connection()->EDIClientSvc);
            // The server must see every profile as the same client.
            EXPECT_EQ(slot.Connection()->Message()->ClientID(), connection->ClientID);
        }
        if (c.OwnConnection) {
            EXPECT_NE(profiles[0]->Connection(), profiles[1]->Connection());
        }
        // A profile keeps its record alive even after the module dropped the configuration.
        std::weak_ptr<const TEDIClientConfig> weak = config;
        config.reset();
        m->ClearConfigFromServer();
        EXPECT_FALSE(m->ConfigFromServer());
        EXPECT_FALSE(weak.expired());
        profiles.clear();
        EXPECT_TRUE(weak.expired());
    }
}

TEST_F(MainLoopTest, ProfileConnectionRefusesSuperTCPAndChecksTheEnvelope) {
    auto make = [&](const std::string& comms) {
        WriteSettings(comms);
        TEDIClientPersistedConfig settings(std::make_shared<THalvaneEncryption>(),
                                           Dir.Path() + "/SETTINGS.XML", nullptr);
        settings.ReadAll();
        return std::make_unique<THalvaneServerIntf>(settings, NewGUID());
    };
    try {
        make("<TCPEnabled>0</TCPEnabled><SuperTCPEnabled>1</SuperTCPEnabled>");
        FAIL() << "SuperTCP accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown channel type");
    }
    EXPECT_THROW(make("<TCPEnabled>0</TCPEnabled>"), EHalvaneServerIntfError);
    try {
        make("<Encryption>1</Encryption>");
        FAIL() << "blank passphrase accepted";
    } catch (const Exception& e) {
        EXPECT_NE(
            std::string(e.what()).find("Encryption Passphrase cannot be blank if encryption is enabled!"),
            std::string::npos);
    }
    auto enveloped = make("<Encryption>1</Encryption><EncryptionPassphrase>pp</EncryptionPassphrase>");
    ASSERT_TRUE(enveloped->Message()->Envelope());
    EXPECT_EQ(enveloped->Message()->Envelope()->Marker(), "SfbykiuRiepxuTkmdetrdki");
    EXPECT_FALSE(make("")->Message()->Envelope());
}

// The updater refuses a staged update without touching the client: the client must not stay
// unregistered; it waits while the updater works and registers once it has ended.
TEST_F(MainLoopTest, StagedUpdateWaitsForTheUpdaterAndRegistersWhenItEndsWithoutReplacingTheClient) {
    auto m = Make();
    R->Update = true;
    R->UpdaterRunning = true;
    EXPECT_TRUE(m->MainLoopTick());
    EXPECT_EQ(R->Take(), Calls{"CheckForAppUpdate"});
    EXPECT_TRUE(m->WaitingForUpdater());
    m->MainLoopTick();
    R->FolderOpen = true; // the updater has stopped services and writes the folder
    R->UpdaterRunning = false;
    m->MainLoopTick();
    EXPECT_EQ(R->Take(), Calls{}); // nothing while the updater works on the folder
    R->FolderOpen = false;
    R->Update = false; // the same offer is postponed by the check
    m->MainLoopTick();
    EXPECT_FALSE(m->WaitingForUpdater());
    EXPECT_EQ(R->Take(), (Calls{"CheckForAppUpdate", "RegisterClient C1", "GetConfiguration", "HookEvents"}));
    EXPECT_EQ(R->UpdaterStarts, 0);
}

TEST_F(MainLoopTest, MainThreadGoesOnAfterAStagedUpdateAndShutsDownPromptly) {
    // The main thread may be anywhere in its registration when the stop comes; on a loaded machine
    // it may need more than the usual bound to reach the unregistration. The wait ends as soon as it has.
    ShutdownBound = 10000;
    UnregisterWaitStep = 200;
    R->Update = true;
    R->UpdaterRunning = true;
    auto m = Make(10);
    ASSERT_TRUE(WaitUntil([&] { return R->Count("CheckForAppUpdate") == 1 && m->WaitingForUpdater(); }));
    EXPECT_TRUE(m->MainThreadRunning());
    R->UpdaterRunning = false;
    R->Update = false;
    ASSERT_TRUE(WaitUntil([&] { return R->Count("GetConfiguration") == 1; }));
    // The updater stopping the client: the unregistration runs on the main thread.
    EXPECT_TRUE(m->Shutdown());
    EXPECT_EQ(R->Count("UnregisterClient"), 1u);
}

// A client started on a program folder that a killed updater left half-applied does no work
// until the updater has finished or undone the update; it starts the updater to do so.
TEST_F(MainLoopTest, StartsNoWorkOnAHalfAppliedFolder) {
    UpdaterWaitBound = 0; // every tick is past the bound: logs again and starts the updater again
    R->FolderOpen = true;
    auto m = Make();
    m->MainLoopTick();
    EXPECT_TRUE(m->WaitingForUpdater());
    EXPECT_EQ(R->UpdaterStarts, 2); // at start, and once the bound was over
    R->UpdaterRunning = true;
    m->MainLoopTick();
    EXPECT_EQ(R->UpdaterStarts, 2); // a running updater is not started again
    EXPECT_EQ(R->Take(), Calls{});
    R->FolderOpen = false;
    R->UpdaterRunning = false;
    m->MainLoopTick();
    EXPECT_FALSE(m->WaitingForUpdater());
    EXPECT_EQ(R->Take(), (Calls{"CheckForAppUpdate", "RegisterClient C1", "GetConfiguration", "HookEvents"}));
}

TEST_F(MainLoopTest, ShutdownUnregistersThroughTheMainThread) {
    ShutdownBound = 10000; // time enough for a main thread slowed by a loaded machine
    UnregisterWaitStep = 200;
    {
        auto m = Make(10);
        ASSERT_TRUE(WaitUntil([&] { return R->Count("StillAlive") > 0; }));
    }
    EXPECT_EQ(R->Count("UnregisterClient"), 1u);
}

TEST_F(MainLoopTest, ShutdownLeavesAMainThreadHangingInACallAfterTheBoundedWaits) {
    auto m = Make(10);
    ASSERT_TRUE(WaitUntil([&] { return R->Count("StillAlive") > 0; }));
    R->HangKeepAlive = true;
    ASSERT_TRUE(WaitUntil([&] { return R->HangStarted.load(); }));
    EXPECT_FALSE(m->Shutdown()); // 11 x 10 ms, then 200 ms for the call in progress
    EXPECT_FALSE(m->Shutdown()); // once only
    EXPECT_EQ(R->Count("UnregisterClient"), 0u);
    R->HangKeepAlive = false; // the call ends: freeing the module can wait for it
    m.reset();
}

TEST_F(MainLoopTest, NoProfileRunsOnceTheUnregistrationHasBegun) {
    auto m = Make(100000, true);
    m->MainLoopTick();
    R->Take();
    // the server's "shut down now": the runners stop before the session is closed
    m->ServerShutdownNow();
    m->MainLoopTick();
    EXPECT_EQ(R->Take(), (Calls{"RequestStop P1", "RequestStop P2", "UnhookEvents", "UnregisterClient"}));
    // and at shutdown, before the unregistration is even asked for
    m->MainLoopTick();
    R->Take();
    EXPECT_TRUE(m->Shutdown());
    const Calls calls = R->Take();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + 2), (Calls{"RequestStop P1", "RequestStop P2"}));
}

TEST_F(MainLoopTest, ShutdownBoundHoldsWhateverTheNumberOfBlockedProfiles) {
    // Five runs blocked in plug-in calls that nothing ends: the shutdown cancels them all at
    // once, waits once, then writes the settings and leaves them behind.
    auto memory = std::make_shared<TMemoryLogDestination>();
    R->ProfileCount = 5;
    auto m = Make(10, true);
    TCodeSiteDispatcher::Instance().SetDestinations({memory});
    TCodeSiteDispatcher::Instance().SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return m->Profiles().size() == 5u; }));
    R->ScriptsBlocked = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m->Shutdown());
    const auto took = std::chrono::steady_clock::now() - start;
    // the bound is 600 ms; one runner freed after another would take 5 x 5 s
    EXPECT_LT(took, std::chrono::seconds(4));
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(R->Count("CancelRun P" + std::to_string(i)), 1u);
    EXPECT_EQ(R->Count("UnregisterClient"), 1u);
    EXPECT_TRUE(memory->Contains("Profile scripts still running after the shutdown bound of 600 ms; leaving "
                                 "without them: Profile 1 (ID P1), Profile 2 (ID P2), Profile 3 (ID P3), "
                                 "Profile 4 (ID P4), Profile 5 (ID P5)"));
    EXPECT_NE(test::ReadText(Dir.Path() + "/SETTINGS.XML").find("<Logging>"), std::string::npos);
    const auto entries = memory->Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().Text, "Client stopped (threads left blocked)");
    TCodeSiteDispatcher::Instance().SetDestinations({});
    m.reset(); // the blocked runners are not freed: nothing waits for them
}

// A configuration change while a run is blocked in a call that never returns (a hung share, a
// FIFO): the runner is cancelled, left behind after the bound, and the client registers and
// builds the new runners; the one left behind is freed once its call has ended.
TEST_F(MainLoopTest, ARunBlockedInACallIsLeftBehindAtAConfigurationChange) {
    auto memory = std::make_shared<TMemoryLogDestination>();
    auto m = Make(100000, true);
    TCodeSiteDispatcher::Instance().SetDestinations({memory});
    TCodeSiteDispatcher::Instance().SetEnabled(true);
    m->MainLoopTick();
    ASSERT_EQ(m->Profiles().size(), 2u);
    const auto before = m->Profiles();
    R->ScriptsBlocked = true;
    R->Take();
    m->ConfigurationChanged();
    const auto start = std::chrono::steady_clock::now();
    m->MainLoopTick();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)); // the bound is 600 ms
    EXPECT_FALSE(m->NeedToRegister());
    const Calls calls = R->Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CancelRun P1"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetConfiguration"), 1);
    ASSERT_EQ(m->Profiles().size(), 2u);
    EXPECT_NE(m->Profiles()[0], before[0]); // new runners
    EXPECT_EQ(m->LeftBehind().size(), 2u);
    EXPECT_TRUE(
        memory->Contains("Profile scripts still blocked in a call after they were cancelled; left "
                         "behind, the client goes on without them: Profile 1 (ID P1), Profile 2 (ID P2)"));
    // the calls end: the next re-registration frees what was left behind
    R->ScriptsBlocked = false;
    m->ConfigurationChanged();
    m->MainLoopTick();
    EXPECT_TRUE(m->LeftBehind().empty());
    EXPECT_TRUE(
        memory->Contains("Profile script left behind has ended; its runner is freed: Profile 2 (ID P2)"));
    EXPECT_TRUE(m->Shutdown());
    TCodeSiteDispatcher::Instance().SetDestinations({});
}

TEST_F(MainLoopTest, AProfileIDListedTwiceRunsOnceAndNamesakesAreTwoProfiles) {
    auto memory = std::make_shared<TMemoryLogDestination>();
    R->ListP1Twice = true;
    auto m = Make(100000, true);
    TCodeSiteDispatcher::Instance().SetDestinations({memory});
    TCodeSiteDispatcher::Instance().SetEnabled(true);
    m->MainLoopTick();
    std::vector<std::string> ids;
    for (const auto& p : m->Profiles())
        ids.push_back(p->Profile().EDIProfileID);
    EXPECT_EQ(ids, (std::vector<std::string>{"P1", "P2", "P9"}));
    bool refused = false;
    for (const auto& e : memory->Entries())
        refused =
            refused || (e.Kind == TLogKind::Error &&
                        e.Text == "Profile ID listed more than once in the configuration; only its first "
                                  "listing runs: Profile 1 again (ID p1)");
    EXPECT_TRUE(refused);
    TCodeSiteDispatcher::Instance().SetDestinations({});
}

// A server that stays away: each tick fails with the same lines. The first two are written, the
// rest counted, and the count is written when the server is back.
TEST_F(MainLoopTest, TicksThatFailLineForLineAreCountedNotWritten) {
    auto memory = std::make_shared<TMemoryLogDestination>();
    auto m = Make();
    TCodeSiteDispatcher::Instance().SetDestinations({memory});
    TCodeSiteDispatcher::Instance().SetEnabled(true);
    m->MainLoopTick(); // registered
    R->FailKeepAlive = true;
    const auto failures = [&] {
        size_t n = 0;
        for (const auto& e : memory->Entries())
            n += e.Text.find("connection refused") != std::string::npos ||
                 e.Value.find("connection refused") != std::string::npos;
        return n;
    };
    for (int i = 0; i < 50; ++i)
        m->MainLoopTick();
    EXPECT_EQ(R->Count("StillAlive"), 50u);
    EXPECT_EQ(failures(), 2u);
    const size_t lines = memory->Entries().size();
    m->MainLoopTick();
    EXPECT_EQ(memory->Entries().size(), lines) << "a further failure writes nothing";
    R->FailKeepAlive = false;
    m->MainLoopTick();
    EXPECT_TRUE(memory->Contains("... the failed main loop step above repeated 49 times, line for line"));
    EXPECT_EQ(failures(), 2u);
    // and the tick that worked is written after the count
    const auto entries = memory->Entries();
    EXPECT_EQ(entries.back().Text, "OnTimer");
    EXPECT_EQ(entries.back().Kind, TLogKind::ExitMethod);
    TCodeSiteDispatcher::Instance().SetDestinations({});
}

TEST_F(MainLoopTest, AFailedStartStopsItsThreadsWithoutAProgrammingError) {
    TServiceDataModuleOptions o;
    o.SettingsFileName = Dir.Path() + "/SETTINGS.XML";
    o.UseLegacyRegistry = true;
    o.MirrorLogToStderr = true; // the log, whatever the settings say
    o.ConnectionFactory = [](const TChannelSettings&,
                             TServiceDataModule&) -> std::unique_ptr<IClientServerConnection> {
        throw Exception("no channel");
    };
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(TServiceDataModule{o}, Exception);
    TCodeSiteDispatcher::Instance().Flush();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("DataModuleCreate"), std::string::npos);
    EXPECT_EQ(log.find("should NOT be explicitly freed"), std::string::npos) << log;
    TCodeSiteDispatcher::Instance().SetDestinations({});
}

TEST(MainThreadQueueTest, AFailingJobDoesNotStopTheOthers) {
    TMainThreadQueue queue;
    int ran = 0;
    queue.Post([&] { ++ran; });
    queue.Post([] { throw Exception("handler failed"); });
    queue.Post([&] { ++ran; });
    EXPECT_EQ(queue.Drain(), 3);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(queue.Drain(), 0);
}

} // namespace
} // namespace hv
