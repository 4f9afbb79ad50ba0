// The SFTP object against OpenSSH's sshd, started by the test on a loopback port with a
// test-only configuration (scripts/sftp-test-peer.sh): the cached listings, both upload
// methods, downloads that keep the local file on failure, and the host-key checks.
#include "PartnerPeers.h"
#include "plugins/general/EDIClientScriptPlugInSFTP.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

using namespace test::peers;

class SFTP : public test::TPlugInScriptTest {
protected:
    void SetUp() override {
        TPlugInScriptTest::SetUp();
        HV_REQUIRE_PEER(Server.Running(), "openssh-server run as root (scripts/sftp-test-peer.sh)");
        Plug()->UseClient(std::make_unique<TSFTPClient>(uint16_t(Server.Port), D / "known_hosts"));
    }
    TEDIClientScriptPlugInSFTPExecute* Plug() {
        for (size_t i = 0; i < Engine->PlugInList().Count(); ++i)
            if (auto* p = dynamic_cast<TEDIClientScriptPlugInSFTPExecute*>(&Engine->PlugInList().Items(i)))
                return p;
        return nullptr;
    }
    // Statements with %U/%P the login and %D the local folder; L a fresh string list.
    std::string Script(const std::string& body) {
        std::string b = body;
        test::ReplaceAll(b, "%U", SshUser);
        test::ReplaceAll(b, "%P", SshPassword);
        return Run("var r: string; L: TStringList;\n"
                   "function B(x: Boolean): string; begin if x then Result := 'T' else Result := 'F'; end;\n"
                   "function Sorted(l: TStringList): string; begin l.Sort; Result := l.CommaText; end;\n"
                   "begin\n  L := TStringList.Create;\n" +
                   b + "\n  L.Free;\nend.");
    }
    std::string Connect() { return Script("  r := B(SFTP.Connect('127.0.0.1', '%U', '%P', False));"); }
    int Count(TLogKind kind, const std::string& part) const {
        int n = 0;
        for (auto& e : FLog->Entries())
            if (e.Kind == kind &&
                (e.Text.find(part) != std::string::npos || e.Value.find(part) != std::string::npos))
                ++n;
        return n;
    }
    TSshd Server;
};

TEST_F(SFTP, CachedListingsAndFolders) {
    test::WriteFile(Server.Home("a.txt"), "a");
    test::WriteFile(Server.Home("b.TXT"), "b");
    fs::create_directories(Server.Home("sub/deeper"));
    fs::create_directory(Server.Home("other"));
    test::WriteFile(Server.Home("sub/inner.txt"), "i");
    fs::create_symlink("a.txt", Server.Home("link"));
    Server.GiveToUser();
    const std::string home = fs::canonical(Server.Home()).string();

    EXPECT_EQ(Connect(), "T");
    EXPECT_EQ(Plug()->CurPath(), home);
    EXPECT_EQ(Script("  r := B(SFTP.List(L, '')) + ' ' + Sorted(L);\n"
                     "  r := r + ' | ' + B(SFTP.List(L, '*.TXT')) + ' ' + L.CommaText;\n"
                     "  r := r + ' | ' + B(SFTP.List(L, '[a-b].t?t')) + ' ' + L.CommaText;\n"
                     "  r := r + ' | ' + B(SFTP.List(L, '*.doc')) + IntToStr(L.Count);\n"
                     "  r := r + ' | ' + B(SFTP.ListDirectories(L, '')) + ' ' + Sorted(L);"),
              "T a.txt,b.TXT,link | T b.TXT | T a.txt | F0 | T .,..,other,sub");
    // two folder changes: only the second folder's entries; ".." goes to the parent of the
    // current folder
    EXPECT_EQ(Script("  r := B(SFTP.ChDir('sub', True)) + B(SFTP.ChDir('deeper', True));\n"
                     "  r := r + ' ' + B(SFTP.ListDirectories(L, '')) + Sorted(L) + B(SFTP.List(L, ''));"),
              "TT T.,..F");
    EXPECT_EQ(Plug()->CurPath(), home + "/sub/deeper");
    EXPECT_EQ(
        Script("  r := B(SFTP.ChDir('..', True)) + ' ' + Sorted(L) + B(SFTP.List(L, '')) + L.CommaText;"),
        "T Tinner.txt");
    EXPECT_EQ(Plug()->CurPath(), home + "/sub");
    EXPECT_EQ(Script("  r := B(SFTP.ChDir('..', True));"), "T");
    EXPECT_EQ(Plug()->CurPath(), home);
    // a missing folder keeps the current one; an absolute path is taken as it is
    EXPECT_EQ(Script("  r := B(SFTP.ChDir('missing', True)) + B(SFTP.List(L, '*.txt')) + L.CommaText;"),
              "FTa.txt");
    EXPECT_TRUE(Logged(TLogKind::Exception, "SFTP Chdir Exception"));
    EXPECT_EQ(Script("  r := B(SFTP.ChDir('" + home + "/sub', False)) + B(SFTP.List(L, '')) + L.CommaText;"),
              "TTinner.txt");
    // the list is the cache of the last folder read: a new file shows after the next ChDir
    test::WriteFile(Server.Home("sub/new.txt"), "n");
    EXPECT_EQ(Script("  SFTP.List(L, ''); r := Sorted(L);\n  SFTP.ChDir('.', True);\n"
                     "  SFTP.List(L, ''); r := r + ' ' + Sorted(L);\n  SFTP.Disconnect;\n"
                     "  r := r + ' ' + B(SFTP.Connected) + B(SFTP.List(L, ''));"),
              "inner.txt inner.txt,new.txt FT"); // Disconnect keeps the cache
}

