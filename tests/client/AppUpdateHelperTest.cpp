// Update download and staging against the practice-server simulator: the chunked download with
// its failure modes, and what UpdateToProduct unpacks where.
#include "../foundation/FileTestSupport.h"
#include "../testing/PracticeServerFixture.h"
#include "../updater/UpdaterStandIns.h"
#include "AppUpdateTestSupport.h"

#include "client/AppUpdateHelper.h"
#include "client/ServiceDataModule.h"
#include "foundation/io/ZipCompression.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/system/ServiceManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using practicetest::PracticeServerFixture;
using practicetest::TChannelKind;

// Names of the files in a folder that are left-over temporary files of a download.
std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".hv", 0) == 0)
            out.push_back(e.path().filename().string());
    return out;
}

// Left-over temporary files, and unpacking folders ("<name>.unpack-XXXXXX").
std::vector<std::string> HiddenOrUnpackFolders(const std::string& folder) {
    std::vector<std::string> out = Leftovers(folder);
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".unpack-") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode) : 0u;
}

std::string MakeZip(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& entries) {
    fs::remove(path);
    TTarvikPkZipCompress zip(nullptr);
    for (const auto& [name, data] : entries) {
        TMemoryStream s(data);
        zip.AddStream(path, name, &s);
    }
    return test::ReadFile(path);
}

// An updater that does its work: the built one, reached through a script that keeps the package
// small (the proof runs the built updater's code all the same).
const std::string& NewUpdater() {
    static const std::string text = "#!/bin/sh\n# new updater\nexec '" + test::BuiltUpdater + "' \"$@\"\n";
    return text;
}

class TRecorder : public ITarvikAppUpdateHelperCallback {
public:
    void UpdateAvailable() override { ++Available; }
    void UpdateStatus(int, const std::string& StatusMsg) override {
        if (Messages.empty() || Messages.back() != StatusMsg)
            Messages.push_back(StatusMsg);
    }
    int Available = 0;
    std::vector<std::string> Messages;
};

class AppUpdateHelperTest : public ::testing::Test {
protected:
    void Start(TPracticeServerConfig config) {
        Fixture = std::make_unique<PracticeServerFixture>(std::move(config));
        auto chan = Fixture->Channel(TChannelKind::TCP);
        TRORemoteService remote(std::make_shared<TROBinMessage>(), chan);
        UpdSvc = remote.Query<IClientUpdateSvc>();
        FileSvc = remote.Query<IUpdServerToClientFileTransferQueueSvc>();
    }
    TPracticeServerConfig Config() {
        TPracticeServerConfig c = practicetest::MakeConfig(Dir / "server");
        c.Updates.NoUpdateRaises = false;
        return c;
    }
    // The server started offering version 2 of the application; the program folder (returned)
    // holds version 1's manifest.
    std::string OfferVersion2(TPracticeServerConfig& c) {
        c.Updates.ApplicationVersion = "2";
        MakeZip(Dir / "server/updates/application.zip",
                {{"hvediclient", "new client"},
                 {"manifest.xml", "<ManifestData><AppVersion>2</AppVersion></ManifestData>"}});
        Start(c);
        const std::string prog = Dir / "prog/";
        fs::create_directories(prog);
        test::WriteFile(prog + "manifest.xml", "<ManifestData><AppVersion>1</AppVersion></ManifestData>");
        return prog;
    }

    test::TTempFolder Dir{"hvappupd"};
    std::unique_ptr<PracticeServerFixture> Fixture;
    std::shared_ptr<IClientUpdateSvc> UpdSvc;
    std::shared_ptr<IUpdServerToClientFileTransferQueueSvc> FileSvc;
};

