// The update engine with the packages that reach a practice and the mistakes a packager makes:
// modes of every package kind, programs that could not start, a restart that fails after the
// commit, manifest names that are folders, a disk too small, and the log's own file and dates.
#include "../foundation/ZipTestSupport.h"
#include "UpdateEngineTestBase.h"
#include "UpdaterStandIns.h"

#include "foundation/io/DiskSpace.h"
#include "foundation/system/ProgramCheck.h"
#include "foundation/system/ServiceManager.h"
#include "foundation/system/ServicesLib.h"
#include "updater/AppUpdateService.h"
#include "updater/TarvikLogFile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::ModeOf;
using test::ReadFile;
using test::WriteFile;
using V = std::vector<std::string>;

class UpdateEngineTest : public test::TUpdateEngineTestBase {
protected:
    UpdateEngineTest() : TUpdateEngineTestBase("hvupdm") {}
    void SetUp() override {
        TUpdateEngineTestBase::SetUp();
        WriteFile(Prog + "/manifest.xml", test::Manifest("", "1"));
    }
    void TearDown() override {
        for (const auto& s : FServices) {
            TarvikServicesLib::StopLocalService(s);
            try {
                ActiveServiceManager()->Uninstall(s);
            } catch (const std::exception&) {
            }
        }
        TUpdateEngineTestBase::TearDown();
        SetFreeDiskBytesFunction(nullptr);
    }
    void Install(const std::string& rel, const std::string& bytes, unsigned mode) {
        fs::create_directories(fs::path(Prog + "/" + rel).parent_path());
        WriteFile(Prog + "/" + rel, bytes);
        ::chmod((Prog + "/" + rel).c_str(), mode);
    }
    // The package unpacked into the staging folder as the client unpacks it.
    void Stage_(test::TPackageKind kind, std::vector<test::TPackageFile> files,
                const std::string& manifestBody) {
        files.push_back({"manifest.xml", test::Manifest(manifestBody), 0644});
        test::WritePackage(kind, Dir / "package.zip", files, Dir.Path());
        TTarvikPkZipDecompress(nullptr).ExtractAll(Dir / "package.zip", Stage);
    }
    // A service of this registry that runs the installed script svc.sh, running before the update.
    void RunService(const std::string& name) {
        Install("svc.sh", "#!/bin/sh\nexec sleep 600\n", 0755);
        TServiceConfig c;
        c.Name = name;
        c.DisplayName = name;
        c.StartType = TServiceStartType::Manual;
        c.CommandLine = {Prog + "/svc.sh"};
        c.NotifiesReady = false;
        c.StopTimeout = std::chrono::seconds(5);
        ActiveServiceManager()->Install(c);
        FServices.push_back(name);
        ASSERT_TRUE(TarvikServicesLib::StartLocalService(name));
    }
    std::string ExpectRefused(const std::string& message) {
        TTarvikAppUpdateService engine(Options());
        try {
            engine.BeginUpdate("", nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
            return e.what();
        }
        return "";
    }
    bool LogHas(const std::string& line) const {
        const auto lines = test::UpdateLogLines(Prog);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::vector<std::string> FServices;
};

const std::string& Elf() {
    static const std::string bytes = ReadFile("/bin/true");
    return bytes;
}

// A new updater must apply an update before it is installed: the built one, told apart by its tail.
const std::string& WorkingUpdater() {
    static const std::string bytes =
        ReadFile(std::string(HV_BINARY_DIR) + "/apps/hvediclientupd") + "\nupdater v2\n";
    return bytes;
}

// The built updater, except that it drops an interrupted update's backup at its start and ends 0.
const std::string& UpdaterThatDropsAnInterruptedUpdate() {
    static const std::string bytes =
        "#!/bin/sh\n# updater whose recovery drops the "
        "backup\nb=\"$HVEDICLIENT_HOME/\\$APPUPDATEBACKUP\\$\"\n"
        "if [ -f \"$b/journal\" ]; then rm -rf \"$b\" \"$HVEDICLIENT_HOME/\\$APPUPDATE\\$\"; "
        "echo 'Recovered' >> \"$HVEDICLIENT_HOME/AUTOUPDATE.LOG\"; exit 0; fi\nexec '" +
        std::string(HV_BINARY_DIR) + "/apps/hvediclientupd' \"$@\"\n";
    return bytes;
}

// ---- modes, by package kind

class UpdateModesTest : public UpdateEngineTest, public ::testing::WithParamInterface<test::TPackageKind> {};

TEST_P(UpdateModesTest, InstalledProgramsKeepWorkingWhateverModesThePackageStores) {
    Install("hvediclient", Elf() + "client v1", 0755);
    Install("hvediclientupd", Elf() + "updater v1", 0644); // left non-executable by an earlier update
    Install("settings.dat", "settings v1", 0600);
    Install("readme.txt", "readme v1", 0644);
    Stage_(GetParam(),
           {{"hvediclient", Elf() + "client v2", 0755},
            {"hvediclientupd", WorkingUpdater(), 0755},
            {"settings.dat", "settings v2", 0644},
            {"newtool", Elf() + "tool", 0755},
            {"notes.txt", "notes", 0644}},
           "");
    TTarvikAppUpdateService(Options()).BeginUpdate("", nullptr);
    struct TWant {
        const char* Name;
        std::string Bytes;
        unsigned Mode;
    };
    const std::vector<TWant> want = {
        {"hvediclient", Elf() + "client v2", 0755},
        {"hvediclientupd", WorkingUpdater(), 0755}, // a program again
        {"settings.dat", "settings v2", 0600},      // the installed mode stays
        {"readme.txt", "readme v1", 0644},
        {"newtool", Elf() + "tool", 0755},
        {"notes.txt", "notes", 0644},
    };
    for (const auto& w : want) {
        SCOPED_TRACE(w.Name);
        EXPECT_EQ(ReadFile(Prog + "/" + w.Name), w.Bytes);
        EXPECT_EQ(ModeOf(Prog + "/" + w.Name), w.Mode);
    }
    EXPECT_FALSE(fs::exists(Stage));
    EXPECT_FALSE(fs::exists(Prog + "/$APPUPDATEBACKUP$"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, UpdateModesTest,
                         ::testing::Values(test::TPackageKind::Packer, test::TPackageKind::WindowsTool,
                                           test::TPackageKind::DotEntries),
                         [](const auto& info) { return std::string(test::PackageKindName(info.param)); });

// ---- programs that could not start are not committed

TEST_F(UpdateEngineTest, ProgramThatCouldNotStartIsRolledBackBeforeTheCommit) {
    std::string missingLibrary = Elf();
    const size_t at = missingLibrary.find(std::string("libc.so.6\0", 10));
    ASSERT_NE(at, std::string::npos);
    missingLibrary[at + 3] = 'q'; // libq.so.6
    struct TCase {
        const char* Label;
        std::string Bytes;
        unsigned StoredMode;
        unsigned InstalledMode;
        const char* Problem;
    };
    const std::vector<TCase> cases = {
        // (a program made by the build is always made executable; a script is left as stored)
        {"a script stored and installed without execute bits", "#!/bin/sh\nexit 0\n", 0644, 0644,
         "(not executable (mode 0644))"},
        {"not a program", "<html>502 Bad Gateway</html>", 0755, 0755, "(not a program (no ELF header))"},
        {"a library it needs is missing", missingLibrary, 0755, 0755, "(a library is missing: libq.so.6"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Label);
        fs::remove_all(Prog);
        fs::create_directories(Prog);
        WriteFile(Prog + "/manifest.xml", test::Manifest("", "1"));
        Install("hvediclient", Elf() + "client v1", tc.InstalledMode);
        Install("other.txt", "other v1", 0644);
        Stage_(test::TPackageKind::Packer,
               {{"hvediclient", tc.Bytes, tc.StoredMode}, {"other.txt", "other v2", 0644}}, "");
        const auto before = test::InstalledTree(Prog);
        const std::string message =
            ExpectRefused("Program cannot be started: " + Prog + "/hvediclient " + tc.Problem);
        EXPECT_EQ(test::InstalledTree(Prog), before);
        EXPECT_EQ(ModeOf(Prog + "/hvediclient"), tc.InstalledMode);
        // Tried and undone: the package goes, so nothing applies it again.
        EXPECT_FALSE(fs::exists(Stage));
        EXPECT_FALSE(fs::exists(Prog + "/$APPUPDATEBACKUP$"));
        EXPECT_TRUE(LogHas("EXCEPTION: EAppUpdateError - " + message));
        EXPECT_TRUE(LogHas("Rollback finished"));
    }
}

// ---- the files the new manifest lists must be there

// Each case: what the package brings and the manifest asks, and whether the update is kept; a
// listed file that is not in place afterwards rolls it back, naming the file.
TEST_F(UpdateEngineTest, UpdateWhoseListedFileIsMissingIsRolledBack) {
    const auto listing = [](std::initializer_list<const char*> names) {
        std::string body =
            "<Updater><UpdateFile FileName=\"hvediclientupd\"><Version>2</Version></UpdateFile>"
            "</Updater><UpdateFiles>";
        for (const char* n : names)
            body += std::string("<UpdateFile FileName=\"") + n + "\"><Version>2</Version></UpdateFile>";
        return body + "</UpdateFiles>";
    };
    struct TCase {
        const char* Label;
        std::string Body;
        const char* Missing; // "" when the update is kept
    };
    const std::vector<TCase> cases = {
        {"every listed file staged or installed", listing({"hvediclient", "readme.txt", "sub/tool.dat"}), ""},
        {"a listed file neither staged nor installed", listing({"hvediclient", "helper.so"}), "helper.so"},
        {"a listed file the manifest deletes",
         listing({"hvediclient", "readme.txt"}) +
             "<DeleteFiles><FileName>readme.txt</FileName></DeleteFiles>",
         "readme.txt"},
        {"a listed name that is a folder", listing({"sub"}), "sub"},
        {"the updater listed and not installed", listing({"hvediclient"}), "hvediclientupd"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Label);
        fs::remove_all(Prog);
        fs::create_directories(Prog + "/sub");
        WriteFile(Prog + "/manifest.xml", test::Manifest("", "1"));
        Install("hvediclient", Elf() + "client v1", 0755);
        Install("readme.txt", "readme v1", 0644);
        Install("sub/tool.dat", "tool v1", 0644);
        if (std::string(tc.Missing) != "hvediclientupd")
            Install("hvediclientupd", Elf() + "updater v1", 0755);
        Stage_(test::TPackageKind::Packer, {{"hvediclient", Elf() + "client v2", 0755}}, tc.Body);
        const auto before = test::InstalledTree(Prog);
        if (!*tc.Missing) {
            TTarvikAppUpdateService(Options()).BeginUpdate("", nullptr);
            EXPECT_EQ(ReadFile(Prog + "/hvediclient"), Elf() + "client v2");
            continue;
        }
        ExpectRefused("File listed in the manifest is missing after the update: " + Prog + "/" + tc.Missing);
        EXPECT_EQ(test::InstalledTree(Prog), before);
        EXPECT_FALSE(fs::exists(Prog + "/$APPUPDATEBACKUP$"));
        EXPECT_TRUE(LogHas("Rollback finished"));
    }
}

// ---- a new updater must apply, try and undo an update before it is installed

// Each candidate on the proof's scratch folders: what it is refused for, and how long the proof
// took (each scratch update gets the bound; a hanging candidate is killed with what it started).
TEST_F(UpdateEngineTest, UpdaterProofRefusesEveryUpdaterThatSkipsTheTrialOrTheRollback) {
    struct TCase {
        const char* Label;
        std::string Bytes;
        std::string Problem; // "" when it passes
    };
    const std::vector<TCase> cases = {
        {"ends with 1", "#!/bin/sh\nexit 1\n",
         "it ended with exit code 1 when it applied a small update and wrote nothing"},
        {"applies, never tries the client", test::UpdaterWithoutTrial,
         "it kept a small update whose new client never registered (it did not try the new client)"},
        {"tries the client, rollback does nothing", test::UpdaterWithoutRollback,
         "it did not put version 1 back when the new client of a small update never registered"},
        {"looks at the staged client first, rollback does nothing", test::UpdaterThatPrechecks,
         "it did not put version 1 back when the new client of a small update never registered"},
        {"recovery of an interrupted update drops the backup", UpdaterThatDropsAnInterruptedUpdate(),
         "it did not put version 1 back at its start after a power cut interrupted an update"},
        {"hangs, with a helper", test::UpdaterThatHangs, "it did not apply a small update within 3000 ms"},
        {"ends with 1, leaves a helper in a session of its own", test::UpdaterThatLeavesAHelper,
         "it ended with exit code 1 when it applied a small update and wrote nothing"},
        {"the built updater", WorkingUpdater(), ""},
    };
    const TUpdaterProofClient client{"HVEDIClient", "hvediclient"};
    // A descriptor this process holds open across programs it starts (as a client's service lock or
    // server connection may be): the candidate must not get it.
    const int held = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 3);
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closeHeld{held};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Label);
        const std::string candidate = Prog + "/candidate";
        WriteFile(candidate, tc.Bytes);
        ::chmod(candidate.c_str(), 0755);
        const bool hangs = tc.Bytes == test::UpdaterThatHangs;
        const bool leaves = hangs || tc.Bytes == test::UpdaterThatLeavesAHelper;
        const auto start = std::chrono::steady_clock::now();
        const std::string problem = UpdaterProofProblem(
            candidate, client, hangs ? std::chrono::seconds(3) : std::chrono::seconds(20));
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("updater proof: %-42s %6lld ms  %s\n", tc.Label, (long long)took.count(),
                    problem.empty() ? "accepted" : problem.c_str());
        EXPECT_EQ(problem, tc.Problem);
        EXPECT_LT(took, hangs ? std::chrono::seconds(6) : std::chrono::seconds(20));
        if (tc.Bytes == test::UpdaterThatLeavesAHelper) {
            // Its standard descriptors, and the one ls reads its list through.
            EXPECT_EQ(ReadFile(candidate + ".fds"), "0\n1\n2\n3\n");
        }
        if (leaves) {
            // Killed with its process group, or found by the proof's mark in its environment: its
            // helper too (gone, or a zombie its new parent reaps).
            const pid_t helper = pid_t(std::atoi(ReadFile(candidate + ".helper").c_str()));
            ASSERT_GT(helper, 0);
            // A killed process takes a moment to go on a loaded machine.
            const auto gone = [&] {
                std::string stat;
                try {
                    stat = ReadFile("/proc/" + std::to_string(helper) + "/stat");
                } catch (const std::exception&) {
                }
                return stat.empty() || stat.find(") Z") != std::string::npos;
            };
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!gone() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(gone()) << "helper " << helper << " still runs";
        }
    }
}

// A temporary folder that does not allow programs (a /tmp mounted noexec): the stand-in clients
// run beside the candidate instead, and the built updater still passes.
TEST_F(UpdateEngineTest, UpdaterProofRunsBesideTheCandidateWhenTheTemporaryFolderForbidsPrograms) {
    const std::string temp = Dir / "noexec-temp";
    fs::create_directories(temp);
    if (::mount("tmpfs", temp.c_str(), "tmpfs", MS_NOEXEC, "size=1m") != 0)
        GTEST_SKIP() << "no file system of its own can be mounted here";
    struct TRestore {
        std::string Path, Old;
        bool Had;
        ~TRestore() {
            ::umount2(Path.c_str(), MNT_DETACH);
            Had ? ::setenv("TMPDIR", Old.c_str(), 1) : ::unsetenv("TMPDIR");
        }
    } restore{temp, std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "", std::getenv("TMPDIR") != nullptr};
    ::setenv("TMPDIR", temp.c_str(), 1);
    const std::string candidate = Prog + "/candidate";
    WriteFile(candidate, WorkingUpdater());
    ::chmod(candidate.c_str(), 0755);
    EXPECT_EQ(UpdaterProofProblem(candidate, {"HVEDIClient", "hvediclient"}), "");
    // Nothing of the proof stays beside the candidate.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(Prog))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (V{"candidate", "manifest.xml"}));
}

// A power cut during a new updater's proof leaves its scratch folders beside the candidate: the
// updater's next start removes them, but never through a link nor one a running proof holds.
TEST_F(UpdateEngineTest, UpdaterStartRemovesTheScratchFoldersOfAnInterruptedProof) {
    fs::create_directories(Prog + "/hvupd-proof-cut123/.services");
    WriteFile(Prog + "/hvupd-proof-cut123/hvediclient", "#!/bin/sh\n");
    const std::string elsewhere = Dir / "elsewhere";
    fs::create_directories(elsewhere);
    WriteFile(elsewhere + "/keep", "keep");
    fs::create_directory_symlink(elsewhere, Prog + "/hvupd-proof-link");
    fs::create_directories(Prog + "/hvupd-proof-held/.proof-lock");
    const int held =
        ::open((Prog + "/hvupd-proof-held/.proof-lock").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    TTarvikAppUpdateService(Options()).BeginUpdate("", nullptr); // nothing staged
    ::close(held);
    EXPECT_FALSE(fs::exists(Prog + "/hvupd-proof-cut123"));
    EXPECT_TRUE(fs::is_symlink(Prog + "/hvupd-proof-link"));
    EXPECT_EQ(ReadFile(elsewhere + "/keep"), "keep");
    EXPECT_TRUE(fs::is_directory(Prog + "/hvupd-proof-held"));
    EXPECT_TRUE(LogHas("Interrupted proof of a new updater removed: " + Prog + "/"));
}

// The updater's road: a package whose updater skips the trial or the rollback is refused whole,
// and the installed updater stays.
TEST_F(UpdateEngineTest, PackageWhoseUpdaterSkipsTheTrialOrTheRollbackIsRefused) {
    for (const auto* updater : {&test::UpdaterWithoutTrial, &test::UpdaterWithoutRollback}) {
        SCOPED_TRACE(updater->substr(0, 40));
        fs::remove_all(Prog);
        fs::create_directories(Prog);
        WriteFile(Prog + "/manifest.xml", test::Manifest("", "1"));
        Install("hvediclientupd", WorkingUpdater(), 0755);
        Install("hvediclient", Elf() + "client v1", 0755);
        Stage_(test::TPackageKind::Packer,
               {{"hvediclientupd", *updater, 0755}, {"hvediclient", Elf() + "client v2", 0755}}, "");
        const auto before = test::InstalledTree(Prog);
        ExpectRefused("The new updater cannot apply an update: " + Prog + "/hvediclientupd (it ");
        EXPECT_EQ(test::InstalledTree(Prog), before);
        EXPECT_EQ(ReadFile(Prog + "/hvediclientupd"), WorkingUpdater());
        EXPECT_FALSE(fs::exists(Prog + "/$APPUPDATEBACKUP$"));
    }
}

// ---- a restart that fails after the commit

TEST_F(UpdateEngineTest, ServiceThatDoesNotStartAfterTheCommitRollsTheUpdateBack) {
    RunService("HVEDIClient");
    Install("hvediclient", Elf() + "client v1", 0755);
    // The update removes the program the service runs: its start after the commit fails.
    Stage_(test::TPackageKind::Packer, {{"hvediclient", Elf() + "client v2", 0755}},
           "<DeleteFiles><FileName>svc.sh</FileName></DeleteFiles>"
           "<StopServices><ServiceName>HVEDIClient</ServiceName></StopServices>"
           "<RestartServices><ServiceName>HVEDIClient</ServiceName></RestartServices>");
    const auto before = test::InstalledTree(Prog);
    ExpectRefused("Service did not start after the update: HVEDIClient");
    EXPECT_EQ(test::InstalledTree(Prog), before);
    EXPECT_TRUE(TarvikServicesLib::IsLocalServiceRunning("HVEDIClient"));
    EXPECT_FALSE(fs::exists(Prog + "/$APPUPDATEBACKUP$"));
    const auto lines = test::UpdateLogLines(Prog);
    const auto from = std::find(lines.begin(), lines.end(), "Service did not start: HVEDIClient");
    ASSERT_NE(from, lines.end());
    const std::string p = Prog + "/";
    EXPECT_EQ(V(from, lines.end()),
              (V{"Service did not start: HVEDIClient", "InternalRestartProcesses",
                 "EXCEPTION: EAppUpdateError - Service did not start after the update: HVEDIClient",
                 "Rolling back update", "Stopping service: HVEDIClient",
                 "Restoring file: " + p + "manifest.xml", "Restoring file: " + p + "hvediclient",
                 "Restoring file: " + p + "svc.sh", "Restarting service: HVEDIClient", "Rollback finished",
                 "Staged update not applied: " + p + "$APPUPDATE$", "DeleteUpdateFiles",
                 "Preparing to remove source dir: " + p + "$APPUPDATE$/"}));
}

// ---- DeleteFiles names only files

// What a manifest deletes, and what a package brings, but the installation's own files (its
// settings with the stored password, its update records, the client's lock) and its updater stay.
TEST_F(UpdateEngineTest, DeleteFilesDeletesFilesAndKeepsFoldersAndTheInstallationsOwnFiles) {
    struct TCase {
        const char* Name;   // as the manifest writes it
        const char* Target; // what is installed
        bool Folder;
        bool Deleted;
        bool Own = false; // kept whatever the manifest says
    };
    const std::vector<TCase> cases = {
        {"old.txt", "old.txt", false, true},
        {"OLD2.TXT", "old2.txt", false, true}, // letter case differs
        {"data", "data", true, false},
        {"CACHE", "cache", true, false},
        {"gone.txt", nullptr, false, false},
        {"settings.xml", "SETTINGS.XML", false, false, true},
        {"AUTOUPDATE.ATTEMPT", "AUTOUPDATE.ATTEMPT", false, false, true},
        {"HVEDIClient.lock", "HVEDIClient.lock", false, false, true},
        {"hvediclientupd", "hvediclientupd", false, false, true},
    };
    std::string body = "<DeleteFiles>";
    for (const auto& tc : cases) {
        body += std::string("<FileName>") + tc.Name + "</FileName>";
        if (tc.Target && tc.Folder)
            Install(std::string(tc.Target) + "/inside.dat", "kept", 0644);
        else if (tc.Target)
            Install(tc.Target, "installed", 0644);
    }
    // A package zipped from a folder in use elsewhere brings that installation's settings and records.
    Stage_(test::TPackageKind::Packer,
           {{"SETTINGS.XML", "another practice's settings", 0644}, {"AUTOUPDATE.LOG", "another log", 0644}},
           body + "</DeleteFiles>");
    TTarvikAppUpdateService(Options()).BeginUpdate("", nullptr);
    const std::string p = Prog + "/";
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        const std::string path = p + (tc.Target ? tc.Target : tc.Name);
        EXPECT_TRUE(LogHas("Deleting file: " + path));
        EXPECT_EQ(fs::exists(path), !tc.Deleted && tc.Target);
        if (tc.Folder) {
            EXPECT_EQ(ReadFile(path + "/inside.dat"), "kept");
        }
        if (tc.Own) {
            EXPECT_EQ(ReadFile(path), "installed");
            EXPECT_TRUE(LogHas(
                "Kept: an update does not delete the installation's own files or its updater: " + path));
        } else if (!tc.Deleted) {
            EXPECT_TRUE(LogHas("File not found: " + path));
        }
    }
    const auto lines = test::UpdateLogLines(Prog);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("File found - deleting")), 2);
    EXPECT_TRUE(LogHas("Not replaced: the installation's own file: " + p + "SETTINGS.XML"));
    EXPECT_TRUE(LogHas("Not replaced: the installation's own file: " + p + "AUTOUPDATE.LOG"));
    EXPECT_EQ(lines.back(), "Update finished");
}

