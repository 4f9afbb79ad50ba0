// Every file the client, the updater and the crash reporter write in a folder that other users may
// write too, with a symbolic link or another user's 0666 file planted under its name first (as
// another local user would): the link's target and the foreign file stay as they were, and a
// warning names the file. Run as root, "another user" is nobody (65534).
#include "../foundation/FileTestSupport.h"
#include "foundation/io/GuardedOpen.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/logging/CodeSiteDestinations.h"
#include "foundation/logging/CrashReporter.h"
#include "foundation/system/ServiceManagerLocal.h"
#include "plugins/async/SerialLogs.h"
#include "plugins/partners/cloud/EDIClientScriptPlugInHVCloud.h"
#include "updater/TarvikLogFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {
namespace {

constexpr uid_t Nobody = 65534;
const std::string Patient = "PID|1||12345||DOE^JANE";

enum class TPlant { Link, ForeignFile };

// Every regular file of ours in the folder, one after the other (where a program may have gone on
// writing instead).
std::string OwnFilesText(const std::string& dir) {
    std::string text;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string path = dir + "/" + e->d_name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
                text += test::ReadFile(path);
        }
        ::closedir(d);
    }
    return text;
}

// One file a program writes: where it is, and one write of it. Write answers the text in which the
// warning must stand (a log written instead, standard error, a returned line).
struct TGuardedFile {
    const char* Name;
    std::function<std::string(const std::string& dir)> Path;
    std::function<std::string(const std::string& dir, const std::string& path)> Write;
};

std::string TodaysLogPart(const std::string& dir, int part) {
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    return TFileLogDestination(dir, "hvediclient.log")
        .PathFor(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, part);
}

// Writes the patient's line count times; answers what was said on standard error meanwhile.
std::string WritePatientLines(TFileLogDestination& log, int count) {
    TLogEntry entry;
    entry.Time = std::chrono::system_clock::now();
    entry.Kind = TLogKind::Info;
    entry.Text = Patient;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < count; ++i)
        log.Write(entry);
    log.Flush();
    return ::testing::internal::GetCapturedStderr();
}

std::string WriteLog(const std::string& dir, uint64_t maxSizeKB) {
    TFileLogDestination log(dir, "hvediclient.log", maxSizeKB);
    const std::string err = WritePatientLines(log, 1);
    const std::string text = OwnFilesText(dir);
    EXPECT_NE(text.find(Patient), std::string::npos) << "the log went on in a file of its own";
    return text + err;
}

