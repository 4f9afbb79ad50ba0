// The update end to end with the real programs: the client installed as a service (local back end)
// in a temporary program folder finds an update offered by the practice-server program, downloads
// and stages it, starts the updater service, which stops the client, replaces its program file,
// restarts it, and the new client registers. Then the failure drills: whatever goes wrong, the
// installed files end as they were and the client runs again.
#include "AppUpdateTestSupport.h"

#include "client/EDIClientInstanceID.h"
#include "foundation/config/HalvaneEncryption.h"
#include "foundation/io/ZipCompression.h"
#include "foundation/system/ProcessesLib.h"
#include "foundation/system/ServicesLib.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

using test::BuiltUpdater;
using test::ClientVersion;
using test::Reap;
using test::RunCmd;
using test::SpawnWithOutput;
using test::WaitFor;
const std::string ServerBinary = std::string(HV_BINARY_DIR) + "/testing/practice-server/practice-server";

std::string UpdateManifest(const std::string& extra = "") {
    return test::Manifest("<StopServices><ServiceName>HVEDIClient</ServiceName></StopServices>" + extra +
                          "<RestartServices><ServiceName>HVEDIClient</ServiceName></RestartServices>");
}

class AppUpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the client's terminal and service modes need administrator rights";
        Prog = Root / "prog";
        fs::create_directories(Prog);
        ::setenv("HVEDICLIENT_HOME", Prog.c_str(), 1);
        ::setenv("HV_SERVICE_MANAGER", "local", 1);
        ::setenv("HV_SERVICE_STATE_DIR", (Root / "state").c_str(), 1);
        // A new client must keep working (its keep-alives answered) for 3 s, not a minute, before
        // the update is kept.
        ::setenv("HV_UPDATER_TRIAL_SETTLE_MS", "3000", 1);
        ::unsetenv("NOTIFY_SOCKET");
        SetActiveServiceManager(nullptr);
        ResetInstanceIDCache();
        WriteFile(Root / "outside.txt", "outside the program folder");
        // The installed version 1.
        WriteFile(Prog + "/hvediclient", ClientVersion(1));
        ::chmod((Prog + "/hvediclient").c_str(), 0755);
        fs::copy_file(BuiltUpdater, Prog + "/hvediclientupd");
        WriteFile(Prog + "/manifest.xml", test::Manifest("", "1"));
        WriteFile(Prog + "/readme.txt", "version 1 notes");
    }
    void TearDown() override {
        TarvikServicesLib::StopLocalService("HVEDIClientUpd");
        TarvikServicesLib::StopLocalService("HVEDIClient");
        Reap(Server, SIGTERM);
        ::unsetenv("HVEDICLIENT_HOME");
        ::unsetenv("HV_SERVICE_MANAGER");
        ::unsetenv("HV_SERVICE_STATE_DIR");
        ::unsetenv("HV_UPDATER_TRIAL_SETTLE_MS");
        SetActiveServiceManager(nullptr);
    }

    // The simulator program with client C1 and, when given, an application update.
    void StartServer(const std::string& updatesIni) {
        const std::string config = Root / "config";
        fs::create_directories(config + "/updates");
        WriteFile(config + "/server.ini",
                  "[Server]\nHost=127.0.0.1\nHTTPPort=0\nTCPPort=-1\nSuperTCPPort=-1\nChunkSize=1048576\n");
        WriteFile(config + "/clients.ini", "[C1]\nPassword=upd-pw\nAccept=yes\nProfiles=\nCloud=no\n");
        WriteFile(config + "/updates/updates.ini", updatesIni);
        Server =
            SpawnWithOutput({ServerBinary, config, "--data", Root / "data", "--ports-file", Root / "ports"},
                            Root / "server.out");
        ASSERT_TRUE(WaitFor([&] { return fs::exists(Root / "ports"); }, std::chrono::seconds(30)));
        const std::string ports = ReadFile(Root / "ports");
        const size_t at = ports.find("http=");
        ASSERT_NE(at, std::string::npos) << ports;
        const std::string port = ports.substr(at + 5, ports.find('\n', at) - at - 5);
        const std::string password = THalvaneEncryption().EncryptString("upd-pw", "C1");
        WriteFile(
            Prog + "/SETTINGS.XML",
            "<?xml version=\"1.0\"?>\r\n<EDIClientSettings><DataLists><Main><ID><![CDATA[C1]]></ID>"
            "<Password><![CDATA[" +
                password +
                "]]></Password></Main><Comms><HTTPBinEnabled>1</HTTPBinEnabled><HTTPURL><![CDATA["
                "http://127.0.0.1:" +
                port +
                "/BIN]]></HTTPURL><TCPEnabled>0</TCPEnabled></Comms></DataLists></EDIClientSettings>\r\n");
    }
    void InstallAndStartClient() {
        ASSERT_EQ(RunCmd("'" + Prog + "/hvediclient' /install /silent"), 0);
        ASSERT_EQ(RunCmd("'" + Prog + "/hvediclientupd' /install /silent"), 0);
        ASSERT_TRUE(TarvikServicesLib::StartLocalService("HVEDIClient"));
    }
    size_t Registrations() const {
        const std::string calls = ReadFile(Root / "data/calls.log");
        size_t n = 0;
        for (size_t at = 0; (at = calls.find("EDIClientRegisterSvc.RegisterClient", at)) != std::string::npos;
             ++at)
            ++n;
        return n;
    }
    // The program file that the running client service was started from.
    std::string RunningClientBytes() const {
        const std::string pid = ReadFile(Root / "state/hvediclient.pid");
        const pid_t p = pid_t(std::atoi(pid.c_str()));
        return p > 0 ? ReadFile("/proc/" + std::to_string(p) + "/exe") : std::string();
    }
    std::string Diagnose() const {
        return "server:\n" + ReadFile(Root / "server.out") + "\nclient service:\n" +
               ReadFile(Root / "state/hvediclient.log") + "\nupdater service:\n" +
               ReadFile(Root / "state/hvediclientupd.log") + "\nAUTOUPDATE.LOG:\n" +
               ReadFile(Prog + "/AUTOUPDATE.LOG");
    }
    // The installed files, without what the running client itself writes there at any moment: the
    // settings files (written back when it stops), the hidden partial file of a save under way and its
    // temporary folder (emptied at every start, used by every transfer).
    std::map<std::string, std::string> Installed() const {
        return test::InstalledTree(Prog, [](const std::string& rel) {
            return rel.rfind("SETTINGS.XML", 0) == 0 || rel == "HVEDIClient.identity" || rel == "temp" ||
                   (rel.rfind('.', 0) == 0 && rel.find(".part-") != std::string::npos);
        });
    }
    // Everything around the program folder except what the run itself writes.
    std::map<std::string, std::string> Outside() const {
        auto tree = test::InstalledTree(Root.Path());
        for (auto it = tree.begin(); it != tree.end();)
            it = (it->first.rfind("prog", 0) == 0 || it->first.rfind("state", 0) == 0 ||
                  it->first.rfind("data", 0) == 0 || it->first == "server.out")
                     ? tree.erase(it)
                     : std::next(it);
        return tree;
    }

    test::TTempFolder Root{"hvupde2e"};
    std::string Prog;
    pid_t Server = -1;
};

