// QuestCare360 against the fake results hub (testing/partners/quest/fake_results_hub.py) on
// loopback: batches inline and as multiRef with the 2001 and 1999 schema-instance namespaces, the
// acknowledgements, hostile and repeated control IDs, and the object in a profile script through
// run_script.
#include "PartnerFakePeer.h"
#include "SoapBindingTable.h"
#include "foundation/logging/CodeSite.h"
#include "plugins/general/ScriptPlugIns.h"
#include "plugins/partners/quest/EDIClientScriptPlugInQuest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <set>

namespace hv {
namespace {

const std::string Ns = "http://hub.fake.test/resultsHub/observations";
const std::string Secret = "Qc&pw<3>!";

std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' || std::string(e->d_name).size() > 2)
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    out.insert(e->d_name);
        ::closedir(d);
    }
    return out;
}

std::string Message(const std::string& control) {
    return "MSH|^~\\&|LAB|HUB|PM|PRACTICE|20261214120000||ORU^R01|" + control +
           "|P|2.3\rPID|1||4711||M\xFCller^Anna\rOBX|1|ST|GLU^Glucose||5.4 <&>|mmol/L\r";
}

TEST(QuestCare360ControlId, WhatCanNameAFile) {
    for (const std::string& bad :
         std::vector<std::string>{"", "..", "a/b", "a\\b", "x..y", std::string("a\0b", 3), "t\t", "d\x7F"})
        EXPECT_FALSE(TEDIClientScriptPlugInQuestExecute::IsSafeControlId(bad)) << bad;
    for (const std::string& good :
         std::vector<std::string>{"R1", "20261214.0001", "a.b", "M\xC3\xBCller", "x-y_z"})
        EXPECT_TRUE(TEDIClientScriptPlugInQuestExecute::IsSafeControlId(good)) << good;
}

class QuestCare360 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PartnerPeersPresent({test::PartnerPython}))
            GTEST_SKIP() << "python3 is needed for the fake results hub";
        Fake = std::make_unique<test::TPartnerFakePeer>(
            Dir, "quest/fake_results_hub.py",
            std::vector<std::string>{"--namespace", Ns, "--password", Secret});
        Settings.ProductionUrl = "http://127.0.0.1:" + Fake->Port() + "/resultsHub/observations/hl7";
        Settings.CertificationUrl = "http://localhost:" + Fake->Port() + "/resultsHub/observations/hl7";
        Settings.Namespace = Ns;
        FLog = std::make_shared<TMemoryLogDestination>();
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
        ::mkdir((Dir / "out").c_str(), 0700);
    }
    void TearDown() override { TCodeSiteDispatcher::Instance().SetDestinations({}); }

    // One GetResults for the scenario; "" or "error: " and the message.
    std::string Run(const std::string& scenario, bool testMode = false) {
        TEDIClientScriptPlugInQuestExecute plugIn(nullptr, Settings);
        EXPECT_EQ(plugIn.Client().Url(), Settings.ProductionUrl);
        plugIn.SetLogin(scenario, Secret);
        if (testMode)
            plugIn.SetTestMode(true);
        try {
            plugIn.GetResults(Dir / "out");
        } catch (const std::exception& e) {
            return std::string("error: ") + e.what();
        }
        return "";
    }
    std::vector<std::string> Ops() const {
        std::vector<std::string> ops;
        for (const auto& e : Fake->Entries()) {
            EXPECT_TRUE(test::FakeSawNoErrors(e)) << e;
            ops.push_back(test::FakeField(e, "op"));
        }
        return ops;
    }

    test::TTempFolder Dir;
    std::unique_ptr<test::TPartnerFakePeer> Fake;
    TQuestSettings Settings;
    std::shared_ptr<TMemoryLogDestination> FLog;
};

// Where the bound port's calls go: the given address, the certification endpoint, or the address
// that the hub's service description names for ResultsServicePort (the fake names its host by
// number, the certification endpoint here names it "localhost").
TEST_F(QuestCare360, BindResultsServicePortTakesTheAddressOrTheDescriptionsPort) {
    const std::string described = "http://127.0.0.1:" + Fake->Port() + "/resultsHub/observations/hl7";
    const std::vector<test::TBindRow> rows = {
        {false, "", Settings.CertificationUrl},
        {false, "http://elsewhere.invalid/hl7", "http://elsewhere.invalid/hl7"},
        {true, "", described}, // the certification endpoint with "?wsdl"
        {true, Settings.ProductionUrl + "?wsdl", described},
    };
    test::ExpectBindRows(
        [&](bool useWSDL, const std::string& addr, std::shared_ptr<TSoapRemoteInterface> rio) {
            return BindResultsServicePort(useWSDL, addr, std::move(rio), Settings);
        },
        Settings.Transport, rows, *Fake, 2, described + "/none?wsdl");
}