const TGuardedFile ProgramFiles[] = {
    {"LogFirstPartOfTheDay", [](const std::string& dir) { return TodaysLogPart(dir, 1); },
     [](const std::string& dir, const std::string&) { return WriteLog(dir, 102400); }},
    // The day's own first part is full: the next part is the planted one.
    {"LogNextPart",
     [](const std::string& dir) {
         const std::string first = TodaysLogPart(dir, 1);
         test::WriteFile(first, std::string(2048, 'x') + "\n");
         ::chmod(first.c_str(), 0600);
         return TodaysLogPart(dir, 2);
     },
     [](const std::string& dir, const std::string&) { return WriteLog(dir, 1); }},
    {"UpdaterLog", [](const std::string& dir) { return dir + "/AUTOUPDATE.LOG"; },
     [](const std::string&, const std::string& path) {
         TTarvikLogFile log(path);
         log.IncDateTime = true;
         ::testing::internal::CaptureStderr();
         log.WriteToLogFile("BeginUpdate");
         const std::string err = ::testing::internal::GetCapturedStderr();
         const std::string text = test::ReadFile(path);
         EXPECT_NE(text.find("BeginUpdate"), std::string::npos) << "the updater's log went on";
         return text + err;
     }},
    {"CrashReport", [](const std::string& dir) { return dir + "/" + DefaultBugReportFileName; },
     [](const std::string& dir, const std::string&) {
         // The report of a crash in a process of its own; what it says on standard error is
         // matched there.
         EXPECT_EXIT(
             {
                 MadExceptLibInstance().SetBugReportOutputDir(dir);
                 MadExceptLibInstance().InitComboService(true);
                 ::raise(SIGSEGV);
             },
             ::testing::KilledBySignal(SIGSEGV), "Refused to write the crash report .*bugreport.txt");
         return "Refused to write the crash report " + dir + "/" + DefaultBugReportFileName;
     }},
    {"LocalServiceLog", [](const std::string& dir) { return dir + "/guardsvc.log"; },
     [](const std::string& dir, const std::string&) {
         auto memory = std::make_shared<TMemoryLogDestination>();
         TCodeSiteDispatcher::Instance().SetDestinations({memory});
         TLocalServiceOptions options;
         options.StateDir = dir;
         TLocalServiceManager manager(options);
         TServiceConfig config;
         config.Name = "GuardSvc";
         config.CommandLine = {"/bin/true"};
         manager.Install(config);
         TServiceStatus status;
         EXPECT_FALSE(manager.StartService("GuardSvc", status)) << "started with its output nowhere safe";
         manager.Uninstall("GuardSvc");
         std::string text;
         for (const auto& e : memory->Entries())
             text += e.Text + "\n";
         TCodeSiteDispatcher::Instance().SetDestinations({});
         return text;
     }},
    {"SerialLinkHistory", [](const std::string& dir) { return dir + "/APRO-P1.HIS"; },
     [](const std::string& dir, const std::string&) {
         auto memory = std::make_shared<TMemoryLogDestination>();
         TCodeSiteDispatcher::Instance().SetDestinations({memory});
         SetSerialLogFolder(dir);
         {
             TSerialLogs logs("P1");
             logs.History("Received " + Patient);
         }
         SetSerialLogFolder("");
         std::string text;
         for (const auto& e : memory->Entries())
             text += e.Text + "\n";
         TCodeSiteDispatcher::Instance().SetDestinations({});
         return text;
     }},
};

class GuardedFiles : public ::testing::TestWithParam<std::tuple<TGuardedFile, TPlant>> {};

TEST_P(GuardedFiles, APlantedEntryIsLeftAsItIsAndNamedInAWarning) {
    const auto& [file, plant] = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting another user's file needs root";
    test::TTempFolder outside, shared;
    ::chmod(shared.Path().c_str(), 0777); // a folder every user may write, without the sticky bit
    const std::string target = outside / "root-owned";
    test::WriteFile(target, "root's own file\n");
    ::chmod(target.c_str(), 0600);
    const std::string path = file.Path(shared.Path());
    if (plant == TPlant::Link) {
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    } else {
        test::WriteFile(path, "another user's file\n");
        ASSERT_EQ(::chown(path.c_str(), Nobody, Nobody), 0);
        ::chmod(path.c_str(), 0666);
    }
    const test::TEntryState targetBefore = test::EntryState(target), plantBefore = test::EntryState(path);

    const std::string warning = file.Write(shared.Path(), path);

    EXPECT_TRUE(test::SameEntry(test::EntryState(target), targetBefore)) << "the link's target was written";
    // The planted entry is where it was, or moved aside in the folder, and unchanged.
    test::TEntryState plantAfter = test::EntryState(path);
    if (!plantAfter.Exists || plantAfter.Ino != plantBefore.Ino)
        if (DIR* d = ::opendir(shared.Path().c_str())) {
            while (const dirent* e = ::readdir(d))
                if (e->d_ino == plantBefore.Ino)
                    plantAfter = test::EntryState(shared / e->d_name);
            ::closedir(d);
        }
    EXPECT_TRUE(test::SameEntry(plantAfter, plantBefore)) << "the planted entry was written";
    EXPECT_EQ(plantAfter.Bytes.find(Patient), std::string::npos);
    const std::string what = std::string(file.Name) == "CrashReport" ? "the crash report " : "";
    EXPECT_NE(warning.find("Refused to write " + what + path), std::string::npos) << warning;
}

INSTANTIATE_TEST_SUITE_P(Programs, GuardedFiles,
                         ::testing::Combine(::testing::ValuesIn(ProgramFiles),
                                            ::testing::Values(TPlant::Link, TPlant::ForeignFile)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) == TPlant::Link ? "_SymbolicLink"
                                                                             : "_ForeignFile");
                         });