TEST_F(AppUpdateEndToEnd, ClientUpdatesItselfThroughTheUpdaterService) {
    // The update: version 2 of the client and its manifest, offered to clients below version 2.
    const std::string stage = Root / "build";
    fs::create_directories(stage);
    WriteFile(stage + "/hvediclient", ClientVersion(2));
    ::chmod((stage + "/hvediclient").c_str(), 0755);
    WriteFile(stage + "/manifest.xml", UpdateManifest());
    fs::create_directories(Root / "config/updates");
    TTarvikPkZipCompress zip(nullptr);
    zip.AddFiles(Root / "config/updates/application.zip", {stage + "/hvediclient", stage + "/manifest.xml"});
    StartServer("[Updates]\nApplication=application.zip\nApplicationVersion=2\nNoUpdate=false\n");
    const auto outside = Outside();
    InstallAndStartClient();

    ASSERT_TRUE(WaitFor([&] { return Registrations() >= 1; }, std::chrono::seconds(180))) << Diagnose();
    const std::string v2 = ClientVersion(2);
    EXPECT_EQ(test::Fingerprint(ReadFile(Prog + "/hvediclient")), test::Fingerprint(v2));
    ASSERT_TRUE(WaitFor([&] { return RunningClientBytes() == v2; }, std::chrono::seconds(30))) << Diagnose();
    EXPECT_EQ(ReadFile(Prog + "/manifest.xml"), UpdateManifest());
    // Kept once the new client has kept working for the settle period: then staging and backup go.
    EXPECT_TRUE(WaitFor(
        [&] { return !fs::exists(Prog + "/$APPUPDATE$") && !fs::exists(Prog + "/$APPUPDATEBACKUP$"); },
        std::chrono::seconds(30)))
        << Diagnose();
    EXPECT_EQ(Outside(), outside);
    // The updated client is not offered the same update again.
    ASSERT_TRUE(WaitFor(
        [&] { return ReadFile(Root / "data/calls.log").find("UpdateToProduct") != std::string::npos; },
        std::chrono::seconds(30)));
    const std::string p = Prog + "/";
    const std::string s = p + "$APPUPDATE$/";
    ASSERT_TRUE(WaitFor(
        [&] {
            return !test::UpdateLogLines(Prog).empty() &&
                   test::UpdateLogLines(Prog).back() == "Update finished";
        },
        std::chrono::seconds(30)))
        << Diagnose();
    // The new client is kept once it showed that it works: which way it showed it first varies.
    auto lines = test::UpdateLogLines(Prog);
    const auto shown = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("The new client registered: ", 0) == 0 ||
               line.rfind("The new client runs: ", 0) == 0;
    });
    ASSERT_NE(shown, lines.end()) << Diagnose();
    lines.erase(shown);
    // ...and kept working for the settle period; the line gives its process and keep-alives.
    const auto settled = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("The new client kept working: process ", 0) == 0;
    });
    ASSERT_NE(settled, lines.end()) << Diagnose();
    lines.erase(settled);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"BeginUpdate",
                                        "InitVars",
                                        "FSourceDir: " + s,
                                        "FTargetDir: " + p,
                                        "ReadXML",
                                        "CheckUpdate",
                                        "InternalStopServices",
                                        "Stopping service: HVEDIClient",
                                        "InternalKillProcesses",
                                        "InternalDeleteFiles",
                                        "InternalUpdateFiles",
                                        "Checking if file is in use: " + p + "hvediclient",
                                        "Copying file: " + s + "hvediclient",
                                        "Copying manifest file: " + s + "manifest.xml",
                                        "Checking program: " + p + "hvediclient",
                                        "InternalRestartServices",
                                        "Restarting service: HVEDIClient",
                                        "InternalRestartProcesses",
                                        "Waiting for the new client to register and keep working: HVEDIClient",
                                        "DeleteUpdateFiles",
                                        "Preparing to remove source dir: " + s,
                                        "Update finished"}))
        << Diagnose();
}

