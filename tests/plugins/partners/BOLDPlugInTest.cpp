// The BOLD plug-in as profile scripts use it, against the fake registry on loopback.
#include "BOLDFakeRegistry.h"

#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSite.h"
#include "plugins/general/ScriptPlugIns.h"
#include "plugins/partners/bold/BOLDServiceClient.h"
#include "plugins/partners/bold/BOLDStreamableData.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <gtest/gtest.h>

#include <chrono>

namespace hv {
namespace {

using test::LoggedField;
using test::LoggedWithoutErrors;

// The environment settings the plug-in reads; all of them are cleared before and after each test
// so one test's addresses, CA file or timeouts cannot reach the next.
const char* const EnvNames[] = {"HVEDICLIENT_BOLD_PRODUCTION_URL", "HVEDICLIENT_BOLD_TEST_URL",
                                "HVEDICLIENT_BOLD_CA_FILE", "HVEDICLIENT_BOLD_STALL_TIMEOUT",
                                "HVEDICLIENT_BOLD_CONNECT_TIMEOUT"};

// `RequestId` carries a word such as "fault", "drop", "http404" or "stall" that these tests use to
// make the fake answer that one request in a given way. Each patient gets its own chart number and
// token so the responses and the log can be matched per record.
THVSavePatientRequest& AddPatient(TBOLDStreamableOutgoingData& r, int n, const std::string& behaviour = "") {
    auto& p = r.SavePatientRequests.Add();
    p.EDIItemID = "E" + std::to_string(n);
    p.PatientChartNumber = "C-" + std::to_string(n);
    p.RequestId = behaviour;
    p.SecurityToken = "token-secret-" + std::to_string(n);
    p.VendorCode = "FILE-VENDOR";
    p.Record.FirstName = "Pat" + std::to_string(n);
    return p;
}

// One request of every kind, each with its sub-records.
TBOLDStreamableOutgoingData EveryKind() {
    TBOLDStreamableOutgoingData r;
    auto& p = AddPatient(r, 1);
    p.Record.SelfPay = p.Record.Charity = true;
    p.Record.RaceCodes.Strings = {"W", ""};
    auto& s = p.Record.PreviousBariatricSurgeries.Add();
    s.OriginalWeight.MetricValue = TBOLDVariant::OfFloat(130.25);
    s.AdverseEventCodes.Strings = {"AE"};
    auto& pre = r.SavePreOpVisitRequests.Add();
    pre.EDIItemID = "PRE";
    pre.Record.VisitDate.Value = 45000.5;
    pre.Record.Comorbidities.Add().ComorbidityCode = "HTN";
    auto& h = r.SaveHospitalVisitRequests.Add();
    h.EDIItemID = "HOSP";
    h.Record.DurationOfSurgery = TBOLDVariant::OfInteger(95);
    h.Record.BloodTransfusionInUnits = TBOLDVariant::OfFloat(1.5);
    h.Record.AdverseEventsBeforeDischarge.Add().TimeAfterMeasurement = eTimeMeasurement::DAYS;
    h.Record.DVTProphylaxisTherapyCodes.Strings = {"D1"};
    auto& post = r.SavePostOpVisitRequests.Add();
    post.EDIItemID = "POST";
    post.Record.SupportGroupFrequency = eSupportGroupFrequency::eSupportGroupFrequency_YEARLY;
    auto& ae = r.SavePostOpAdverseEventRequests.Add();
    ae.EDIItemID = "AE";
    ae.Record.SurgeryCodes.Strings = {"S1", "S2"};
    r.SaveWeightCheckOnlyVisitRequests.Add().EDIItemID = "WEIGHT";
    r.SaveSelfReportedVisitRequests.Add().EDIItemID = "SELF";
    r.SaveOtherVisitRequests.Add().EDIItemID = "OTHER";
    return r;
}

class BOLDPlugIn : public ::testing::Test {
protected:
    // `GTEST_SKIP` in `SetUp` skips the test body when a tool is missing. The plug-ins are
    // registered and the memory log installed before any engine is made, so every log entry of the
    // run is captured.
    void SetUp() override {
        if (!test::BOLDPeersPresent())
            GTEST_SKIP() << "python3, xmllint or openssl missing";
        RegisterScriptPlugIns();
        // The dispatcher is process-wide; `TearDown` clears the destinations so a later test does
        // not write into this fixture's memory log.
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
        for (const char* name : EnvNames)
            ::unsetenv(name);
    }
    void TearDown() override {
        TCodeSiteDispatcher::Instance().SetDestinations({});
        for (const char* name : EnvNames)
            ::unsetenv(name);
    }

