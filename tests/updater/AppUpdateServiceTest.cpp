// The update engine on a real program folder: the steps and their log lines, names matched
// without regard to case, refusals that leave everything untouched, and rollback.
#include "UpdateEngineTestBase.h"

#include "client/AppUpdateHelper.h"
#include "foundation/io/UpdateTransaction.h"
#include "foundation/system/ServicesLib.h"
#include "foundation/text/Guid.h"
#include "updater/AppUpdateService.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;
using V = std::vector<std::string>;

class AppUpdateServiceTest : public test::TUpdateEngineTestBase {
protected:
    AppUpdateServiceTest() : TUpdateEngineTestBase("hvupd") {}
    void SetUp() override {
        TUpdateEngineTestBase::SetUp();
        fs::create_directories(Stage);
        fs::create_directories(Prog + "/data");
        // The client gets mode 0755 so the installed program is an executable file, as the later
        // "Checking program" step of an update finds it.
        WriteFile(Prog + "/hvediclient", test::ProgramBytes("client v1"));
        fs::permissions(Prog + "/hvediclient", fs::perms(0755));
        // Installed in upper case while the staged copy is "b.dll": names match regardless of
        // case, so the staged file replaces this one and keeps the installed spelling rather than
        // adding a second file.
        WriteFile(Prog + "/B.DLL", "library v1");
        // Removed by manifests that list it as "OLD.TXT", which only works because delete names
        // are also matched without regard to case.
        WriteFile(Prog + "/old.txt", "to be deleted");
        WriteFile(Prog + "/manifest.xml", test::Manifest("", "1"));
        // Nothing stages or deletes this file, so it must survive every update and rollback
        // unchanged.
        WriteFile(Prog + "/data/keep.dat", "data");
        // A file outside the program folder, read back after each refused update to show that no
        // delete or link reached it.
        WriteFile(Dir / "outside.txt", "outside");
    }
    // Stages a full update: a new client, a lower-case library name, a brand-new file, a subfolder
    // whose contents must not be installed, and a manifest wrapping the given body.
    void StageUpdate(const std::string& manifestBody) {
        WriteFile(Stage + "/hvediclient", test::ProgramBytes("client v2"));
        WriteFile(Stage + "/b.dll", "library v2");
        WriteFile(Stage + "/new.txt", "brand new");
        fs::create_directories(Stage + "/subfolder");
        WriteFile(Stage + "/subfolder/ignored", "x");
        WriteFile(Stage + "/manifest.xml", test::Manifest(manifestBody));
    }
};

