// The programs of a package that installs but does not work: each passes every check made without
// running it (an ELF program for this machine whose libraries load) and then ends at once with exit
// code 1, dies by SIGILL at start (as a build for a newer processor does), ends with 0 having
// done and written nothing, or hangs at start (deaf to SIGTERM, as one stuck in a system call).
#include <csignal>
#include <unistd.h>

int main() {
#if defined(HV_DRILL_DIES_BY_SIGNAL)
    std::signal(SIGILL, SIG_DFL);
    std::raise(SIGILL);
    return 0;
#elif defined(HV_DRILL_DOES_NOTHING)
    return 0;
#elif defined(HV_DRILL_HANGS)
    std::signal(SIGTERM, SIG_IGN);
    for (;;)
        ::pause();
#else
    return 1;
#endif
}
