// RelayHealthATS against the fake eligibility service
// (testing/partners/relayhealth/fake_relayhealth_eligibility.py) on loopback: what the service
// receives, every kind of answer, texts XML cannot carry, the log, and the object in a profile
// script through run_script.
#include "PartnerFakePeer.h"
#include "SoapBindingTable.h"
#include "foundation/logging/CodeSite.h"
#include "plugins/general/ScriptPlugIns.h"
#include "plugins/partners/relayhealth/EDIClientScriptPlugInRelayHealthATS.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// The fake is started with this namespace and Settings use it too, so requests and answers must
// agree on it; XMLRespAlwaysCarriesItsText binds it with a trailing "/".
const std::string Ns = "http://eligibility.fake.test/Eligibility";
const std::string User = "practice42";
// The secret holds &, < and >, which XML must escape; the log checks at the end of
// RequestsAndAnswers look for it both raw and in its escaped form "Rh&amp;pw".
const std::string Secret = "Rh&pw<9>\xC3\xA9!";

class RelayHealthATS : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here, before Fake is set, leaves the other members unused; a test body never
        // runs without a fake.
        if (!test::PartnerPeersPresent({test::PartnerPython, "/usr/bin/xmllint"}))
            GTEST_SKIP() << "python3 and xmllint are needed for the fake service";
        // The fake gets the account as "user:secret" and only accepts a login that matches it;
        // Port() is its port as text, joined into URLs below.
        Fake = std::make_unique<test::TPartnerFakePeer>(
            Dir, "relayhealth/fake_relayhealth_eligibility.py",
            std::vector<std::string>{"--namespace", Ns, "--account", User + ":" + Secret});
        Settings.Url = "http://127.0.0.1:" + Fake->Port() + RelayHealthEndpointPath;
        Settings.Namespace = Ns;
        // A one-second low-speed limit makes the STALL row in RequestsAndAnswers end in an error
        // quickly instead of waiting on a service that stops answering.
        Settings.Transport.LowSpeedTimeSec = 1;
        FLog = std::make_shared<TMemoryLogDestination>();
        // The memory log is the dispatcher's only destination, so every entry the plug-in writes
        // during a test can be inspected; TearDown empties the list so the dispatcher keeps no
        // destination from a finished fixture.
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
    }
    void TearDown() override { TCodeSiteDispatcher::Instance().SetDestinations({}); }

    // Runs one request file; the response file's bytes, or "error: " and the message.
    std::string Run(const std::string& requestBytes) {
        // Each call gets a new plug-in with a null owner and the fixture's current Settings, so a
        // test that changes Settings first sees the change.
        TRelayHealthATSEDIClientScriptPlugInExecute plugIn(nullptr, Settings);
        test::WriteFile(Dir / "req.x12", requestBytes);
        ::unlink((Dir / "resp.x12").c_str());
        try {
            // The response file was unlinked just before, so any response file found later was
            // written by this call.
            plugIn.EligibilityRequest(User, Secret, "SUB-77", Dir / "req.x12", Dir / "resp.x12");
        } catch (const std::exception& e) {
            // On failure the response file must not exist: a partly written answer would look like
            // a result to a caller.
            EXPECT_NE(::access((Dir / "resp.x12").c_str(), F_OK), 0) << "a failed call left a response file";
            return std::string("error: ") + e.what();
        }
        // On success the answer is the response file's bytes exactly, with no line endings added
        // or removed.
        return test::ReadFile(Dir / "resp.x12");
    }

    test::TTempFolder Dir;
    std::unique_ptr<test::TPartnerFakePeer> Fake;
    TRelayHealthSettings Settings;
    std::shared_ptr<TMemoryLogDestination> FLog;
};

