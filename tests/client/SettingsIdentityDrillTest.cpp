// A client's identity against damage to its settings file, the real client against the practice-server
// simulator: the file is damaged while the client runs (cut short, emptied, wrongly rooted, removed),
// then something happens at the stop (nothing, a full disk, the client killed between two steps of
// its write-back), then the client starts again, on the disk as it was left. Every row must end with the old
// identity accepted by the server or with exit 1 naming the settings file, never with a new ID; where the
// write-back was cut short after the complete settings reached the disk, the refusal names where they are,
// and putting that file in place brings the old identity back. Each row prints its end state as one line of
// the drill table. Linked rows: SETTINGS.XML is a symbolic link to a file on another disk, which the client
// writes through; the space it reserves, the damaged file it keeps and what an interrupted write leaves are
// all beside the link's target, and the refusal names them there.
#include "ClientProcess.h"
#include "foundation/system/TestKillPoint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::TTempDir;
using test::WaitUntil;
using test::WriteText;

const std::string ServerBinary = std::string(HV_BINARY_DIR) + "/testing/practice-server/practice-server";

enum class TDamage { Cut, Empty, WrongRoot, Removed };
enum class TEvent { None, FullDisk, Kill };

struct TRow {
    TDamage Damage;
    TEvent Event;
    const char* KillPoint; // for TEvent::Kill
    bool Linked = false;   // SETTINGS.XML a link to a file in a folder on another disk
};

std::string DamageName(TDamage d) {
    switch (d) {
    case TDamage::Cut:
        return "Cut";
    case TDamage::Empty:
        return "Empty";
    case TDamage::WrongRoot:
        return "WrongRoot";
    case TDamage::Removed:
        return "Removed";
    }
    return {};
}

std::string EventName(const TRow& row) {
    switch (row.Event) {
    case TEvent::None:
        return "None";
    case TEvent::FullDisk:
        return "FullDisk";
    case TEvent::Kill: {
        std::string name = "KillAt";
        bool upper = true;
        for (const char* p = row.KillPoint; *p; ++p) {
            if (*p == '-') {
                upper = true;
                continue;
            }
            name += upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        }
        return name;
    }
    }
    return {};
}

std::vector<TRow> Rows() {
    std::vector<TRow> rows;
    for (TDamage d : {TDamage::Cut, TDamage::Empty, TDamage::WrongRoot, TDamage::Removed}) {
        rows.push_back({d, TEvent::None, ""});
        rows.push_back({d, TEvent::FullDisk, ""});
        for (const char* point : {"replace-temp-created", "replace-temp-written", "replace-temp-synced",
                                  "replace-kept", "replace-renamed"})
            rows.push_back({d, TEvent::Kill, point});
    }
    for (TDamage d : {TDamage::Cut, TDamage::Empty}) {
        rows.push_back({d, TEvent::None, "", true});
        rows.push_back({d, TEvent::FullDisk, "", true});
        rows.push_back({d, TEvent::Kill, "replace-temp-synced", true});
    }
    return rows;
}

