// The FTP object against a real FTP server (pyftpdlib, started on 127.0.0.1 by the test): the
// session across calls, addresses, passive and active binary transfers, name listings, and the
// safe forms (no command injection, no name leaving its folder, no local file lost).
#include "PartnerPeers.h"
#include "foundation/io/TarvikLibFiles.h"
#include "plugins/general/EDIClientScriptPlugInFTP.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <pwd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

std::string AllBytes(int copies) {
    std::string s;
    for (int n = 0; n < copies; ++n)
        for (int i = 0; i < 256; ++i)
            s += char(i);
    return s;
}

using namespace test::peers;

class FTP : public test::TPlugInScriptTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        TPlugInScriptTest::SetUp();
        HV_REQUIRE_PEER(Server.Port > 0, GetParam() == "pyftpdlib"
                                             ? "python3-pyftpdlib (scripts/ftp-test-server.py)"
                                             : "vsftpd run as root (scripts/ftp-test-vsftpd.sh)");
    }
    std::string Addr() const { return "127.0.0.1:" + std::to_string(Server.Port); }
    // Runs statements with %A the server's address, %U/%P the login, %D the local folder.
    std::string Script(const std::string& body) {
        std::string b = body;
        test::ReplaceAll(b, "%A", Addr());
        test::ReplaceAll(b, "%U", Server.User);
        test::ReplaceAll(b, "%P", Server.Password);
        return Run("var r: string; L: TStringList; i: Integer;\n"
                   "function B(x: Boolean): string; begin if x then Result := 'T' else Result := 'F'; end;\n"
                   "function Sorted(l: TStringList): string; begin l.Sort; Result := l.CommaText; end;\n"
                   "begin\n  L := TStringList.Create;\n" +
                   b + "\n  L.Free;\nend.");
    }
    TFTPServer Server{GetParam()};
};

TEST(FTPAddress, HostAndPort) {
    struct {
        const char* Addr;
        const char* Host;
        int Port;
    } cases[] = {{"ftp.example.org:2121", "ftp.example.org", 2121},
                 {"ftp.example.org:abc", "ftp.example.org", 21},
                 {"ftp.example.org", "ftp.example.org", 21},
                 {"ftp.example.org:", "ftp.example.org", 21},
                 {"h:21:x", "h", 21},
                 {"h:70000", "h", 70000}};
    for (auto& c : cases) {
        std::string host;
        int port = 0;
        SplitFTPAddress(c.Addr, host, port);
        EXPECT_EQ(host, c.Host) << c.Addr;
        EXPECT_EQ(port, c.Port) << c.Addr;
    }
}

TEST_P(FTP, ConnectLoginAndSession) {
    EXPECT_EQ(Script("  r := B(FTP.Connect('%A', '%U', 'wrong', True)) + B(FTP.Connected);"), "FF");
    EXPECT_TRUE(Logged(TLogKind::Error, "530"));
    EXPECT_EQ(Script("  r := B(FTP.Connect('127.0.0.1:70000', '%U', '%P', True));"), "F");
    EXPECT_EQ(Script("  r := B(FTP.Connect('%A', '%U', '%P', True)) + B(FTP.Connected);"), "TT");
    // the session outlives the run; a second Connect fails and leaves the first open
    fs::create_directory(Server.Dir("sub"));
    test::WriteFile(Server.Dir("sub/in.txt"), "x");
    Server.GiveToUser();
    EXPECT_EQ(Script("  r := B(FTP.Connected) + B(FTP.Connect('%A', '%U', '%P', True)) + B(FTP.Connected);"),
              "TFT");
    EXPECT_TRUE(Logged(TLogKind::Error, "Already connected."));
    // ChDir works on the server's working directory, which later calls use
    EXPECT_EQ(Script("  r := B(FTP.ChDir('missing')) + B(FTP.ChDir('sub')) + B(FTP.List(L, '')) + L.Text;"),
              "FTTin.txt\r\n");
    EXPECT_EQ(Script("  FTP.Disconnect;\n  r := B(FTP.Connected);"), "F");
    // a host name (its IPv4 address is used), active mode
    EXPECT_EQ(Script("  FTP.Disconnect;\n  r := B(FTP.Connect('localhost:" + std::to_string(Server.Port) +
                     "', '%U', '%P', False)) + B(FTP.List(L, ''));\n  FTP.Disconnect;"),
              "TT");
    EXPECT_EQ(AllLogText().find(Server.Password), std::string::npos) << AllLogText();
}