// ---- a disk too small

TEST_F(UpdateEngineTest, UpdateThatDoesNotFitOnTheDiskIsRefusedBeforeAnythingIsTouched) {
    Install("hvediclient", Elf() + "client v1", 0755);
    Stage_(test::TPackageKind::Packer,
           {{"hvediclient", Elf() + "client v2", 0755}, {"big.dat", std::string(50000, 'b')}},
           "<DeleteFiles><FileName>hvediclient</FileName></DeleteFiles>");
    uint64_t needed = 0;
    for (const auto& e : fs::directory_iterator(Stage))
        needed += e.file_size();
    const uint64_t free = DiskSpaceMargin + needed - 1;
    SetFreeDiskBytesFunction([&](const std::string&) { return free; });
    const auto before = test::InstalledTree(Prog);
    const auto staged = test::InstalledTree(Stage);
    const std::string message = "Not enough disk space for the update: needs " + std::to_string(needed) +
                                " bytes and a margin of " + std::to_string(DiskSpaceMargin) + ", " +
                                std::to_string(free) + " free in " + Prog + "/";
    EXPECT_EQ(ExpectRefused(message), message);
    EXPECT_EQ(test::InstalledTree(Prog), before);
    EXPECT_EQ(test::InstalledTree(Stage), staged);
    EXPECT_EQ(test::UpdateLogLines(Prog).back(), "EXCEPTION: EAppUpdateError - " + message);
}