TEST_F(SFTP, UploadsDownloadsAndDeletes) {
    std::string big;
    for (int i = 0; i < 3 * 1024 * 1024 + 12345; ++i)
        big += char((i * 7 + i / 256) & 0xFF);
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    fs::create_directories(D / "out/deeper");
    fs::create_directory(D / "in");
    test::WriteFile(D / "out/deeper/big.bin", big);
    test::WriteFile(D / "out/all.bin", all);
    test::WriteFile(D / "out/empty.txt", "");
    ASSERT_EQ(Connect(), "T");
    EXPECT_EQ(Script("  r := B(SFTP.Put('%D/out/deeper/big.bin')) + B(SFTP.Put('%D/out/all.bin')) +\n"
                     "    B(SFTP.Put('%D/out/empty.txt'));\n"
                     "  r := r + B(SFTP.Get('big.bin', '%D/in')) + B(SFTP.Get('all.bin', '%D/in/'));"),
              "TTTTT");
    EXPECT_EQ(test::ReadFile(Server.Home("big.bin")), big);
    EXPECT_EQ(test::ReadFile(Server.Home("all.bin")), all);
    EXPECT_TRUE(fs::exists(Server.Home("empty.txt")));
    EXPECT_EQ(fs::file_size(Server.Home("empty.txt")), 0u);
    EXPECT_EQ(test::ReadFile(D / "in/big.bin"), big);
    EXPECT_EQ(test::ReadFile(D / "in/all.bin"), all);
    EXPECT_EQ(Count(TLogKind::Exception, "SFTP Put Exception"), 0);

    // an existing remote file: the first method refuses, the second replaces it (truncated)
    test::WriteFile(D / "out/deeper/big.bin", "short now");
    EXPECT_EQ(Script("  r := B(SFTP.Put('%D/out/deeper/big.bin'));"), "T");
    EXPECT_EQ(test::ReadFile(Server.Home("big.bin")), "short now");
    EXPECT_EQ(Count(TLogKind::Exception, "SFTP Put Exception"), 1);
    EXPECT_TRUE(Logged(TLogKind::Info, "Falling back to alternative upload method"));

    // a missing remote file: False, the local file kept, nothing partial; later it works
    test::WriteFile(D / "in/later.txt", "old local");
    EXPECT_EQ(Script("  r := B(SFTP.Get('later.txt', '%D/in'));"), "F");
    EXPECT_TRUE(Logged(TLogKind::Exception, "SFTP Get (Method 2) Exception"));
    EXPECT_TRUE(Logged(TLogKind::Error, "Failed to retrieve file using all methods"));
    EXPECT_EQ(test::ReadFile(D / "in/later.txt"), "old local");
    for (auto& e : fs::directory_iterator(D / "in"))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    test::WriteFile(Server.Home("later.txt"), "now there");
    EXPECT_EQ(Script("  r := B(SFTP.Get('later.txt', '%D/in'));"), "T");
    EXPECT_EQ(test::ReadFile(D / "in/later.txt"), "now there");

    // names that would leave the folder; deletes
    EXPECT_EQ(
        Script("  r := B(SFTP.Get('../later.txt', '%D/in/x')) + B(SFTP.Get('/etc/hostname', '%D/in'));\n"
               "  r := r + B(SFTP.Delete('all.bin')) + B(SFTP.Delete('all.bin'));"),
        "FFTF");
    EXPECT_FALSE(fs::exists(Server.Home("all.bin")));
    EXPECT_TRUE(Logged(TLogKind::Exception, "SFTP RemoveFile (Delete) Exception: could not delete " +
                                                fs::canonical(Server.Home()).string() + "/all.bin"));
    EXPECT_EQ(AllLogText().find(SshPassword), std::string::npos);
}