// Runs the whole sequence: stop services, kill processes, delete, copy files, copy the manifest
// last, check the program, restart, then remove the staging folder; the expected log fixes that
// order.
TEST_F(AppUpdateServiceTest, AppliesTheUpdateWithEveryLogLineInOrder) {
    StageUpdate("<DeleteFiles><FileName>OLD.TXT</FileName><FileName>gone.txt</FileName></DeleteFiles>"
                "<StopServices><ServiceName>HVEDIClient</ServiceName></StopServices>"
                "<RestartServices><ServiceName>HVEDIClient</ServiceName></RestartServices>");
    TTarvikAppUpdateService engine(Options());
    // An empty instance identifier leaves service names exactly as the manifest gives them, as the
    // next-but-one test shows.
    engine.BeginUpdate("", nullptr);
    // The tree maps each relative path to its contents, folders to "<dir>" and the program and
    // manifest to fingerprints; "subfolder/ignored" is absent because staged subfolders are not
    // installed.
    const auto tree = test::InstalledTree(Prog);
    EXPECT_EQ(
        tree,
        (std::map<std::string, std::string>{
            {"hvediclient", test::Fingerprint(test::ProgramBytes("client v2"))},
            {"B.DLL", "library v2"}, // replaced, not duplicated
            {"new.txt", "brand new"},
            {"manifest.xml",
             test::Fingerprint(test::Manifest(
                 "<DeleteFiles><FileName>OLD.TXT</FileName><FileName>gone.txt</FileName></"
                 "DeleteFiles><StopServices><ServiceName>HVEDIClient</ServiceName></"
                 "StopServices><RestartServices><ServiceName>HVEDIClient</ServiceName></RestartServices>"))},
            {"data", "<dir>"},
            {"data/keep.dat", "data"}}));
    // On success both the staging folder and the backup folder are gone, so a later start finds
    // nothing to apply or roll back.
    EXPECT_FALSE(fs::exists(Stage));
    EXPECT_FALSE(fs::exists(engine.BackupDir()));
    const std::string p = Prog + "/";
    const std::string s = p + "$APPUPDATE$/";
    // Staged files are checked and copied in the order b.dll, hvediclient, new.txt; each in-use
    // check names the installed spelling and each copy the staged one; "gone.txt" is only logged
    // as not found, not treated as an error.
    EXPECT_EQ(
        test::UpdateLogLines(Prog),
        (V{"BeginUpdate", "InitVars", "FSourceDir: " + s, "FTargetDir: " + p, "ReadXML", "CheckUpdate",
           "InternalStopServices", "Stopping service: HVEDIClient", "InternalKillProcesses",
           "InternalDeleteFiles", "Deleting file: " + p + "old.txt", "File found - deleting",
           "Deleting file: " + p + "gone.txt", "File not found: " + p + "gone.txt", "InternalUpdateFiles",
           "Checking if file is in use: " + p + "B.DLL", "Copying file: " + s + "b.dll",
           "Checking if file is in use: " + p + "hvediclient", "Copying file: " + s + "hvediclient",
           "Checking if file is in use: " + p + "new.txt", "Copying file: " + s + "new.txt",
           "Copying manifest file: " + s + "manifest.xml", "Checking program: " + p + "hvediclient",
           "InternalRestartServices", "Restarting service: HVEDIClient",
           // not installed in this registry: logged, and nothing to undo or to try, since it did
           // not run before either
           "Service did not start: HVEDIClient", "InternalRestartProcesses", "DeleteUpdateFiles",
           "Preparing to remove source dir: " + s, "Update finished"}));
}

// The identifier must parse as a GUID and print back to the same string, so it is in canonical
// form.
TEST(AppUpdateServiceCallback, IdentifierIsAGuidOfItsOwn) {
    TGUID guid{};
    ASSERT_TRUE(TryStringToGUID(ITarvikAppUpdateServiceCallback::IID, guid));
    EXPECT_EQ(GUIDToString(guid), ITarvikAppUpdateServiceCallback::IID);
    // the client's update helper has a callback of its own, not to be taken for this one
    EXPECT_STRNE(ITarvikAppUpdateServiceCallback::IID, ITarvikAppUpdateHelperCallback::IID);
}

TEST_F(AppUpdateServiceTest, InstanceIdentifierQualifiesTheManifestsServices) {
    // With no instance the name is returned unchanged; with "SITE2" the engine stops
    // "HVEDIClient_SITE2", the manifest name joined to the instance by an underscore.
    EXPECT_EQ(TTarvikAppUpdateService::ServiceNameForInstance("HVEDIClient", ""), "HVEDIClient");
    StageUpdate("<StopServices><ServiceName>HVEDIClient</ServiceName></StopServices>");
    TTarvikAppUpdateService engine(Options());
    engine.BeginUpdate("SITE2", nullptr);
    const auto lines = test::UpdateLogLines(Prog);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Stopping service: HVEDIClient_SITE2"), lines.end());
}