    // The connect and stall timeouts are kept small so the stalled-answer test ends well within
    // its 60-second bound.
    void PointAt(const std::string& productionUrl, const std::string& testUrl) {
        ::setenv("HVEDICLIENT_BOLD_PRODUCTION_URL", productionUrl.c_str(), 1);
        ::setenv("HVEDICLIENT_BOLD_TEST_URL", testUrl.c_str(), 1);
        ::setenv("HVEDICLIENT_BOLD_CONNECT_TIMEOUT", "5", 1);
        ::setenv("HVEDICLIENT_BOLD_STALL_TIMEOUT", "2", 1);
    }

    // The same file name is reused, so each call overwrites the previous request file.
    std::string WriteRequest(const TBOLDStreamableOutgoingData& r) {
        const std::string name = FDir / "request.txt";
        TarvikLib::SaveStringToFile(r.AsString(), name);
        return name;
    }

    // Compiles and runs the script body on the engine; the run's error message, or "" on success.
    std::string Run(TEDIClientScriptEngineExecute& engine, const std::string& body) {
        std::vector<std::string> msgs;
        if (!engine.CompileScript("begin\n" + body + "\nend.\n", &msgs, "", true))
            return "compile failed: " + (msgs.empty() ? std::string() : msgs[0]);
        return engine.ExecuteScript(false) ? "" : engine.GenerateExecuteExceptionMessage();
    }

    std::string SendData(TEDIClientScriptEngineExecute& engine, const std::string& request,
                         const std::string& prefix = "") {
        // The paths are placed between single quotes inside the script text. The optional prefix
        // runs before the send in the same script, which is how the mode is set for that run.
        return Run(engine, prefix + "BOLD.SendData('" + request + "', '" + ResponseFile() + "');");
    }

    // Every engine has its own mode state, so a mode set on one engine does not affect another.
    std::unique_ptr<TEDIClientScriptEngineExecute> NewEngine() {
        return TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    }

    std::string ResponseFile() const { return FDir / "response.txt"; }

    TBOLDStreamableIncomingData Response() {
        TBOLDStreamableIncomingData r;
        r.SetAsString(TarvikLib::LoadFromFileToString(ResponseFile()));
        return r;
    }

    // Joins the text and value of every captured entry so a single search covers the whole log.
    std::string AllLogText() const {
        std::string all;
        for (const auto& e : FLog->Entries())
            all += e.Text + "\n" + e.Value + "\n";
        return all;
    }

