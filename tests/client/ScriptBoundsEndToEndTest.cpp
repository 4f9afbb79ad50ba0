// The bounds of a profile's run inside the real client (hvediclient against the practice-server
// program): twenty profiles that each fill their run's memory limit, three times, leave the client
// near its rest; ProcessFiles sends a queue larger than one message in several calls, and a file
// that alone would pass the bound is refused by name while the demo's "Send inbox" profile goes on
// sending; a run that leaves its file streams open is refused at its bound, catchably, while
// another profile runs, and gets its streams back at its next run.
#include "ClientProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HeldKiB;
using test::ReadText;
using test::TChild;
using test::TTempDir;
using test::WaitUntil;
using test::WriteText;

// The client whose memory is measured: HV_TEST_CLIENT_BINARY, else a plain build's beside the sources
// (build/, as the README builds it: its own allocator, as a practice runs it), else this build's.
std::string MeasuredClient() {
    if (const char* named = std::getenv("HV_TEST_CLIENT_BINARY"))
        return named;
    const std::string plain = std::string(HV_SOURCE_DIR) + "/build/apps/hvediclient";
    return fs::exists(plain) ? plain : std::string(HV_BINARY_DIR) + "/apps/hvediclient";
}
const std::string ClientBinary = MeasuredClient();
#if defined(__SANITIZE_ADDRESS__)
// a sanitizer build's client takes several times as long for the same runs
const bool SlowClient = ClientBinary == std::string(HV_BINARY_DIR) + "/apps/hvediclient";
#else
const bool SlowClient = false;
#endif
const std::string ServerBinary = std::string(HV_BINARY_DIR) + "/testing/practice-server/practice-server";
const char* const MemoryLimitError = "Script run exceeds its memory limit";

struct TProfile {
    std::string Name;
    std::string Script;
};

class ScriptBoundsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "terminal mode needs administrator rights";
        FEnvironment = std::make_unique<test::TClientEnvironment>(Home.string(), (Root / "state").string());
        // AddressSanitizer's quarantine would hold freed blocks as if they were live
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            FAsanOptions = asan;
        ::setenv("ASAN_OPTIONS",
                 (FAsanOptions + ":quarantine_size_mb=1:allocator_release_to_os_interval_ms=100").c_str(), 1);
        fs::create_directories(Home);
    }
    void TearDown() override {
        Client.Kill();
        Server.Kill();
        FEnvironment.reset();
        if (FAsanOptions.empty())
            ::unsetenv("ASAN_OPTIONS");
        else
            ::setenv("ASAN_OPTIONS", FAsanOptions.c_str(), 1);
    }
    // The server offers client C1 these profiles (an hour's interval: they run when fired).
    void StartServer(const std::vector<TProfile>& profiles) {
        const fs::path config = Root / "config";
        WriteText(config / "server.ini",
                  "[Server]\nHost=127.0.0.1\nHTTPPort=0\nTCPPort=-1\nSuperTCPPort=-1\n");
        std::string ids;
        for (size_t i = 0; i < profiles.size(); ++i) {
            const std::string id = "P" + std::to_string(i + 1);
            ids += (i ? "," : "") + id;
            WriteText(config / "profiles" / (id + ".pas"), profiles[i].Script);
            WriteText(config / "profiles" / (id + ".ini"), "[Profile]\nName=" + profiles[i].Name +
                                                               "\nType=HL7\nInterval=3600\nScriptFile=" + id +
                                                               ".pas\n");
        }
        WriteText(config / "clients.ini",
                  "[C1]\nPassword=e2e-pw\nAccept=yes\nProfiles=" + ids + "\nCloud=no\n");
        const std::string httpPort = test::StartPracticeServer(Server, ServerBinary, config, Root);
        ASSERT_FALSE(httpPort.empty()) << ReadText((Root / "server.out").string());
        test::WriteHttpClientSettings(Home, httpPort);
    }
    void StartClient(size_t profiles) {
        Client.Start({ClientBinary, "-Standalone"}, (Root / "client.out").string(), false);
        ASSERT_TRUE(WaitUntil([&] { return Count("Compiled successfully") >= profiles; }, 60s))
            << ClientLog();
    }
    void Fire() { Server.Send("event C1 FireAllProfilesNow"); }
    size_t Count(const std::string& text) const { return test::Occurrences(ClientLog(), text); }
    std::string ClientLog() const { return ReadText((Root / "client.out").string()); }

    TTempDir Temp;
    fs::path Root = Temp.Path();
    fs::path Home = Root / "home";
    fs::path Data = Root / "data";
    TChild Server;
    TChild Client;
    std::string FAsanOptions;
    std::unique_ptr<test::TClientEnvironment> FEnvironment;
};

