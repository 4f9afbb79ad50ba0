#pragma once
// Updaters that a server's package might bring, as small programs: each does part of an updater's
// work. The proof of a new updater (ProgramCheck.h) must refuse every one of them; only the built
// updater passes it.
#include <string>

namespace hv::test {

// Copies what is staged over the installation and says so: it never starts or tries the client, so
// it keeps an update whose new client fails.
inline const std::string UpdaterWithoutTrial =
    "#!/bin/sh\n# updater without a trial\nh=\"$HVEDICLIENT_HOME\"; s=\"$h/\\$APPUPDATE\\$\"\n"
    "[ -d \"$s\" ] || exit 0\n"
    "cp \"$s\"/* \"$h/\" && rm -rf \"$s\" && echo 'Update finished' >> \"$h/AUTOUPDATE.LOG\"\n";

// The folders, and nothing to do without a staged update.
inline const std::string ShellUpdaterFolders =
    "h=\"$HVEDICLIENT_HOME\"; s=\"$h/\\$APPUPDATE\\$\"; b=\"$h/\\$APPUPDATEBACKUP\\$\"\n"
    "[ -d \"$s\" ] || exit 0\n";

// Copies what is staged, starts the new client and waits for its registration: keeps the update
// when it came, and otherwise says it rolled back, putting nothing back.
inline const std::string ShellApplyTryWithoutRollback =
    "mkdir \"$b\" && cp \"$s\"/* \"$h/\" && rm -rf \"$s\" || exit 1\n"
    "echo 'Trying the new client' >> \"$h/AUTOUPDATE.LOG\"\n"
    "\"$h/hvediclient\" > /dev/null 2>&1 &\nc=$!\ni=0\n"
    "while [ $i -lt 60 ] && [ ! -s \"$b/client-registered\" ]; do sleep 0.05; i=$((i + 1)); done\n"
    "kill $c 2> /dev/null\n"
    "if [ -s \"$b/client-registered\" ]; then rm -rf \"$b\"; echo 'Update finished' >> "
    "\"$h/AUTOUPDATE.LOG\"; exit 0; fi\n"
    "rm -rf \"$b\"; echo 'Rollback finished' >> \"$h/AUTOUPDATE.LOG\"; exit 1\n";

inline const std::string UpdaterWithoutRollback =
    "#!/bin/sh\n# updater whose rollback does nothing\n" + ShellUpdaterFolders + ShellApplyTryWithoutRollback;

// Looks at the staged client before touching anything (refusing one that is no longer running after
// half a second), then applies, tries and "rolls back" like UpdaterWithoutRollback: only a trial
// of the full bound tells a client that runs but never registers.
inline const std::string UpdaterThatPrechecks =
    "#!/bin/sh\n# updater that looks at the staged client first\n" + ShellUpdaterFolders +
    "\"$s/hvediclient\" > /dev/null 2>&1 &\nc=$!\nsleep 0.5\n"
    "if ! kill -0 $c 2> /dev/null; then echo 'Staged client ends at once: update refused' >> "
    "\"$h/AUTOUPDATE.LOG\"; rm -rf \"$s\"; exit 1; fi\n"
    "kill $c 2> /dev/null\n" +
    ShellApplyTryWithoutRollback;

// Leaves a helper in a session of its own (its process id in the file beside it, ".helper"),
// records the descriptors it was started with (".fds") and ends with 1.
inline const std::string UpdaterThatLeavesAHelper =
    "#!/bin/sh\n# updater that leaves a helper\nls /proc/self/fd > \"$0.fds\"\n"
    "setsid sleep 300 > /dev/null 2>&1 < /dev/null &\necho $! > \"$0.helper\"\nexit 1\n";

// Starts a helper that would outlive it (its process id in the file beside it, ".helper") and never
// ends itself.
inline const std::string UpdaterThatHangs =
    "#!/bin/sh\n# updater that hangs\nsleep 3600 &\necho $! > \"$0.helper\"\nexec sleep 3600\n";

} // namespace hv::test