TEST_F(AppUpdateHelperTest, ChunkedDownloadAndItsFailures) {
    Start(Config());
    const std::string expected = test::ReadFile(Dir / "server/updates/application.zip");
    struct TCase {
        TPracticeChunkMode Mode;
        bool Ok;
    };
    const std::vector<TCase> cases = {{TPracticeChunkMode::Normal, true},
                                      {TPracticeChunkMode::Short, false},
                                      {TPracticeChunkMode::EmptyEarly, false},
                                      {TPracticeChunkMode::Long, false}};
    int cancelled = 0;
    for (const auto& tc : cases) {
        SCOPED_TRACE(int(tc.Mode));
        Fixture->Server.SetChunkMode(tc.Mode);
        fs::create_directories(Dir / "dl");
        const std::string local = Dir / "dl/application.zip";
        TTarvikServerToClientFileTransferQueueSvcHelper helper(FileSvc, nullptr);
        EXPECT_EQ(helper.GetFile("application", local), tc.Ok);
        if (tc.Ok) {
            EXPECT_EQ(test::ReadFile(local), expected);
        } else {
            EXPECT_FALSE(fs::exists(local));
            EXPECT_EQ(Fixture->Server.CancelledTransfers(), ++cancelled);
        }
        EXPECT_TRUE(Leftovers(Dir / "dl").empty());
        fs::remove_all(Dir / "dl");
    }
    // A temporary file of a failed download is not left behind either.
    TTarvikServerToClientFileTransferQueueSvcHelper helper(FileSvc, nullptr);
    std::string temp;
    EXPECT_FALSE(helper.GetFileToTempFile("application", temp));
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(AppUpdateHelperTest, UpdaterAndApplicationAreUnpackedWhereTheyBelong) {
    TPracticeServerConfig c = Config();
    MakeZip(Dir / "server/updates/updater.zip", {{"hvediclientupd", NewUpdater()}});
    MakeZip(Dir / "server/updates/application.zip",
            {{"hvediclient", "new client"}, {"manifest.xml", "<ManifestData/>"}, {"sub/extra.txt", "x"}});
    Start(c);
    const std::string prog = Dir / "prog/";
    fs::create_directories(prog + "$APPUPDATE$");
    test::WriteFile(prog + "$APPUPDATE$/stale.txt", "from an earlier update");
    test::WriteFile(prog + "manifest.xml", "<ManifestData><AppVersion>1</AppVersion></ManifestData>");
    TTarvikCompression compression;
    TRecorder recorder;
    TTarvikAppUpdateHelper helper(UpdSvc, FileSvc, &compression, &recorder);
    helper.ProgramFolder = prog;
    EXPECT_TRUE(helper.UpdateToProduct("APP", prog + "manifest.xml", "", ""));
    EXPECT_EQ(recorder.Available, 1);
    EXPECT_EQ(test::ReadFile(prog + "hvediclientupd"), NewUpdater());
    EXPECT_EQ(test::ReadFile(prog + "$APPUPDATE$/hvediclient"), "new client");
    EXPECT_EQ(test::ReadFile(prog + "$APPUPDATE$/sub/extra.txt"), "x");
    EXPECT_FALSE(fs::exists(prog + "$APPUPDATE$/stale.txt"));
    EXPECT_EQ(recorder.Messages, (std::vector<std::string>{
                                     "Checking for update to updater...", "Update to updater available...",
                                     "Downloading update to updater...", "Extracting update...",
                                     "Checking for application update...", "Application update available...",
                                     "Downloading application update...", "Extracting update..."}));

    // The version rule: a client that names the offered version is not offered it again.
    Fixture.reset();
    c.Updates.ApplicationVersion = "2";
    c.Updates.UpdaterFile.clear();
    Start(c);
    test::WriteFile(prog + "manifest.xml", "<ManifestData><AppVersion>2</AppVersion></ManifestData>");
    TTarvikAppUpdateHelper again(UpdSvc, FileSvc, &compression, nullptr);
    again.ProgramFolder = prog;
    EXPECT_FALSE(again.UpdateToProduct("APP", prog + "manifest.xml", "", ""));
}

TEST_F(AppUpdateHelperTest, OversizedDownloadIsCancelledAndNothingIsUnpacked) {
    TPracticeServerConfig c = Config();
    c.Updates.UpdaterFile.clear();
    MakeZip(Dir / "server/updates/application.zip", {{"hvediclient", "new client"}});
    Start(c);
    Fixture->Server.SetChunkMode(TPracticeChunkMode::Long);
    const std::string prog = Dir / "prog/";
    fs::create_directories(prog);
    test::WriteFile(prog + "manifest.xml", "<ManifestData/>");
    TTarvikCompression compression;
    TTarvikAppUpdateHelper helper(UpdSvc, FileSvc, &compression, nullptr);
    helper.ProgramFolder = prog;
    EXPECT_FALSE(helper.UpdateToProduct("APP", prog + "manifest.xml", "", ""));
    EXPECT_FALSE(fs::exists(prog + "$APPUPDATE$"));
    EXPECT_EQ(Fixture->Server.CancelledTransfers(), 1);
}

// Log lines of the client while the object lives.
class TLogCapture {
public:
    TLogCapture() {
        TCodeSiteDispatcher::Instance().SetDestinations({FMemory});
        TCodeSiteDispatcher::Instance().SetEnabled(true);
    }
    ~TLogCapture() {
        TCodeSiteDispatcher::Instance().SetEnabled(false);
        TCodeSiteDispatcher::Instance().SetDestinations({});
    }
    std::string All() const {
        TCodeSiteDispatcher::Instance().Flush();
        std::string all;
        for (const auto& e : FMemory->Entries())
            all += e.Text + "\n";
        return all;
    }
    size_t Count(const std::string& part) const {
        TCodeSiteDispatcher::Instance().Flush();
        size_t n = 0;
        for (const auto& e : FMemory->Entries())
            n += e.Text.find(part) != std::string::npos;
        return n;
    }

private:
    std::shared_ptr<TMemoryLogDestination> FMemory = std::make_shared<TMemoryLogDestination>();
};

// A download that fails leaves the program folder as it was: the staging folder of an earlier
// update stays, and no target folder is named in the log.
TEST_F(AppUpdateHelperTest, FailedDownloadsTouchNoFolder) {
    TPracticeServerConfig c = Config();
    MakeZip(Dir / "server/updates/updater.zip", {{"hvediclientupd", NewUpdater()}});
    MakeZip(Dir / "server/updates/application.zip", {{"hvediclient", "new client"}});
    Start(c);
    Fixture->Server.SetChunkMode(TPracticeChunkMode::Short);
    const std::string prog = Dir / "prog/";
    fs::create_directories(prog + "$APPUPDATE$");
    test::WriteFile(prog + "$APPUPDATE$/staged.txt", "staged earlier");
    test::WriteFile(prog + "manifest.xml", "<ManifestData/>");
    TTarvikCompression compression;
    TLogCapture log;
    TTarvikAppUpdateHelper helper(UpdSvc, FileSvc, &compression, nullptr);
    helper.ProgramFolder = prog;
    EXPECT_FALSE(helper.UpdateToProduct("APP", prog + "manifest.xml", "", ""));
    EXPECT_EQ(test::ReadFile(prog + "$APPUPDATE$/staged.txt"), "staged earlier");
    EXPECT_FALSE(fs::exists(prog + "hvediclientupd"));
    EXPECT_EQ(log.Count("UpdUpdDir"), 0u);
    EXPECT_EQ(log.Count("AppUpdDir"), 0u);
    EXPECT_EQ(Fixture->Server.CancelledTransfers(), 2);
}

// Version 2 offered to a folder with version 1 (prog), where no updater service is installed (it
// cannot start), checked at a clock the test moves (now).
class AppUpdateStagedTest : public AppUpdateHelperTest {
protected:
    void SetUp() override {
        ::setenv("HV_SERVICE_MANAGER", "local", 1);
        ::setenv("HV_SERVICE_STATE_DIR", State.Path().c_str(), 1);
        SetActiveServiceManager(nullptr);
        c.Updates.UpdaterFile.clear();
        prog = OfferVersion2(c);
        check.ProgramFolder = prog;
        check.Now = [this] { return now; };
    }
    void TearDown() override {
        ::unsetenv("HV_SERVICE_MANAGER");
        ::unsetenv("HV_SERVICE_STATE_DIR");
        SetActiveServiceManager(nullptr);
    }

    test::TTempFolder State{"hvappupdsvc"};
    TPracticeServerConfig c = Config();
    std::string prog;
    std::chrono::system_clock::time_point now{std::chrono::hours(480000)};
    TAppUpdateCheckState check;
};

// An update that was staged and not applied (the updater refused it, rolled it back, or could not
// be started) is not downloaded at every check: the same file again only after the retry interval,
// another file at once; the postponement is logged once per attempt.
TEST_F(AppUpdateStagedTest, StagedUpdateNotAppliedIsPostponedUntilTheIntervalOrAnotherFile) {
    TLogCapture log;
    auto downloads = [&] { return Fixture->Server.StartedTransfers("application"); };

    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check)); // staged; the updater did not start
    EXPECT_EQ(downloads(), 1);
    auto attempt = TAppUpdateAttempt::Load(prog);
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->FileID, "application");
    EXPECT_EQ(attempt->AppVersion, "2");
    struct stat st {};
    ASSERT_EQ(::stat(TAppUpdateAttempt::FileName(prog).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (int minutes : {1, 29, 29}) { // 59 minutes after it was staged
        now += std::chrono::minutes(minutes);
        EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    }
    EXPECT_EQ(downloads(), 1);
    EXPECT_EQ(log.Count("was staged at"), 1u);
    now += std::chrono::minutes(2); // an hour after it was staged
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_EQ(downloads(), 2);

    // Another build of the update is tried at once.
    Fixture.reset();
    c.Updates.ApplicationFileID = "application-b";
    Start(c);
    now += std::chrono::minutes(1);
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_EQ(Fixture->Server.StartedTransfers("application-b"), 1);
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_EQ(Fixture->Server.StartedTransfers("application-b"), 1);

    // Nothing offered any more (the update was applied): the record goes.
    test::WriteFile(prog + "manifest.xml", "<ManifestData><AppVersion>2</AppVersion></ManifestData>");
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_FALSE(fs::exists(TAppUpdateAttempt::FileName(prog)));
}

// Once the updater applied the staged version, the record no longer holds it as a failed try: the
// next build under the same file ID is downloaded at once, and no postponement is said.
TEST_F(AppUpdateStagedTest, AppliedUpdateIsNotHeldAsAFailedTry) {
    TLogCapture log;
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check)); // staged
    EXPECT_EQ(Fixture->Server.StartedTransfers("application"), 1);

    // The updater applied version 2; the server then offers version 3 under the same file ID.
    test::WriteFile(prog + "manifest.xml", "<ManifestData><AppVersion>2</AppVersion></ManifestData>");
    fs::remove_all(prog + "$APPUPDATE$");
    Fixture.reset();
    c.Updates.ApplicationVersion = "3";
    MakeZip(Dir / "server/updates/application.zip",
            {{"hvediclient", "newer client"},
             {"manifest.xml", "<ManifestData><AppVersion>3</AppVersion></ManifestData>"}});
    Start(c);
    now += std::chrono::minutes(5);
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_EQ(Fixture->Server.StartedTransfers("application"), 1);
    EXPECT_EQ(log.Count("was staged at"), 0u) << log.All();
    auto attempt = TAppUpdateAttempt::Load(prog);
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->AppVersion, "3");
}

