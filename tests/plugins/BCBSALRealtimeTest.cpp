// BCBSALRealtime against the fake payer (testing/partners/bcbsal/fake_bcbsal_payer.py) on loopback:
// the frames as the payer reads them, every kind of answer, the two-part files, and the object in a
// profile script through run_script.
#include "PartnerFakePeer.h"
#include "foundation/logging/CodeSite.h"
#include "plugins/general/ScriptPlugIns.h"
#include "plugins/partners/bcbsal/BCBSALEligibilityFormat.h"
#include "plugins/partners/bcbsal/EDIClientScriptPlugInBCBSALRealtime.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using Lib = BCBSALEligibilityFormatWrapperLib;
// The marker that joins the two parts of a request or response file, sixteen characters long.
const std::string M = "<!!--BCBSAL--!!>";

// Writes two lowercase digits per byte, high half first (so "\x1C" becomes "1c"), for comparison
// with the hex field the fake payer reports for each frame.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

TEST(BCBSALEligibilityFormat, ConstantsAndTheTwoPartForm) {
    EXPECT_STREQ(SharedBCBSALEligibilityConsts().Request.FormatID, "BCBSALELIGREQ");
    EXPECT_STREQ(SharedBCBSALEligibilityConsts().Request.Description, "BCBS AL Eligibility Request");
    EXPECT_STREQ(SharedBCBSALEligibilityConsts().Response.FormatID, "BCBSALELIGRESP");
    EXPECT_STREQ(SharedBCBSALEligibilityConsts().Response.Description, "BCBS AL Eligibility Response");
    // Wrapping puts a marker before each part, so a well-formed file starts with the marker.
    EXPECT_EQ(Lib::WrapContent("a", "b"), M + "a" + M + "b");

    struct TRow {
        std::string All, First, Second;
        bool IsContent, BothParts;
    };
    // Only the first two markers split: a third marker and what follows it stay inside the second
    // part.
    const std::vector<TRow> rows = {
        {M + "ISA*X~" + M + "AB5", "ISA*X~", "AB5", true, true},
        {M + "abc" + M, "abc", "", true, true},
        {M + M + "x", "", "x", true, true},
        {M + "a" + M + "b" + M + "c", "a", "b" + M + "c", true, true},
        // without a second marker: the first part is empty, the second runs from the 16th character
        {M + "only", "", ">only", true, false},
        {"no marker at all", "", "l", false, false},
        {"", "", "", false, false},
        {"<!!--BCBSAL--!!", "", "", false, false},
    };
    for (const auto& r : rows) {
        // Both outputs start as "?" so that a case that leaves an output untouched fails its row.
        std::string first = "?", second = "?";
        Lib::UnwrapContent(r.All, first, second);
        EXPECT_EQ(first, r.First) << r.All;
        EXPECT_EQ(second, r.Second) << r.All;
        EXPECT_EQ(Lib::IsBCBSALEligibilityConent(r.All), r.IsContent) << r.All;
        EXPECT_EQ(Lib::HasBothParts(r.All), r.BothParts) << r.All;
    }
}

TEST(BCBSALRealtimeFrame, LengthFieldAndAnswerHeader) {
    // The user is upper-cased and "\xC3\xA9" becomes one "?"; CR LF pairs are dropped while a lone
    // CR or LF stays. The length counts the whole 250-character header (12 + 5 + 2 + 8 + 3 + 220)
    // plus the 6 data characters "AB\rC\nD", giving 256.
    const std::string frame = BCBSALBuildRequestFrame("u\xC3\xA9", "a\r\nb\rc\nd\r\n");
    EXPECT_EQ(frame, "000000000256"
                     "19200"
                     "U?"
                     "00000001"
                     "000" +
                         std::string(220, ' ') + "AB\rC\nD");
    struct TRow {
        std::string Header;
        int64_t Length;
    };
    // Only twelve plain digits up to 2147483647 give a length; a larger value, a sign, a space,
    // letters or an empty field give -1.
    const std::vector<TRow> rows = {
        {"000000000300", 300}, {"000000000000", 0},  {"002147483647", 2147483647},
        {"002147483648", -1},  {"999999999999", -1}, {"-00000000005", -1},
        {"00000000030 ", -1},  {"ERROR 42: NO", -1}, {"", -1},
    };
    // Each header is padded with spaces to 256 characters, or 244 for the empty one.
    for (const auto& r : rows)
        EXPECT_EQ(BCBSALAnswerLength(r.Header + std::string(244, ' ')), r.Length) << r.Header;
}

