// The RASDialer object over a fake pppd (a real process that behaves as pppd's updetach does),
// and the real pppd as far as it runs without kernel PPP.
#include "ModemTestSupport.h"

#include "plugins/general/ScriptPlugIns.h"
#include "plugins/rasdialer/EDIClientScriptPlugInRASDialer.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace hv {
namespace {

using TRAS = TEDIClientScriptPlugInRASDialerExecute;

class RASDialerTest : public ::testing::Test {
protected:
    void SetUp() override {
        HV_REQUIRE_PEER(test::Python3(), "python3");
        ::setenv("HV_FAKE_PPP_DIR", Dir.Path().c_str(), 1);
        std::filesystem::create_directories(Dir / "peers");
        for (const char* e : {"work", "home"})
            test::WriteFile(Dir / (std::string("peers/") + e), "user practice\n");
        test::WriteFile(Dir / "peers/busyline", "busy\n");
        Options.PppdPath = std::string(HV_SOURCE_DIR) + "/tests/plugins/fake_pppd.py";
        Options.PeersDir = Dir / "peers";
        Options.RunDir = Dir.Path();
        Options.DialTimeoutMs = 10000;
        Options.HangupTimeoutMs = 3000;
    }
    void TearDown() override {
        // no fake link outlives the test
        for (const char* e : {"work", "home"})
            TPppdDialUp(Options).Hangup(e);
    }
    int LinkPid(const std::string& entry) {
        std::ifstream in(Dir / ("ppp-hvras-" + entry + ".pid"));
        int pid = 0;
        in >> pid;
        return pid;
    }
    test::TTempFolder Dir{"hvras"};
    TPppdOptions Options;
};

TEST_F(RASDialerTest, DialIsConnectedDisconnect) {
    TRAS ras(nullptr, Options);
    EXPECT_FALSE(ras.IsConnected("work"));
    EXPECT_TRUE(ras.Dial("work"));
    EXPECT_TRUE(ras.IsConnected("work"));
    EXPECT_FALSE(ras.IsConnected("home")); // the named entry only
    ras.Disconnect("home");                // not up: nothing happens to "work"
    EXPECT_TRUE(ras.IsConnected("work"));
    ras.Disconnect("work");
    EXPECT_FALSE(ras.IsConnected("work"));
    // failures: no such entry, a busy line, names that are no entry name
    EXPECT_FALSE(ras.Dial("nosuch"));
    EXPECT_FALSE(ras.Dial("busyline"));
    for (const char* bad : {"", "../work", "-x", "a b", "work;rm"})
        EXPECT_FALSE(ras.Dial(bad)) << bad;
    EXPECT_EQ(TPppdDialUp(Options).Dial("nosuch"), TPppdDialUp::ErrorEntryNotFound);
    EXPECT_EQ(TPppdDialUp::ErrorText(623),
              "The system could not find the phone book entry for this connection.");
    EXPECT_EQ(TPppdDialUp(Options).Dial("busyline"), 678);
}

TEST_F(RASDialerTest, LinkKilledFromOutsideIsSeenDown) {
    TRAS ras(nullptr, Options);
    ASSERT_TRUE(ras.Dial("work"));
    const int pid = LinkPid("work");
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(test::WaitUntil([&] { return !ras.IsConnected("work"); }));
    // dialling again brings it back
    EXPECT_TRUE(ras.Dial("work"));
    EXPECT_TRUE(ras.IsConnected("work"));
}

TEST_F(RASDialerTest, FreeingHangsUpOnlyItsOwnLink) {
    auto mine = std::make_unique<TRAS>(nullptr, Options);
    auto other = std::make_unique<TRAS>(nullptr, Options);
    auto unused = std::make_unique<TRAS>(nullptr, Options);
    ASSERT_TRUE(mine->Dial("work"));
    ASSERT_TRUE(other->Dial("home"));
    unused.reset();
    EXPECT_TRUE(other->IsConnected("work"));
    EXPECT_TRUE(other->IsConnected("home"));
    mine.reset(); // the profile that left its link up is freed
    EXPECT_FALSE(other->IsConnected("work"));
    EXPECT_TRUE(other->IsConnected("home"));
}

TEST_F(RASDialerTest, DisconnectListKeepsOneOfEachName) {
    TRAS ras(nullptr, Options);
    ras.AddToDisconnectList("Work");
    ras.AddToDisconnectList("WORK");
    ras.AddToDisconnectList("home");
    EXPECT_EQ(ras.DisconnectList(), (std::vector<std::string>{"Work", "home"}));
}

// Without pppd (missing, or no program) every operation that needs the dial-up layer raises, as
// a dial-up library that cannot be loaded does; the disconnect list needs none.
TEST_F(RASDialerTest, WithoutPppdTheOperationsRaise) {
    test::WriteFile(Dir / "not-a-program", "#!/bin/sh\n");
    ::chmod((Dir / "not-a-program").c_str(), 0644);
    const std::string calls[] = {"Dial", "IsConnected", "Disconnect"};
    for (const std::string& pppd : {Dir / "no-pppd", Dir / "not-a-program", Dir.Path()}) {
        TPppdOptions o = Options;
        o.PppdPath = pppd;
        TRAS ras(nullptr, o);
        for (const auto& call : calls) {
            try {
                if (call == "Dial")
                    ras.Dial("work");
                else if (call == "IsConnected")
                    ras.IsConnected("work");
                else
                    ras.Disconnect("work");
                ADD_FAILURE() << call << " with " << pppd << " did not raise";
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()), "Could not load: " + pppd) << call;
            }
        }
        ras.AddToDisconnectList("work");
        EXPECT_EQ(ras.DisconnectList().size(), 1u);
    }
    // in a profile script it is a run-time error, not False
    RegisterScriptPlugIns();
    const TPppdOptions before = TRAS::DefaultOptions();
    TPppdOptions o = Options;
    o.PppdPath = Dir / "no-pppd";
    TRAS::SetDefaultOptions(o);
    auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    TRAS::SetDefaultOptions(before);
    std::vector<std::string> msgs;
    ASSERT_TRUE(engine->CompileScript(
        "begin\n  if not RASDialer.Dial('work') then LOG.Information('False');\nend.", &msgs, "", true));
    EXPECT_FALSE(engine->ExecuteScript(false));
    EXPECT_EQ(engine->ExceptionInfo().ExceptionMessage, "Could not load: " + Dir / "no-pppd");
}

// The real pppd: a missing entry fails the same way without kernel PPP (a real link is not tested:
// the machines the tests run on have no kernel PPP).
TEST(RASDialerRealPppd, MissingEntry) {
    const std::string pppd = test::FindProgram({"/usr/sbin/pppd", "/sbin/pppd"});
    HV_REQUIRE_PEER(pppd, "pppd (ppp)");
    TPppdOptions o;
    o.PppdPath = pppd;
    o.DialTimeoutMs = 20000;
    TPppdDialUp d(o);
    // pppd reports the missing options file with its option error, before it needs kernel PPP
    EXPECT_EQ(d.Dial("hv-no-such-entry-4711"), TPppdDialUp::ErrorEntryNotFound);
    EXPECT_FALSE(d.IsConnected("hv-no-such-entry-4711"));
}

} // namespace
} // namespace hv