// What a check asks and downloads, whatever becomes of the packages: a folder without its manifest
// is said once and asks nothing; the updater's package (offered at every check, since installing it
// does not change the manifest) and an application package that cannot be unpacked are each
// downloaded once within the retry interval; the update questions wait for the check interval.
TEST_F(AppUpdateHelperTest, EachOfferIsDownloadedOnceWithinTheRetryIntervalWhateverBecomesOfIt) {
    TPracticeServerConfig c = Config();
    c.Updates.ApplicationVersion = "2";
    MakeZip(Dir / "server/updates/updater.zip", {{"hvediclientupd", NewUpdater()}});
    // Not a zip archive: the download succeeds, the unpacking fails.
    test::WriteFile(Dir / "server/updates/application.zip", "PK\x03\x04 damaged");
    Start(c);
    const std::string prog = Dir / "prog/";
    fs::create_directories(prog);
    auto now = std::chrono::system_clock::time_point(std::chrono::hours(480000));
    TAppUpdateCheckState check;
    check.ProgramFolder = prog;
    check.Now = [&] { return now; };
    TLogCapture log;

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_EQ(log.Count("No update manifest"), 1u);
    EXPECT_TRUE(Fixture->Server.CallsOf("ClientUpdateSvc", "UpdateToServiceUpdater").empty());

    test::WriteFile(prog + "manifest.xml", "<ManifestData><AppVersion>1</AppVersion></ManifestData>");
    for (int minutes : {0, 1, 30, 28}) { // 59 minutes after the first download
        now += std::chrono::minutes(minutes);
        EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    }
    EXPECT_EQ(Fixture->Server.StartedTransfers("updater"), 1);
    EXPECT_EQ(Fixture->Server.StartedTransfers("application"), 1);
    EXPECT_EQ(test::ReadFile(prog + "hvediclientupd"), NewUpdater());
    EXPECT_FALSE(fs::exists(prog + "$APPUPDATE$/hvediclient"));
    now += std::chrono::minutes(2); // past the hour
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_EQ(Fixture->Server.StartedTransfers("updater"), 2);
    EXPECT_EQ(Fixture->Server.StartedTransfers("application"), 2);

    // With a check interval, a check answered by the server is not asked again at once.
    const size_t asked = Fixture->Server.CallsOf("ClientUpdateSvc", "UpdateToProduct").size();
    check.CheckInterval = std::chrono::minutes(1);
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_EQ(Fixture->Server.CallsOf("ClientUpdateSvc", "UpdateToProduct").size(), asked + 1);
}

