// The SFTP object against OpenSSH's sshd, started by the test on a loopback port with a
// test-only configuration (scripts/sftp-test-peer.sh): the cached listings, both upload
// methods, downloads that keep the local file on failure, and the host-key checks.
#include "PlugInTestSupport.h"
#include "net/Socket.h"
#include "plugins/general/EDIClientScriptPlugInSFTP.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

const char* const SshUser = "hvsftptest";
const char* const SshPassword = "hv-Sftp-Test-19";
const char* const Sshd = "/usr/sbin/sshd";

bool CanConnect(int port) {
    try {
        TSocket s = TSocket::Connect("127.0.0.1", uint16_t(port), 1000);
        return s.Valid();
    } catch (const std::exception&) {
        return false;
    }
}

// sshd on a free loopback port, stopped by pid; Restart keeps the port and takes a new host key.
class TSshd {
public:
    TSshd() {
        if (::geteuid() != 0 || ::access(Sshd, X_OK) != 0)
            return;
        ::close(test::ListenLoopback(Port));
        Start("");
    }
    ~TSshd() { Stop(); }
    bool Running() const { return FPid > 0 && Port > 0; }
    std::string Home(const std::string& name = "") const { return Dir / ("home/" + name); }
    std::string Log() const { return test::ReadFile(Dir / "sshd.log"); }
    void Restart(const std::string& hostKey) {
        Stop();
        Start(hostKey);
    }
    // Makes files written by the test belong to the login user.
    void GiveToUser() const {
        const passwd* pw = ::getpwnam(SshUser);
        if (!pw)
            return;
        for (auto& e : fs::recursive_directory_iterator(Home()))
            ::lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
    }
    test::TTempFolder Dir{"sshd"};
    int Port = 0;

private:
    void Start(const std::string& hostKey) {
        std::vector<std::string> args{"/bin/bash", std::string(HV_SOURCE_DIR) + "/scripts/sftp-test-peer.sh",
                                      Dir.Path(), std::to_string(Port)};
        if (!hostKey.empty())
            args.push_back(hostKey);
        int status = 0;
        const pid_t helper = test::SpawnChild(args);
        if (helper <= 0 || ::waitpid(helper, &status, 0) != helper || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = Dir / "sshd.log";
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        FPid = test::SpawnChild({Sshd, "-D", "-e", "-f", Dir / "sshd_config"}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        if (!WaitUntil([&] { return CanConnect(Port); }, test::PeerStartLimit))
            Stop();
    }
    void Stop() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            int status = 0;
            ::waitpid(FPid, &status, 0);
            FPid = -1;
        }
    }
    pid_t FPid = -1;
};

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
