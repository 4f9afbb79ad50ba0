// hvediclientupd: the updater service.
#include "foundation/text/CommandLineSwitches.h"
#include "updater/UpdaterProgram.h"

#include <iostream>

namespace {

// The text printed for -h or --help. Its switches are the same set as the client's; only the
// service name's prefix differs.
const char* const Help =
    "hvediclientupd: the Halvane EDI Client Updater. It applies the update that the client staged in\n"
    "$APPUPDATE$ of the client's folder: stops the services and programs the update names, replaces\n"
    "the files (rolled back on any failure), starts them again, records each step in AUTOUPDATE.LOG,\n"
    "and ends. The client starts it as a service once an update is staged.\n"
    "\n"
    "Usage: hvediclientupd [switches]\n"
    "  (none)             apply the staged update: as the service when the service manager started\n"
    "                     it, otherwise in this terminal\n"
    "  /standalone        apply it in this terminal even where the service is installed\n"
    "  /install           install the updater's service (a systemd unit, or the local service\n"
    "                     registry) and end\n"
    "  /uninstall         remove the service and end\n"
    "  /silent            with /install or /uninstall: no message when it succeeds\n"
    "  /servicename NAME  taken with /install and /uninstall; the service's name comes from the\n"
    "                     InstanceID in SETTINGS.XML (HVEDIClientUpd_<InstanceID>)\n"
    "  -h, --help         show this text and end\n"
    "Switches begin with \"-\", \"/\" or \"\\\", in any letter case.\n";

} // namespace

int main(int argc, char** argv) {
    // A returned code ends the program before the updater runs. Every other command line that this
    // check, given the service program's switch set, lets through goes to RunUpdaterProgram.
    if (auto code = hv::AnswerHelpOrRefuse(hv::TCommandLineSwitches(argc, argv), hv::ServiceProgramSwitches(),
                                           "hvediclientupd", Help, std::cout, std::cerr))
        return *code;
    // Unlike the client's main, this does not prepare the process for scripts. The updater program
    // gets the raw arguments and reads its switches itself.
    return hv::RunUpdaterProgram(argc, argv);
}