// The ways a run holds memory, each filling the run's limit (256 MiB) until it ends the run.
const char* const MemoryScripts[] = {
    "var L: TStringList; i: Integer;\nbegin\n  L := TStringList.Create;\n"
    "  for i := 1 to 100000000 do\n    L.Add('line number ' + IntToStr(i));\nend.\n",
    "var a: array of string; s: string; i: Integer;\nbegin\n  s := StringOfChar('x', 500000);\n"
    "  SetLength(a, 1000);\n  for i := 0 to 999 do\n    a[i] := ReplaceStr(s, 'x', 'xy');\nend.\n",
    "var a: array of string; i, n: Integer;\nbegin\n  SetLength(a, 1000);\n  n := 1000000;\n"
    "  for i := 0 to 999 do\n    a[i] := StringOfChar('x', n);\nend.\n",
    "var a: array of Exception; i: Integer;\nbegin\n  SetLength(a, 1000);\n"
    "  for i := 0 to 999 do\n    a[i] := Exception.Create(StringOfChar('x', 1000000));\nend.\n",
    "var a: array of array of Integer; i: Integer;\nbegin\n  SetLength(a, 1000);\n"
    "  for i := 0 to 999 do\n    SetLength(a[i], 1000000);\nend.\n",
    "type R = record A: array[0..99999] of Integer; N: Integer; end;\n"
    "var x, y, z: array[0..98] of R;\nbegin\n  z[98].N := 1;\nend.\n",
    "var m: TMemoryStream; i: Integer;\nbegin\n  for i := 1 to 1000 do\n  begin\n"
    "    m := TMemoryStream.Create;\n    m.SetSize(4000000);\n  end;\nend.\n",
};

TEST_F(ScriptBoundsEndToEnd, TwentyProfilesAtTheirMemoryLimitLeaveTheClientNearItsRest) {
    constexpr size_t Profiles = 20;
    std::vector<TProfile> profiles;
    // a slow client runs the kinds that take their memory in large blocks (the last ones: memory
    // streams, records, arrays), so that the drill stays short
    const size_t kinds = SlowClient ? 4 : std::size(MemoryScripts);
    // Each run logs its own time first: the client counts runs that repeat the one before instead of
    // logging them, and this drill counts the runs by their lines.
    const auto stamped = [](std::string script) {
        return script.replace(script.find("begin\n"), 6,
                              "begin\n  LOG.Information('Run at ' + FormatDateTime('hh:nn:ss.zzz', Now));\n");
    };
    for (size_t i = 0; i + 1 < Profiles; ++i)
        profiles.push_back({"Memory " + std::to_string(i + 1),
                            stamped(MemoryScripts[std::size(MemoryScripts) - 1 - i % kinds])});
    // and one that ends well, holding 192 MB in its globals: the runner gives them back
    profiles.push_back({"Holder", stamped("var g: array of array of Integer; i: Integer;\nbegin\n  SetLength(g, 12);\n"
                                          "  for i := 0 to 11 do\n    SetLength(g[i], 1000000);\nend.\n")});
    StartServer(profiles);
    StartClient(Profiles);
    const long restKiB = HeldKiB(Client.Pid());
    long peakKiB = restKiB;
    for (size_t cycle = 1; cycle <= 3; ++cycle) {
        // The client skips a FireAllProfilesNow that comes while its main module is busy (a poll, a
        // registration): fire again every few seconds until every profile has run this cycle.
        auto fired = std::chrono::steady_clock::now() - 1h;
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (std::chrono::steady_clock::now() - fired > 5s) {
                    Fire();
                    fired = std::chrono::steady_clock::now();
                }
                peakKiB = std::max(peakKiB, HeldKiB(Client.Pid()));
                return Count("Finished firing profile") >= cycle * Profiles;
            },
            120s))
            << Count("Finished firing profile") << " runs ended\n"
            << ClientLog().substr(ClientLog().size() > 20000 ? ClientLog().size() - 20000 : 0);
    }
    EXPECT_GE(Count(MemoryLimitError), 3 * (Profiles - 1));
    const bool settled = WaitUntil([&] { return HeldKiB(Client.Pid()) - restKiB < 30 * 1024; }, 20s);
    const long heldKiB = HeldKiB(Client.Pid());
    std::cout << "client at rest " << restKiB / 1024 << " MiB, peak " << peakKiB / 1024 << " MiB, "
              << (heldKiB - restKiB) / 1024 << " MiB above its rest after three cycles of " << Profiles
              << " profiles at their memory limit\n";
    EXPECT_TRUE(settled) << heldKiB - restKiB << " KiB above the rest";
    EXPECT_EQ(Client.Stop(SIGTERM), 0) << ClientLog().substr(0, 20000);
}

