// The checks of an update by the update engine (TTarvikAppUpdateService), before and after its files
// are written.
//
// What it proves: before anything is touched, that every name of the manifest and of the staging
// folder stays inside the program folder and out of the updater's own folders, that no installed
// name on the way is a link, that the service names are valid and that the new files fit on the
// disk; after the files are written, that every file the new manifest lists is in place, that the
// programs the update brings can start, and that a new updater keeps a working update and undoes a
// failing one in scratch folders (ProgramCheck.h). A check that fails raises: before the first
// step nothing was touched, after it the engine rolls back.
//
// What it may delete: only a backup folder that a finished update left without its journal (a
// kill while it cleaned up).
#include "client/AppUpdateConsts.h"
#include "client/EDIClientConsts.h"
#include "foundation/io/DiskSpace.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/system/ProgramCheck.h"
#include "foundation/system/ServicesLib.h"
#include "foundation/text/TarvikLibText.h"
#include "updater/AppUpdateFileHelpers.h"
#include "updater/AppUpdateService.h"

#include <sys/stat.h>

namespace hv {

using namespace updatefiles;

std::string TTarvikAppUpdateService::CheckedRelativeName(const std::string& kind,
                                                         const std::string& name) const {
    std::string n = name;
    for (char& c : n)
        if (c == '\\')
            c = '/';
    for (unsigned char c : n)
        if (c < 0x20 || c == 0x7F)
            throw EAppUpdateError(kind + " has a control character: " + name);
    if (n.empty() || n.front() == '/' || (n.size() >= 2 && n[1] == ':'))
        throw EAppUpdateError(kind + " is not a name inside the program folder: " + name);
    std::string out;
    size_t start = 0;
    while (start <= n.size()) {
        size_t slash = n.find('/', start);
        if (slash == std::string::npos)
            slash = n.size();
        const std::string part = n.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            throw EAppUpdateError(kind + " leaves the program folder: " + name);
        // The updater's own folders (its journal and backups, the staging folder and the client's
        // unpacking folders) are no part of any version.
        if (out.empty() && (SameTextAscii(part, TUpdateJournalNames::BackupDirName) ||
                            SameTextAscii(part.substr(0, AppUpdateConsts().Client.TempUpdDirName.size()),
                                          AppUpdateConsts().Client.TempUpdDirName)))
            throw EAppUpdateError(kind + " names the updater's own folder: " + name);
        out += (out.empty() ? "" : "/") + part;
    }
    if (out.empty())
        throw EAppUpdateError(kind + " is not a name inside the program folder: " + name);
    return out;
}

std::string TTarvikAppUpdateService::ResolveInstalled(const std::string& rel) const {
    std::string path = FTargetDir;
    size_t start = 0;
    while (start < rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos)
            slash = rel.size();
        std::string part = rel.substr(start, slash - start);
        start = slash + 1;
        if (!LExists(path + part)) {
            // Names written for another file system may differ in letter case from what is installed.
            for (const auto& n : FolderEntries(path))
                if (SameTextAscii(n, part)) {
                    part = n;
                    break;
                }
        }
        path += part;
        struct stat st {};
        if (LExists(path, &st) && S_ISLNK(st.st_mode))
            throw EAppUpdateError("Installed name is a link: " + path);
        if (start < rel.size() || slash < rel.size())
            path += "/";
    }
    return path;
}

std::string TTarvikAppUpdateService::RelativeToTarget(const std::string& path) const {
    return path.substr(FTargetDir.size());
}