// ---- the log file

TEST(UpdateLogFile, IsCreatedForItsOwnerOnly) {
    test::TTempFolder dir;
    const mode_t saved = ::umask(0);
    TTarvikLogFile log(dir / "AUTOUPDATE.LOG");
    log.WriteToLogFile("BeginUpdate");
    ::umask(saved);
    EXPECT_EQ(ModeOf(dir / "AUTOUPDATE.LOG"), 0600u);
}

TEST(UpdateLogFile, DateFormatsAreTheSystemsDateTimeFormats) {
    const char* savedTz = std::getenv("TZ");
    const std::string saved = savedTz ? savedTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const long long afternoon = 1772719629; // 2026-03-05 14:07:09 UTC, a Thursday
    const long long midnight = 1772668800;  // 2026-03-05 00:00:00 UTC
    struct TCase {
        const char* Format;
        long long When;
        const char* Expected;
    };
    const std::vector<TCase> cases = {
        {"c", afternoon, "3/5/2026 2:07:09 PM"},
        {"", afternoon, "3/5/2026 2:07:09 PM"},
        {"c", midnight, "3/5/2026"},
        {"yyyy-mm-dd hh:nn:ss", afternoon, "2026-03-05 14:07:09"},
        {"dd/mm/yyyy", afternoon, "05/03/2026"},
        {"d.m.yy h:mm", afternoon, "5.3.26 14:07"}, // "mm" after "h" is minutes
        {"hh:nn am/pm", afternoon, "02:07 pm"},
        {"dddd, mmmm d", afternoon, "Thursday, March 5"},
        {"ddd mmm", afternoon, "Thu Mar"},
        {"\"at\" t", afternoon, "at 2:07 PM"},
        {"%Y-%m-%d", afternoon, "%26-%3-%5"}, // not a strftime pattern (as Free Pascal formats it)
    };
    for (const auto& tc : cases)
        EXPECT_EQ(TTarvikLogFile::FormatDateTimeForLog(tc.Format, tc.When), tc.Expected) << tc.Format;
    if (savedTz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(UpdateLogFile, LinesCarryTheChosenDateFormat) {
    test::TTempFolder dir;
    TTarvikLogFile log(dir / "AUTOUPDATE.LOG");
    log.IncDateTime = true;
    log.DateTimeFormatStr = "yyyy-mm-dd";
    log.WriteToLogFile("BeginUpdate");
    const std::string line = ReadFile(dir / "AUTOUPDATE.LOG");
    // "yyyy-mm-dd", then " - " and the text
    ASSERT_EQ(line.size(), 10u + 3 + 11 + 2) << line;
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        EXPECT_TRUE(std::isdigit((unsigned char)line[i])) << line;
    EXPECT_EQ(line.substr(4, 1) + line.substr(7, 1), "--") << line;
    EXPECT_EQ(line.substr(10), " - BeginUpdate\r\n");
}

} // namespace
} // namespace hv
