#pragma once
// The entry of hvediclient: install or uninstall switches, service mode under a service manager,
// or terminal mode for diagnosis.
#include "foundation/system/ServiceManager.h"

#include <string>

namespace hv {

// Service name and display name of this installation (instance identifier appended, blanks in the
// service name replaced by "_").
std::string EDIClientServiceName();
std::string EDIClientServiceDisplayName();
TServiceConfig EDIClientServiceConfig();

// The text terminal mode shows when it lacks administrator rights.
std::string AdministratorRightsMessage(const std::string& programPath);

// The single-instance marker of a settings folder (the same for every spelling of its path).
std::string SettingsFolderMarkerName(const std::string& folder);

// Makes temporary files (fetched data for the scripts among them) go to a folder of this client
// only, and empties it first: a killed client leaves its temporary files behind. Answers what to
// log (logging is not set up yet when it runs), or nothing.
std::string UsePrivateTempFolder(const std::string& folder);

// Runs the program; answers the process exit code.
int RunClientProgram(int argc, const char* const* argv);

} // namespace hv