    // A fresh temporary folder for each test holds the request, the response and any registry
    // files.
    test::TTempFolder FDir;
    std::shared_ptr<TMemoryLogDestination> FLog = std::make_shared<TMemoryLogDestination>();
};

// Where the bound interface's calls go: the given address, the production address, or the address
// that the service description names for port BoldServiceSoap12 (the fake names its own host by
// number, the addresses here name it "localhost"); the description is read with the component's
// account, and one that cannot be read leaves a given component as it was.
TEST_F(BOLDPlugIn, BindBoldServiceSoapTakesTheAddressOrTheDescriptionsPort) {
    test::TBOLDFakeRegistry registry(FDir);
    TBOLDServiceSettings settings = TBOLDServiceSettings::Defaults();
    settings.Production.Url = registry.Url("localhost");
    struct TRow {
        bool UseWSDL;
        std::string Addr, Expected;
    };
    // With no description, an empty address falls back to production and a given address is used
    // as is. With a description, the port address inside it wins, whether the description address
    // was derived from production or given with "?wsdl".
    const TRow rows[] = {
        {false, "", registry.Url("localhost")},
        {false, "http://elsewhere.invalid/bold", "http://elsewhere.invalid/bold"},
        {true, "", registry.Url("127.0.0.1")}, // the production address with "?wsdl"
        {true, registry.Url("localhost") + "?wsdl", registry.Url("127.0.0.1")},
    };
    for (const auto& row : rows) {
        auto rio = std::make_shared<TSoapRemoteInterface>(TSoapVersion::Soap12, settings.Transport);
        rio->Endpoint.UserName = test::BOLDProductionUser;
        rio->Endpoint.Password = test::BOLDProductionPassword;
        ASSERT_TRUE(BindBoldServiceSoap(row.UseWSDL, row.Addr, rio, settings)) << row.Addr;
        EXPECT_EQ(rio->Endpoint.Url, row.Expected) << row.UseWSDL << " " << row.Addr;
    }
    // Only the two rows that read the description contacted the registry, and each drew one
    // challenge.
    EXPECT_EQ(registry.Challenges(), 2u); // each description was asked for with the account

    auto kept = std::make_shared<TSoapRemoteInterface>(TSoapVersion::Soap12, settings.Transport);
    kept->Endpoint = {"http://kept.invalid/", test::BOLDProductionUser, test::BOLDProductionPassword};
    // A description that cannot be fetched throws `ESoapHttpError` and leaves the given
    // component's address unchanged.
    EXPECT_THROW(BindBoldServiceSoap(true, registry.Url() + "x?wsdl", kept, settings), ESoapHttpError);
    EXPECT_EQ(kept->Endpoint.Url, "http://kept.invalid/");
    // a new component has no account, so the registry's challenge goes unanswered
    EXPECT_THROW(BindBoldServiceSoap(true, "", nullptr, settings), ESoapHttpError);

    // a call through an interface bound by the description reaches the registry's port
    auto rio = std::make_shared<TSoapRemoteInterface>(TSoapVersion::Soap12, settings.Transport);
    rio->Endpoint.UserName = test::BOLDProductionUser;
    rio->Endpoint.Password = test::BOLDProductionPassword;
    // This call binds through the description again, then sends a real SavePatient with the
    // production key as vendor code.
    const auto service = BindBoldServiceSoap(true, "", rio, settings);
    THVSavePatientRequest patient;
    patient.RequestId = "bound";
    TBOLDRequestObject ro = service->NewRequest(BOLDSavePatient);
    SaveToRO(patient, ro, test::BOLDProductionKey);
    const xmlNode* result = nullptr;
    service->Call(BOLDSavePatient, ro, result);
    ASSERT_NE(result, nullptr);
    // Reading descriptions logs no request event, so this call is the only request in the log.
    ASSERT_EQ(registry.Requests().size(), 1u);
    EXPECT_TRUE(test::LoggedWithoutErrors(registry.Requests()[0])) << registry.Requests()[0];
}

TEST_F(BOLDPlugIn, EmptyRequestFileGivesEmptyResponseWithoutAnyCall) {
    test::TBOLDFakeRegistry registry(FDir);
    PointAt(registry.Url(), registry.Url("localhost"));
    auto engine = NewEngine();
    // An empty request file succeeds and writes the text of an empty response object.
    EXPECT_EQ(SendData(*engine, WriteRequest(TBOLDStreamableOutgoingData())), "");
    EXPECT_EQ(TarvikLib::LoadFromFileToString(ResponseFile()), TBOLDStreamableIncomingData().AsString());
    EXPECT_TRUE(registry.Requests().empty());
    // No challenge means the registry was not contacted at all, not even for authentication.
    EXPECT_EQ(registry.Challenges(), 0u);
}

TEST_F(BOLDPlugIn, SecondOfThreePatientsFaultsAndTheRunGoesOn) {
    test::TBOLDFakeRegistry registry(FDir);
    PointAt(registry.Url(), registry.Url("localhost"));
    TBOLDStreamableOutgoingData request;
    AddPatient(request, 1);
    AddPatient(request, 2, "fault");
    AddPatient(request, 3);
    auto engine = NewEngine();
    // One record's fault does not fail the script; the error goes only into that record's
    // response.
    ASSERT_EQ(SendData(*engine, WriteRequest(request)), "");

    const auto response = Response();
    ASSERT_EQ(response.SavePatientResponses.Count(), 3u);
    // Positions 0 and 2 are the records that succeeded, and responses keep the request order and
    // each record's `EDIItemID`.
    for (size_t i : {0u, 2u}) {
        const auto& ok = response.SavePatientResponses[i];
        EXPECT_FALSE(ok.UnhandledException);
        EXPECT_EQ(ok.Acknowledge, AcknowledgeType::Success);
        EXPECT_EQ(ok.Messages.Strings.size(), 2u);
        // Build "77", two messages and a set expiry are what the fake puts in a successful answer.
        EXPECT_EQ(ok.Build, "77");
        EXPECT_NE(ok.ReservationExpires.Value, 0);
        EXPECT_EQ(ok.EDIItemID, "E" + std::to_string(i + 1));
        EXPECT_NE(ok.SOAPRequest.find("<PatientChartNumber>C-" + std::to_string(i + 1)), std::string::npos);
        EXPECT_NE(ok.SOAPResponse.find("SavePatientResult"), std::string::npos);
    }
    const auto& failed = response.SavePatientResponses[1];
    EXPECT_TRUE(failed.UnhandledException);
    ASSERT_FALSE(failed.Messages.Strings.empty());
    // The fault's text is added as the last message, and the response keeps both the request sent
    // and the fault body received.
    EXPECT_EQ(failed.Messages.Strings.back(), "Patient record rejected: chart C-2");
    EXPECT_EQ(failed.EDIItemID, "E2");
    EXPECT_NE(failed.SOAPRequest.find("<PatientChartNumber>C-2"), std::string::npos);
    EXPECT_NE(failed.SOAPResponse.find("soap:Fault"), std::string::npos);

    // the registry saw three valid requests with the production account and key, each after a challenge
    const auto seen = registry.Requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& r : seen) {
        EXPECT_TRUE(LoggedWithoutErrors(r)) << r;
        EXPECT_EQ(LoggedField(r, "user"), test::BOLDProductionUser);
        EXPECT_EQ(LoggedField(r, "vendor_code"), test::BOLDProductionKey);
    }
    // One challenge per request shows that each of the three requests authenticated separately.
    EXPECT_EQ(registry.Challenges(), 3u);
}

TEST_F(BOLDPlugIn, EveryKindPassesTheSchemaAndCarriesItsReturnedID) {
    test::TBOLDFakeRegistry registry(FDir);
    PointAt(registry.Url(), registry.Url("localhost"));
    auto engine = NewEngine();
    ASSERT_EQ(SendData(*engine, WriteRequest(EveryKind())), "");
    const auto seen = registry.Requests();
    // All eight kinds were sent, one request each, in the fixed kind order listed below.
    ASSERT_EQ(seen.size(), 8u);
    const char* order[] = {"SavePatient",
                           "SavePreOperativeVisit",
                           "SaveHospitalVisit",
                           "SavePostOperativeVisit",
                           "SavePostOperativeAdverseEvent",
                           "SaveWeightCheckOnlyVisit",
                           "SaveSelfReportedVisit",
                           "SaveOtherVisit"};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(LoggedWithoutErrors(seen[i])) << seen[i];
        EXPECT_EQ(LoggedField(seen[i], "op"), order[i]);
    }
    const auto r = Response();
    // Each returned ID ends in the request's position in the send order, counting from 1: the
    // pre-operative visit is second and gets "VisitID-2", the other visit is eighth and gets
    // "VisitID-8".
    EXPECT_EQ(r.SavePreOpVisitResponses[0].BOLDReturnedID, "VisitID-2");
    EXPECT_EQ(r.SaveHospitalVisitResponses[0].BOLDReturnedID, "HospitalID-3");
    EXPECT_EQ(r.SavePostOpVisitResponses[0].BOLDReturnedID, "VisitID-4");
    EXPECT_EQ(r.SavePostOpAdverseEventResponses[0].BOLDReturnedID, "AdverseEventID-5");
    EXPECT_EQ(r.SaveOtherVisitResponses[0].BOLDReturnedID, "VisitID-8");
    EXPECT_EQ(r.SaveOtherVisitResponses[0].EDIItemID, "OTHER");
}