class BCBSALRealtime : public ::testing::Test {
protected:
    void SetUp() override {
        // Without python3 the fake payer cannot start, so the whole fixture is skipped rather than
        // failed.
        if (!test::PartnerPeersPresent({test::PartnerPython}))
            GTEST_SKIP() << "python3 is needed for the fake payer";
        Fake = std::make_unique<test::TPartnerFakePeer>(Dir, "bcbsal/fake_bcbsal_payer.py");
        Settings.Host = "127.0.0.1";
        Settings.Port = uint16_t(std::stoi(Fake->Port()));
        // A short read timeout keeps the STALL and HEADSTALL rows quick, and their expected
        // messages quote this 400.
        Settings.ReadTimeoutMs = 400;
        FLog = std::make_shared<TMemoryLogDestination>();
        // Traces go into memory so that EveryRequestEndsWithFreeTCP can read the methods entered;
        // TearDown detaches the destination again.
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
    }
    void TearDown() override { TCodeSiteDispatcher::Instance().SetDestinations({}); }

    // Runs one request file; the response file's bytes, or "error: " and the message.
    std::string Run(const std::string& requestBytes, const std::string& user = "u1") {
        TBCBSALRealtimeEDIClientScriptPlugInExecute plugIn(nullptr, Settings);
        test::WriteFile(Dir / "req.txt", requestBytes);
        ::unlink((Dir / "resp.txt").c_str());
        try {
            plugIn.EligibilityRequest(user, Dir / "req.txt", Dir / "resp.txt");
        } catch (const std::exception& e) {
            // A failure must neither keep the connection nor leave a response file.
            EXPECT_FALSE(plugIn.HoldsConnection());
            EXPECT_NE(::access((Dir / "resp.txt").c_str(), F_OK), 0)
                << "a failed request left a response file";
            return std::string("error: ") + e.what();
        }
        EXPECT_FALSE(plugIn.HoldsConnection());
        return test::ReadFile(Dir / "resp.txt");
    }

    // Dir is declared before Fake, so the fake peer started in it is destroyed first.
    test::TTempFolder Dir;
    std::unique_ptr<test::TPartnerFakePeer> Fake;
    TBCBSALRealtimeSettings Settings;
    std::shared_ptr<TMemoryLogDestination> FLog;
};

TEST_F(BCBSALRealtime, TheWorkedExampleGoesOutByteForByteOnTwoConnections) {
    // Each part goes out on its own connection. The empty second part still gets the answer
    // "RESP-".
    EXPECT_EQ(Run(M + "abc" + M), M + "RESP-ABC" + M + "RESP-");
    const auto frames = Fake->Entries("frame");
    ASSERT_EQ(frames.size(), 2u);
    // The first-part frame counts 250 header characters plus "ABC", giving 253; the "\x1C\r" sent
    // after the data is not counted.
    const std::string first = std::string("000000000253") + "192" + "0" + "0" + "U1" + "00000001" + "000" +
                              std::string(220, ' ') + "ABC" + "\x1C\r";
    // The empty second part announces just the 250 header characters.
    const std::string second = std::string("000000000250") + "192" + "0" + "0" + "U1" + "00000001" + "000" +
                               std::string(220, ' ') + "\x1C\r";
    EXPECT_EQ(test::FakeField(frames[0], "hex"), Hex(first));
    EXPECT_EQ(test::FakeField(frames[1], "hex"), Hex(second));
    // The fake tags each frame it received; the tags confirm which part each frame carried.
    EXPECT_NE(frames[0].find("\"example\": \"abc\""), std::string::npos);
    EXPECT_NE(frames[1].find("\"example\": \"empty\""), std::string::npos);
    for (const auto& f : frames)
        EXPECT_TRUE(test::FakeSawNoErrors(f)) << f;
}

