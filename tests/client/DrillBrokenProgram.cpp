// The programs of a package that installs but does not work: each passes every check made without
// running it (an ELF program for this machine whose libraries load) and then ends at once with exit
// code 1, dies by SIGILL at start (as a build for a newer processor does), ends with 0 having
// done and written nothing, or hangs at start (deaf to SIGTERM, as one stuck in a system call).
//
// Two stand in for a client that starts and then does not work, reporting to a trial what the
// real client would (the proofs in the backup folder of $HVEDICLIENT_HOME): one reaches its main
// loop and never registers (no network; it hangs there), one registers, has its keep-alives
// answered and crashes 3 s after each start. A last one stands in for an updater that answers
// "--help" and does nothing else.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

[[maybe_unused]] void Proof(const char* name, const std::string& text) {
    const char* home = std::getenv("HVEDICLIENT_HOME");
    if (!home)
        return;
    const std::string path = std::string(home) + "/$APPUPDATEBACKUP$/" + name;
    const std::string tmp = path + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
        std::rename(tmp.c_str(), path.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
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
#elif defined(HV_DRILL_NEVER_REGISTERS)
    Proof("client-started", std::to_string(::getpid()) + "\n");
    for (;;)
        ::pause();
#elif defined(HV_DRILL_REGISTERS_THEN_CRASHES)
    const std::string pid = std::to_string(::getpid());
    Proof("client-started", pid + "\n");
    Proof("client-registered", pid + "\n");
    for (int n = 1; n <= 6; ++n) {
        Proof("client-keepalive", pid + " " + std::to_string(n) + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::abort();
#elif defined(HV_DRILL_ANSWERS_HELP)
    std::puts("Halvane EDI Client Updater\nUsage: hvediclientupd [/install] [/uninstall] [/standalone]");
    return 0;
#else
    return 1;
#endif
}