// Where the bound interface's calls go: the given address, the production endpoint, or the address
// that the description at the production host names for port EligibilityEndpoint (the fake names its
// host by number, the production endpoint here names it "localhost").
TEST_F(RelayHealthATS, BindEligibilityTakesTheAddressOrTheDescriptionsPort) {
    Settings.Url = "http://localhost:" + Fake->Port() + RelayHealthEndpointPath;
    const std::string described = "http://127.0.0.1:" + Fake->Port() + RelayHealthEndpointPath;
    EXPECT_EQ(RelayHealthDescriptionUrl(Settings.Url),
              "http://localhost:" + Fake->Port() + "/Interfaces/EligibilityService/Eligibility.serviceagent?wsdl");
    // Each row is (use the description, given address, expected endpoint): without the description
    // an empty address means Settings.Url and any other address is used as given; with it, an
    // empty address or the description's own URL leads to the address the description names.
    const std::vector<test::TBindRow> rows = {
        {false, "", Settings.Url},
        {false, "http://elsewhere.invalid/e", "http://elsewhere.invalid/e"},
        {true, "", described},
        {true, RelayHealthDescriptionUrl(Settings.Url), described},
    };
    test::ExpectBindRows(
        [&](bool useWSDL, const std::string& addr, std::shared_ptr<TSoapRemoteInterface> rio) {
            return BindEligibility(useWSDL, addr, std::move(rio), Settings);
        },
        Settings.Transport, rows, *Fake, 2, described + "?wsdl");
}

// The three operations the plug-in does not call, end to end through an interface bound by the
// description: the Request's members go out in order and only when set, and every kind of member of
// a Transaction comes back.
TEST_F(RelayHealthATS, RequestAndTransactionOperations) {
    // The account rides on the interface's endpoint, so the fake's login challenge is answered
    // without passing it to each call.
    auto rio = std::make_shared<TSoapRemoteInterface>(TSoapVersion::Soap11, Settings.Transport);
    rio->Endpoint.UserName = User;
    rio->Endpoint.Password = Secret;
    const auto service = BindEligibility(true, "", rio, Settings);

    Request request;
    request.datetime = "2026-12-15T10:00:00";
    request.version = "1";
    // emplace makes an optional group present; groups never emplaced are left out of the request
    // entirely.
    request.ControlInformation.emplace();
    request.ControlInformation->UserID = User;
    request.ControlInformation->PayerID = "P<1>";
    request.SearchCriteria.emplace();
    request.SearchCriteria->PatientLastName = "M\xC3\xBCller & Co";
    // An empty OtherData2 is set, not unset, so it goes out as an empty member, as the expected
    // members list below shows.
    request.SearchCriteria->OtherData2 = "";
    request.ProviderInfo.emplace();
    request.ProviderInfo->ProviderNPI = "1234567890";

    // The fake answers with "271*" followed by the patient's last name it received, so this checks
    // that the text survived the round trip unchanged.
    const ResponseEDI edi = service->GetEligibilityXMLtoEDI(request);
    EXPECT_EQ(edi.EligResponse, "271*M\xC3\xBCller & Co");
    EXPECT_EQ(edi.ClientInfo, "ci");

    const Transaction t = service->GetEligibility(request);
    EXPECT_EQ(t.PayerResponseEDI, "271*M\xC3\xBCller & Co");
    EXPECT_EQ(t.errorcode, "0");
    EXPECT_EQ(t.type_, "271");
    EXPECT_FALSE(t.Disclaimer);
    ASSERT_TRUE(t.TrackingInformation);
    EXPECT_EQ(t.TrackingInformation->Payor, "ACME & Co");
    EXPECT_FALSE(t.TrackingInformation->Submitter);
    ASSERT_TRUE(t.SearchCriteria && t.SearchCriteria->SearchItemList);
    EXPECT_EQ(t.SearchCriteria->OptionUsed, "2");
    ASSERT_EQ(t.SearchCriteria->SearchItemList->size(), 2u);
    EXPECT_EQ((*t.SearchCriteria->SearchItemList)[0].Value, "19800101");
    // Code came back present but empty, while Value was absent; the two cases must stay apart.
    EXPECT_EQ((*t.SearchCriteria->SearchItemList)[1].Code, ""); // present and empty
    EXPECT_FALSE((*t.SearchCriteria->SearchItemList)[1].Value);
    ASSERT_TRUE(t.ParsedResponse);
    EXPECT_EQ(t.ParsedResponse->rejectionFound, "false");

    // Here the EDI text goes as a plain argument; the lone \r inside it comes back unchanged after
    // "271*".
    const Transaction x = service->GetEligibilityXML(User, Secret, "SUB-1", "", "ISA*00~\rST*270~");
    EXPECT_EQ(x.PayerResponseEDI, "271*ISA*00~\rST*270~");

    // The fake logs one entry per call, in the order the calls were made.
    const auto entries = Fake->Entries();
    ASSERT_EQ(entries.size(), 3u);
    const char* ops[] = {"GetEligibilityXMLtoEDI", "GetEligibility", "GetEligibilityXML"};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(test::FakeSawNoErrors(entries[k])) << entries[k];
        EXPECT_EQ(test::FakeField(entries[k], "op"), ops[k]);
    }
    // Members go out in declaration order; a group is logged as null followed by its children, and
    // members never set do not appear.
    EXPECT_NE(entries[0].find("\"members\": [[\"datetime\", \"2026-12-15T10:00:00\"], [\"version\", \"1\"], "
                              "[\"ControlInformation\", null], [\"ControlInformation/UserID\", \"practice42\"], "
                              "[\"ControlInformation/PayerID\", \"P<1>\"], [\"SearchCriteria\", null], "
                              "[\"SearchCriteria/PatientLastName\", \"M\\u00fcller & Co\"], "
                              "[\"SearchCriteria/OtherData2\", \"\"], [\"ProviderInfo\", null], "
                              "[\"ProviderInfo/ProviderNPI\", \"1234567890\"]]"),
              std::string::npos)
        << entries[0];
    EXPECT_EQ(test::FakeField(entries[2], "submitter"), "SUB-1");
}

