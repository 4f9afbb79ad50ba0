#pragma once
// A program run traced by the test, so that it stops before it exits and its own memory figures
// are read then: the kernel's account of an ended child would also hold what the forked copy of
// the test process held.
#include "../foundation/FileTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace hv::test {

struct TTracedRun {
    int ExitCode = -1; // -1: did not exit (a signal, or could not start)
    long PeakKiB = 0;  // its peak resident size (VmHWM) as it exits
    // Its resident pages of files as it exits (the program and its libraries): how many of them a
    // run maps differs from run to run with the page cache, by a few MB for a sanitizer build.
    long FileKiB = 0;
};

// Runs args (args[0] a path) with the environment env, standard output and error into the files
// named, and its open-files limit set to `files` when given.
inline TTracedRun RunTraced(std::vector<std::string> args, std::vector<std::string> env,
                            const std::string& out, const std::string& err, const rlimit* files = nullptr) {
    std::vector<char*> argv = NullEnded(args), envp = NullEnded(env);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    TTracedRun r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // only calls safe between fork and exec
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        if (files)
            ::setrlimit(RLIMIT_NOFILE, files);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    if (pid < 0)
        return r;
    int status = 0;
    while (::waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) {
            r.ExitCode = WEXITSTATUS(status);
            break;
        }
        if (WIFSIGNALED(status))
            break;
        int signal = 0;
        if (WSTOPSIG(status) == SIGTRAP && (status >> 16) == 0) { // the stop at exec
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(long(PTRACE_O_TRACEEXIT)));
        } else if (WSTOPSIG(status) == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
            r.PeakKiB = StatusKiB(pid, "VmHWM:");
            r.FileKiB = StatusKiB(pid, "RssFile:");
        } else {
            signal = WSTOPSIG(status); // the child's own signals go on to it
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long(signal)));
    }
    return r;
}

} // namespace hv::test