// The server's updater package replaces the installed updater only once its updater has kept a
// working update and undone a failing one in scratch folders: one that ends with 1, answers and
// does nothing, never tries the client, rolls back nothing, or writes its log and applies nothing,
// leaves the installed one, and the client's log says what it did.
TEST_F(AppUpdateHelperTest, UpdatersPackageIsInstalledOnlyWhenItsUpdaterAppliesAnUpdate) {
    struct TCase {
        const char* Label;
        std::string Updater;
        const char* Problem; // "" when it is installed
    };
    const std::vector<TCase> cases = {
        {"ends with 1", "#!/bin/sh\nexit 1\n",
         "it ended with exit code 1 when it applied a small update and wrote nothing"},
        {"answers and does nothing", "#!/bin/sh\necho 'Usage: hvediclientupd'\n",
         "it ended without writing anything when it applied a small update"},
        {"applies, never tries the client", test::UpdaterWithoutTrial,
         "it kept a small update whose new client never registered (it did not try the new client)"},
        {"tries the client, rollback does nothing", test::UpdaterWithoutRollback,
         "it did not put version 1 back when the new client of a small update never registered"},
        {"writes its log, applies nothing",
         "#!/bin/sh\necho BeginUpdate >> \"$HVEDICLIENT_HOME/AUTOUPDATE.LOG\"\n",
         "it ended without applying a small update"},
        {"not a program", "<html>502 Bad Gateway</html>", "not a program (no ELF header)"},
        {"works", NewUpdater(), ""},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Label);
        TPracticeServerConfig c = Config();
        c.Updates.ApplicationFile.clear();
        MakeZip(Dir / "server/updates/updater.zip", {{"hvediclientupd", tc.Updater}});
        Start(c);
        const std::string prog = Dir / "prog/";
        fs::remove_all(prog);
        fs::create_directories(prog);
        test::WriteFile(prog + "manifest.xml", "<ManifestData><AppVersion>1</AppVersion></ManifestData>");
        test::WriteFile(prog + "hvediclientupd", "installed updater");
        TAppUpdateCheckState check;
        check.ProgramFolder = prog;
        TLogCapture log;
        EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
        EXPECT_EQ(test::ReadFile(prog + "hvediclientupd"), *tc.Problem ? "installed updater" : tc.Updater);
        if (*tc.Problem)
            EXPECT_EQ(log.Count(std::string("was not installed: the new updater: ") + tc.Problem +
                                "; the installed one stays"),
                      1u)
                << log.All();
        else {
            EXPECT_EQ(ModeOf(prog + "hvediclientupd") & 0777, 0755u);
            // Offered again at once (installing it does not change the manifest): not downloaded
            // again, and the log says it was installed, not that it failed.
            EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
            EXPECT_EQ(Fixture->Server.StartedTransfers("updater"), 1);
            EXPECT_EQ(log.Count("Update to the updater updater was installed at"), 1u) << log.All();
            EXPECT_EQ(log.Count("was downloaded at"), 0u) << log.All();
        }
        // Nothing of the package is left beside it.
        EXPECT_EQ(HiddenOrUnpackFolders(prog), std::vector<std::string>{});
        Fixture.reset();
    }
}