void TTarvikAppUpdateService::CheckUpdate() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "CheckUpdate");
    Step("CheckUpdate");
    for (const auto* list : {&FManifestData.StopServices, &FManifestData.RestartServices})
        for (const auto& s : *list)
            if (!IsValidServiceName(QualifiedService(s)))
                throw EAppUpdateError("Invalid service name in manifest: " + s);
    for (const auto& f : FManifestData.DeleteFiles)
        ResolveInstalled(CheckedRelativeName("File name in manifest", f));
    for (const auto* list : {&FManifestData.KillProcesses, &FManifestData.RestartProcesses})
        for (const auto& p : *list)
            ResolveInstalled(CheckedRelativeName("Process name in manifest", p));
    // The files the new manifest lists are looked for after the update (CheckListedFiles): a name
    // outside the program folder, in the updater's own folders or through a link is refused now.
    if (LExists(FStagedManifest)) {
        std::vector<std::string> listed;
        std::string error;
        if (!ManifestListedFiles(TarvikLib::LoadFromFileToString(FStagedManifest), listed, &error))
            throw EAppUpdateError("Source manifest file lists its files unreadably: " + error);
        for (const auto& name : listed)
            ResolveInstalled(CheckedRelativeName("File name in manifest", name));
    }
    struct stat st {};
    if (!LExists(FTargetDir + AppUpdateConsts().Client.TempUpdDirName, &st) || !S_ISDIR(st.st_mode))
        throw EAppUpdateError("Source directory not found: " + FSourceDir);
    FProgramsToCheck.clear();
    const auto isProgramOfInstallation = [&](const std::string& rel) {
        if (SameTextAscii(rel, EDIClientConsts().Client.FileName) ||
            SameTextAscii(rel, EDIClientConsts().Updater.FileName))
            return true;
        for (const auto& p : FManifestData.RestartProcesses)
            if (SameTextAscii(CheckedRelativeName("Process name in manifest", p), rel))
                return true;
        return false;
    };
    uint64_t needed = 0;
    for (const auto& n : FolderEntries(FSourceDir)) {
        const std::string staged = FSourceDir + n;
        LExists(staged, &st);
        if (S_ISDIR(st.st_mode))
            continue; // subfolders are not part of an update
        if (!S_ISREG(st.st_mode))
            throw EAppUpdateError("Staged file is not a regular file: " + staged);
        const std::string rel = CheckedRelativeName("Staged file name", n);
        const std::string target = ResolveInstalled(rel);
        needed += uint64_t(st.st_size);
        if (isProgramOfInstallation(rel))
            FProgramsToCheck.push_back(target);
    }
    // The old files stay as backups until the commit, so every new byte needs room of its own.
    try {
        CheckDiskSpace(FTargetDir, needed, "Not enough disk space for the update");
    } catch (const EDiskSpaceError& e) {
        throw EAppUpdateError(e.Message());
    }
    if (LExists(BackupDir().substr(0, BackupDir().size() - 1)))
        TarvikLib::DeleteDir(BackupDir()); // left by a finished update that was killed while cleaning up
}

void TTarvikAppUpdateService::CheckListedFiles() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "CheckListedFiles");
    // The installed manifest describes the installed version: a file it lists that is not there (a
    // package that lacks it, a DeleteFiles that takes it) is an installation the server would never
    // mend, since it takes the version for installed whole.
    std::vector<std::string> listed;
    std::string error;
    if (!ManifestListedFiles(TarvikLib::LoadFromFileToString(FStagedManifest), listed, &error))
        throw EAppUpdateError("Source manifest file lists its files unreadably: " + error);
    for (const auto& name : listed) {
        const std::string path = ResolveInstalled(CheckedRelativeName("File name in manifest", name));
        // The new updater waits beside the installed one until the commit.
        const std::string file =
            FPendingUpdater && path == FPendingUpdater->Target ? FPendingUpdater->Tmp : path;
        struct stat st {};
        if (!LExists(file, &st) || !S_ISREG(st.st_mode))
            throw EAppUpdateError("File listed in the manifest is missing after the update: " + path);
    }
}

void TTarvikAppUpdateService::CheckPrograms() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "CheckPrograms");
    for (const auto& path : FProgramsToCheck) {
        // The new updater is checked where it waits beside the installed one.
        const bool updater = FPendingUpdater && path == FPendingUpdater->Target;
        const std::string file = updater ? FPendingUpdater->Tmp : path;
        LogMsg("Checking program", path);
        const std::string problem = ProgramStartProblem(file);
        if (!problem.empty())
            throw EAppUpdateError("Program cannot be started: " + path + " (" + problem + ")");
        // The updater is what undoes and applies every later update: it must show that it applies
        // one before it takes the installed one's place.
        if (updater) {
            const std::string proof = UpdaterProofProblem(
                file, {EDIClientConsts().Client.ServiceName, EDIClientConsts().Client.FileName},
                FOptions.AnswerBound);
            if (!proof.empty())
                throw EAppUpdateError("The new updater cannot apply an update: " + path + " (" + proof +
                                      "); the installed one stays");
            LogMsg("The new updater kept a working update and undid a failing one in scratch folders", path);
        }
    }
}

} // namespace hv
