// Update download and staging against the practice-server simulator: the chunked download with
// its failure modes, and what UpdateToProduct unpacks where.
#include "../foundation/FileTestSupport.h"
#include "../testing/PracticeServerFixture.h"

#include "client/AppUpdateHelper.h"
#include "foundation/io/ZipCompression.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    MakeZip(Dir / "server/updates/updater.zip", {{"hvediclientupd", "new updater"}});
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
    EXPECT_EQ(test::ReadFile(prog + "hvediclientupd"), "new updater");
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

} // namespace
} // namespace hv