// The hub's text operations and its provider accounts, end to end through a port bound by the
// description: what went out (members in order, absent ones left out), and what came back.
TEST_F(QuestCare360, TextResultsAcknowledgementsAndProviderAccounts) {
    auto rio = std::make_shared<TSoapRemoteInterface>(TSoapVersion::Soap11, Settings.Transport);
    rio->Endpoint.UserName = "multiref1999"; // two batches
    rio->Endpoint.Password = Secret;
    const auto port = BindResultsServicePort(true, "", rio, Settings);

    ResultsRequest request;
    request.endDate = "20261231";
    request.maxMessages = 5;
    request.providerAccountIds = ArrayOfString{"A1", "A<2>"};
    request.retrieveFinalsOnly = true;
    request.startDate = "20261201";
    const ResultsResponse first = port->getResults(request);
    ASSERT_EQ(first.HL7Messages.size(), 2u);
    EXPECT_NE(first.HL7Messages[0].find("|ORU^R01|M1|P|2.3\rPID|1||4711||M\xC3\xBCller^Anna\r"), std::string::npos)
        << first.HL7Messages[0];
    EXPECT_NE(first.HL7Messages[1].find("5.4 <&>"), std::string::npos);
    EXPECT_EQ(first.isMore, std::optional<bool>(true));
    ASSERT_TRUE(first.requestId);
    const ResultsResponse second = port->getMoreResults(*first.requestId);
    ASSERT_EQ(second.HL7Messages.size(), 1u);
    EXPECT_EQ(second.isMore, std::optional<bool>(false));
    ASSERT_TRUE(second.requestId);
    port->acknowledgeResults(*second.requestId,
                             {"MSH|^~\\&|PM|PRACTICE|LAB|HUB|20261215||ACK|K1|P|2.3\rMSA|AA|M3\r"});

    const ArrayOfProviderAccount accounts = port->getProviderAccounts();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].accountId, "A1");
    EXPECT_EQ(accounts[0].accountName, "Main & Co");
    EXPECT_EQ(accounts[0].descriptiveName, "Main office");
    EXPECT_EQ(accounts[0].internalId, "7");
    EXPECT_EQ(accounts[0].provider.description, "Dr");
    EXPECT_EQ(accounts[0].provider.name_, "Jones");
    EXPECT_EQ(accounts[1].accountId, "A2");
    EXPECT_FALSE(accounts[1].accountName); // nil
    EXPECT_FALSE(accounts[1].description); // left out
    EXPECT_FALSE(accounts[1].provider.name_);

    port->getResults(ResultsRequest{}); // nothing set: only the two flags go out

    const auto entries = Fake->Entries();
    ASSERT_EQ(Ops(), (std::vector<std::string>{"getResults", "getMoreResults", "acknowledgeResults",
                                               "getProviderAccounts", "getResults"}));
    EXPECT_NE(entries[0].find("\"members\": [[\"endDate\", \"20261231\"], [\"maxMessages\", \"5\"], "
                              "[\"providerAccountIds\", [\"A1\", \"A<2>\"]], [\"retrieveFinalsOnly\", \"true\"], "
                              "[\"retrieveObsoleteResults\", \"false\"], [\"startDate\", \"20261201\"]]"),
              std::string::npos)
        << entries[0];
    EXPECT_NE(entries[2].find("\"acks\": [\"M3\"]"), std::string::npos) << entries[2];
    EXPECT_NE(entries[4].find("\"members\": [[\"retrieveFinalsOnly\", \"false\"], "
                              "[\"retrieveObsoleteResults\", \"false\"]]"),
              std::string::npos)
        << entries[4];
}

