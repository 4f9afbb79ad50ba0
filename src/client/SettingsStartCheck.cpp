#include "client/SettingsStartCheck.h"

#include "client/EDIClientPersistedConfig.h"
#include "foundation/config/DataListFileIO.h"
#include "foundation/config/TarvikDataListXML.h"

#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <unistd.h>

namespace hv {

std::vector<std::string> ClientTracesIn(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    for (const char* name : {SettingsIdentityMarkerName, "cloud-unread"})
        if (fs::exists(fs::symlink_status(fs::path(folder) / name, ec)))
            found.push_back(name);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if ((name.ends_with(".log") || name.ends_with(".LOG")) &&
            ::strcasecmp(name.c_str(), "AUTOUPDATE.LOG") != 0)
            found.push_back(name);
    }
    return found;
}

int OpenSettingsFolderLockFile(const std::string& folder, std::string& problem) {
    const std::string path = (std::filesystem::path(folder) / SettingsFolderLockName).string();
    std::string why;
    const int fd = DataListOpenOwnFile(path, O_RDWR | O_CREAT, 0600, why);
    if (fd < 0)
        problem = "cannot use the lock file " + path + ": " + why;
    return fd;
}

void MarkIdentityGiven(const std::string& settingsFile) {
    std::string content;
    try {
        if (!DataListReadFile(settingsFile, content) || DataListXMLContentIsBlank(content))
            return;
    } catch (const std::exception&) {
        return;
    }
    const std::string marker =
        (std::filesystem::path(settingsFile).parent_path() / SettingsIdentityMarkerName).string();
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

namespace {

// Complete settings files that a write cut short left beside the file (SETTINGS.XML.tmp-XXXXXX).
std::string LeftoverSettingsNote(const std::string& settingsFile) {
    namespace fs = std::filesystem;
    // a file reached through a link is written beside the link's target, and so are its leftovers
    const fs::path file(DataListWriteTargetOf(settingsFile));
    const std::string prefix = file.filename().string() + ".tmp-";
    std::string names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        std::string content;
        try {
            if (name.rfind(prefix, 0) != 0 || !DataListReadFile(entry.path().string(), content) ||
                DataListXMLContentIsBlank(content) ||
                !DataListXMLFileProblem(entry.path().string(),
                                        TEDIClientPersistedConfig::RootSettingsNodeName())
                     .empty())
                continue;
        } catch (const std::exception&) {
            continue;
        }
        names += (names.empty() ? "" : ", ") + entry.path().string();
    }
    if (names.empty())
        return {};
    return ". Settings that a write did not finish are in " + names + ": check them and rename one to " +
           (file == fs::path(settingsFile) ? file.filename().string() : file.string());
}

} // namespace

std::string SettingsStartRefusal(const std::string& settingsFile, const std::vector<std::string>& traces,
                                 bool migrationPending) {
    // Settings that are there but cannot be read, or are not the client's settings (cut short by
    // a power cut, a misspelt root), would give a client with a new identity and no server that
    // says nothing. The file is left as it is for the administrator to mend.
    if (const std::string problem =
            DataListXMLFileProblem(settingsFile, TEDIClientPersistedConfig::RootSettingsNodeName());
        !problem.empty())
        return "The client does not start: its settings cannot be read: " + problem +
               LeftoverSettingsNote(settingsFile);
    // A missing or blank file is a first run only where no client has run: elsewhere it is what a
    // lost write or a slip left, and the client's ID is in no other place.
    std::string content;
    const bool present = DataListReadFile(settingsFile, content) && !DataListXMLContentIsBlank(content);
    if (traces.empty() || (migrationPending && !present))
        return {};
    std::string names;
    for (const auto& t : traces)
        names += (names.empty() ? "" : ", ") + t;
    if (present) {
        const std::string problem = TEDIClientPersistedConfig::MissingIdentityProblem(settingsFile);
        if (problem.empty())
            return {};
        return "The client does not start: its " + problem +
               ", but a client has run in this folder before (" + names +
               "); starting would give it a new ID that the server does not know. Restore the file, or set "
               "the "
               "client up again with the administrator program" +
               LeftoverSettingsNote(settingsFile);
    }
    return "The client does not start: its settings file " + settingsFile +
           " is missing or empty, but a client has run in this folder before (" + names +
           "); starting would give it a new ID that the server does not know. Restore the file, or set the "
           "client up again with the administrator program" +
           LeftoverSettingsNote(settingsFile);
}

} // namespace hv
