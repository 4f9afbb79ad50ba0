// The bounded waits of TarvikServicesLib, over a back end that answers a scripted series of states
// (the real back ends reach their states at once, so only a script shows pending services).
#include "foundation/system/ServicesLib.h"
#include "foundation/logging/CodeSite.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using namespace std::chrono_literals;

// Each status query returns the next scripted status, and Queries counts the queries, so the tests
// can check both the answer and how long the library kept polling.
class TScriptedManager : public IServiceManager {
public:
    bool StartAccepted = true;
    TStopRequestResult StopAnswer = TStopRequestResult::Accepted;
    TServiceStatus StopStatus;
    // The answers of successive status queries; the last one repeats. Empty: queries fail.
    std::vector<TServiceStatus> Statuses;
    int Queries = 0;

    std::string Name() const override { return "scripted"; }
    std::vector<TTarvikService> ListServices() override { return {}; }
    bool QueryStatus(const std::string&, TServiceStatus& status) override {
        if (Statuses.empty())
            return false;
        // With three statuses and Queries at 5 the index is min(5, 2) = 2, so the last status
        // keeps being returned.
        status = Statuses[std::min<size_t>(static_cast<size_t>(Queries), Statuses.size() - 1)];
        ++Queries;
        return true;
    }
    bool StartService(const std::string&, TServiceStatus&) override { return StartAccepted; }
    TStopRequestResult StopService(const std::string&, TServiceStatus& status) override {
        status = StopStatus;
        return StopAnswer;
    }
    void Install(const TServiceConfig&) override {}
    void Uninstall(const std::string&) override {}
};

TServiceStatus Status(uint32_t state, uint32_t checkPoint = 0, uint32_t waitHint = 0) {
    TServiceStatus s;
    s.CurrentState = state;
    s.CheckPoint = checkPoint;
    s.WaitHint = waitHint;
    return s;
}

// Short process-wide wait options keep the wait loops fast and are restored afterwards; trace
// output goes to an in-memory log for the tests to inspect.
class ServicesLibWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        FManager = std::make_shared<TScriptedManager>();
        SetActiveServiceManager(FManager);
        FSaved = TarvikServicesLib::WaitOptions();
        TarvikServicesLib::SetWaitOptions({200ms, 1ms, 5ms});
        FLog = std::make_shared<TMemoryLogDestination>();
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
    }
    void TearDown() override {
        SetActiveServiceManager(nullptr);
        TarvikServicesLib::SetWaitOptions(FSaved);
        TCodeSiteDispatcher::Instance().SetDestinations({});
    }
    std::shared_ptr<TScriptedManager> FManager;
    std::shared_ptr<TMemoryLogDestination> FLog;
    TServiceWaitOptions FSaved;
};

struct TStartCase {
    const char* What;
    bool StartAccepted;
    std::vector<TServiceStatus> Statuses;
    bool Result;
    // A case with -1 ends by time or by state, so its query count is not fixed.
    int Queries; // -1: not checked
};

TEST_F(ServicesLibWaitTest, StartWaitsUntilRunningAndNoLonger) {
    // Polling stops at running, at stopped, or when the checkpoint goes down (5 then 3 fails after
    // two queries); a service that stays pending is given up on once the time is over.
    const std::vector<TStartCase> cases = {
        {"pending then running",
         true,
         {Status(ssStartPending, 1), Status(ssStartPending, 2), Status(ssRunning)},
         true,
         3},
        {"start refused", false, {Status(ssRunning)}, false, 0},
        {"first query fails", true, {}, false, 0},
        {"checkpoint goes down",
         true,
         {Status(ssStartPending, 5), Status(ssStartPending, 3), Status(ssRunning)},
         false,
         2},
        {"fell back to stopped", true, {Status(ssStartPending, 1), Status(ssStopped)}, false, 2},
        {"paused is not running", true, {Status(ssPaused)}, false, -1},
        {"pending for ever", true, {Status(ssStartPending, 1, 1)}, false, -1},
    };
    for (const auto& c : cases) {
        FManager->StartAccepted = c.StartAccepted;
        FManager->Statuses = c.Statuses;
        // Reset per case so each script starts at its first status.
        FManager->Queries = 0;
        EXPECT_EQ(TarvikServicesLib::StartLocalService("Svc"), c.Result) << c.What;
        if (c.Queries >= 0) {
            EXPECT_EQ(FManager->Queries, c.Queries) << c.What;
        }
    }
    // At least one case has to have ended by the time bound for this message to be logged.
    EXPECT_TRUE(FLog->Contains("Service did not reach the expected state in time: Svc"));
}

TEST_F(ServicesLibWaitTest, StopAnswersFromTheLastStatusRead) {
    struct TStopCase {
        const char* What;
        TStopRequestResult Answer;
        TServiceStatus RequestStatus;
        std::vector<TServiceStatus> Statuses;
        bool Result;
    };
    // A refusal with status stopped counts as success; Failed never does, whatever its status;
    // after an accepted request the polled status decides, and if polling fails the request's own
    // status does.
    const std::vector<TStopCase> cases = {
        {"not running: refused with status stopped",
         TStopRequestResult::FailedWithStatus,
         Status(ssStopped),
         {},
         true},
        {"refused while running", TStopRequestResult::FailedWithStatus, Status(ssRunning), {}, false},
        {"refused without status", TStopRequestResult::Failed, Status(ssStopped), {}, false},
        {"pending then stopped",
         TStopRequestResult::Accepted,
         Status(ssStopPending),
         {Status(ssStopPending, 1), Status(ssStopped)},
         true},
        {"query fails: the request's status counts",
         TStopRequestResult::Accepted,
         Status(ssStopped),
         {},
         true},
        {"never stops",
         TStopRequestResult::Accepted,
         Status(ssStopPending),
         {Status(ssStopPending, 1)},
         false},
    };
    for (const auto& c : cases) {
        FManager->StopAnswer = c.Answer;
        FManager->StopStatus = c.RequestStatus;
        FManager->Statuses = c.Statuses;
        FManager->Queries = 0;
        EXPECT_EQ(TarvikServicesLib::StopLocalService("Svc"), c.Result) << c.What;
    }
}

// The local start is traced under the remote method's name, with an empty machine name as its
// first value.
TEST_F(ServicesLibWaitTest, TracesTheCallWithItsValues) {
    FManager->Statuses = {Status(ssRunning)};
    TarvikServicesLib::StartLocalService("TheSvc");
    auto entries = FLog->Entries();
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[0].Kind, TLogKind::EnterMethod);
    EXPECT_EQ(entries[0].Text, "TarvikServicesLib.StartRemoteService");
    EXPECT_EQ(entries[1].Text, "MachineName");
    EXPECT_EQ(entries[1].Value, "");
    EXPECT_EQ(entries[2].Text, "ServiceName");
    EXPECT_EQ(entries[2].Value, "TheSvc");
    EXPECT_EQ(entries.back().Kind, TLogKind::ExitMethod);
}

} // namespace
} // namespace hv
