// run_script SCRIPT [TOKENS [CLOUD]]: runs a profile script by hand, as the client runs a profile
// (what it prints and its exit codes: Help below, or run_script --help).
#include "contract/HVServerSharedLib_Intf.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/CommandLineSwitches.h"
#include "plugins/general/EDIClientScriptPlugInLog.h"
#include "plugins/general/ScriptPlugIns.h"
#include "plugins/partners/cloud/EDIClientScriptPlugInHVCloud.h"
#include "script/ScriptProcess.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

const char* const Help =
    "run_script: compiles and runs a profile script with every execute-side plug-in, as the client\n"
    "runs a profile, but without a server connection (the SERVER operations raise).\n"
    "\n"
    "Usage: run_script SCRIPT [TOKENS [CLOUD]]\n"
    "  SCRIPT      the profile script\n"
    "  TOKENS      the token values, one name=value a line\n"
    "  CLOUD       the cloud settings a profile gets from the server (Host=, Port=, CustomerID=,\n"
    "              VerificationID=, Password=, one a line)\n"
    "  -h, --help  show this text and end\n"
    "Standard output gets what the script sends through LOG, one line per message (\"WARNING: \" or\n"
    "\"ERROR: \" before warnings and errors); compile messages and the run-time error go to standard\n"
    "error.\n"
    "Exit code: 0 the run succeeded, 1 the compile failed, 2 the run failed, 3 bad arguments or\n"
    "unreadable files.\n";

// profile scripts and token files are small; anything bigger is not one
constexpr std::streamoff MaxInputSize = 16 * 1024 * 1024;

std::optional<std::string> ReadInput(const char* name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        std::cerr << "Cannot open file " << name << "\n";
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || size > MaxInputSize) {
        std::cerr << "File " << name << " is not readable or larger than " << MaxInputSize << " bytes\n";
        return std::nullopt;
    }
    in.seekg(0);
    std::string text(size_t(size), '\0');
    if (!in.read(text.data(), size)) {
        std::cerr << "Cannot read file " << name << "\n";
        return std::nullopt;
    }
    return text;
}

// Name=value lines into the cloud settings record; unknown names are ignored.
hv::TEDIClientCloudSettings ParseCloudSettings(const std::string& text) {
    hv::TEDIClientCloudSettings settings;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (name == "Host")
            settings.Host = value;
        else if (name == "Port")
            settings.Port = std::atoi(value.c_str());
        else if (name == "CustomerID")
            settings.CustomerID = value;
        else if (name == "VerificationID")
            settings.VerificationID = value;
        else if (name == "Password")
            settings.Password = value;
    }
    return settings;
}

int Run(int argc, char** argv) {
    // The parameters are file names, absolute ones too: only "-" introduces a switch here.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != 0 && hv::IsHelpSwitch(argv[i])) {
            std::cout << Help;
            return 0;
        }
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != 0) {
            std::cerr << "run_script: unknown switch \"" << argv[i] << "\"\n\n" << Help;
            return 3;
        }
    if (argc < 2 || argc > 4) {
        std::cerr << Help;
        return 3;
    }
    std::optional<std::string> script = ReadInput(argv[1]);
    std::optional<std::string> tokens = argc >= 3 ? ReadInput(argv[2]) : std::string();
    std::optional<std::string> cloud = argc == 4 ? ReadInput(argv[3]) : std::string();
    if (!script || !tokens || !cloud)
        return 3;

    // the engine's own traces stay out of standard output: the log has no destination here
    hv::TCodeSiteDispatcher::Instance().SetDestinations({});
    hv::SetScriptLogObserver([](hv::TScriptLogSeverity severity, const std::string& msg) {
        const char* prefix = severity == hv::TScriptLogSeverity::Warning ? "WARNING: "
                             : severity == hv::TScriptLogSeverity::Error ? "ERROR: "
                                                                         : "";
        std::cout << prefix << msg << std::endl;
    });
    hv::RegisterScriptPlugIns();

    // With cloud settings the engine runs as a profile's does, without a server connection (the
    // SERVER operations then raise).
    const hv::TEDIClientProfile profile;
    const hv::TEDIClientCloudSettings cloudSettings = ParseCloudSettings(*cloud);
    // Cloud data fetched by the run is kept in a folder of this run alone, never in a shared one
    // that another user could have prepared.
    std::string cloudFolder;
    if (argc == 4) {
        cloudFolder = hv::TarvikLib::TempDirectory() + "run_script-cloud-XXXXXX";
        if (!::mkdtemp(cloudFolder.data())) {
            std::cerr << "Cannot make a folder for cloud data in " << hv::TarvikLib::TempDirectory() << "\n";
            return 3;
        }
        for (const auto& line : hv::UseHVCloudUnreadFolder(cloudFolder))
            std::cerr << line << "\n";
    }
    const auto keepCloudFolder = [&] {
        // Empty: gone; otherwise it holds data the script did not take, which the user must see.
        if (!cloudFolder.empty() && ::rmdir(cloudFolder.c_str()) != 0)
            std::cerr << "Cloud data files remain in " << cloudFolder << "\n";
    };
    auto engine = argc == 4 ? hv::TdatTarvikScriptEngine::New<hv::TEDIClientScriptEngineExecute>(
                                  profile, nullptr, &cloudSettings)
                            : hv::TdatTarvikScriptEngine::New<hv::TEDIClientScriptEngineExecute>();
    std::vector<std::string> messages;
    bool compiled = engine->CompileScript(*script, &messages, *tokens, true);
    for (auto& m : messages)
        std::cerr << m << "\n";
    if (!compiled) {
        keepCloudFolder();
        return 1;
    }
    const bool ran = engine->ExecuteScript(false);
    if (!ran)
        std::cerr << engine->GenerateExecuteExceptionMessage() << "\n";
    engine.reset(); // the cloud object settles what the run took first
    keepCloudFolder();
    return ran ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    hv::script::PrepareProcessForScripts();
    try {
        int rc = Run(argc, argv);
        std::cout.flush();
        hv::UnregisterScriptPlugIns();
        return rc;
    } catch (const std::exception& e) {
        std::cerr << "run_script: " << e.what() << "\n";
        return 2;
    }
}