// Each of these is refused before anything is touched: the program folder is as it was, the
// staging folder stays, nothing outside changes.
TEST_F(AppUpdateServiceTest, RefusesUnsafeOrBrokenUpdatesBeforeTouchingAnything) {
    // Label names the case in failure output, Body is the manifest body, Extra optionally alters
    // the program or staging folder after staging, and Message is a substring the exception text
    // must contain.
    struct TCase {
        const char* Label;
        std::string Body;
        std::function<void(const std::string& prog, const std::string& stage)> Extra;
        const char* Message;
    };
    const std::vector<TCase> cases = {
        {"dot-dot delete", "<DeleteFiles><FileName>../outside.txt</FileName></DeleteFiles>", nullptr,
         "File name in manifest leaves the program folder: ../outside.txt"},
        {"backslash dot-dot", "<DeleteFiles><FileName>data\\..\\..\\outside.txt</FileName></DeleteFiles>",
         nullptr, "leaves the program folder"},
        {"absolute delete", "<DeleteFiles><FileName>/etc/passwd</FileName></DeleteFiles>", nullptr,
         "is not a name inside the program folder"},
        {"dot-dot process", "<KillProcesses><ProcName>../../bin/sh</ProcName></KillProcesses>", nullptr,
         "Process name in manifest leaves the program folder"},
        {"restart process outside", "<RestartProcesses><ProcName>/bin/sh</ProcName></RestartProcesses>",
         nullptr, "is not a name inside the program folder"},
        {"service name", "<StopServices><ServiceName>bad name;x</ServiceName></StopServices>", nullptr,
         "Invalid service name in manifest: bad name;x"},
        {"through an installed link", "<DeleteFiles><FileName>lnk/outside.txt</FileName></DeleteFiles>",
         [](const std::string& prog, const std::string&) {
             // The link lies inside the program folder but points to its parent, so
             // "lnk/outside.txt" looks contained by name yet resolves outside; the engine refuses
             // any installed link on the path.
             fs::create_directory_symlink(fs::path(prog).parent_path(), prog + "/lnk");
         },
         "Installed name is a link"},
        {"staged link", "",
         [](const std::string&, const std::string& stage) {
             // A staged symbolic link is refused even though its target exists, because only
             // regular files may be staged.
             fs::create_symlink("/etc/passwd", stage + "/passwd");
         },
         "Staged file is not a regular file"},
        {"staged fifo", "",
         [](const std::string&, const std::string& stage) { ::mkfifo((stage + "/pipe").c_str(), 0600); },
         "Staged file is not a regular file"},
        // The updater's own folders, in every list, in any letter case and spelling: a rollback
        // needs its journal and backups, and the staging folder is what it applies.
        {"delete the journal", "<DeleteFiles><FileName>$APPUPDATEBACKUP$/journal</FileName></DeleteFiles>",
         nullptr, "File name in manifest names the updater's own folder: $APPUPDATEBACKUP$/journal"},
        {"delete a backup, other case",
         "<DeleteFiles><FileName>.\\$appupdatebackup$\\f1</FileName></DeleteFiles>", nullptr,
         "names the updater's own folder"},
        {"delete the staged manifest",
         "<DeleteFiles><FileName>$APPUPDATE$/manifest.xml</FileName></DeleteFiles>", nullptr,
         "names the updater's own folder"},
        {"delete an unpacking folder",
         "<DeleteFiles><FileName>$APPUPDATE$.unpack-x/a</FileName></DeleteFiles>", nullptr,
         "names the updater's own folder"},
        {"kill from the backup", "<KillProcesses><ProcName>$APPUPDATEBACKUP$/f1</ProcName></KillProcesses>",
         nullptr, "Process name in manifest names the updater's own folder"},
        {"run from the staging folder",
         "<RestartProcesses><ProcName>$APPUPDATE$/hvediclient</ProcName></RestartProcesses>", nullptr,
         "Process name in manifest names the updater's own folder"},
        {"staged file named as the backup folder", "",
         [](const std::string&, const std::string& stage) { WriteFile(stage + "/$APPUPDATEBACKUP$", "x"); },
         "Staged file name names the updater's own folder"},
        // The files the new manifest lists are looked for afterwards: their names are checked now.
        {"listed file outside",
         "<UpdateFiles><UpdateFile FileName=\"..\\outside.txt\"><Version>2</Version></UpdateFile>"
         "</UpdateFiles>",
         nullptr, "File name in manifest leaves the program folder: ..\\outside.txt"},
        {"listed file absolute",
         "<UpdateFiles><UpdateFile FileName=\"/etc/passwd\"><Version>2</Version></UpdateFile></UpdateFiles>",
         nullptr, "File name in manifest is not a name inside the program folder: /etc/passwd"},
        {"listed file in the backup folder",
         "<UpdateFiles><UpdateFile FileName=\"$APPUPDATEBACKUP$/journal\"><Version>2</Version>"
         "</UpdateFile></UpdateFiles>",
         nullptr, "File name in manifest names the updater's own folder: $APPUPDATEBACKUP$/journal"},
        {"listed file through an installed link",
         "<UpdateFiles><UpdateFile FileName=\"lnk/outside.txt\"><Version>2</Version></UpdateFile>"
         "</UpdateFiles>",
         [](const std::string& prog, const std::string&) {
             fs::create_directory_symlink(fs::path(prog).parent_path(), prog + "/lnk");
         },
         "Installed name is a link"},
        {"not well-formed manifest", "<DeleteFiles><FileName>old.txt</FileName></Oops>", nullptr,
         "Source manifest file is not well-formed XML"},
        {"missing manifest", "",
         [](const std::string&, const std::string& stage) { fs::remove(stage + "/manifest.xml"); },
         "Source manifest file missing"},
    };
    // Each case starts from the same state: the staging folder is rebuilt and the link an earlier
    // case may have made is removed (removing a missing path just returns false).
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Label);
        fs::remove_all(Stage);
        fs::remove(Prog + "/lnk");
        fs::create_directories(Stage);
        StageUpdate(tc.Body);
        if (tc.Extra)
            tc.Extra(Prog, Stage);
        // Snapshots taken after staging and the Extra hook, so the checks below prove BeginUpdate
        // itself changed nothing.
        const auto before = test::InstalledTree(Prog);
        const auto staged = test::InstalledTree(Stage);
        TTarvikAppUpdateService engine(Options());
        try {
            engine.BeginUpdate("", nullptr);
            // Reached only if BeginUpdate returned normally, which a refused update must not do.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            // Matched as a substring, so several cases give only the distinctive tail of the
            // message.
            EXPECT_NE(std::string(e.what()).find(tc.Message), std::string::npos) << e.what();
        }
        EXPECT_EQ(test::InstalledTree(Prog), before);
        EXPECT_EQ(test::InstalledTree(Stage), staged);
        EXPECT_EQ(ReadFile(Dir / "outside.txt"), "outside");
        // A refusal comes before any backup is made, so no backup folder may exist afterwards.
        EXPECT_FALSE(fs::exists(engine.BackupDir()));
        const auto lines = test::UpdateLogLines(Prog);
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 is a starts-with test: the run's final log line must be the logged
        // EAppUpdateError.
        EXPECT_EQ(lines.back().rfind("EXCEPTION: EAppUpdateError - ", 0), 0u) << lines.back();
        // Removing the log means the next case's lines, and its last-line check, come only from
        // its own run.
        fs::remove(Prog + "/AUTOUPDATE.LOG");
    }
}