TEST_F(BOLDPlugIn, RegistryNotListeningFailsEveryItemAndStillWritesTheResponse) {
    // a port that was free a moment ago: nothing listens there
    std::string url;
    {
        // The registry is started and stopped at once so `url` names a loopback port on which
        // nothing listens any more.
        test::TBOLDFakeRegistry gone(FDir);
        url = gone.Url();
    }
    PointAt(url, url);
    TBOLDStreamableOutgoingData request;
    AddPatient(request, 1);
    request.SaveOtherVisitRequests.Add().EDIItemID = "O1";
    auto engine = NewEngine();
    // Connection failures are recorded per item, and the script itself still succeeds and writes
    // the response file.
    ASSERT_EQ(SendData(*engine, WriteRequest(request)), "");
    const auto r = Response();
    const THVResponseBase* items[] = {&r.SavePatientResponses[0], &r.SaveOtherVisitResponses[0]};
    for (const THVResponseBase* item : items) {
        EXPECT_TRUE(item->UnhandledException);
        // No response body exists for either item, and each item's last message mentions the
        // failure.
        EXPECT_EQ(item->SOAPResponse, "");
        ASSERT_FALSE(item->Messages.Strings.empty());
        EXPECT_NE(item->Messages.Strings.back().find("failed"), std::string::npos)
            << item->Messages.Strings.back();
    }
    // the first record tried; the next one is not sent to a service that refused the connect
    EXPECT_NE(items[0]->SOAPRequest, "");
    // After a refused connect, later items are not sent; they get an empty request and a message
    // starting "Not sent: …", and `rfind(…, 0) == 0` checks that prefix.
    EXPECT_EQ(items[1]->SOAPRequest, "");
    EXPECT_EQ(items[1]->Messages.Strings.back().rfind("Not sent: the BOLD service could not be reached", 0),
              0u);
}

