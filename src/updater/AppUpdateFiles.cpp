// The file steps of the update engine (TTarvikAppUpdateService): deleting what the manifest names
// and writing every staged file over the installed one.
//
// What it proves: each change is in the journal before it is made, so that a rollback or the
// recovery of a killed updater can undo it; a replaced file stays in place until the new one,
// written and synced beside it, takes its name in one rename; a file some process holds open is
// waited for. The installation's own files (settings, logs, the client's lock and identity) are
// never replaced or deleted, nor is the updater deleted; a new updater is only written beside the
// installed one (it is put in place at the commit).
//
// What it may delete: files the manifest names, by moving them into the backup folder, and its own
// temporary copies when a write fails.
#include "client/AppUpdateConsts.h"
#include "client/EDIClientConsts.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/system/ProgramCheck.h"
#include "foundation/system/TestKillPoint.h"
#include "foundation/text/TarvikLibText.h"
#include "updater/AppUpdateFileHelpers.h"
#include "updater/AppUpdateService.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hv {

using namespace updatefiles;

namespace {

constexpr const char* kTempPrefix = ".hvupd-";
constexpr size_t kCopyBlock = 1 << 20;

// The execute bits of `extra` for each class (owner, group, others) that may read in `mode`.
mode_t WithExecuteBits(mode_t mode, mode_t extra) {
    return mode | (extra & 0111 & (mode >> 2));
}

bool StartsAsElf(const std::string& path) {
    char head[4] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return n == 4 && IsElfProgramHeader(head, 4);
}

// Copies source to tmp (created, 0600 until done) and gives it mode and the source's file date.
void CopyBytesSynced(const std::string& source, const std::string& tmp, mode_t mode) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        TarvikLib::RaiseLastOSError("Could not open " + source, errno);
    struct stat st {};
    ::fstat(in, &st);
    ::unlink(tmp.c_str());
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        TarvikLib::RaiseLastOSError("Could not create " + tmp, err);
    }
    std::string buf(kCopyBlock, '\0');
    int err = 0;
    off_t copied = 0;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                err = errno;
                break;
            }
            done += w;
        }
        if (err)
            break;
        copied += n;
        if (copied == off_t(kCopyBlock) && st.st_size > copied)
            TestKillPoint(UpdaterTestKillVariable, "mid-copy");
    }
    if (!err) {
        ::fchmod(out, mode & 07777 & ~mode_t(S_ISUID | S_ISGID));
        const timespec times[2] = {st.st_atim, st.st_mtim}; // the target takes the source's file date
        ::futimens(out, times);
        if (::fsync(out) != 0)
            err = errno;
    }
    ::close(in);
    if (::close(out) != 0 && !err)
        err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        TarvikLib::RaiseLastOSError("Could not write " + tmp, err);
    }
}

// The running updater's own program is in use by itself for as long as it runs. It is replaced the
// way Unix programs replace themselves: the new file is renamed over the name, and this process
// goes on running the old file, which goes when it ends.
bool IsThisProgram(const std::string& path) {
    struct stat self {
    }, target{};
    return ::stat("/proc/self/exe", &self) == 0 && ::stat(path.c_str(), &target) == 0 &&
           self.st_dev == target.st_dev && self.st_ino == target.st_ino;
}

// What belongs to this installation and not to any version of it: its settings (with the stored
// password), the records of its updates and the client's lock. A package that brings them (a folder
// zipped with a developer's settings) or a manifest that deletes them does not touch them; nor does
// a manifest delete the updater, without which no later update could run.
bool IsInstallationsOwnFile(const std::string& rel) {
    for (const char* name :
         {"SETTINGS.XML", "AUTOUPDATE.LOG", "AUTOUPDATE.ATTEMPT", "HVEDIClient.lock", "HVEDIClient.identity"})
        if (SameTextAscii(rel, name))
            return true;
    return false;
}

} // namespace

void TTarvikAppUpdateService::InternalDeleteFiles() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "InternalDeleteFiles");
    Step("InternalDeleteFiles");
    for (const auto& f : FManifestData.DeleteFiles) {
        const std::string rel = CheckedRelativeName("File name in manifest", f);
        const std::string path = ResolveInstalled(rel);
        LogMsg("Deleting file", path);
        if (IsInstallationsOwnFile(rel) || SameTextAscii(rel, EDIClientConsts().Updater.FileName)) {
            LogMsg("Kept: an update does not delete the installation's own files or its updater", path);
            continue;
        }
        struct stat st {};
        // A folder of that name is not the file the manifest names: it stays, with its content.
        if (!LExists(path, &st) || S_ISDIR(st.st_mode)) {
            LogMsg("File not found", path);
            continue;
        }
        LogMsg("File found - deleting");
        const std::string bk = FJournal->NextBackupName();
        FJournal->Append({"DELETE", {RelativeToTarget(path), bk}});
        // Deleting is moving into the backup folder, so a rollback can bring the file back.
        if (::rename(path.c_str(), (FJournal->BackupDir() + bk).c_str()) != 0)
            throw EAppUpdateError("Could not delete file: " + path + " (" + std::strerror(errno) + ")");
        TUpdateJournal::SyncFolder(FolderOf(path));
    }
}