// Old.txt is deleted, then B.DLL and hvediclient are replaced, then new.txt fails; all three
// changes must be undone, and the restore lines come in the reverse order of the changes.
TEST_F(AppUpdateServiceTest, FailurePartWayRollsEverythingBack) {
    StageUpdate("<DeleteFiles><FileName>old.txt</FileName></DeleteFiles>");
    // The third staged file cannot be put in place: a folder of its name is in the way.
    fs::create_directories(Prog + "/new.txt/x");
    const auto before = test::InstalledTree(Prog);
    TTarvikAppUpdateService engine(Options());
    EXPECT_THROW(engine.BeginUpdate("", nullptr), EAppUpdateError);
    EXPECT_EQ(test::InstalledTree(Prog), before);
    // Tried and undone: the package goes, so nothing applies it again.
    EXPECT_FALSE(fs::exists(Stage));
    EXPECT_FALSE(fs::exists(engine.BackupDir()));
    const std::string p = Prog + "/";
    const auto lines = test::UpdateLogLines(Prog);
    // The last nine lines: the exception, the restores, then removal of the package so a failed
    // update is not retried.
    const V tail(lines.end() - 9, lines.end());
    EXPECT_EQ(tail, (V{"EXCEPTION: EAppUpdateError - A folder is in the way of " + p + "new.txt",
                       "Rolling back update", "Restoring file: " + p + "hvediclient",
                       "Restoring file: " + p + "B.DLL", "Restoring file: " + p + "old.txt",
                       "Rollback finished", "Staged update not applied: " + p + "$APPUPDATE$",
                       "DeleteUpdateFiles", "Preparing to remove source dir: " + p + "$APPUPDATE$/"}));
}

