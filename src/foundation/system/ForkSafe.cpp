/*
 * Moves whole buffers through read and write, closes every descriptor from a given number up, and
 * resets signal handling before execve, using only direct system calls. WriteAll and ReadAll loop
 * until every byte is moved, retrying after EINTR.
 */
#include "foundation/system/ForkSafe.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace hv {

namespace forksafe {

void WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 also ends the loop; retrying it could spin forever.
        if (n <= 0)
            return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void CloseFrom(int first) {
#ifdef SYS_close_range
    // ~0U as the upper bound means the highest possible descriptor; when the call is unknown or
    // fails, the loop below closes one by one.
    if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0)
        return;
#endif
    long maxFd = sysconf(_SC_OPEN_MAX);
    // An unlimited or very large limit is capped, so the loop stays bounded.
    if (maxFd < 0 || maxFd > 65536)
        maxFd = 65536;
    for (int fd = first; fd < maxFd; ++fd)
        close(fd);
}

void ExecWithDefaultSignals(char* const* argv, char* const* envp) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, envp);
}

} // namespace forksafe

} // namespace hv