class SettingsIdentityDrill : public ::testing::TestWithParam<TRow> {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "terminal mode and the small disk need administrator rights";
        fs::create_directories(Home);
        // The settings folder on a disk of its own, small enough to fill.
        ASSERT_EQ(::mount("tmpfs", Home.c_str(), "tmpfs", 0, "size=2m,mode=0755"), 0) << std::strerror(errno);
        Mounted = true;
        if (GetParam().Linked) {
            fs::create_directories(Target);
            ASSERT_EQ(::mount("tmpfs", Target.c_str(), "tmpfs", 0, "size=2m,mode=0755"), 0)
                << std::strerror(errno);
            TargetMounted = true;
            fs::create_symlink(Target / "SETTINGS.XML", Settings);
        }
    }
    void TearDown() override {
        ::unsetenv(SettingsTestKillVariable);
        Client.reset();
        if (Mounted)
            ::umount2(Home.c_str(), MNT_DETACH);
        if (TargetMounted)
            ::umount2(Target.c_str(), MNT_DETACH);
    }
    // Where the settings file's content lives: beside the link's target for a linked row.
    fs::path WriteFolder() const { return GetParam().Linked ? Target : Home; }
    std::string SettingsContent() const { return (WriteFolder() / "SETTINGS.XML").string(); }

    void StartServer() {
        const fs::path config = Root / "config";
        WriteText(config / "server.ini",
                  "[Server]\nHost=127.0.0.1\nHTTPPort=0\nTCPPort=-1\nSuperTCPPort=-1\n");
        WriteText(config / "clients.ini", "[OPS]\nPassword=drill-pw\nAccept=yes\nProfiles=\nCloud=no\n");
        Server.Start({ServerBinary, config.string(), "--data", (Root / "data").string(), "--ports-file",
                      (Root / "ports").string()},
                     (Root / "server.out").string(), true);
        HTTPPort = test::PracticeServerHTTPPort(Root / "ports");
        ASSERT_FALSE(HTTPPort.empty()) << ReadText((Root / "server.out").string());
    }
    // One start of the client; its standard error (the log mirrored) in a file of its own.
    void StartClient(const std::string& errName) {
        Err = (Root / errName).string();
        Client = std::make_unique<test::TClientProcess>();
        ASSERT_TRUE(Client->Start({"-Standalone"}, Err));
    }
    std::string ErrText() const { return ReadText(Err); }
    // Whether the client now running was accepted by the server (which knows OPS only).
    bool Accepted() {
        return WaitUntil(
                   [&] {
                       const std::string err = ErrText();
                       return err.find("Client accepted") != std::string::npos || !Client->Running();
                   },
                   std::chrono::seconds(30)) &&
               ErrText().find("Client accepted") != std::string::npos;
    }
    void Damage() {
        const std::string whole = ReadText(Settings);
        switch (GetParam().Damage) {
        case TDamage::Cut:
            WriteText(Settings, whole.substr(0, whole.size() / 2));
            break;
        case TDamage::Empty:
            WriteText(Settings, "");
            break;
        case TDamage::WrongRoot:
            WriteText(Settings, "<EDIClientSetings><DataLists/></EDIClientSetings>");
            break;
        case TDamage::Removed:
            fs::remove(Settings);
            break;
        }
    }
    void FillDisk() {
        const int fd = ::open((WriteFolder() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(65536, '\0');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, ENOSPC);
        // the last pages, a few bytes at a time
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    // Complete settings that the write-back left beside the file.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(WriteFolder()))
            if (e.path().filename().string().rfind("SETTINGS.XML.tmp-", 0) == 0)
                found.push_back(e.path().string());
        return found;
    }

    TTempDir Temp;
    fs::path Root = Temp.Path();
    fs::path Home = Root / "home";
    fs::path Target = Root / "target";
    std::string Settings = (Home / "SETTINGS.XML").string();
    std::string Err;
    std::string HTTPPort = "1";
    bool Mounted = false;
    bool TargetMounted = false;
    test::TClientEnvironment Environment{Home.string(), (Root / "state").string()};
    test::TChild Server;
    std::unique_ptr<test::TClientProcess> Client;
};