TEST_F(BOLDPlugIn, DroppedAndStalledAnswersFailTheirRecordOnly) {
    test::TBOLDFakeRegistry registry(FDir);
    PointAt(registry.Url(), registry.Url("localhost"));
    TBOLDStreamableOutgoingData request;
    AddPatient(request, 1, "drop");
    AddPatient(request, 2, "http404");
    AddPatient(request, 3);
    AddPatient(request, 4, "stall");
    AddPatient(request, 5);
    auto engine = NewEngine();
    // The elapsed time is measured to confirm that the stall ends through the stall timeout rather
    // than hanging.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(SendData(*engine, WriteRequest(request)), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    const auto r = Response();
    ASSERT_EQ(r.SavePatientResponses.Count(), 5u);
    // a dropped answer and an HTTP error fail their record alone
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(r.SavePatientResponses[i].UnhandledException) << i;
        // A dropped connection leaves no body, while the 404 keeps the server's body text "Not
        // Found".
        EXPECT_EQ(r.SavePatientResponses[i].SOAPResponse, i == 1 ? "Not Found" : "") << i;
    }
    EXPECT_NE(r.SavePatientResponses[1].Messages.Strings.back().find("HTTP status 404"), std::string::npos);
    // Record 3 succeeds, so a drop and an HTTP error do not stop the run the way a refused connect
    // does.
    EXPECT_FALSE(r.SavePatientResponses[2].UnhandledException);
    // a stalled answer fails its record, and the records after it are not sent to the silent service
    EXPECT_TRUE(r.SavePatientResponses[3].UnhandledException);
    EXPECT_NE(r.SavePatientResponses[3].Messages.Strings.back().find("timed out"), std::string::npos)
        << r.SavePatientResponses[3].Messages.Strings.back();
    // After the stall, record 5 is marked failed without being sent.
    EXPECT_TRUE(r.SavePatientResponses[4].UnhandledException);
    EXPECT_EQ(r.SavePatientResponses[4].SOAPRequest, "");
    EXPECT_EQ(r.SavePatientResponses[4].Messages.Strings.back().rfind(
                  "Not sent: the BOLD service could not be reached", 0),
              0u);
}