// B.DLL is copied before hvediclient, so by the time the held program fails it has already been
// replaced; the unchanged tree therefore shows that rollback put it back.
TEST_F(AppUpdateServiceTest, FileHeldOpenIsWaitedForThenRolledBack) {
    StageUpdate("");
    // A read-only descriptor is enough for the engine to count the file as in use.
    const int fd = ::open((Prog + "/hvediclient").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto before = test::InstalledTree(Prog);
    TTarvikAppUpdateService engine(Options());
    try {
        engine.BeginUpdate("", nullptr);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "File is still locked and cannot be updated: " + Prog + "/hvediclient");
    }
    ::close(fd);
    EXPECT_EQ(test::InstalledTree(Prog), before);
    const auto lines = test::UpdateLogLines(Prog);
    // The engine logs the wait exactly twice before giving up with the locked-file error.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "File in use - waiting: " + Prog + "/hvediclient"), 2);
}

} // namespace
} // namespace hv

namespace hv {
namespace {

// A rollback never deletes a backup it did not put back: a journal that cannot be read, or one that
// does not name every backup in the folder (lost lines), keeps the folder, says so and fails.
TEST_F(AppUpdateServiceTest, RollbackThatCannotRestoreEveryBackupKeepsIt) {
    // Journal is written as the leftover journal's contents; Line is a prefix that some log line
    // must start with.
    struct TCase {
        const char* Label;
        std::string Journal;
        const char* Line;
    };
    // 17 << 20 is 17,825,792 bytes, a journal the engine refuses to read; the other two cases
    // leave backup f1 named by no journal line.
    const std::vector<TCase> cases = {
        {"journal too large to read", std::string(17 << 20, 'x'),
         "Rollback incomplete - the journal cannot be read, the backup is kept"},
        {"journal emptied", "", "Backup not restored"},
        {"journal names another backup", "DELETE\tother.txt\tf9\n", "Backup not restored"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Label);
        // A backup folder with a journal and no COMMIT line makes BeginUpdate roll it back before
        // doing anything else.
        const std::string backup = Prog + "/$APPUPDATEBACKUP$";
        fs::remove_all(backup);
        fs::create_directories(backup);
        WriteFile(backup + "/journal", tc.Journal);
        WriteFile(backup + "/f1", "version 1 of old.txt");
        TTarvikAppUpdateService engine(Options());
        EXPECT_THROW(engine.BeginUpdate("", nullptr), Exception);
        // The unrestored backup keeps its contents and the journal stays, so the data can still be
        // recovered later.
        EXPECT_EQ(ReadFile(backup + "/f1"), "version 1 of old.txt");
        EXPECT_TRUE(fs::exists(backup + "/journal"));
        const auto lines = test::UpdateLogLines(Prog);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind(tc.Line, 0) == 0; }));
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l == "Rollback finished"; }));
        // Nothing new is applied over it either.
        EXPECT_TRUE(fs::exists(Stage));
        fs::remove(Prog + "/AUTOUPDATE.LOG");
    }
}

} // namespace
} // namespace hv