TEST_F(QuestCare360, BatchesFilesAndAcknowledgements) {
    struct TRow {
        std::string Scenario;
        std::vector<std::string> Ops;
        std::set<std::string> Files;
        std::vector<std::string> AckedPerCall; // the "acks" field of each acknowledgement as logged
    };
    const std::vector<TRow> rows = {
        {"inline2001",
         {"getHL7Results", "acknowledgeHL7Results"},
         {"R1.lab", "R2.lab", "R3.lab"},
         {"[\"R1\", \"R2\", \"R3\"]"}},
        {"multiref1999",
         {"getHL7Results", "acknowledgeHL7Results", "getMoreHL7Results", "acknowledgeHL7Results"},
         {"M1.lab", "M2.lab", "M3.lab"},
         {"[\"M1\", \"M2\"]", "[\"M3\"]"}},
        {"empty", {"getHL7Results"}, {}, {}},
        // the same bytes again are saved once, and every copy acknowledged
        {"duplicate",
         {"getHL7Results", "acknowledgeHL7Results"},
         {"dup.lab"},
         {"[\"dup\", \"dup\", \"dup\"]"}},
        {"hostile", {"getHL7Results", "acknowledgeHL7Results"}, {"good.lab"}, {"[\"good\"]"}},
        {"junk", {"getHL7Results", "acknowledgeHL7Results"}, {"ok.lab"}, {"[\"ok\"]"}},
    };
    for (const auto& r : rows) {
        std::filesystem::remove_all(Dir / "out");
        ::mkdir((Dir / "out").c_str(), 0700);
        const size_t before = Fake->Entries().size();
        EXPECT_EQ(Run(r.Scenario), "") << r.Scenario;
        auto ops = Ops();
        ops.erase(ops.begin(), ops.begin() + long(before));
        EXPECT_EQ(ops, r.Ops) << r.Scenario;
        EXPECT_EQ(FilesIn(Dir / "out"), r.Files) << r.Scenario;
        std::vector<std::string> acked;
        const auto entries = Fake->Entries();
        for (size_t i = before; i < entries.size(); ++i)
            if (test::FakeField(entries[i], "op") == "acknowledgeHL7Results") {
                const size_t at = entries[i].find("\"acks\": ");
                acked.push_back(entries[i].substr(at + 8, entries[i].find(']', at) - at - 7));
            }
        EXPECT_EQ(acked, r.AckedPerCall) << r.Scenario;
        for (const auto& f : r.Files) {
            const std::string control = f.substr(0, f.find_first_of("_."));
            EXPECT_EQ(test::ReadFile(Dir / ("out/" + f)), Message(control)) << f;
        }
    }
    // the hostile IDs were logged, as printable text, and never became paths
    EXPECT_TRUE(FLog->Contains("its control ID cannot name a file: ../up"));
    EXPECT_TRUE(FLog->Contains("its control ID cannot name a file: ctl?1"));
    EXPECT_FALSE(std::filesystem::exists(Dir / "up.lab"));
    EXPECT_TRUE(FLog->Contains("Result junk1 not saved nor acknowledged"));
    for (const auto& e : FLog->Entries()) {
        EXPECT_EQ(e.Text.find(Secret), std::string::npos);
        EXPECT_EQ(e.Value.find(Secret), std::string::npos);
        EXPECT_EQ(e.Value.find("Authorization"), std::string::npos);
    }
}

// A batch of a good result, one whose control ID is too long for a file name and the good one
// again, which the hub sends on every run: each run acknowledges the whole batch, the long one is
// saved under a name of its own, and nothing is saved twice. Only a result with other bytes under a
// name already taken gets a name with a suffix.
TEST_F(QuestCare360, AResentBatchIsAcknowledgedAndSavedOnce) {
    const std::string longId(300, 'L');
    const std::string acked = "[\"good\", \"" + longId + "\", \"good\"]";
    std::set<std::string> files;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const size_t before = Fake->Entries().size();
        EXPECT_EQ(Run("resend"), "");
        auto ops = Ops();
        ops.erase(ops.begin(), ops.begin() + long(before));
        EXPECT_EQ(ops, (std::vector<std::string>{"getHL7Results", "acknowledgeHL7Results"}));
        const std::string ack = Fake->Entries().back();
        EXPECT_NE(ack.find("\"acks\": " + acked), std::string::npos) << ack;
        files = FilesIn(Dir / "out");
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files.count("good.lab"), 1u);
        EXPECT_EQ(test::ReadFile(Dir / "out/good.lab"), Message("good"));
    }
    files.erase("good.lab");
    const std::string longName = *files.begin();
    EXPECT_LE(longName.size(), 255u);
    EXPECT_EQ(longName.rfind(std::string(200, 'L') + "~", 0), 0u) << longName;
    EXPECT_EQ(test::ReadFile(Dir / ("out/" + longName)), Message(longId));
    EXPECT_TRUE(FLog->Contains("Result control ID too long for a file name, saved as "));

    // a different result already under the name: kept, and the result takes the next name
    test::WriteFile(Dir / "out/good.lab", "an earlier result");
    EXPECT_EQ(Run("resend"), "");
    EXPECT_EQ(FilesIn(Dir / "out"), (std::set<std::string>{"good.lab", "good_1.lab", longName}));
    EXPECT_EQ(test::ReadFile(Dir / "out/good.lab"), "an earlier result");
    EXPECT_EQ(test::ReadFile(Dir / "out/good_1.lab"), Message("good"));

    // a pipe under the name is passed by, never opened to wait for a writer
    std::filesystem::remove(Dir / "out/good.lab");
    std::filesystem::remove(Dir / "out/good_1.lab");
    ASSERT_EQ(::mkfifo((Dir / "out/good.lab").c_str(), 0600), 0);
    EXPECT_EQ(Run("resend"), "");
    EXPECT_EQ(test::ReadFile(Dir / "out/good_1.lab"), Message("good"));
}