TEST_F(BOLDPlugIn, UnconvertibleRecordFailsAloneBeforeAnythingIsSent) {
    test::TBOLDFakeRegistry registry(FDir);
    PointAt(registry.Url(), registry.Url("localhost"));
    TBOLDStreamableOutgoingData request;
    AddPatient(request, 1);
    // Record 2 holds a weight that is not a number, and record 3 a last name containing byte 0x01;
    // the string is given an explicit length of 6 so the byte is part of it.
    AddPatient(request, 2).Record.PreviousBariatricSurgeries.Add().OriginalWeight.MetricValue =
        TBOLDVariant::OfText("heavy");
    AddPatient(request, 3).Record.LastName = std::string("Smith\x01", 6);
    AddPatient(request, 4);
    auto engine = NewEngine();
    ASSERT_EQ(SendData(*engine, WriteRequest(request)), "");
    const auto r = Response();
    ASSERT_EQ(r.SavePatientResponses.Count(), 4u);
    // The conversion message names the element and the bad text, and the character message names
    // the field and the character's code.
    EXPECT_EQ(r.SavePatientResponses[1].Messages.Strings.back(),
              "MetricValue: 'heavy' is not a valid floating point value");
    EXPECT_EQ(r.SavePatientResponses[2].Messages.Strings.back(),
              "The value of LastName holds the character #1, which XML 1.0 cannot carry");
    // The bad records carry neither request nor response text from a neighbouring record, so the
    // conversion happens before anything is sent.
    for (size_t i : {1u, 2u}) {
        EXPECT_TRUE(r.SavePatientResponses[i].UnhandledException);
        // nothing of the record before it
        EXPECT_EQ(r.SavePatientResponses[i].SOAPRequest, "");
        EXPECT_EQ(r.SavePatientResponses[i].SOAPResponse, "");
    }
    EXPECT_FALSE(r.SavePatientResponses[3].UnhandledException);
    const auto seen = registry.Requests();
    // Only the two good records reach the registry, in file order.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(LoggedField(seen[0], "chart"), "C-1");
    EXPECT_EQ(LoggedField(seen[1], "chart"), "C-4");
}

TEST_F(BOLDPlugIn, MalformedOrMissingRequestFileRaisesAndWritesNoResponse) {
    test::TBOLDFakeRegistry registry(FDir);
    PointAt(registry.Url(), registry.Url("localhost"));
    const std::string bad = FDir / "bad.txt";
    // An empty file and a file with an unknown property, each paired with the text expected in the
    // error. The second uses the object/end text form with CRLF line ends.
    const std::pair<std::string, std::string> cases[] = {
        {"", "'object' expected"},
        {"object TBOLDStreamableOutgoingData\r\n  SavePatientRequests = <\r\n    item\r\n      EDIItemID = "
         "'E1'\r\n"
         "    end>\r\n  Unknown = 1\r\nend\r\n",
         "Property Unknown does not exist"},
    };
    for (const auto& [text, message] : cases) {
        test::WriteFile(bad, text);
        auto engine = NewEngine();
        const std::string error = SendData(*engine, bad);
        EXPECT_NE(error.find(message), std::string::npos) << error;
        // A request file that fails to load raises a script error, and no response file is
        // created.
        EXPECT_NE(::access(ResponseFile().c_str(), F_OK), 0);
    }
    auto engine = NewEngine();
    // A missing request file fails with its own message and also writes nothing.
    EXPECT_NE(SendData(*engine, FDir / "missing.txt").find("Cannot open the BOLD request file"),
              std::string::npos);
    EXPECT_NE(::access(ResponseFile().c_str(), F_OK), 0);
    EXPECT_TRUE(registry.Requests().empty()); // nothing of a file that did not load is sent
}

