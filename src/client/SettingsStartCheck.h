#pragma once
// The client's checks of its settings folder before it starts: whether a client has lived there, and
// whether the settings file found may be used. The administrator program makes the same checks before
// it offers settings to save, so both say alike when a file would make the client a stranger.
#include <string>
#include <vector>

namespace hv {

// The client's one-client lock file in its settings folder (see LockSettingsFolder); writers of the
// settings file also take their turns on it.
inline constexpr const char* SettingsFolderLockName = "HVEDIClient.lock";
// Made in the settings folder once a client has started on complete settings: from then on its ID
// is known to no one but that file, and a missing settings file is a loss, not a first start.
inline constexpr const char* SettingsIdentityMarkerName = "HVEDIClient.identity";

// Opens the lock file of SettingsFolderLockName in folder (made when missing) for the client's
// one-client lock and the writers' turns, which must agree on it: a regular file under that one
// name, not a link, a FIFO or a second name of another file. -1 and why otherwise, naming the file.
int OpenSettingsFolderLockFile(const std::string& folder, std::string& problem);

// What shows that a client has given out an identity in its settings folder: the marker it makes
// (SettingsIdentityMarkerName), its cloud-unread/ folder, its log files. Not its lock or temp/, nor
// the updater's AUTOUPDATE.LOG: a first start that failed (full disk, power cut) leaves those too.
// The names found; empty where no client has lived.
std::vector<std::string> ClientTracesIn(const std::string& folder);

// Makes the marker of SettingsIdentityMarkerName in the folder of settingsFile once that file holds
// settings; best effort.
void MarkIdentityGiven(const std::string& settingsFile);

// Why the client must not start on the settings file it finds, or "": a file that cannot be read or
// is not the client's settings, and a file that is missing or blank where traces show that a client
// has run before (a new ID would make it a stranger to the server) and no legacy settings wait to
// be migrated. Names complete settings that an interrupted write left beside the file, if any.
std::string SettingsStartRefusal(const std::string& settingsFile, const std::vector<std::string>& traces,
                                 bool migrationPending);

} // namespace hv
