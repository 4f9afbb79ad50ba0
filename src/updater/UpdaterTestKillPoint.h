#pragma once
// A test hook, and nothing else: lets the drills kill the updater at a chosen step of an update,
// deterministically and without sleeps, the way a power loss or SIGKILL would.
//
//   HV_UPDATER_TEST_KILL_AT=<point>            the updater raises SIGKILL on itself at <point>
//   HV_UPDATER_TEST_KILL_AT=<point>:<file>     the same, once: only when <file> can be created
//                                              (O_EXCL) there, so an updater started again by its
//                                              supervisor goes on; the file tells the test it fired
//
// Points, in the order an update passes them:
//   before-backup   services stopped and programs ended, the journal begun, no file touched yet
//   mid-copy        part of a file larger than one copy block (1 MiB) written beside its target
//   before-commit   every new file in place and checked, the commit not yet written
//   before-restart  committed and the staging folder removed, no service restarted yet
//
// Without the variable (production) each point is one getenv and nothing happens.
namespace hv {

void UpdaterTestKillPoint(const char* point);

} // namespace hv