TEST_F(BOLDPlugIn, TestModeStaysForLaterRunsOfTheSameEngine) {
    test::TBOLDFakeRegistry registry(FDir);
    PointAt(registry.Url("127.0.0.1"), registry.Url("localhost"));
    TBOLDStreamableOutgoingData request;
    AddPatient(request, 1);
    const std::string file = WriteRequest(request);
    auto engine = NewEngine();
    auto other = NewEngine(); // another profile keeps its own mode
    // The mode set in the first run carries over to the second run of the same engine without a
    // prefix, while the other engine stays in production.
    ASSERT_EQ(SendData(*engine, file, "BOLD.SetTestMode(True);\n"), "");
    ASSERT_EQ(SendData(*engine, file), "");
    ASSERT_EQ(SendData(*other, file), "");
    ASSERT_EQ(SendData(*engine, file, "BOLD.SetTestMode(False);\n"), "");
    const auto seen = registry.Requests();
    ASSERT_EQ(seen.size(), 4u);
    const char* users[] = {test::BOLDTestUser, test::BOLDTestUser, test::BOLDProductionUser,
                           test::BOLDProductionUser};
    const char* keys[] = {test::BOLDTestKey, test::BOLDTestKey, test::BOLDProductionKey,
                          test::BOLDProductionKey};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(LoggedWithoutErrors(seen[i])) << seen[i];
        EXPECT_EQ(LoggedField(seen[i], "user"), users[i]) << i;
        EXPECT_EQ(LoggedField(seen[i], "vendor_code"), keys[i]) << i;
    }
}

TEST_F(BOLDPlugIn, NoSecretReachesTheLogWhileTheResponseKeepsTheWholeRequest) {
    test::TBOLDFakeRegistry registry(FDir);
    PointAt(registry.Url(), registry.Url("localhost"));
    TBOLDStreamableOutgoingData request;
    AddPatient(request, 1);
    AddPatient(request, 2, "fault");
    auto engine = NewEngine();
    // Switching to test mode and back loads both accounts, so both passwords have a chance to
    // reach the log if masking failed.
    ASSERT_EQ(SendData(*engine, WriteRequest(request), "BOLD.SetTestMode(True);\nBOLD.SetTestMode(False);\n"),
              "");
    const std::string log = AllLogText();
    EXPECT_NE(log.find("BOLD Request"), std::string::npos);
    EXPECT_NE(log.find("BOLD Response"), std::string::npos);
    // The token is logged masked as eight asterisks, and no password, Authorization header or
    // Basic credentials appear anywhere in the log.
    EXPECT_NE(log.find("<SecurityToken>********</SecurityToken>"), std::string::npos);
    for (const char* secret : {"token-secret-1", "token-secret-2", test::BOLDProductionPassword,
                               test::BOLDTestPassword, "Authorization", "Basic "})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // The response file, unlike the log, keeps the request with the real token.
    EXPECT_NE(
        Response().SavePatientResponses[0].SOAPRequest.find("<SecurityToken>token-secret-1</SecurityToken>"),
        std::string::npos);
}

