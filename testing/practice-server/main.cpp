// practice-server: the practice-server simulator as a program. Prints every call as it arrives; takes
// commands on standard input and, optionally, on a loopback control port (README.md).
#include "PracticeControl.h"
#include "PracticeServer.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace {

// The only thing the handler does is set this flag. The main loop checks it between polls of at
// most 100 ms, so a signal ends the loop within about that time.
std::atomic<bool> GSignalled{false};
void OnSignal(int) {
    GSignalled = true;
}

// Asked for (--help, -h): to standard output, exit 0; after a wrong command line: to standard error, 2.
int Usage(bool asked = false) {
    (asked ? std::cout : std::cerr)
        << "usage: practice-server <config-folder> [--data DIR] [--http PORT] [--tcp PORT] [--supertcp PORT]\n"
           "                       [--control-port PORT] [--ports-file FILE] [--quiet]\n"
           "       practice-server --help\n"
           "Serves the practice server's remote calls from the settings in <config-folder> until stopped.\n"
           "A port of 0 takes a free one, -1 leaves the channel off.\n";
    return asked ? 0 : 2;
}

bool IsHelp(const char* a) {
    return std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace hv;
    for (int i = 1; i < argc; ++i)
        if (IsHelp(argv[i]))
            return Usage(true);
    if (argc < 2)
        return Usage();
    // Checked before the option loop, so a command line that starts with an option is reported as
    // a misplaced folder rather than as an unknown option.
    if (argv[1][0] == '-') { // an option where the folder belongs is no folder
        std::cerr << "practice-server: the config folder comes first, not " << argv[1] << "\n";
        return Usage();
    }
    std::string configFolder = argv[1];
    std::string data, portsFile;
    // -2 means the option was not given, so the port from the config folder stays. An explicit -1
    // (channel off) or 0 (free port) is passed on as given. The control port stays off at -1
    // unless it is asked for.
    int http = -2, tcp = -2, super = -2, control = -1;
    bool quiet = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Throws when the option is the last argument. std::stoi also throws on text that is not a
        // number, for example "--tcp x". Both land in the catch below, which prints the reason and
        // the usage and returns 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                throw EPracticeControlError("Missing value after " + a);
            return argv[++i];
        };
        try {
            if (a == "--data")
                data = next();
            else if (a == "--http")
                http = std::stoi(next());
            else if (a == "--tcp")
                tcp = std::stoi(next());
            else if (a == "--supertcp")
                super = std::stoi(next());
            else if (a == "--control-port")
                control = std::stoi(next());
            else if (a == "--ports-file")
                portsFile = next();
            else if (a == "--quiet")
                quiet = true;
            else
                return Usage();
        } catch (const std::exception& e) {
            std::cerr << "practice-server: " << e.what() << "\n";
            return Usage();
        }
    }

    // Both signals only set the flag, so the loop can stop the control port and the server in
    // order. SIGPIPE is ignored so that writing to a peer that has closed returns an error instead
    // of ending the process.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        TPracticeServerConfig config = TPracticeServerConfig::LoadFromFolder(configFolder);
        if (!data.empty())
            config.DataFolder = data;
        if (http != -2)
            config.Server.HTTPPort = http;
        if (tcp != -2)
            config.Server.TCPPort = tcp;
        if (super != -2)
            config.Server.SuperTCPPort = super;

        TPracticeServer server(std::move(config));
        std::mutex printLock;
        auto print = [&](const std::string& line) {
            std::lock_guard lock(printLock);
            std::cout << line << std::endl;
        };
        // With --quiet no output function is set, so calls are not printed. The lines printed by
        // main itself still go through print and its lock.
        if (!quiet)
            server.SetOutput(print);
        server.Start();
        TPracticeControl ctl(server);
        // The control port is opened only after the server has started. It stays at -1 when no
        // --control-port was given, and the listening line and the ports file then report it as
        // -1.
        int controlPort = control >= 0 ? ctl.StartPort(control) : -1;

        print("practice-server listening: http " + std::to_string(server.HTTPPort()) + " (" +
              server.HTTPURL() + "), tcp " + std::to_string(server.TCPPort()) + ", supertcp " +
              std::to_string(server.SuperTCPPort()) +
              (controlPort >= 0 ? ", control " + std::to_string(controlPort) : "") + "; data in " +
              server.Config().DataFolder.string() + "; type help for commands");
        // Written under a temporary name and then renamed over the target. Within one file system
        // the rename replaces the target in one step, so a reader polling for the file sees either
        // no file or all four lines.
        if (!portsFile.empty()) {
            std::string tmp = portsFile + ".tmp";
            {
                std::ofstream out(tmp);
                out << "http=" << server.HTTPPort() << "\ntcp=" << server.TCPPort()
                    << "\nsupertcp=" << server.SuperTCPPort() << "\ncontrol=" << controlPort << "\n";
            }
            std::rename(tmp.c_str(), portsFile.c_str()); // readers never see half a file
        }

        bool stdinOpen = true;
        std::string line;
        // poll with a 100 ms limit keeps getline from blocking while no line is waiting, so the
        // signal flag and a quit given on the control port are rechecked several times a second.
        while (!GSignalled && !ctl.QuitRequested()) {
            if (!stdinOpen) {
                usleep(100 * 1000);
                continue;
            }
            pollfd p{0, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            if (!std::getline(std::cin, line)) {
                stdinOpen = false; // a closed input leaves the server running until a signal or "quit"
                continue;
            }
            try {
                // A failing command prints "error: " with its message and the loop goes on. Only
                // the outer catch ends the program.
                std::string answer = ctl.Execute(line);
                if (!answer.empty())
                    print(answer);
            } catch (const std::exception& e) {
                print(std::string("error: ") + e.what());
            }
        }
        // The control port is closed before the server stops, and the last line is printed after
        // both.
        ctl.StopPort();
        server.Stop();
        print("practice-server stopped");
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "practice-server: " << e.what() << std::endl;
        return 1;
    }
}
