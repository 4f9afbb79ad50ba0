#pragma once
// The entry of hvediclient: install or uninstall switches, service mode under a service manager,
// or terminal mode for diagnosis.
#include "client/SettingsStartCheck.h"
#include "foundation/system/ServiceManager.h"

#include <string>
#include <vector>

namespace hv {

// Service name and display name of this installation (instance identifier appended, blanks in the
// service name replaced by "_").
std::string EDIClientServiceName();
// The updater's service name, as the client's order at boot names it.
std::string EDIClientUpdaterServiceName();
std::string EDIClientServiceDisplayName();
TServiceConfig EDIClientServiceConfig();

// The text terminal mode shows when it lacks administrator rights.
std::string AdministratorRightsMessage(const std::string& programPath);

// The one-client lock of a settings folder: flock on the file SettingsFolderLockName in the folder
// itself, so every client on that folder meets it, whatever its environment and however it spells
// the path, and a name bound in the abstract socket space made of the folder's device and inode,
// which deleting the file does not free. Held until the process ends (the kernel releases both
// however the client ends).
struct TSettingsFolderLock {
    int Fd = -1;         // held while >= 0
    int Guard = -1;      // the bound name, while held
    bool Busy = false;   // another client holds it
    std::string Reason;  // why the lock could not be made or taken, when not held and not busy
    std::string Warning; // held, but the single-instance name is another user's
};
// Makes the folder when it is missing, then takes its lock without waiting.
TSettingsFolderLock LockSettingsFolder(const std::string& folder);
// What the client says when it refuses to start for want of the lock.
std::string SettingsFolderLockRefusal(const TSettingsFolderLock& lock, const std::string& folder);

// Makes temporary files (fetched data for the scripts among them) go to a folder of this client
// only, and empties it first: a killed client leaves its temporary files behind. Answers what to
// log (logging is not set up yet when it runs), or nothing.
std::string UsePrivateTempFolder(const std::string& folder);

// Runs the program; answers the process exit code.
int RunClientProgram(int argc, const char* const* argv);

} // namespace hv