// One row per failure. Each starts from the installed version 1 with the client running, and ends
// with every installed file as it was, the client running again and nothing outside changed.
TEST_F(AppUpdateEndToEnd, FailureDrillsLeaveTheInstallationAsItWas) {
    StartServer("[Updates]\nNoUpdate=false\n");
    // A file of the update is in the way of nothing yet; "zzz.dat" sorts after the client.
    WriteFile(Prog + "/aaa.dat", "installed aaa");
    WriteFile(Prog + "/zzz.dat", "installed zzz");
    InstallAndStartClient();
    ASSERT_TRUE(WaitFor([&] { return Registrations() >= 1; }, std::chrono::seconds(60))) << Diagnose();
    const auto installed = Installed();
    const auto outside = Outside();
    const std::string stage = Prog + "/$APPUPDATE$";
    const std::string updater = Prog + "/hvediclientupd";

    auto stageUpdate = [&](const std::string& manifestExtra) {
        fs::remove_all(stage);
        fs::create_directories(stage);
        WriteFile(stage + "/aaa.dat", "new aaa");
        // Never started: the drills roll it back, so a few bytes stand for the new program.
        WriteFile(stage + "/hvediclient", "client version 2");
        WriteFile(stage + "/zzz.dat", "new zzz");
        WriteFile(stage + "/manifest.xml", UpdateManifest(manifestExtra));
    };
    // The staging folder is kept after a failure, but not after an interrupted update was undone at
    // the next start (a later start must not apply it again).
    auto checkRestored = [&](const char* row, bool stagingKept = true) {
        SCOPED_TRACE(row);
        // The updater's last step starts the client again; it may still be starting when the
        // updater has ended.
        EXPECT_TRUE(WaitFor([] { return TarvikServicesLib::IsLocalServiceRunning("HVEDIClient"); },
                            std::chrono::seconds(30)));
        EXPECT_EQ(Installed(), installed) << Diagnose();
        EXPECT_EQ(Outside(), outside);
        EXPECT_EQ(fs::exists(stage + "/manifest.xml"), stagingKept);
        EXPECT_FALSE(fs::exists(Prog + "/$APPUPDATEBACKUP$"));
    };

    {
        // A file that cannot be replaced part way: a folder of the third file's name is in the way.
        stageUpdate("");
        fs::remove(Prog + "/zzz.dat");
        fs::create_directories(Prog + "/zzz.dat/inner");
        const auto withFolder = Installed();
        EXPECT_EQ(RunCmd("'" + updater + "' /standalone"), 1);
        EXPECT_EQ(Installed(), withFolder) << Diagnose();
        const auto lines = test::UpdateLogLines(Prog);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Rolling back update"), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Restoring file: " + Prog + "/hvediclient"),
                  lines.end());
        fs::remove_all(Prog + "/zzz.dat");
        WriteFile(Prog + "/zzz.dat", "installed zzz");
        // Tried and undone: the package goes with its staging folder, never to be applied again.
        checkRestored("locked part way", false);
    }
    {
        stageUpdate("<DeleteFiles><FileName>../outside.txt</FileName></DeleteFiles>");
        EXPECT_EQ(RunCmd("'" + updater + "' /standalone"), 1);
        checkRestored("dot-dot in the manifest");
    }
    {
        stageUpdate("");
        fs::create_symlink(Root / "outside.txt", stage + "/readme.txt");
        EXPECT_EQ(RunCmd("'" + updater + "' /standalone"), 1);
        checkRestored("staged link");
        fs::remove(stage + "/readme.txt");
    }
    {
        // Killed after the second file was replaced: the third one is held open, so the updater
        // waits for it; then it is started again and rolls the journal back.
        stageUpdate("");
        const int hold = ::open((Prog + "/zzz.dat").c_str(), O_RDONLY);
        ASSERT_GE(hold, 0);
        pid_t upd = SpawnWithOutput({updater, "/standalone"}, Root / "data/updater.out");
        const std::string waiting = "File in use - waiting: " + Prog + "/zzz.dat";
        const bool reached = WaitFor(
            [&] {
                const auto lines = test::UpdateLogLines(Prog);
                return std::find(lines.begin(), lines.end(), waiting) != lines.end();
            },
            std::chrono::seconds(60));
        Reap(upd, SIGKILL);
        ::close(hold);
        ASSERT_TRUE(reached) << Diagnose();
        EXPECT_EQ(ReadFile(Prog + "/hvediclient"), "client version 2"); // half applied
        EXPECT_TRUE(fs::exists(Prog + "/$APPUPDATEBACKUP$/journal"));
        EXPECT_EQ(RunCmd("'" + updater + "' /standalone"), 0);
        const auto lines = test::UpdateLogLines(Prog);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Rolling back unfinished update: " + Prog + "/$APPUPDATEBACKUP$/"),
                  lines.end());
        checkRestored("killed and started again", false);
    }
    {
        // A truncated archive from the server: the client extracts nothing and does not start the updater.
        fs::remove_all(stage);
        fs::remove(Prog + "/AUTOUPDATE.LOG");
        TarvikServicesLib::StopLocalService("HVEDIClient");
        Reap(Server, SIGTERM);
        const std::string zipFile = Root / "config/updates/application.zip";
        WriteFile(Root / "build.dat", std::string(200000, '2'));
        fs::remove(zipFile);
        TTarvikPkZipCompress zip(nullptr);
        zip.AddFile(zipFile, Root / "build.dat");
        fs::remove(Root / "build.dat");
        std::string bytes = ReadFile(zipFile);
        bytes.resize(bytes.size() / 2);
        WriteFile(zipFile, bytes);
        fs::remove(Root / "ports");
        fs::remove(Root / "data/calls.log");
        StartServer("[Updates]\nApplication=application.zip\nApplicationVersion=2\nNoUpdate=false\n");
        ASSERT_TRUE(TarvikServicesLib::StartLocalService("HVEDIClient"));
        ASSERT_TRUE(WaitFor([&] { return Registrations() >= 1; }, std::chrono::seconds(120))) << Diagnose();
        // The download was recorded before it began (it is not tried again within the hour).
        auto now = Installed();
        EXPECT_EQ(now.erase("AUTOUPDATE.ATTEMPT"), 1u);
        EXPECT_EQ(now, installed);
        EXPECT_FALSE(fs::exists(stage));
        EXPECT_FALSE(fs::exists(Prog + "/AUTOUPDATE.LOG")); // the updater never ran
        EXPECT_EQ(ReadFile(Root / "data/calls.log").find("TransferFileCancel"), std::string::npos);
    }
}

} // namespace
} // namespace hv