TEST_F(SFTP, HostKeysAndLogins) {
    // wrong password: False and disconnected, the password in no log line
    EXPECT_EQ(
        Script("  r := B(SFTP.Connect('127.0.0.1', '%U', 'not-the-password', False)) + B(SFTP.Connected);"),
        "FF");
    EXPECT_TRUE(Logged(TLogKind::Exception, "SFTP Connect Exception"));
    // the key was recorded on first use, with its fingerprint, in a file of mode 0600
    EXPECT_EQ(Count(TLogKind::Warning, "SHA256:"), 1);
    struct stat st {};
    ASSERT_EQ(::stat((D / "known_hosts").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(test::ReadFile(D / "known_hosts").find("[127.0.0.1]:" + std::to_string(Server.Port)),
              std::string::npos);
    EXPECT_EQ(Connect(), "T");
    EXPECT_EQ(Count(TLogKind::Warning, "SHA256:"), 1); // known now: no second warning
    Script("  SFTP.Disconnect;");

    // the server's key changes: refused before any password is sent
    ASSERT_NE(Server.Log().find("Accepted password"), std::string::npos); // the server logs password use
    const size_t logBefore = Server.Log().size();
    Server.Restart("");
    FLog->Clear();
    EXPECT_EQ(Script("  r := B(SFTP.Connect('127.0.0.1', '%U', '%P', False)) + B(SFTP.Connected);"), "FF");
    EXPECT_TRUE(Logged(TLogKind::Exception, "SFTP Connect Exception"));
    EXPECT_TRUE(Logged(TLogKind::Exception, "has changed"));
    const std::string after = Server.Log().substr(std::min(logBefore, Server.Log().size()));
    EXPECT_EQ(after.find("password"), std::string::npos) << after;
    EXPECT_EQ(AllLogText().find(SshPassword), std::string::npos);
}

// A transfer that stalls in the middle of the file, both ways: with the idle time-out it ends with
// False within the time-out and a few seconds, the error logged and no partial file left here;
// with a stop of the profile during the stall it ends within the stop's bound.
TEST_F(SFTP, StalledTransfersEndOnTheIdleTimeOutOrAStop) {
    constexpr int IdleS = 3;
    TStallingRelay relay(Server.Port);
    auto client = std::make_unique<TSFTPClient>(uint16_t(relay.Port), D / "known_hosts");
    client->IdleTimeoutS = IdleS;
    Plug()->UseClient(std::move(client));
    std::string big;
    for (int i = 0; i < 6 * 1024 * 1024; ++i)
        big += char((i * 13 + i / 512) & 0xFF);
    fs::create_directories(D / "out");
    fs::create_directories(D / "in");
    test::WriteFile(D / "out/up.bin", big);
    test::WriteFile(Server.Home("down.bin"), big);
    Server.GiveToUser();

    struct TRow {
        const char* Name;
        bool Download;
        bool Stop; // a stop of the profile during the stall, else the idle time-out
    };
    for (const TRow row : {TRow{"download, idle", true, false}, TRow{"upload, idle", false, false},
                           TRow{"download, stop", true, true}, TRow{"upload, stop", false, true}}) {
        SCOPED_TRACE(row.Name);
        relay.Resume();
        FLog->Clear();
        ASSERT_EQ(Connect(), "T");
        relay.StallAfter(row.Download, 1024 * 1024);
        std::string result;
        std::thread run([&] {
            result = Script(row.Download ? "  r := B(SFTP.Get('down.bin', '%D/in'));"
                                         : "  r := B(SFTP.Put('%D/out/up.bin'));");
        });
        ASSERT_TRUE(WaitUntil([&] { return relay.Stalled(row.Download); }, std::chrono::seconds(30)));
        const auto stalled = std::chrono::steady_clock::now();
        if (row.Stop)
            Engine->Cancel();
        run.join();
        const auto took = std::chrono::steady_clock::now() - stalled;
        std::cout << "[ measured ] " << row.Name << ": ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                  << " ms after the stall began, result " << result << "\n";
        // the stop: the watch looks every 100 ms; the idle time-out: counted from the last block
        EXPECT_LT(took, std::chrono::seconds(row.Stop ? 3 : IdleS + 4));
        if (row.Stop)
            EXPECT_TRUE(result == "F" || result.rfind("error: ", 0) == 0) << result;
        else
            EXPECT_EQ(result, "F");
        EXPECT_TRUE(Logged(TLogKind::Exception, row.Stop ? "being stopped" : "made no progress for 3 s"))
            << AllLogText();
        for (auto& e : fs::directory_iterator(D / "in"))
            ADD_FAILURE() << "left behind: " << e.path();
        if (!row.Stop) {
            EXPECT_EQ(Script("  r := B(SFTP.Connected);"), "F"); // the stalled session was closed
            continue;
        }
        Engine =
            TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>(); // a stopped run's engine is done
        auto next = std::make_unique<TSFTPClient>(uint16_t(relay.Port), D / "known_hosts");
        next->IdleTimeoutS = IdleS;
        Plug()->UseClient(std::move(next));
    }
    // Once the network moves again, the same transfers succeed.
    relay.Resume();
    ASSERT_EQ(Connect(), "T");
    EXPECT_EQ(Script("  r := B(SFTP.Get('down.bin', '%D/in'));"), "T");
    EXPECT_EQ(test::ReadFile(D / "in/down.bin"), big);
}

TEST(SFTPTool, FromRunScript) {
    test::TTempFolder dir;
    test::TToolRun r =
        test::RunScriptTool(dir, "var L: TStringList;\nbegin\n  L := TStringList.Create;\n"
                                 "  if not SFTP.Connect('nohost.invalid', 'u', 'p', False) then\n"
                                 "    LOG.Information('not connected');\n"
                                 "  if not SFTP.List(L, '') then LOG.Information('empty');\n"
                                 "  L.Free;\nend.");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "not connected\nempty\n");
}

} // namespace
} // namespace hv
