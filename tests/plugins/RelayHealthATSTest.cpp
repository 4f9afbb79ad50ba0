// RelayHealthATS against the fake eligibility service
// (testing/partners/relayhealth/fake_relayhealth_eligibility.py) on loopback: what the service
// receives, every kind of answer, texts XML cannot carry, the log, and the object in a profile
// script through run_script.
#include "PartnerFakePeer.h"
#include "foundation/logging/CodeSite.h"
#include "plugins/general/ScriptPlugIns.h"
#include "plugins/partners/relayhealth/EDIClientScriptPlugInRelayHealthATS.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

const std::string Ns = "http://eligibility.fake.test/Eligibility";
const std::string User = "practice42";
const std::string Secret = "Rh&pw<9>\xC3\xA9!";

class RelayHealthATS : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PartnerPeersPresent({test::PartnerPython, "/usr/bin/xmllint"}))
            GTEST_SKIP() << "python3 and xmllint are needed for the fake service";
        Fake = std::make_unique<test::TPartnerFakePeer>(
            Dir, "relayhealth/fake_relayhealth_eligibility.py",
            std::vector<std::string>{"--namespace", Ns, "--account", User + ":" + Secret});
        Settings.Url = "http://127.0.0.1:" + Fake->Port() + RelayHealthEndpointPath;
        Settings.Namespace = Ns;
        Settings.Transport.LowSpeedTimeSec = 1;
        FLog = std::make_shared<TMemoryLogDestination>();
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
    }
    void TearDown() override { TCodeSiteDispatcher::Instance().SetDestinations({}); }

    // Runs one request file; the response file's bytes, or "error: " and the message.
    std::string Run(const std::string& requestBytes) {
        TRelayHealthATSEDIClientScriptPlugInExecute plugIn(nullptr, Settings);
        test::WriteFile(Dir / "req.x12", requestBytes);
        ::unlink((Dir / "resp.x12").c_str());
        try {
            plugIn.EligibilityRequest(User, Secret, "SUB-77", Dir / "req.x12", Dir / "resp.x12");
        } catch (const std::exception& e) {
            EXPECT_NE(::access((Dir / "resp.x12").c_str(), F_OK), 0) << "a failed call left a response file";
            return std::string("error: ") + e.what();
        }
        return test::ReadFile(Dir / "resp.x12");
    }

    test::TTempFolder Dir;
    std::unique_ptr<test::TPartnerFakePeer> Fake;
    TRelayHealthSettings Settings;
    std::shared_ptr<TMemoryLogDestination> FLog;
};

TEST_F(RelayHealthATS, RequestsAndAnswers) {
    struct TRow {
        std::string Request;  // the request file's bytes
        std::string SentEDI;  // the EDI text as the service logged it (JSON escapes), "" when not sent
        std::string Expected; // the response file's bytes, or the start of the error after "error: "
    };
    const std::vector<TRow> rows = {
        {"ISA*00*~\r\nST*270*0001~\r\n", "ISA*00*~ST*270*0001~", "271*ISA*00*~ST*270*0001~"},
        {"A~\nB~\rC~", "A~\\nB~\\rC~", "271*A~\nB~\rC~"},
        {"NM1*IL*1*M\xFCller<&>\"'~", "NM1*IL*1*M\\u00fcller<&>\\\"'~", "271*NM1*IL*1*M\xFCller<&>\"'~"},
        {"", "", "271*"},
        {"FAULT", "FAULT", "error: Payer not available"},
        {"NORESULT", "NORESULT", "error: The eligibility service's answer holds no GetEligibilityResult"},
        {"NOELIG", "NOELIG", ""},
        {"HTTP404", "HTTP404", "error: "},
        {"STALL", "STALL", "error: "},
    };
    size_t sent = 0;
    for (const auto& r : rows) {
        const std::string got = Run(r.Request);
        if (r.Expected.rfind("error: ", 0) == 0)
            EXPECT_EQ(got.rfind(r.Expected, 0), 0u) << r.Request << ": " << got;
        else
            EXPECT_EQ(got, r.Expected) << r.Request;
        const auto requests = Fake->Entries("request");
        ASSERT_EQ(requests.size(), ++sent) << r.Request;
        EXPECT_TRUE(test::FakeSawNoErrors(requests.back())) << requests.back();
        EXPECT_EQ(test::FakeField(requests.back(), "edi"), r.SentEDI);
        EXPECT_EQ(test::FakeField(requests.back(), "submitter"), "SUB-77");
        EXPECT_EQ(test::FakeField(requests.back(), "clientinfo"), "");
    }
    // the account went out only after the service asked for it
    EXPECT_EQ(Fake->Entries("challenge").size(), sent);

    // never sent: a text XML cannot carry, a missing request file
    EXPECT_EQ(Run("ISA*\x01~").rfind("error: ", 0), 0u);
    EXPECT_NE(Run("ISA*\x01~").find("EDI"), std::string::npos);
    TRelayHealthATSEDIClientScriptPlugInExecute plugIn(nullptr, Settings);
    EXPECT_THROW(plugIn.EligibilityRequest(User, Secret, "S", Dir / "missing.x12", Dir / "resp.x12"),
                 Exception);
    EXPECT_EQ(Fake->Entries("request").size(), sent);

    // the log has the requests with the password hidden, and no password or header anywhere
    bool masked = false;
    for (const auto& e : FLog->Entries()) {
        EXPECT_EQ(e.Text.find(Secret), std::string::npos) << e.Text;
        EXPECT_EQ(e.Value.find(Secret), std::string::npos) << e.Value;
        EXPECT_EQ(e.Value.find("Rh&amp;pw"), std::string::npos) << e.Value;
        EXPECT_EQ(e.Value.find("Authorization"), std::string::npos) << e.Value;
        masked =
            masked || (e.Text == "SOAPRequest" && e.Value.find("Password>********<") != std::string::npos);
    }
    EXPECT_TRUE(masked);
    EXPECT_TRUE(FLog->Contains("Payer not available"));
}

#ifdef HV_RUN_SCRIPT
TEST_F(RelayHealthATS, AProfileScriptThroughRunScript) {
    test::WriteFile(Dir / "req.x12", "ISA*00*~\r\nST*270~\r\n");
    test::WriteFile(Dir / "script.pas", "begin\n"
                                        "  RelayHealthATS.EligibilityRequest('" +
                                            User + "', '{Pw}', 'SUB-1', '" + Dir / "req.x12" + "', '" +
                                            Dir / "resp.x12" +
                                            "');\n"
                                            "  LOG.Information('done');\n"
                                            "end.\n");
    test::WriteFile(Dir / "tokens.txt", "Pw=" + Secret + "\n");
    const test::TScriptRun run = test::RunScriptTool(
        Dir, HV_RUN_SCRIPT, {Dir / "script.pas", Dir / "tokens.txt"},
        {{"HVEDICLIENT_RELAYHEALTH_URL", Settings.Url}, {"HVEDICLIENT_RELAYHEALTH_NAMESPACE", Ns}});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "done\n");
    EXPECT_EQ(run.Err.find(Secret), std::string::npos);
    EXPECT_EQ(test::ReadFile(Dir / "resp.x12"), "271*ISA*00*~ST*270~");
    const auto requests = Fake->Entries("request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(test::FakeSawNoErrors(requests[0])) << requests[0];
}
#endif

} // namespace
} // namespace hv
