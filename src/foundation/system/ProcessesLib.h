#pragma once
// Process control: run a command line and wait, start a program or open a document, list and
// terminate processes by program file, a single-instance marker, and the administrator test.
//
// No shell is ever involved: command lines are split into an argument vector by the quote rules
// below and started with posix_spawnp.
#include "foundation/Exception.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace hv {

HV_DECLARE_EXCEPTION(EProcessError, Exception);

// The single-instance marker: an open lock file whose lock the kernel drops when the holder ends,
// however it ends, so a crashed program never looks running. Closing the object releases it.
class TTarvikProcessesLibSemaphore {
public:
    explicit TTarvikProcessesLibSemaphore(int handle) : Handle(handle) {}
    ~TTarvikProcessesLibSemaphore();
    TTarvikProcessesLibSemaphore(const TTarvikProcessesLibSemaphore&) = delete;
    TTarvikProcessesLibSemaphore& operator=(const TTarvikProcessesLibSemaphore&) = delete;

    int Handle; // the lock file's descriptor; -1 when it could not be made
};

// One running process: its program (full path, or file name only) and process id.
struct TProcessEntry {
    std::string Name;
    pid_t ProcessID = 0;
};

// Window show states of the original; Linux programs have no window state to pass, so they are
// accepted and ignored.
enum TShowWindow { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5 };

namespace TarvikProcessesLib {

// Splits a command line into arguments by the shell's quoting rules, with no expansion of any kind
// (no variables, globs, redirections or command separators; those characters are plain text):
// white space separates; '...' is literal; in "..." a backslash escapes only " and \; outside
// quotes a backslash takes the next character literally; quotes join with the text around them and
// '' is an empty argument. An unclosed quote raises EProcessError.
std::vector<std::string> SplitCommandLine(std::string_view cmdLine);

// Starts the command line (split as above; the first argument names the program, found on PATH when it has no
// "/") and waits for it to end. True with retVal the exit code (128 + the signal number when a
// signal ended it); false with retVal the OS error code when it could not be started (2 for a
// missing program). With a time-out, a process still running then is killed and reaped, and the
// result is false with retVal ETIMEDOUT. No handle of this process is inherited.
bool CreateProcessAndWait(std::string_view cmdLine, int visibility, int& retVal,
                          std::optional<std::chrono::milliseconds> timeout = std::nullopt);
// As CreateProcessAndWait without a time-out, asking cancelled() every 100 ms while the process
// runs: when it answers true the process is killed and reaped, and the result is false with
// retVal ECANCELED (a stopped profile must not wait for a program that never ends).
bool CreateProcessAndWaitCancellable(std::string_view cmdLine, int visibility, int& retVal,
                                     const std::function<bool()>& cancelled);

// Starts a program (params split as a command line, in startDir when not empty) without waiting;
// a name that is not an executable file (a document, an address) is handed to the desktop's
// opener, xdg-open. True when it could be started.
bool RunExecutable(long handle, const std::string& exeName, std::string_view params,
                   const std::string& startDir, int showCmd);
void OpenWebsite(const std::string& url);
void OpenWebsite(long handle, const std::string& url);

// The running processes whose program can be read (other users' processes need root rights), by
// process id: with fullPathCheck the program's full path, else its file name.
bool GetProcessList(std::vector<TProcessEntry>& resultList, bool fullPathCheck);
// The names of the running processes whose program is specificProcess: the same full path with
// fullPathCheck, else the same file name. Names are compared exactly (Linux file names are case
// sensitive).
bool GetProcessListSpecific(const std::string& specificProcess, std::vector<std::string>& resultList,
                            bool fullPathCheck);
bool IsProcessRunning(const std::string& fileName, bool fullPathCheck);

// Kills every process whose program matches fileName (as IsProcessRunning) and waits up to
// waitTimeout for each to end; raises when one does not. Never kills the calling process. True
// when at least one other process matched.
bool TerminateProcess(const std::string& fileName, bool fullPathCheck,
                      std::chrono::milliseconds waitTimeout = std::chrono::milliseconds(60000));

// The folder of the marker lock files: $XDG_RUNTIME_DIR/hvediclient, else /run/hvediclient for
// root, else /tmp/hvediclient-<uid>. Created 0700 when missing; refused when it is not a folder of
// this user. Tests point it elsewhere.
void SetMarkerDirectory(const std::string& dir);
std::string MarkerDirectory();

// Takes the marker of that name; raises "Semaphore already exists: " + name when another holder
// (this process included) has it. When the lock file cannot be made, the object's Handle is -1.
std::unique_ptr<TTarvikProcessesLibSemaphore> RegisterAppRunning(const std::string& semaphoreName);
void UnregisterAppRunning(TTarvikProcessesLibSemaphore& semaphore);
bool IsAppRunning(const std::string& semaphoreName);

// Administrator rights on Linux: effective user id 0.
bool IsCurrentProcessRunAsAdmin();

// The program of a process: its exe link, without the " (deleted)" the kernel adds for a
// replaced file; empty when it cannot be read.
std::string ProcessExePath(pid_t pid);

// The exit code of a wait status: the program's own code, 128 + the signal for a process that a
// signal ended (as shells report it), -1 otherwise.
int ExitCodeOf(int status);

} // namespace TarvikProcessesLib
} // namespace hv