TEST(RelayHealthTypes, XMLRespAlwaysCarriesItsText) {
    TSoapClient client(TSoapVersion::Soap11);
    TSoapRequest req = client.NewRequest();
    xmlNs* ns = soapxml::UseNamespace(req.Body, Ns + "/", "e");
    // A default XMLResp still writes an empty Text element but no Version, while a set Version
    // follows Text.
    TRelayHealthEligibility::WriteXMLResp(req.Body, ns, "A", XMLResp{});
    TRelayHealthEligibility::WriteXMLResp(req.Body, ns, "B", XMLResp{"t", "2"});
    const std::string text = soapxml::Serialize(req.Doc.get());
    EXPECT_NE(text.find("<e:A><e:Text/></e:A>"), std::string::npos) << text;
    EXPECT_NE(text.find("<e:B><e:Text>t</e:Text><e:Version>2</e:Version></e:B>"), std::string::npos) << text;
}

TEST_F(RelayHealthATS, RequestsAndAnswers) {
    struct TRow {
        std::string Request;  // the request file's bytes
        std::string SentEDI;  // the EDI text as the service logged it (JSON escapes), "" when not sent
        std::string Expected; // the response file's bytes, or the start of the error after "error: "
    };
    // CR LF pairs are dropped from what is sent (first row) but a lone LF or CR is kept (second);
    // the FAULT, NORESULT, NOELIG, HTTP404 and STALL bodies make the fake fail or answer oddly,
    // and NOELIG leaves an empty response file.
    const std::vector<TRow> rows = {
        {"ISA*00*~\r\nST*270*0001~\r\n", "ISA*00*~ST*270*0001~", "271*ISA*00*~ST*270*0001~"},
        {"A~\nB~\rC~", "A~\\nB~\\rC~", "271*A~\nB~\rC~"},
        {"NM1*IL*1*M\xFCller<&>\"'~", "NM1*IL*1*M\\u00fcller<&>\\\"'~", "271*NM1*IL*1*M\xFCller<&>\"'~"},
        {"", "", "271*"},
        {"FAULT", "FAULT", "error: Payer not available"},
        {"FAULTECHO", "FAULTECHO", "error: Login refused for practice42/********"},
        {"NORESULT", "NORESULT", "error: The eligibility service's answer holds no GetEligibilityResult"},
        {"NOELIG", "NOELIG", ""},
        {"HTTP404", "HTTP404", "error: "},
        {"STALL", "STALL", "error: "},
    };
    // Each row, failing or not, reaches the fake exactly once, so sent counts the request entries
    // expected after it.
    size_t sent = 0;
    for (const auto& r : rows) {
        const std::string got = Run(r.Request);
        // rfind(prefix, 0) == 0 tests "starts with"; error rows check only the start, since
        // "error: " alone accepts any failure message.
        if (r.Expected.rfind("error: ", 0) == 0)
            EXPECT_EQ(got.rfind(r.Expected, 0), 0u) << r.Request << ": " << got;
        else
            EXPECT_EQ(got, r.Expected) << r.Request;
        const auto requests = Fake->Entries("request");
        ASSERT_EQ(requests.size(), ++sent) << r.Request;
        EXPECT_TRUE(test::FakeSawNoErrors(requests.back())) << requests.back();
        EXPECT_EQ(test::FakeField(requests.back(), "edi"), r.SentEDI);
        EXPECT_EQ(test::FakeField(requests.back(), "submitter"), "SUB-77");
        // The plug-in always sends an empty client info.
        EXPECT_EQ(test::FakeField(requests.back(), "clientinfo"), "");
    }
    // the account went out only after the service asked for it
    EXPECT_EQ(Fake->Entries("challenge").size(), sent);

    // never sent: a text XML cannot carry, a missing request file
    EXPECT_EQ(Run("ISA*\x01~").rfind("error: ", 0), 0u);
    // A control byte cannot be carried in XML, so the call fails before sending, and its message
    // mentions the EDI.
    EXPECT_NE(Run("ISA*\x01~").find("EDI"), std::string::npos);
    TRelayHealthATSEDIClientScriptPlugInExecute plugIn(nullptr, Settings);
    EXPECT_THROW(plugIn.EligibilityRequest(User, Secret, "S", Dir / "missing.x12", Dir / "resp.x12"),
                 Exception);
    // Neither the bad text nor the missing file reached the fake.
    EXPECT_EQ(Fake->Entries("request").size(), sent);

    // the log has the requests with the password hidden, and no password or header anywhere
    bool masked = false;
    // No entry may hold the secret raw or escaped, or any Authorization header.
    for (const auto& e : FLog->Entries()) {
        EXPECT_EQ(e.Text.find(Secret), std::string::npos) << e.Text;
        EXPECT_EQ(e.Value.find(Secret), std::string::npos) << e.Value;
        EXPECT_EQ(e.Value.find("Rh&amp;pw"), std::string::npos) << e.Value;
        EXPECT_EQ(e.Value.find("Authorization"), std::string::npos) << e.Value;
        // At least one SOAPRequest entry must show the password element replaced by eight
        // asterisks.
        masked =
            masked || (e.Text == "SOAPRequest" && e.Value.find("Password>********<") != std::string::npos);
    }
    EXPECT_TRUE(masked);
    // The fault text from the FAULT row is logged.
    EXPECT_TRUE(FLog->Contains("Payer not available"));
}

#ifdef HV_RUN_SCRIPT
TEST_F(RelayHealthATS, AProfileScriptThroughRunScript) {
    test::WriteFile(Dir / "req.x12", "ISA*00*~\r\nST*270~\r\n");
    // '{Pw}' is a token the tool replaces from tokens.txt, so the secret never appears in the
    // script file itself.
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
    // Not even a failure report on standard error may show the secret.
    EXPECT_EQ(run.Err.find(Secret), std::string::npos);
    // As in RequestsAndAnswers, the CR LF pairs were dropped before sending.
    EXPECT_EQ(test::ReadFile(Dir / "resp.x12"), "271*ISA*00*~ST*270~");
    const auto requests = Fake->Entries("request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(test::FakeSawNoErrors(requests[0])) << requests[0];
}
#endif

} // namespace
} // namespace hv