TEST_F(ScriptBoundsEndToEnd, QueueAndStreamBoundsInTheRealClient) {
    const fs::path big = Root / "big", inbox = Root / "inbox";
    fs::create_directories(big);
    fs::create_directories(inbox);
    for (int i = 0; i < 3; ++i)
        WriteText(big / ("big" + std::to_string(i) + ".dat"), std::string(30u << 20, char('a' + i)));
    WriteText(big / "huge.dat", std::string(64u << 20, 'h'));
    WriteText(inbox / "result.hl7", "MSH|^~\\&|LAB|result");
    WriteText(Root / "data.txt", "data");
    const std::string bigDir = big.string(), inboxDir = inbox.string(),
                      dataFile = (Root / "data.txt").string();
    StartServer({
        {"Send big",
         "var i: Integer;\nbegin\n  for i := 0 to 2 do\n    SERVER.AddFileToProcess('" + bigDir +
             "/big' + IntToStr(i) + '.dat', 'X');\n  try\n    SERVER.AddFileToProcess('" + bigDir +
             "/huge.dat', 'X');\n  except\n    on E: Exception do LOG.Information('Refused: ' + E.Message);\n"
             "  end;\n  SERVER.ProcessFiles;\n  LOG.Information('Big files sent');\nend.\n"},
        // the demo's own profile
        {"Send inbox",
         "var Files: TStringList; i: Integer;\nbegin\n  Files := TStringList.Create;\n  try\n"
         "    FILEIO.FileList('*', '" +
             inboxDir +
             "', Files);\n    for i := 0 to Files.Count - 1 do\n"
             "      SERVER.AddFileToProcess('" +
             inboxDir +
             "/' + Files[i], 'HL7');\n    SERVER.ProcessFiles;\n    for i := 0 to Files.Count - 1 do\n"
             "      FILEIO.DeleteFile('" +
             inboxDir +
             "/' + Files[i]);\n  finally\n    Files.Free;\n  end;\n  LOG.Information('Inbox sent');\nend.\n"},
        {"Open streams",
         "var a: array of TFileStream; i, n: Integer;\nbegin\n  SetLength(a, 100000);\n  n := 0;\n  try\n"
         "    for i := 0 to 99999 do\n    begin\n      a[i] := TFileStream.Create('" +
             dataFile +
             "', fmOpenRead);\n      n := n + 1;\n    end;\n  except\n"
             "    on E: EFOpenError do LOG.Information('Streams ' + IntToStr(n) + ': ' + E.Message);\n  "
             "end;\nend.\n"},
    });
    StartClient(3);
    for (size_t cycle = 1; cycle <= 2; ++cycle) {
        Fire();
        ASSERT_TRUE(WaitUntil(
            [&] {
                return Count(") Big files sent") >= cycle && Count(") Inbox sent") >= cycle &&
                       Count(") Streams ") >= cycle;
            },
            60s))
            << ClientLog().substr(0, 20000);
    }
    // three files of 30 MB: two calls within the 64 MiB message bound, every byte there
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fs::file_size(Data / "incoming" / "P1" / ("big" + std::to_string(i) + ".dat")), 30u << 20);
    EXPECT_EQ(ReadText((Data / "incoming" / "P2" / "result.hl7").string()), "MSH|^~\\&|LAB|result");
    EXPECT_EQ(Count(") Refused: File \"" + bigDir +
                    "/huge.dat\" of 67108864 bytes does not fit one server message"),
              2u);
    EXPECT_NE(ClientLog().find("the message bound is 67108864 bytes"), std::string::npos);
    EXPECT_EQ(Count("Broken pipe"), 0u);
    // the same bound at both runs: the first run's streams ended with it
    const std::string log = ClientLog();
    // (the log also holds the scripts' text, where these words follow no ")")
    const size_t first = log.find(") Streams ");
    ASSERT_NE(first, std::string::npos);
    const std::string line = log.substr(first, log.find('\n', first) - first);
    EXPECT_NE(line.find("The script run already holds"), std::string::npos) << line;
    EXPECT_NE(line.find("open file streams, its limit"), std::string::npos) << line;
    EXPECT_EQ(Count(line.substr(0, line.find(':'))), 2u) << line;
    EXPECT_EQ(Client.Stop(SIGTERM), 0) << ClientLog().substr(0, 20000);
    if (HasFailure())
        std::cerr << ClientLog().substr(0, 20000);
}

} // namespace
} // namespace hv