// The folder of cloud data kept for scripts: another user's folder, one others may write, or a link
// is not used; what is in it is neither offered nor removed.
// The log folder, in a share without the sticky bit, replaced by a link to another folder: nothing is
// written through it, and the warning names the folder.
TEST(GuardedLogFolder, ALogFolderReplacedByALinkIsNotWrittenThrough) {
    test::TTempFolder dir;
    const std::string share = dir / "share", logs = share + "/logs", elsewhere = dir / "elsewhere";
    ASSERT_EQ(::mkdir(share.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(share.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), logs.c_str()), 0);
    {
        TFileLogDestination log(logs, "hvediclient.log");
        const std::string err = WritePatientLines(log, 2);
        EXPECT_NE(err.find(logs), std::string::npos) << err;
        EXPECT_EQ(err.find("cannot be written"), err.rfind("cannot be written")) << "warned once: " << err;
    }
    EXPECT_EQ(OwnFilesText(elsewhere), "") << "the log was written through the link";
    DIR* d = ::opendir(elsewhere.c_str());
    ASSERT_NE(d, nullptr);
    int entries = 0;
    while (::readdir(d))
        ++entries;
    ::closedir(d);
    EXPECT_EQ(entries, 2) << "only . and ..";
}

TEST(GuardedCloudFolder, AFolderThatIsNotOursAloneIsNotUsed) {
    test::TTempFolder dir;
    const auto plantItem = [](const std::string& folder) {
        test::WriteFile(folder + "/0001-1-0.item", "DataID=D1\nServiceID=SVC\nPurposeID=P\n");
        test::WriteFile(folder + "/0001-1-0.data", Patient);
        test::WriteFile(folder + "/0002-1-0.data", "stray");
    };
    struct TCase {
        const char* Name;
        std::function<std::string()> Make;
        const char* Problem;
    };
    const TCase cases[] = {
        {"WritableByAll",
         [&] {
             const std::string f = dir / "all";
             ::mkdir(f.c_str(), 0700);
             ::chmod(f.c_str(), 01777);
             plantItem(f);
             return f;
         },
         "writable by group or others"},
        {"Link",
         [&] {
             const std::string real = dir / "real";
             ::mkdir(real.c_str(), 0700);
             plantItem(real);
             ::symlink(real.c_str(), (dir / "link").c_str());
             return dir / "link";
         },
         "symbolic link"},
        {"AnotherUsers",
         [&] {
             const std::string f = dir / "foreign";
             ::mkdir(f.c_str(), 0700);
             plantItem(f);
             if (::geteuid() == 0)
                 EXPECT_EQ(::chown(f.c_str(), Nobody, Nobody), 0);
             else
                 ::chmod(f.c_str(), 0770);
             return f;
         },
         ::geteuid() == 0 ? "owned by user 65534" : "writable by group or others"},
    };
    for (const auto& c : cases) {
        const std::string folder = c.Make();
        const std::vector<std::string> lines = UseHVCloudUnreadFolder(folder);
        ASSERT_EQ(lines.size(), 1u) << c.Name;
        EXPECT_NE(lines[0].find("The cloud data folder " + folder + "/ is not used"), std::string::npos)
            << c.Name << ": " << lines[0];
        EXPECT_NE(lines[0].find(c.Problem), std::string::npos) << c.Name << ": " << lines[0];
        // nothing removed (the stray data too), nothing offered
        EXPECT_EQ(test::ReadFile(folder + "/0001-1-0.data"), Patient) << c.Name;
        EXPECT_EQ(test::ReadFile(folder + "/0002-1-0.data"), "stray") << c.Name;
    }
    // Our own private folder is used, and its items are told.
    const std::string own = dir / "own";
    ::mkdir(own.c_str(), 0700);
    plantItem(own);
    const std::vector<std::string> lines = UseHVCloudUnreadFolder(own);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("DataID D1"), std::string::npos) << lines[0];
    EXPECT_FALSE(test::ReadFile(own + "/0002-1-0.data") == "stray"); // the stray is cleared away
    UseHVCloudUnreadFolder(dir / "unused");
}

} // namespace
} // namespace hv