// A server that names every offer anew while the registrations fail: the same package under a new
// file ID is downloaded once more per retry interval, not at every check; an accepted registration
// lifts both that and the check interval (the next registration asks again).
TEST_F(AppUpdateHelperTest, OfferNamedAnewWhileRegistrationsFailIsDownloadedOnceMorePerInterval) {
    TPracticeServerConfig c = Config();
    c.Updates.NewFileIDEachOffer = true;
    const std::string prog = OfferVersion2(c);
    auto now = std::chrono::system_clock::time_point(std::chrono::hours(480000));
    TAppUpdateCheckState check;
    check.ProgramFolder = prog;
    check.Now = [&] { return now; };
    const auto downloads = [&] {
        int n = 0;
        for (int i = 1; i <= 200; ++i)
            n += Fixture->Server.StartedTransfers("application." + std::to_string(i));
        return n;
    };
    TLogCapture log;
    for (int minute = 0; minute < 59; ++minute, now += std::chrono::minutes(1))
        EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check)); // the updater service does not start
    EXPECT_EQ(downloads(), 2);
    EXPECT_EQ(log.Count("is offered under another name while the registration fails"), 1u);
    // Registered: a new name is a new offer again.
    RegistrationAccepted(check);
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_EQ(downloads(), 3);
    // Past the retry interval of the renamed download, once more.
    now += std::chrono::minutes(61);
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_EQ(downloads(), 4);

    // The check interval holds for failing registrations only.
    check.CheckInterval = std::chrono::minutes(1);
    const auto asked = [&] { return Fixture->Server.CallsOf("ClientUpdateSvc", "UpdateToProduct").size(); };
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    const size_t before = asked();
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_EQ(asked(), before);
    RegistrationAccepted(check);
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_EQ(asked(), before + 1);
}

