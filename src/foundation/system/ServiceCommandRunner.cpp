/*
 * Runs a command found on PATH with stdin from /dev/null, captures its standard output and error
 * through two pipes, and reaps it within FTimeOut, keeping at most FOutputLimit bytes of each
 * stream. TPipe owns the pipe ends, so every early return closes them. After the spawn the parent
 * must close its write ends, or reads never see end of file. Run first drains both pipes until
 * they close or the deadline passes, then waits for the child.
 */
#include "foundation/system/ServiceCommandRunner.h"

#include "foundation/system/ProcessesLib.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hv {

namespace {

// Closes whichever ends are still open when it leaves scope.
struct TPipe {
    int Read = -1;
    int Write = -1;
    ~TPipe() {
        if (Read >= 0)
            close(Read);
        if (Write >= 0)
            close(Write);
    }
    // O_CLOEXEC keeps the pipe out of other programs; dup2 in the child clears the flag on
    // descriptors 1 and 2.
    bool Open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        Read = fds[0];
        Write = fds[1];
        return true;
    }
    void CloseWrite() {
        if (Write >= 0)
            close(Write);
        Write = -1;
    }
};

} // namespace

// An empty argv, a pipe failure or a failed spawn returns the result before Started is set.
TCommandResult TServiceCommandRunner::Run(const std::vector<std::string>& argv) {
    TCommandResult result;
    if (argv.empty())
        return result;
    TPipe out, err;
    if (!out.Open() || !err.Open())
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.Write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.Write, 2);
    // Nothing else of this process reaches the command (a running service's lock above all).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling, whatever this process has blocked.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return result;
    result.Started = true;
    // Without these closes the read ends never report end of file, and the loop would run until
    // the deadline.
    out.CloseWrite();
    err.CloseWrite();

    const auto deadline = std::chrono::steady_clock::now() + FTimeOut;
    bool outOpen = true, errOpen = true;
    char buf[8192];
    while (outOpen || errOpen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.TimedOut = true;
            break;
        }
        pollfd fds[2] = {{outOpen ? out.Read : -1, POLLIN, 0}, {errOpen ? err.Read : -1, POLLIN, 0}};
        // Each round waits at most one second; poll skips entries whose descriptor is -1, so a
        // closed stream drops out.
        int n = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR)
                continue;
            // A read of 0 is end of file, and any other failure also marks that stream closed.
            if (got <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                continue;
            }
            std::string& target = i == 0 ? result.Output : result.ErrorOutput;
            // Beyond the limit the output is read and dropped, so the program never blocks on a full pipe.
            size_t room = FOutputLimit > target.size() ? FOutputLimit - target.size() : 0;
            target.append(buf, std::min(room, static_cast<size_t>(got)));
        }
    }

    // Reaped in every case, so no zombie is left; a program past its time-out is killed first.
    bool killed = false;
    int status = 0;
    for (;;) {
        // The kill happens once, on the first round after the time-out.
        if (result.TimedOut && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            result.ExitCode = TarvikProcessesLib::ExitCodeOf(status);
            break;
        }
        // A failed waitpid leaves ExitCode at its default.
        if (w < 0 && errno != EINTR)
            break;
        // A child that closed its outputs but keeps running is polled until the deadline, then
        // killed on the next round.
        if (std::chrono::steady_clock::now() >= deadline)
            result.TimedOut = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(killed ? 1 : 5));
    }
    return result;
}

} // namespace hv