TEST_P(FTP, BinaryTransfersPassiveAndActive) {
    const std::string content = AllBytes(4099); // about 1 MiB, every byte value
    fs::create_directories(D / "out/deeper");
    fs::create_directory(D / "in");
    test::WriteFile(D / "out/deeper/all.bin", content);
    for (const char* passive : {"True", "False"}) {
        SCOPED_TRACE(passive);
        fs::remove(Server.Dir("all.bin"));
        fs::remove(D / "in/all.bin");
        test::WriteFile(D / "in/old.bin", "old");
        EXPECT_EQ(Script(std::string("  r := B(FTP.Connect('%A', '%U', '%P', ") + passive +
                         "));\n"
                         "  r := r + B(FTP.Put('%D/out/deeper/all.bin'));\n" // stored under its bare name
                         "  r := r + B(FTP.Get('all.bin', '%D/in'));\n"      // into the folder
                         "  r := r + B(FTP.Put('%D/in/old.bin'));\n"
                         "  r := r + B(FTP.Get('old.bin', '%D/in/'));\n"
                         "  FTP.Disconnect;"),
                  "TTTTT");
        EXPECT_EQ(test::ReadFile(Server.Dir("all.bin")), content);
        EXPECT_EQ(test::ReadFile(D / "in/all.bin"), content);
        EXPECT_EQ(test::ReadFile(D / "in/old.bin"), "old");
        EXPECT_FALSE(fs::exists(D / "in.all.bin")); // not a sibling file
    }
    // Put replaces, never appends
    test::WriteFile(D / "out/all.bin", "short");
    EXPECT_EQ(Script("  r := B(FTP.Connect('%A', '%U', '%P', True)) + B(FTP.Put('%D/out/all.bin'));\n  "
                     "FTP.Disconnect;"),
              "TT");
    EXPECT_EQ(test::ReadFile(Server.Dir("all.bin")), "short");
}

TEST_P(FTP, NameListings) {
    for (const char* name : {"a.dat", "b.dat", "c.txt"})
        test::WriteFile(Server.Dir(name), name);
    Server.GiveToUser();
    EXPECT_EQ(Script("  FTP.Connect('%A', '%U', '%P', True);\n"
                     "  L.Add('stale');\n"
                     "  r := B(FTP.List(L, '*.dat')) + ' ' + Sorted(L);\n"
                     "  r := r + ' | ' + B(FTP.List(L, '*.xyz')) + IntToStr(L.Count);\n"
                     "  r := r + ' | ' + B(FTP.List(L, '')) + ' ' + Sorted(L);\n"
                     "  FTP.Disconnect;"),
              "T a.dat,b.dat | T0 | T a.dat,b.dat,c.txt");
}

