#pragma once
// A test hook, and nothing else: lets tests kill a program at a chosen step, deterministically and
// without sleeps, the way a power loss or SIGKILL would.
//
//   <variable>=<point>            the program raises SIGKILL on itself at <point>
//   <variable>=<point>:<file>     the same, once: only when <file> can be created there (O_EXCL), so
//                                 a program started again by its supervisor goes on; the file tells
//                                 the test that the point was reached
//   <variable>=<point>:<file>:stop  the same, but the program stops (SIGSTOP) instead: the test
//                                 then cuts the power (kills every process at once) or lets it go on
//
// Without the variable (production) a point is one getenv and nothing happens.
namespace hv {

// The updater's points (AppUpdateService.cpp), in the order an update passes them:
//   before-backup   services stopped and programs ended, the journal begun, no file touched yet
//   mid-copy        part of a file larger than one copy block (1 MiB) written beside its target
//   before-commit   every new file but a new updater in place and checked, nothing restarted yet
//   mid-trial       the new version's services started and being tried, not yet committed
//   mid-commit      committed, a new updater not yet put in place (only when the update brings one)
//   before-restart  committed (the trial passed, a new updater in place), the staging folder, the
//                   journal and the backups not yet removed
inline constexpr const char* UpdaterTestKillVariable = "HV_UPDATER_TEST_KILL_AT";
// The client's points (AppUpdateHelper.cpp):
//   mid-download    the application update partly downloaded
//   mid-staging     the staging folder partly unpacked
inline constexpr const char* ClientTestKillVariable = "HV_CLIENT_TEST_KILL_AT";
// The replacement of a settings file (DataListFileIO.cpp), in the client and the administrator:
//   replace-temp-created  the temporary file made, empty
//   replace-temp-written  the new content written, not flushed
//   replace-temp-synced   the new content on disk, the old file still in place
//   replace-kept          a damaged old file linked to its ".bad-" name, not yet replaced
//   replace-renamed       the new file in place, the folder not yet flushed
inline constexpr const char* SettingsTestKillVariable = "HV_SETTINGS_TEST_KILL_AT";

void TestKillPoint(const char* variable, const char* point);

} // namespace hv