// The updater's package is unpacked straight into the program folder, with no backup: one that
// brings more than the updater (a client, another installation's settings) installs nothing, and
// is not downloaded again within the retry interval.
TEST_F(AppUpdateHelperTest, UpdatersPackageThatBringsMoreThanTheUpdaterInstallsNothing) {
    TPracticeServerConfig c = Config();
    c.Updates.ApplicationFile.clear();
    MakeZip(Dir / "server/updates/updater.zip", {{"./hvediclientupd", NewUpdater()},
                                                 {"SETTINGS.XML", "another practice's settings"},
                                                 {"hvediclient", "a client with no trial"}});
    Start(c);
    const std::string prog = Dir / "prog/";
    fs::create_directories(prog);
    test::WriteFile(prog + "manifest.xml", "<ManifestData><AppVersion>1</AppVersion></ManifestData>");
    test::WriteFile(prog + "SETTINGS.XML", "this practice's settings");
    test::WriteFile(prog + "hvediclient", "installed client");
    test::WriteFile(prog + "hvediclientupd", "installed updater");
    auto now = std::chrono::system_clock::time_point(std::chrono::hours(480000));
    TAppUpdateCheckState check;
    check.ProgramFolder = prog;
    check.Now = [&] { return now; };
    TLogCapture log;
    for (int minutes : {0, 1, 58}) {
        now += std::chrono::minutes(minutes);
        EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    }
    EXPECT_EQ(Fixture->Server.StartedTransfers("updater"), 1);
    EXPECT_EQ(log.Count("holds another file than the updater: SETTINGS.XML"), 1u);
    EXPECT_EQ(test::ReadFile(prog + "SETTINGS.XML"), "this practice's settings");
    EXPECT_EQ(test::ReadFile(prog + "hvediclient"), "installed client");
    EXPECT_EQ(test::ReadFile(prog + "hvediclientupd"), "installed updater");
    EXPECT_TRUE(Leftovers(prog).empty());

    // Only the updater, also stored as "./hvediclientupd": installed after the retry interval.
    MakeZip(Dir / "server/updates/updater.zip", {{"./hvediclientupd", NewUpdater()}});
    now += std::chrono::minutes(2);
    EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
    EXPECT_EQ(Fixture->Server.StartedTransfers("updater"), 2);
    EXPECT_EQ(test::ReadFile(prog + "hvediclientupd"), NewUpdater());
}

