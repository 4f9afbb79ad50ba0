// Runs one script program the way a profile runs its script, for the side-by-side comparison
// (compare.sh): every plug-in registered, the profile's engine (TEDIClientScriptEngineExecute, with
// its line hook and one instance of every plug-in) made for a profile that holds the program as its
// script, compiled, then run. Standard output gets what the program sends through LOG.
//
//   script_bench [--runs N] [--phases] FILE.pas
//
// --runs N runs the compiled program N times on the same engine, as a profile's timer fires it
// again and again (each run prints its own result). --phases prints to standard error how long
// each step took: plug-in registration, engine creation, compile, and every run.
// Exit code: 0 every run succeeded, 1 the compile failed, 2 a run failed, 3 bad arguments.
#include "contract/HVServerSharedLib_Intf.h"
#include "foundation/logging/CodeSite.h"
#include "plugins/general/EDIClientScriptPlugInLog.h"
#include "plugins/general/ScriptPlugIns.h"
#include "script/ScriptProcess.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// bench programs are small; anything bigger is a wrong argument
constexpr std::streamoff MaxProgramSize = 16 * 1024 * 1024;

class TPhaseClock {
public:
    explicit TPhaseClock(bool enabled) : FEnabled(enabled), FLast(std::chrono::steady_clock::now()) {}
    void Lap(const std::string& phase) {
        auto now = std::chrono::steady_clock::now();
        if (FEnabled)
            std::fprintf(stderr, "%-10s %9.3f ms\n", phase.c_str(),
                         std::chrono::duration<double, std::milli>(now - FLast).count());
        FLast = now;
    }

private:
    bool FEnabled;
    std::chrono::steady_clock::time_point FLast;
};

int Usage() {
    std::cerr << "usage: script_bench [--runs N] [--phases] FILE.pas\n";
    return 3;
}

int Run(int argc, char** argv) {
    int runs = 1;
    bool phases = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
            if (runs < 1 || runs > 1000)
                return Usage();
        } else if (std::strcmp(argv[i], "--phases") == 0) {
            phases = true;
        } else if (!file && argv[i][0] != '-') {
            file = argv[i];
        } else {
            return Usage();
        }
    }
    if (!file)
        return Usage();

    TPhaseClock clock(phases);
    hv::TEDIClientProfile profile;
    profile.EDIProfileID = "BENCH";
    profile.EDIProfileName = file;
    {
        std::ifstream in(file, std::ios::binary);
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (!in || size < 0 || size > MaxProgramSize) {
            std::cerr << "Cannot read " << file << " (or it is larger than " << MaxProgramSize << " bytes)\n";
            return 3;
        }
        in.seekg(0);
        std::stringstream text;
        text << in.rdbuf();
        profile.EDIProfileScript = text.str();
    }
    clock.Lap("read");

    // as the service: the log has its destinations, and the script's messages reach them; here
    // the only destination is standard output, and only for the script's own messages
    hv::TCodeSiteDispatcher::Instance().SetDestinations({});
    hv::SetScriptLogObserver(
        [](hv::TScriptLogSeverity, const std::string& msg) { std::cout << msg << "\n"; });
    hv::RegisterScriptPlugIns();
    clock.Lap("register");

    // what TProfileExt does for a profile: its engine, then a compile with the profile's token
    // values, then a run for every firing. No server connection: the SERVER operations raise.
    const hv::TEDIClientCloudSettings cloudSettings;
    auto engine =
        hv::TdatTarvikScriptEngine::New<hv::TEDIClientScriptEngineExecute>(profile, nullptr, &cloudSettings);
    clock.Lap("engine");
    std::vector<std::string> messages;
    const bool compiled =
        engine->CompileScript(profile.EDIProfileScript, &messages, profile.EDIProfileTokenVals, true);
    for (auto& m : messages)
        std::cerr << m << "\n";
    if (!compiled)
        return 1;
    clock.Lap("compile");
    for (int r = 1; r <= runs; ++r) {
        if (!engine->ExecuteScript(false)) {
            std::cerr << engine->GenerateExecuteExceptionMessage() << "\n";
            return 2;
        }
        clock.Lap("run " + std::to_string(r));
    }
    engine.reset();
    clock.Lap("free");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    hv::script::PrepareProcessForScripts(); // as the client runs its profiles
    try {
        const int rc = Run(argc, argv);
        std::cout.flush();
        hv::UnregisterScriptPlugIns();
        return rc;
    } catch (const std::exception& e) {
        std::cerr << "script_bench: " << e.what() << "\n";
        return 2;
    }
}
