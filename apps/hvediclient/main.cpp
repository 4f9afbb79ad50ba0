// hvediclient: the EDI client service.
#include "client/ClientProgram.h"
#include "foundation/text/CommandLineSwitches.h"
#include "script/ScriptProcess.h"

#include <iostream>

namespace {

// The text printed for -h or --help; it is handed to AnswerHelpOrRefuse, which writes to std::cout
// and std::cerr as main passes them.
const char* const Help =
    "hvediclient: the Halvane EDI Client service. It registers with the practice's server, runs the\n"
    "EDI profiles (scripts) the server gives it, each on its own timer, and moves their files between\n"
    "the server and outside parties. Its settings are SETTINGS.XML in its own folder (in the folder\n"
    "HVEDICLIENT_HOME names, when set); hvediclientadmin edits them.\n"
    "\n"
    "Usage: hvediclient [switches]\n"
    "  (none)             run as the service when the service manager started it, otherwise in this\n"
    "                     terminal with the log shown here (root only); Ctrl+C stops it\n"
    "  /standalone        run in this terminal even where the service is installed (root only)\n"
    "  /install           install the service (a systemd unit, or the local service registry) and end\n"
    "  /uninstall         remove the service and end\n"
    "  /silent            with /install or /uninstall: no message when it succeeds\n"
    "  /servicename NAME  taken with /install and /uninstall; the service's name comes from the\n"
    "                     InstanceID in SETTINGS.XML (HVEDIClient_<InstanceID>)\n"
    "  -h, --help         show this text and end\n"
    "Switches begin with \"-\", \"/\" or \"\\\", in any letter case.\n";

} // namespace

int main(int argc, char** argv) {
    // A returned code ends the program before the process is prepared or the client starts. The
    // service program's switch set is what this check accepts, so only those switches reach
    // RunClientProgram.
    if (auto code = hv::AnswerHelpOrRefuse(hv::TCommandLineSwitches(argc, argv), hv::ServiceProgramSwitches(),
                                           "hvediclient", Help, std::cout, std::cerr))
        return *code;
    // The client runs profile scripts, so the process is prepared for them once, before the client
    // program starts. The updater's main makes no such call.
    hv::script::PrepareProcessForScripts();
    // The raw argc and argv are passed on, so the client program reads its switches itself, and
    // its result is the process exit code.
    return hv::RunClientProgram(argc, argv);
}