// "Saving to file" names the file before it is written.
TEST_F(QuestCare360, SavingToFileIsLoggedBeforeTheWrite) {
    struct TProbe : ILogDestination {
        std::vector<bool> ExistedWhenLogged;
        void Write(const TLogEntry& e) override {
            if (e.Kind == TLogKind::NameValue && e.Text == "Saving to file")
                ExistedWhenLogged.push_back(std::filesystem::exists(e.Value));
        }
    };
    auto probe = std::make_shared<TProbe>();
    TCodeSiteDispatcher::Instance().SetDestinations({FLog, probe});
    EXPECT_EQ(Run("inline2001"), "");
    EXPECT_EQ(probe->ExistedWhenLogged, (std::vector<bool>{false, false, false}));
}

TEST_F(QuestCare360, FailuresAndModes) {
    EXPECT_EQ(Run("fault").rfind("error: Hub is down", 0), 0u);
    EXPECT_TRUE(FilesIn(Dir / "out").empty());
    EXPECT_EQ(Run("wrong-user").rfind("error: ", 0), 0u);
    TEDIClientScriptPlugInQuestExecute plugIn(nullptr, Settings);
    try {
        plugIn.GetResults(Dir / "missing");
        ADD_FAILURE() << "a missing folder was taken";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "DestDir does not exist: " + Dir / "missing/");
    }
    plugIn.SetTestMode(true);
    EXPECT_EQ(plugIn.Client().Url(), Settings.CertificationUrl);
    plugIn.SetTestMode(false);
    EXPECT_EQ(plugIn.Client().Url(), Settings.ProductionUrl);
    // certification mode reaches the hub through the other address
    EXPECT_EQ(Run("inline2001", true), "");
    EXPECT_EQ(FilesIn(Dir / "out").size(), 3u);
}

#ifdef HV_RUN_SCRIPT
TEST_F(QuestCare360, AProfileScriptThroughRunScript) {
    test::WriteFile(Dir / "script.pas", "begin\n"
                                        "  QuestCare360.SetLogin('multiref1999', '{Pw}');\n"
                                        "  QuestCare360.GetResults('" +
                                            Dir / "out" +
                                            "');\n"
                                            "  LOG.Information('done');\n"
                                            "end.\n");
    test::WriteFile(Dir / "tokens.txt", "Pw=" + Secret + "\n");
    const test::TScriptRun run = test::RunScriptTool(
        Dir, HV_RUN_SCRIPT, {Dir / "script.pas", Dir / "tokens.txt"},
        {{"HVEDICLIENT_QUEST_PRODUCTION_URL", Settings.ProductionUrl}, {"HVEDICLIENT_QUEST_NAMESPACE", Ns}});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "done\n");
    EXPECT_EQ(run.Err.find(Secret), std::string::npos);
    EXPECT_EQ(FilesIn(Dir / "out"), (std::set<std::string>{"M1.lab", "M2.lab", "M3.lab"}));
    EXPECT_EQ(Ops(), (std::vector<std::string>{"getHL7Results", "acknowledgeHL7Results", "getMoreHL7Results",
                                               "acknowledgeHL7Results"}));
}
#endif

} // namespace
} // namespace hv
