// hl7_listener_host OPTION...: our HL7 TCP listener alone in a process, for tests that watch the
// process from outside (its memory, its files). Each argument is one option line of the listener
// ("PORT=0", "SAVEPATH=/tmp/in", "IdleTimeoutMs=3000", ...). Prints the port it listens on, then runs
// until its standard input closes. With HV_LISTENER_HOST_LOG=1 the listener's log goes to standard error;
// with HV_LISTENER_HOST_LOG=FOLDER/NAME to the daily log file of that name in FOLDER.
// In a sanitizer build the sanitizer's allocator keeps freed memory in caches of its own that the
// program never has; they are emptied once a second, so that what stays resident is the program's
// (besides the sanitizer's shadow, which the tests leave out).
// Each purge runs on a thread of its own: what it takes out of the quarantine lands in the purging
// thread's cache, which goes back to the shared lists when that thread ends, for the next purge to
// return to the system.
#include "client/HL7TCPListener.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/logging/CodeSiteDestinations.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#ifdef __SANITIZE_ADDRESS__
extern "C" void __sanitizer_purge_allocator();
#endif

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout
                << "usage: hl7_listener_host OPTION...\n"
                   "Runs the HL7 TCP listener alone. Each OPTION is one line of the listener's options,\n"
                   "for example PORT=0 SAVEPATH=/tmp/in IdleTimeoutMs=3000 (docs/operations.md lists\n"
                   "them). Prints the port it listens on, then runs until its standard input closes.\n"
                   "HV_LISTENER_HOST_LOG=1 sends the listener's log to standard error,\n"
                   "HV_LISTENER_HOST_LOG=FOLDER/NAME to the daily log file NAME in FOLDER.\n";
            return 0;
        }
    if (argc < 2) {
        std::cerr << "usage: hl7_listener_host OPTION... (--help for more)\n";
        return 2;
    }
    try {
        std::string options;
        for (int i = 1; i < argc; ++i)
            options += std::string(argv[i]) + "\r\n";
        if (const char* log = std::getenv("HV_LISTENER_HOST_LOG")) {
            const std::string where = log;
            const size_t slash = where.rfind('/');
            if (where == "1" || slash == std::string::npos)
                hv::TCodeSiteDispatcher::Instance().SetDestinations(
                    {std::make_shared<hv::TStderrLogDestination>()});
            else
                hv::TCodeSiteDispatcher::Instance().SetDestinations(
                    {std::make_shared<hv::TFileLogDestination>(where.substr(0, slash),
                                                               where.substr(slash + 1))});
        }
        hv::RegisterHL7TCPListener();
        auto listener = hv::ListenerExecuteClasses().CreateInstance("HL7TCP", options);
        if (!listener)
            return 1;
        listener->Init();
        std::cout << static_cast<hv::THL7TCPListenerExecute*>(listener.get())->Port() << std::endl;
        std::atomic<bool> done{false};
        std::thread purge([&done] {
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
#ifdef __SANITIZE_ADDRESS__
                std::thread([] { __sanitizer_purge_allocator(); }).join();
#endif
            }
        });
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        done = true;
        purge.join();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
