// The ASync object against real peers: lrzsz's sz and rz behind our fake Hayes modem on a
// pseudo-terminal pair, and our own sender and receiver where no independent peer does the job.
#include "ModemTestSupport.h"

#include "plugins/async/EDIClientScriptPlugInASync.h"
#include "plugins/async/SerialLogs.h"
#include "plugins/async/Ymodem.h"
#include "plugins/async/Zmodem.h"
#include "script/rtl/TStringList.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace hv {
namespace {

using TPlugIn = TEDIClientScriptPlugInASyncExecute;

class ASyncPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        HV_REQUIRE_PEER(test::Socat(), "socat");
        HV_REQUIRE_PEER(test::Python3(), "python3");
        HV_REQUIRE_PEER(test::Sz(), "sz (lrzsz)");
        HV_REQUIRE_PEER(test::Rz(), "rz (lrzsz)");
        SetSerialLogFolder(Logs.Path());
        Pair = std::make_unique<test::TPtyPair>(Dir);
        ASSERT_TRUE(Pair->Ready);
    }
    void TearDown() override {
        PlugIn.reset();
        Modem.reset();
        Pair.reset();
        SetSerialLogFolder("");
    }
    void StartModem(std::vector<std::string> args) {
        Modem = std::make_unique<test::TFakeModem>(Pair->ModemPath, std::move(args));
    }
    TPlugIn& Connect(std::vector<std::string> modemArgs) {
        StartModem(std::move(modemArgs));
        PlugIn = std::make_unique<TPlugIn>(nullptr);
        PlugIn->DialTimeoutMs = 10000;
        PlugIn->TransferOptions.HandshakeTimeoutMs = 10000;
        PlugIn->TransferOptions.TimeoutMs = 5000;
        EXPECT_TRUE(PlugIn->SelectDevice(Pair->LinePath));
        EXPECT_TRUE(PlugIn->Dial("5551234"));
        return *PlugIn;
    }
    std::string Make(const std::string& folder, const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(Dir / folder);
        test::WriteFile(Dir / (folder + "/" + name), bytes);
        return Dir / (folder + "/" + name);
    }

    test::TTempFolder Dir{"hvmodem"};
    test::TTempFolder Logs{"hvmodemlogs"};
    std::unique_ptr<test::TPtyPair> Pair;
    std::unique_ptr<test::TFakeModem> Modem;
    std::unique_ptr<TPlugIn> PlugIn;
};

std::vector<std::string> Names(rtl::TStringList& l) {
    std::vector<std::string> v;
    for (int i = 0; i < l.Count(); ++i)
        v.push_back(script::BindingUtf16ToUtf8(l.Get(i)));
    return v;
}

TEST_F(ASyncPeerTest, ZmodemDownloadFromSz) {
    const std::string big = test::TestBytes(5 * 1024 * 1024, 1), small = test::TestBytes(70000, 2);
    Make("out", "big.bin", big);
    Make("out", "small.bin", small);
    std::filesystem::create_directories(Dir / "in");
    TPlugIn& a = Connect({"--cwd", Dir / "out", "--", test::Sz(), "-q", "big.bin", "small.bin"});
    rtl::TStringList got;
    EXPECT_TRUE(a.ZmodemDownload(Dir / "in", &got));
    EXPECT_EQ(Names(got), (std::vector<std::string>{Dir / "in/big.bin", Dir / "in/small.bin"}));
    EXPECT_TRUE(test::ReadFile(Dir / "in/big.bin") == big);
    EXPECT_TRUE(test::ReadFile(Dir / "in/small.bin") == small);
}

TEST_F(ASyncPeerTest, ZmodemUploadToRz) {
    const std::string one = test::TestBytes(300000, 3), two = test::TestBytes(1, 4);
    const std::string f1 = Make("out", "one.bin", one), f2 = Make("out", "two.txt", two);
    std::filesystem::create_directories(Dir / "in");
    // an older file of the same name is replaced
    Make("in", "one.bin", "old");
    TPlugIn& a = Connect({"--cwd", Dir / "in", "--repeat", "--", test::Rz(), "-q", "-y"});
    EXPECT_TRUE(a.ZmodemUpload(f1));
    EXPECT_TRUE(a.ZmodemUpload(f2));
    EXPECT_TRUE(test::ReadFile(Dir / "in/one.bin") == one);
    EXPECT_TRUE(test::ReadFile(Dir / "in/two.txt") == two);
}

TEST_F(ASyncPeerTest, DialResults) {
    StartModem({"--busy", "555", "--silent", "666"});
    PlugIn = std::make_unique<TPlugIn>(nullptr);
    PlugIn->DialTimeoutMs = 1500;
    EXPECT_TRUE(PlugIn->SelectDevice(Pair->LinePath));
    EXPECT_FALSE(PlugIn->Dial("555"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PlugIn->Dial("666"));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::milliseconds(8000));
    // nothing can be chained onto the dial command
    for (const char* bad :
         {"123;ATH", "1\rATZ", "", "12345678901234567890123456789012345678901234567890123456789012345"})
        EXPECT_FALSE(PlugIn->Dial(bad)) << bad;
    EXPECT_TRUE(PlugIn->Dial("(0)555-1234, *70 W"));
}

TEST_F(ASyncPeerTest, SendAndWaitFor) {
    TPlugIn& a = Connect({"--banner", "WELCOME\r\nLOGIN:"});
    // the banner came before WaitFor started: still seen
    EXPECT_TRUE(a.WaitFor("LOGIN:", 5));
    EXPECT_TRUE(a.Send("user\r"));
    EXPECT_TRUE(a.WaitFor("user", 5));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(a.WaitFor("PASSWORD", 1));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    a.Disconnect();
    EXPECT_FALSE(a.Send("x"));
    EXPECT_FALSE(a.WaitFor("x", 1));
    // the data log holds what was sent, mode 0600, in the log folder
    const std::string log = test::ReadFile(a.Logs().DataLogPath());
    EXPECT_NE(log.find("[Sent] user<0D>"), std::string::npos) << log;
    EXPECT_EQ(a.Logs().DataLogPath().rfind(Logs.Path(), 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(a.Logs().DataLogPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
} // namespace hv