// Each row is one part's answer kind, sent as the first part (the second part answers normally)
// and as the second part.
TEST_F(BCBSALRealtime, EveryKindOfAnswer) {
    struct TRow {
        std::string Data;
        std::string Answer; // the part's answer, or the start of the error message after "error: "
        bool Fails;
    };
    // "ERROR 42: NO NUMBER" is 19 characters, so the padding brings the header to 256.
    const std::string nonNumHeader = "ERROR 42: NO NUMBER" + std::string(256 - 19, ' ');
    // Rows whose header is no usable length (NonNum, OVER32) do not fail: the part's answer is the
    // 256 header characters as sent. HUGE announces more than 16777216 characters and fails;
    // EARLY, STALL and HEADSTALL fail while reading.
    const std::vector<TRow> rows = {
        {"long", std::string(43, 'L') + "~", false},
        {"SHORT", "", false},
        {"NonNum", nonNumHeader, false},
        {"OVER32", "999999999999" + std::string(244, ' '), false},
        {"HUGE", "The payer announced an answer of 100000000 characters, more than the 16777216", true},
        {"EARLY", "Connection closed by the peer (10 of 44 bytes received)", true},
        {"STALL", "Receive timed out after 400 ms", true},
        {"HEADSTALL", "Receive timed out after 400 ms", true},
        {"line one\r\nline two\nthree\r\n", "RESP-LINE ONELINE TWO\nTHREE", false},
        {"caf\xE9 <&>", "RESP-CAF? <&>", false},
    };
    for (const auto& r : rows)
        for (const bool first : {true, false}) {
            // The other part is "x", which always answers "RESP-X", so each row is checked in both
            // positions.
            const std::string request = first ? M + r.Data + M + "x" : M + "x" + M + r.Data;
            const std::string got = Run(request);
            if (r.Fails) {
                // A position of 0 from rfind means the message starts with the expected text.
                EXPECT_EQ(got.rfind("error: " + r.Answer, 0), 0u) << r.Data << ": " << got;
            } else {
                const std::string expected =
                    first ? M + r.Answer + M + "RESP-X" : M + "RESP-X" + M + r.Answer;
                EXPECT_EQ(got, expected) << r.Data;
            }
        }
    for (const auto& f : Fake->Entries("frame"))
        EXPECT_TRUE(test::FakeSawNoErrors(f)) << f;
}

TEST_F(BCBSALRealtime, RefusedBeforeConnecting) {
    // These requests have no marker at the very start or have no second marker, so they are
    // refused before any connection.
    const std::vector<std::string> requests = {M + "only one marker", "no marker" + M + "x", "", "ISA*00~"};
    for (const auto& r : requests)
        EXPECT_NE(Run(r).find("does not hold two parts joined by the marker"), std::string::npos) << r;
    EXPECT_EQ(Run(M + "a" + M, "u1").rfind(M, 0), 0u); // the fake still answers
    // Only the well-formed request reached the fake, one frame per part, so the refused requests
    // sent nothing.
    EXPECT_EQ(Fake->Entries("frame").size(), 2u);

    TBCBSALRealtimeEDIClientScriptPlugInExecute plugIn(nullptr, Settings);
    // A missing request file raises an Exception, as does a response path inside a folder that
    // does not exist.
    EXPECT_THROW(plugIn.EligibilityRequest("u1", Dir / "missing.txt", Dir / "resp.txt"), Exception);
    test::WriteFile(Dir / "req.txt", M + "a" + M + "b");
    EXPECT_THROW(plugIn.EligibilityRequest("u1", Dir / "req.txt", Dir / "no-such-folder/resp.txt"),
                 Exception);

    // no peer: the connection fails, is logged and raised
    TBCBSALRealtimeSettings closed = Settings;
    // With the fake gone nothing listens on the port, which closed still holds.
    Fake.reset();
    TBCBSALRealtimeEDIClientScriptPlugInExecute noPeer(nullptr, closed);
    EXPECT_THROW(noPeer.EligibilityRequest("u1", Dir / "req.txt", Dir / "resp.txt"), Exception);
    EXPECT_FALSE(noPeer.HoldsConnection());
}