TTarvikAppUpdateService::TPreparedFile TTarvikAppUpdateService::PrepareFile(const std::string& source,
                                                                            const std::string& target) {
    TPreparedFile file;
    file.Target = target;
    const std::string bk = FJournal->NextBackupName();
    const std::string tmpName = kTempPrefix + bk;
    file.Tmp = FolderOf(target) + tmpName;
    struct stat st {};
    const bool exists = LExists(target, &st);
    if (exists && S_ISDIR(st.st_mode))
        throw EAppUpdateError("A folder is in the way of " + target);
    if (exists) {
        FJournal->Append({"REPLACE", {RelativeToTarget(target), bk, tmpName}});
        file.Backup = bk;
    } else {
        FJournal->Append({"CREATE", {RelativeToTarget(target), tmpName}});
    }
    struct stat src {};
    if (!LExists(source, &src))
        throw EAppUpdateError("Staged file missing: " + source);
    mode_t mode = src.st_mode & 0777;
    if (exists)
        mode = WithExecuteBits(st.st_mode & 0777, mode);
    else if (StartsAsElf(source))
        mode = WithExecuteBits(mode, 0111);
    CopyBytesSynced(source, file.Tmp, mode);
    return file;
}

void TTarvikAppUpdateService::PlaceFile(const TPreparedFile& file) {
    if (!file.Backup.empty()) {
        // The backup is a second name of the installed file, so the file stays in place until
        // the new one replaces it in one step.
        const std::string saved = FJournal->BackupDir() + file.Backup;
        if (::link(file.Target.c_str(), saved.c_str()) != 0) {
            const int err = errno;
            ::unlink(file.Tmp.c_str());
            throw EAppUpdateError("Could not keep a backup of " + file.Target + " (" + std::strerror(err) +
                                  ")");
        }
        TUpdateJournal::SyncFolder(FJournal->BackupDir());
    }
    if (::rename(file.Tmp.c_str(), file.Target.c_str()) != 0) {
        const int err = errno;
        ::unlink(file.Tmp.c_str());
        throw EAppUpdateError("Could not replace file: " + file.Target + " (" + std::strerror(err) + ")");
    }
    TUpdateJournal::SyncFolder(FolderOf(file.Target));
}

void TTarvikAppUpdateService::InstallFile(const std::string& source, const std::string& target) {
    PlaceFile(PrepareFile(source, target));
}

void TTarvikAppUpdateService::InternalUpdateFiles() {
    HV_TRACE_METHOD_ON(UpdateCodeSite(), "InternalUpdateFiles");
    Step("InternalUpdateFiles");
    std::vector<std::string> files;
    TarvikLib::FilesInDirectory(files, FSourceDir, "*.*");
    const std::string& manifestName = AppUpdateConsts().Manifest.FileName;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i];
        if (SameTextAscii(name, manifestName))
            continue;
        const std::string target = ResolveInstalled(CheckedRelativeName("Staged file name", name));
        if (IsInstallationsOwnFile(CheckedRelativeName("Staged file name", name))) {
            LogMsg("Not replaced: the installation's own file", target);
            continue;
        }
        LogMsg("Checking if file is in use", target);
        for (int waits = 0; LExists(target) && !IsThisProgram(target) && TarvikLib::IsFileInUse(target);
             ++waits) {
            if (waits >= FOptions.InUseWaits)
                throw EAppUpdateError("File is still locked and cannot be updated: " + target);
            LogMsg("File in use - waiting", target);
            std::this_thread::sleep_for(FOptions.InUsePause);
        }
        if (FCallback)
            FCallback->UpdateProgress(TarvikLib::CalcPercent(uint32_t(i), uint32_t(files.size())),
                                      "Copying file: " + name);
        LogMsg("Copying file", FSourceDir + name);
        if (SameTextAscii(RelativeToTarget(target), EDIClientConsts().Updater.FileName)) {
            // Put in place last, once everything else has worked: until the commit, an updater
            // started on this journal must be the one that can undo it.
            FPendingUpdater = PrepareFile(FSourceDir + name, target);
            continue;
        }
        InstallFile(FSourceDir + name, target);
    }
    LogMsg("Copying manifest file", FSourceDir + manifestName);
    InstallFile(FStagedManifest, ResolveInstalled(manifestName));
}

} // namespace hv
