// The main loop's order of steps, the registration and the server events, against a recording
// connection (the remote-call binding is tested with the practice server).
#include "../foundation/ServiceTestSupport.h"
#include "client/ServiceDataModule.h"
#include "foundation/CodeSite.h"

#include <gtest/gtest.h>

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
    std::atomic<bool> FailKeepAlive{false};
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
    std::vector<TProfileInfo> GetConfiguration() override {
        R->Add("GetConfiguration");
        return {{"P1", "One"}, {"P2", "Two"}};
    }
    void StillAlive() override {
        R->Add("StillAlive");
        if (R->FailKeepAlive)
            throw Exception("connection refused");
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
    std::shared_ptr<TRecorder> R;
};

class TCompileFailedSlot : public TProfileSlot {
public:
    using TProfileSlot::TProfileSlot;
    bool HasCompileErrors() const override { return Profile().EDIProfileID == "P2"; }
};

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(Dir.Path() + "/SETTINGS.XML")
            << "<EDIClientSettings><DataLists><Main><ID>C1</ID></Main></DataLists></EDIClientSettings>";
    }
    std::unique_ptr<TServiceDataModule> Make(uint32_t interval = 100000) {
        TServiceDataModuleOptions o;
        o.SettingsFileName = Dir.Path() + "/SETTINGS.XML";
        o.UseLegacyRegistry = true;
        o.MainThreadIntervalInMS = interval; // ticks are driven by the test unless short
        o.MonitorIntervalInMS = 100000;
        o.UnregisterWaitStepInMS = 10;
        auto r = R;
        o.ConnectionFactory = [r](const TChannelSettings&, TServiceDataModule&) {
            return std::make_unique<TRecordingConnection>(r);
        };
        o.ProfileSlotFactory = [](const TProfileInfo& p) { return std::make_shared<TCompileFailedSlot>(p); };
        return std::make_unique<TServiceDataModule>(o);
    }
    TTempDir Dir;
    std::shared_ptr<TRecorder> R = std::make_shared<TRecorder>();
};

using Calls = std::vector<std::string>;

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

TEST_F(MainLoopTest, StagedUpdateStopsTheMainThread) {
    R->Update = true;
    auto m = Make(10);
    ASSERT_TRUE(WaitUntil([&] { return !m->MainThreadRunning(); }));
    EXPECT_EQ(R->Count("RegisterClient C1"), 0u);
}

TEST_F(MainLoopTest, ShutdownUnregistersThroughTheMainThread) {
    {
        auto m = Make(10);
        ASSERT_TRUE(WaitUntil([&] { return R->Count("StillAlive") > 0; }));
    }
    EXPECT_EQ(R->Count("UnregisterClient"), 1u);
}

} // namespace
} // namespace hv