TEST_P(FTP, SafeForms) {
    test::WriteFile(Server.Dir("a.txt"), "keep me");
    test::WriteFile(Server.Dir("x"), "x");
    test::WriteFile(D / "a.txt", "local copy");
    Server.GiveToUser();
    fs::create_directory(D / "inner");
    EXPECT_EQ(Script("  FTP.Connect('%A', '%U', '%P', True);\n"
                     "  r := B(FTP.Get('x'#13#10'DELE a.txt', '%D'));\n"
                     "  r := r + B(FTP.ChDir('.'#13#10'DELE a.txt')) + B(FTP.List(L, 'x'#10'DELE a.txt'));\n"
                     "  r := r + B(FTP.Get('../a.txt', '%D/inner')) + B(FTP.Get('/a.txt', '%D/inner'));\n"
                     "  r := r + B(FTP.Get('missing.txt', '%D')) + B(FTP.Connected);\n"
                     "  FTP.Disconnect;"),
              "FFFFFFT");
    EXPECT_EQ(test::ReadFile(Server.Dir("a.txt")), "keep me"); // no DELE reached the server
    EXPECT_TRUE(Logged(TLogKind::Error, "line break"));
    EXPECT_TRUE(Logged(TLogKind::Error, "would leave the folder"));
    // a failed Get keeps the local file and leaves no partial one
    EXPECT_EQ(test::ReadFile(D / "a.txt"), "local copy");
    for (auto& e : fs::directory_iterator(D.Path()))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST_P(FTP, StoppedProfileEndsAStalledTransfer) {
    // a server that never answers the greeting: the reply wait ends with the profile's stop
    int port = 0;
    const int s = test::ListenLoopback(port);
    const std::string addr = "127.0.0.1:" + std::to_string(port);
    std::thread stopper([&] {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 20000) > 0) // the client connected (the kernel accepted for us)
            Engine->Cancel();
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_NE(Script("  r := B(FTP.Connect('" + addr + "', '%U', '%P', True));"), "T");
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    ::close(s);
}

// temp/ (and the partial-file journal in it) is removed while a slow Get runs: the Get's note comes
// back, so that the Get either delivers the whole file or, when the program dies meanwhile (the next
// start's clean-up is run at that moment), leaves neither a partial file nor anything under the final
// name, and the next run delivers the file. The note comes back also when the server has stalled
// after the first piece and the Get writes nothing while temp/ goes.
TEST_P(FTP, TempRemovedDuringASlowGet) {
    test::peers::TFTPServer slow(GetParam(), 128 * 1024);
    const std::string content = AllBytes(1536); // 384 KiB: about three seconds
    for (const test::peers::TFTPServer* server : {&slow, &Server}) {
        test::WriteFile(server->Dir("big.bin"), content);
        server->GiveToUser();
    }
    const fs::path journal = D / "temp/partial", in = D / "in";
    fs::create_directories(in);
    struct TJournal { // as the client sets it at start; not left behind for later tests
        explicit TJournal(const std::string& folder) { TarvikLib::SetPartialFileJournal(folder); }
        ~TJournal() { TarvikLib::SetPartialFileJournal(""); }
    } journalSet(journal);
    const auto partials = [&] {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(in))
            if (e.path().filename().string().rfind(".big.bin.part-", 0) == 0)
                found.push_back(e.path());
        return found;
    };
    const auto noteFor = [&](const std::string& partial) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(journal, ec)) {
            // a note may go between the listing and the read (its Get ended)
            std::ifstream note(e.path(), std::ios::binary);
            std::string named((std::istreambuf_iterator<char>(note)), std::istreambuf_iterator<char>());
            if (named == partial)
                return true;
        }
        return false;
    };
    const auto runGet = [&](const test::peers::TFTPServer& server) {
        return Run("var r: string;\nfunction B(x: Boolean): string; begin if x then Result := 'T' else "
                   "Result := 'F'; end;\nbegin\n  r := B(FTP.Connect('127.0.0.1:" +
                   std::to_string(server.Port) + "', '" + server.User + "', '" + server.Password +
                   "', True)) + B(FTP.Get('big.bin', '%D/in'));\n  FTP.Disconnect;\nend.");
    };
    struct TRow {
        const char* Name;
        bool Dies, Stalls;
    } rows[] = {{"the Get runs to its end", false, false},
                {"the program dies mid-way", true, false},
                {"the server stalls, the program dies during the stall", true, true}};
    for (const TRow& row : rows) {
        const bool dies = row.Dies;
        SCOPED_TRACE(row.Name);
        fs::remove(in / "big.bin");
        fs::create_directories(journal);
        std::string result;
        std::jthread run([&] { result = runGet(slow); }); // joined however the row ends
        std::vector<std::string> partial;
        if (!WaitUntil([&] { return (partial = partials()).size() == 1 && noteFor(partial[0]); })) {
            run.join();
            FAIL() << "no noted partial file while the Get ran; it gave " << result << "\n" << AllLogText();
        }
        if (row.Stalls) { // what was on its way is written; then nothing more comes
            slow.Pause(true);
            uintmax_t size = 0;
            int steady = 0;
            WaitUntil([&] {
                std::error_code ec;
                const uintmax_t now = fs::file_size(partial[0], ec);
                steady = now == size ? steady + 1 : 0;
                size = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return steady >= 6;
            });
        }
        // as rm -r: the running Get may put its note back in between, and rm is run again
        std::error_code gone;
        for (int i = 0; i < 10 && (fs::remove_all(D / "temp", gone), gone); ++i) {
        }
        ASSERT_FALSE(gone) << gone.message();
        const auto removed = std::chrono::steady_clock::now();
        const bool noteBack = WaitUntil([&] { return noteFor(partial[0]); }, std::chrono::seconds(3));
        const auto backMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - removed)
                .count();
        EXPECT_TRUE(noteBack) << "the running Get's note is lost";
        if (dies) {
            // what the next start finds: the partial file goes, nothing is left half-written
            EXPECT_EQ(TarvikLib::RemoveJournalledPartialFiles(journal), 1);
            EXPECT_TRUE(partials().empty()) << "orphaned partial file";
        }
        if (row.Stalls)
            Engine->Cancel(); // it would wait for the server's idle time-out
        run.join();
        if (row.Stalls)
            slow.Pause(false);
        std::cout << "[row] " << GetParam() << ", " << row.Name << ": note back "
                  << (noteBack ? "after " + std::to_string(backMs) + " ms" : "never") << ", Get " << result
                  << "\n";
        EXPECT_TRUE(partials().empty());
        if (dies) {
            // its file was taken from under it (or its run stopped): it fails, nothing under the name
            if (row.Stalls)
                EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
            else
                EXPECT_EQ(result, "TF");
            EXPECT_FALSE(fs::exists(in / "big.bin"));
            result = runGet(Server); // the next run
        }
        EXPECT_EQ(result, "TT");
        EXPECT_EQ(test::ReadFile(in / "big.bin"), content);
        EXPECT_TRUE(partials().empty());
        std::error_code ec;
        EXPECT_TRUE(fs::is_empty(journal, ec) || !fs::exists(journal)) << "a note outlived its Get";
    }
}

TEST_P(FTP, FromRunScript) {
    test::WriteFile(Server.Dir("r.txt"), "remote");
    Server.GiveToUser();
    test::TTempFolder dir;
    std::string script =
        "var L: TStringList;\nbegin\n  L := TStringList.Create;\n"
        "  if FTP.Connect('%A', '%U', '%P', True) and FTP.List(L, '') and FTP.Get('r.txt', '" +
        dir.Path() + "') then LOG.Information(L.Text + 'got');\n  FTP.Disconnect;\n  L.Free;\nend.";
    test::ReplaceAll(script, "%A", Addr());
    test::ReplaceAll(script, "%U", Server.User);
    test::ReplaceAll(script, "%P", Server.Password);
    test::TToolRun r = test::RunScriptTool(dir, script);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "r.txt\r\ngot\n");
    EXPECT_EQ(test::ReadFile(dir / "r.txt"), "remote");
}

INSTANTIATE_TEST_SUITE_P(Servers, FTP, ::testing::Values("pyftpdlib", "vsftpd"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace hv