TEST_P(SettingsIdentityDrill, OldIdentityOrExitNamingTheFile) {
    const TRow row = GetParam();
    StartServer();
    WriteText(Settings, test::OPSSettingsText(HTTPPort));
    ::chmod(Settings.c_str(), 0600);
    const std::string killFlag = (Root / "killed").string();
    if (row.Event == TEvent::Kill)
        ::setenv(SettingsTestKillVariable, (std::string(row.KillPoint) + ":" + killFlag).c_str(), 1);
    StartClient("first.err");
    ASSERT_TRUE(Accepted()) << ErrText();
    ::unsetenv(SettingsTestKillVariable);
    // the space for the write-back is taken where the write-back writes
    EXPECT_TRUE(fs::exists(WriteFolder() / "SETTINGS.XML.tmp-reserve"));
    if (row.Linked) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(Home / "SETTINGS.XML.tmp-reserve")));
    }

    Damage();
    if (row.Event == TEvent::FullDisk)
        FillDisk();
    Client->Signal(SIGTERM);
    const int stopped = Client->WaitExit(std::chrono::seconds(40));
    std::string atStop;
    if (row.Event == TEvent::Kill) {
        ASSERT_TRUE(fs::exists(killFlag)) << "the write-back did not reach " << row.KillPoint << "\n"
                                          << ErrText();
        EXPECT_EQ(stopped, 128 + SIGKILL);
        atStop = std::string("killed at ") + row.KillPoint;
    } else {
        EXPECT_EQ(stopped, 0) << ErrText();
        EXPECT_EQ(ErrText().find("Settings not written back"), std::string::npos) << ErrText();
        atStop = row.Event == TEvent::FullDisk ? "written back into the space reserved at the start"
                                               : "written back";
    }

    // The next start, on the disk as the stop left it.
    StartClient("second.err");
    const bool accepted = Accepted();
    std::string outcome;
    if (accepted) {
        EXPECT_NE(ErrText().find("EDIClientID = OPS"), std::string::npos) << ErrText();
        outcome = "old identity OPS accepted";
    } else {
        EXPECT_EQ(Client->WaitExit(), 1) << ErrText();
        const std::string err = ErrText();
        EXPECT_NE(err.find("The client does not start"), std::string::npos) << err;
        EXPECT_NE(err.find(Settings), std::string::npos) << "names the file: " << err;
        EXPECT_EQ(err.find("EDIClientID"), std::string::npos) << "no identity was made: " << err;
        outcome = "exit 1 naming " + Settings.substr(Root.string().size() + 1);
    }
    EXPECT_EQ(ErrText().find("Client denied"), std::string::npos) << ErrText();

    // Which rows must end how: the old file stays until the complete new one takes its place.
    const bool replaced = row.Event != TEvent::Kill ||
                          (row.Event == TEvent::Kill && std::string(row.KillPoint) == "replace-renamed");
    EXPECT_EQ(accepted, replaced);
    if (replaced && (row.Damage == TDamage::Cut || row.Damage == TDamage::WrongRoot)) {
        bool kept = false;
        for (const auto& e : fs::directory_iterator(WriteFolder()))
            kept = kept || e.path().filename().string().rfind("SETTINGS.XML.bad-", 0) == 0;
        EXPECT_TRUE(kept) << "the damaged file is kept beside";
    }

    // Where the complete settings reached the disk before the kill, the refusal says where they are,
    // and putting them in place brings the old identity back.
    std::string recovered;
    const std::vector<std::string> left = Leftovers();
    const bool complete =
        row.Event == TEvent::Kill && !replaced && std::string(row.KillPoint) != "replace-temp-created";
    if (complete) {
        ASSERT_EQ(left.size(), 1u);
        EXPECT_NE(ErrText().find("Settings that a write did not finish are in " + left[0]), std::string::npos)
            << ErrText();
        Client.reset();
        if (row.Linked) {
            EXPECT_NE(ErrText().find("rename one to " + SettingsContent()), std::string::npos) << ErrText();
        }
        fs::rename(left[0], SettingsContent());
        StartClient("third.err");
        EXPECT_TRUE(Accepted()) << ErrText();
        recovered =
            "; the named copy " + left[0].substr(Root.string().size() + 1) + " put in place: OPS accepted";
    } else if (row.Event == TEvent::Kill && !replaced) {
        EXPECT_EQ(ErrText().find("Settings that a write did not finish"), std::string::npos)
            << "an empty copy is not offered";
    }
    if (Client && Client->Running()) {
        Client->Signal(SIGTERM);
        EXPECT_EQ(Client->WaitExit(std::chrono::seconds(40)), 0);
    }
    if (row.Linked) {
        EXPECT_TRUE(fs::is_symlink(Settings)) << "the link stays";
    }
    std::cout << "| " << DamageName(row.Damage) << (row.Linked ? " (linked)" : "") << " | " << EventName(row)
              << " | " << atStop << " | " << outcome << recovered << " |" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsIdentityDrill, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<TRow>& info) {
                             return DamageName(info.param.Damage) + "_" + EventName(info.param) +
                                    (info.param.Linked ? "_Linked" : "");
                         });

} // namespace
} // namespace hv