// Every request ends with FreeTCP, whether it was answered, failed while reading or never
// connected; freeing the plug-in traces nothing more.
TEST_F(BCBSALRealtime, EveryRequestEndsWithFreeTCP) {
    // Create and Destroy: the plug-in made and freed for the request
    const std::vector<std::string> answered = {"Create",  "EligibilityRequest", "SendRequest", "CreateTCP",
                                               "FreeTCP", "SendRequest",        "CreateTCP",   "FreeTCP",
                                               "Destroy"};
    // A failed read or a failed connection ends the request after its first part, so SendRequest,
    // CreateTCP and FreeTCP appear only once.
    const std::vector<std::string> oneTry = {
        "Create", "EligibilityRequest", "SendRequest", "CreateTCP", "FreeTCP", "Destroy"};
    struct TRow {
        const char* Name;
        std::string Request;
        bool PeerUp;
        std::vector<std::string> Entered;
    };
    const std::vector<TRow> rows = {
        {"answered", M + "abc" + M, true, answered},
        {"read fails", M + "STALL" + M + "x", true, oneTry},
        {"no connection", M + "abc" + M, false, oneTry},
    };
    for (const auto& r : rows) {
        // Once reset, the fake stays down, which is why the no-connection row comes last.
        if (!r.PeerUp)
            Fake.reset();
        // Clearing the log keeps each row's trace to its own request.
        FLog->Clear();
        Run(r.Request);
        std::vector<std::string> entered;
        for (const auto& e : FLog->Entries())
            if (e.Kind == TLogKind::EnterMethod)
                entered.push_back(e.Text);
        EXPECT_EQ(entered, r.Entered) << r.Name;
    }
}

#ifdef HV_RUN_SCRIPT
TEST_F(BCBSALRealtime, AProfileScriptThroughRunScript) {
    // The first part holds a CR LF, which the expected response shows dropped.
    test::WriteFile(Dir / "req.txt", M + "ISA*00*~\r\nST*270~" + M + "ab5");
    test::WriteFile(Dir / "script.pas", "begin\n"
                                        "  BCBSALRealtime.EligibilityRequest('usr7', '" +
                                            Dir / "req.txt" + "', '" + Dir / "resp.txt" +
                                            "');\n"
                                            "  LOG.Information(ftBCBSALEligibilityResponse);\n"
                                            "end.\n");
    // The host and port reach the script tool through environment variables, not through Settings.
    const test::TScriptRun run = test::RunScriptTool(
        Dir, HV_RUN_SCRIPT, {Dir / "script.pas"},
        {{"HVEDICLIENT_BCBSAL_HOST", "127.0.0.1"}, {"HVEDICLIENT_BCBSAL_PORT", Fake->Port()}});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // The script logs ftBCBSALEligibilityResponse, which prints as the response format ID.
    EXPECT_EQ(run.Out, "BCBSALELIGRESP\n");
    EXPECT_EQ(test::ReadFile(Dir / "resp.txt"), M + "RESP-ISA*00*~ST*270~" + M + "RESP-AB5");
    const auto frames = Fake->Entries("frame");
    ASSERT_EQ(frames.size(), 2u);
    // The user "usr7" from the script reaches the payer upper-cased.
    EXPECT_EQ(test::FakeField(frames[0], "user"), "USR7");
}
#endif

} // namespace
} // namespace hv