TEST_F(BOLDPlugIn, ResponseFileReplacesAnOldOneInOneStep) {
    test::TBOLDFakeRegistry registry(FDir);
    PointAt(registry.Url(), registry.Url("localhost"));
    // An old response file exists before the run, so the check below shows it was replaced.
    test::WriteFile(ResponseFile(), "old");
    auto engine = NewEngine();
    ASSERT_EQ(SendData(*engine, WriteRequest(TBOLDStreamableOutgoingData())), "");
    EXPECT_EQ(TarvikLib::LoadFromFileToString(ResponseFile()), TBOLDStreamableIncomingData().AsString());
    // No file containing ".tmp" may remain in the folder after the replacement.
    for (const auto& e : std::filesystem::directory_iterator(FDir.Path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos)
            << "left behind: " << e.path();
}

// TLS: the registry's certificate is checked against the system's store and the CA file setting.
TEST_F(BOLDPlugIn, TlsNeedsTheRightAuthorityAndHostName) {
    // The certificates are made before the registry because the registry is started with their
    // file paths.
    test::TBOLDTestCertificates certs(FDir);
    test::TBOLDFakeRegistry registry(FDir, &certs);
    TBOLDStreamableOutgoingData request;
    AddPatient(request, 1);
    const std::string file = WriteRequest(request);
    struct TCase {
        const char* Name;
        std::string CAFile;
        std::string Host;
        bool Passes;
    } cases[] = {
        {"right CA", certs.CA, "localhost", true},
        {"no CA file", "", "localhost", false},
        {"another CA", certs.OtherCA, "localhost", false},
        {"wrong host name", certs.CA, "127.0.0.1", false},
    };
    // One registry serves every case, so its log accumulates and the expected request count grows
    // only with the cases that pass.
    size_t expected = 0;
    for (const auto& c : cases) {
        const std::string url = registry.Url(c.Host, "https");
        PointAt(url, url);
        // The CA file is set or unset on each pass so one case's setting cannot carry over into
        // the next.
        if (!c.CAFile.empty())
            ::setenv("HVEDICLIENT_BOLD_CA_FILE", c.CAFile.c_str(), 1);
        else
            ::unsetenv("HVEDICLIENT_BOLD_CA_FILE");
        auto engine = NewEngine();
        // A TLS failure is recorded in the item while the script still succeeds.
        ASSERT_EQ(SendData(*engine, file), "") << c.Name;
        const auto response = Response();
        const auto& item = response.SavePatientResponses[0];
        EXPECT_EQ(item.UnhandledException, !c.Passes) << c.Name;
        if (!c.Passes) {
            EXPECT_EQ(item.SOAPResponse, "") << c.Name;
            EXPECT_NE(item.Messages.Strings.back().find("failed"), std::string::npos)
                << item.Messages.Strings.back();
        }
        expected += c.Passes;
        // a refused peer never sees a request
        EXPECT_EQ(registry.Requests().size(), expected) << c.Name;
    }
}

#ifdef HV_RUN_SCRIPT
// The same through the run_script tool, as a profile script runs it.
TEST_F(BOLDPlugIn, ProfileScriptThroughRunScriptTool) {
    test::TBOLDFakeRegistry registry(FDir);
    TBOLDStreamableOutgoingData request;
    AddPatient(request, 1);
    AddPatient(request, 2, "fault");
    AddPatient(request, 3);
    const std::string file = WriteRequest(request);
    // The script sends the data and then writes one log line to the tool's standard output.
    test::WriteFile(FDir / "script.pas", "begin\n  BOLD.SendData('" + file + "', '" + ResponseFile() +
                                             "');\n  LOG.Information(ftBOLDResponse);\nend.\n");
    // The child gets only the production address and PATH, so it uses production mode, the default
    // timeouts and no CA file setting.
    std::vector<std::string> env{"HVEDICLIENT_BOLD_PRODUCTION_URL=" + registry.Url(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{HV_RUN_SCRIPT, FDir / "script.pas"};
    std::vector<char*> argv{args[0].data(), args[1].data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = FDir / "out.txt";
    // Only standard output is redirected, to a file created with mode 0600; standard error stays
    // with the test process.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The whole standard output must be exactly this one line.
    EXPECT_EQ(test::ReadFile(out), "BOLDRESP\n");
    const auto r = Response();
    // Three responses come back in order, and only the second, faulted record is marked failed.
    ASSERT_EQ(r.SavePatientResponses.Count(), 3u);
    EXPECT_FALSE(r.SavePatientResponses[0].UnhandledException);
    EXPECT_TRUE(r.SavePatientResponses[1].UnhandledException);
    EXPECT_FALSE(r.SavePatientResponses[2].UnhandledException);
}
#endif

} // namespace
} // namespace hv