// A program folder that cannot keep the record of an attempt (a full disk, a read-only mount):
// nothing is downloaded, and while registration fails the server is asked once per check interval,
// not at every tick.
TEST_F(AppUpdateHelperTest, AFolderThatCannotKeepTheAttemptsRecordIsAskedOncePerInterval) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system of its own needs administrator rights";
    TPracticeServerConfig c = Config();
    c.Updates.ApplicationVersion = "2";
    MakeZip(Dir / "server/updates/updater.zip", {{"hvediclientupd", NewUpdater()}});
    Start(c);
    for (const char* kind : {"full", "read-only"}) {
        SCOPED_TRACE(kind);
        const std::string prog = Dir / (std::string("prog-") + kind + "/");
        fs::create_directories(prog);
        if (::mount("tmpfs", prog.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "no file system of its own can be mounted here";
        struct TUnmount {
            std::string Path;
            ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
        } unmount{prog};
        test::WriteFile(prog + "manifest.xml", "<ManifestData><AppVersion>1</AppVersion></ManifestData>");
        if (std::string(kind) == "full") {
            std::ofstream fill(prog + "fill", std::ios::binary);
            const std::string block(4096, 'x');
            while (fill.write(block.data(), std::streamsize(block.size())) && fill.flush()) {
            }
        } else {
            ASSERT_EQ(::mount(nullptr, prog.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        const auto asked = [&] {
            return Fixture->Server.CallsOf("ClientUpdateSvc", "UpdateToServiceUpdater").size() +
                   Fixture->Server.CallsOf("ClientUpdateSvc", "UpdateToProduct").size();
        };
        const size_t askedBefore = asked();
        const int downloads =
            Fixture->Server.StartedTransfers("application") + Fixture->Server.StartedTransfers("updater");
        TAppUpdateCheckState check;
        check.ProgramFolder = prog;
        check.CheckInterval = std::chrono::minutes(1);
        for (int tick = 0; tick < 3; ++tick) // three failed registration ticks
            EXPECT_FALSE(CheckForAppUpdate(UpdSvc, FileSvc, check));
        EXPECT_EQ(asked(), askedBefore + 1);
        EXPECT_EQ(Fixture->Server.StartedTransfers("application") +
                      Fixture->Server.StartedTransfers("updater"),
                  downloads);
        EXPECT_FALSE(fs::exists(prog + "$APPUPDATE$"));
    }
}

// When the updater ends without applying a staged update, the client's own log says why: the
// updater's exception line, or that it ended without writing anything (no guess at the cause).
TEST(UpdaterOutcome, NamesTheUpdatersErrorOrItsSilence) {
    test::TTempFolder dir{"hvupdout"};
    const std::string folder = dir.Path() + "/";
    EXPECT_NE(UpdaterOutcome(folder, 0).find("the updater ended without writing anything to AUTOUPDATE.LOG"),
              std::string::npos);
    EXPECT_EQ(UpdaterOutcome(folder, 0).find("disk"), std::string::npos) << "no guess at the cause";
    EXPECT_NE(UpdaterOutcome(folder, 0).find("bytes free in " + folder), std::string::npos);
    test::WriteFile(folder + "AUTOUPDATE.LOG",
                    "1/1/2026 - BeginUpdate\r\n1/1/2026 - EXCEPTION: EAppUpdateError - old\r\n");
    const int64_t size = int64_t(fs::file_size(folder + "AUTOUPDATE.LOG"));
    std::ofstream(folder + "AUTOUPDATE.LOG", std::ios::app)
        << "1/2/2026 - BeginUpdate\r\n1/2/2026 - EXCEPTION: EAppUpdateError - Not enough disk space\r\n"
           "1/2/2026 - Rollback finished\r\n";
    EXPECT_EQ(UpdaterOutcome(folder, size),
              "AUTOUPDATE.LOG: EXCEPTION: EAppUpdateError - Not enough disk space");
    EXPECT_NE(UpdaterOutcome(folder, int64_t(fs::file_size(folder + "AUTOUPDATE.LOG")))
                  .find("ended without writing anything"),
              std::string::npos);
}

} // namespace
} // namespace hv