namespace hv {
namespace {

// The client unpacks into a folder of its own and renames it to the staging folder only once it is
// whole and synced: an unpack that a power cut interrupted is removed and never applied, one that
// is under way is left to its client, and a sealed one replaces an older staged update.
TEST_F(AppUpdateServiceTest, OnlyASealedStagingFolderIsApplied) {
    // Lists the folders in the program folder whose names start with the unpack prefix
    // "$APPUPDATE$.unpack-".
    const auto unpackFolders = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Prog))
            if (e.path().filename().string().rfind("$APPUPDATE$.unpack-", 0) == 0)
                names.push_back(e.path().string());
        return names;
    };
    // The fixture's empty staging folder is removed so that only unpack folders can supply an
    // update.
    fs::remove_all(Stage);
    const auto before = test::InstalledTree(Prog);
    {
        SCOPED_TRACE("interrupted: the manifest and a program unpacked, no process holds the folder");
        std::string folder;
        {
            // The unpack object creates a folder of its own under the unpack prefix, and leaving
            // its scope without Seal removes it.
            TStagingUnpack unpack(Stage);
            folder = unpack.Folder();
            WriteFile(folder + "/manifest.xml", test::Manifest(""));
            WriteFile(folder + "/hvediclient", test::ProgramBytes("client v2"));
            // A power cut: the object's clean-up never runs.
            fs::copy(folder, folder + "-cut", fs::copy_options::recursive);
        }
        fs::rename(folder + "-cut", folder);
        TTarvikAppUpdateService engine(Options());
        engine.BeginUpdate("", nullptr);
        // The abandoned folder is deleted and logged under the staging folder's name, and nothing
        // is installed.
        EXPECT_TRUE(engine.NothingStaged());
        EXPECT_TRUE(unpackFolders().empty());
        EXPECT_EQ(test::InstalledTree(Prog), before);
        const auto lines = test::UpdateLogLines(Prog);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Interrupted unpack removed: it is no staged update: " + Prog + "/$APPUPDATE$"),
                  lines.end());
    }
    {
        SCOPED_TRACE("under way: its client holds it");
        // Still in scope here, so the engine must leave this folder alone and apply nothing.
        TStagingUnpack unpack(Stage);
        WriteFile(unpack.Folder() + "/manifest.xml", test::Manifest(""));
        TTarvikAppUpdateService engine(Options());
        engine.BeginUpdate("", nullptr);
        EXPECT_TRUE(engine.NothingStaged());
        EXPECT_EQ(unpackFolders(), std::vector<std::string>{unpack.Folder()});
        EXPECT_EQ(test::InstalledTree(Prog), before);
    }
    // Checked after the scope closed: the unsealed folder was removed by its own object, not by
    // the engine.
    EXPECT_TRUE(unpackFolders().empty()) << "an unpack that is not sealed goes with its client";
    {
        SCOPED_TRACE("sealed: in place of an older staged update");
        fs::create_directories(Stage);
        WriteFile(Stage + "/older.txt", "an older update");
        TStagingUnpack unpack(Stage);
        WriteFile(unpack.Folder() + "/new.txt", "brand new");
        WriteFile(unpack.Folder() + "/manifest.xml", test::Manifest(""));
        // Sealing renames the unpack folder over the staging folder, so "older.txt" disappears and
        // only the two new files remain.
        unpack.Seal();
        EXPECT_TRUE(unpackFolders().empty());
        EXPECT_EQ(test::InstalledTree(Stage),
                  (std::map<std::string, std::string>{{"manifest.xml", test::Manifest("")},
                                                      {"new.txt", "brand new"}}));
        TTarvikAppUpdateService engine(Options());
        engine.BeginUpdate("", nullptr);
        EXPECT_EQ(ReadFile(Prog + "/new.txt"), "brand new");
        // The sealed update is applied like any other, and its staging folder is removed
        // afterwards.
        EXPECT_FALSE(fs::exists(Stage));
    }
}

} // namespace
} // namespace hv

namespace hv {
namespace {

// The power goes between the commit and putting the new updater in place: whichever updater starts
// next (here the installed one) puts it in place and finishes the update; nothing depends on the new
// one to recover.
TEST_F(AppUpdateServiceTest, CommittedUpdateWhoseNewUpdaterIsNotInPlaceIsFinished) {
    // No staging folder: the only work is the committed journal left in the backup folder.
    fs::remove_all(Stage);
    WriteFile(Prog + "/hvediclientupd", "installed updater");
    const std::string backup = Prog + "/$APPUPDATEBACKUP$";
    fs::create_directories(backup);
    WriteFile(Prog + "/.hvupd-f1", "new updater");
    // A REPLACE line with tab-separated fields for the installed name, the backup name and the
    // temporary file holding the new content, followed by TRIAL and COMMIT: the update is
    // committed, but the new updater is not yet in place.
    WriteFile(backup + "/journal", "REPLACE\thvediclientupd\tf1\t.hvupd-f1\nTRIAL\nCOMMIT\n");
    TTarvikAppUpdateService engine(Options());
    engine.BeginUpdate("", nullptr);
    // The temporary file has been moved into place under the updater's name, and the backup folder
    // is removed once the journal is finished.
    EXPECT_EQ(ReadFile(Prog + "/hvediclientupd"), "new updater");
    EXPECT_FALSE(fs::exists(Prog + "/.hvupd-f1"));
    EXPECT_FALSE(fs::exists(backup));
    const auto lines = test::UpdateLogLines(Prog);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Installing the new updater: " + Prog + "/hvediclientupd"),
        lines.end());
    // Finishing a committed update ends with the same final line as a normal update.
    EXPECT_EQ(lines.back(), "Update finished");
}

} // namespace
} // namespace hv
