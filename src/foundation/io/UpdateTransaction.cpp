/*
 * Reads and drives the journal that an update leaves in the program folder's backup folder, and
 * stages unpacked updates beside their target. UpdateTransactionState reads the journal's whole
 * lines in order to decide whether an update is absent, applying, on trial or committed.
 * ReportUpdateTrial, FinishCommittedUpdate and IsUpdateTransactionOpen all act on that state.
 * TStagingUnpack unpacks into a locked sibling folder that Seal syncs and renames over the staging
 * folder. RemoveInterruptedUnpacks deletes the siblings whose lock nobody holds.
 */
#include "foundation/io/UpdateTransaction.h"

#include "foundation/Exception.h"
#include "foundation/io/TarvikLibFiles.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace hv {

namespace {
// A journal names every file of an update once; far below this even for large updates.
constexpr off_t kMaxJournalRead = 16 * 1024 * 1024;
} // namespace

// For "/opt/app" this yields "/opt/app/" + BackupDirName + "/" + FileName.
std::string UpdateJournalPath(const std::string& programFolder) {
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + TUpdateJournalNames::BackupDirName + "/" + TUpdateJournalNames::FileName;
}

TUpdateTransactionState UpdateTransactionState(const std::string& programFolder) {
    const std::string path = UpdateJournalPath(programFolder);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? TUpdateTransactionState::None : TUpdateTransactionState::Applying;
    struct stat st {};
    // A journal that is not a regular file or is larger than 16 MiB is not read and counts as
    // applying.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxJournalRead) {
        ::close(fd);
        return TUpdateTransactionState::Applying;
    }
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
    // Retries on EINTR and stops at end of file or on an error; the resize below keeps only the
    // bytes actually read.
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    text.resize(got);
    // Only whole lines count: a line being written has not happened yet.
    auto state = TUpdateTransactionState::Applying;
    size_t start = 0;
    // Text after the last newline is ignored. The last commit or rollback line wins, and a trial
    // line counts only while the state is applying. An empty journal therefore stays applying, and
    // a trial line after a commit leaves it committed.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string_view line(text.data() + start, nl - start);
        if (line == TUpdateJournalNames::CommitLine)
            state = TUpdateTransactionState::Committed;
        else if (line == TUpdateJournalNames::RollbackLine)
            state = TUpdateTransactionState::Applying;
        else if (line == TUpdateJournalNames::TrialLine && state == TUpdateTransactionState::Applying)
            state = TUpdateTransactionState::Trying;
    }
    return state;
}

// Only the applying state counts as open; trying and committed do not.
bool IsUpdateTransactionOpen(const std::string& programFolder) {
    return UpdateTransactionState(programFolder) == TUpdateTransactionState::Applying;
}

namespace {

std::string WithSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

} // namespace

// Writes the proof file only while the update is on trial. The file goes to a ".tmp" name and is
// renamed into place, so a reader never sees a partial line. Every failure, an exception included,
// answers false.
bool ReportUpdateTrial(const std::string& programFolder, const char* proof, uint64_t sequence) noexcept {
    try {
        if (UpdateTransactionState(programFolder) != TUpdateTransactionState::Trying)
            return false;
        const std::string path = WithSlash(programFolder) + TUpdateJournalNames::BackupDirName + "/" + proof;
        const std::string tmp = path + ".tmp";
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        // With process id 1234, sequence 0 gives "1234\n" and sequence 7 gives "1234 7\n".
        const std::string text =
            std::to_string(::getpid()) + (sequence ? " " + std::to_string(sequence) : std::string()) + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        // If the write was short or the rename failed, the temporary file is removed.
        if (written && ::rename(tmp.c_str(), path.c_str()) == 0)
            return true;
        ::unlink(tmp.c_str());
    } catch (...) {
    }
    return false;
}

bool FinishCommittedUpdate(const std::string& programFolder) {
    if (UpdateTransactionState(programFolder) != TUpdateTransactionState::Committed)
        return false;
    // The journal goes first: from then on nothing reads the folder as half done.
    if (::unlink(UpdateJournalPath(programFolder).c_str()) != 0)
        return false;
    const std::string folder = WithSlash(programFolder);
    try {
        // The outcome is ignored: with the journal gone the update already counts as finished.
        TarvikLib::DeleteDir(folder + TUpdateJournalNames::BackupDirName + "/");
    } catch (const std::exception&) {
        // What is left of the backups goes with the next update's start.
    }
    return true;
}

bool RunsInstalledProgramFile() {
    char target[PATH_MAX + 1] = {};
    // readlink adds no terminating NUL, so its length n bounds the string built below.
    const ssize_t n = ::readlink("/proc/self/exe", target, PATH_MAX);
    if (n <= 0)
        return true; // cannot tell: go on as before
    const std::string path(target, size_t(n));
    struct stat self {
    }, installed{};
    // stat through /proc/self/exe reaches the running image itself, even when its path no longer
    // names it.
    if (::stat("/proc/self/exe", &self) != 0)
        return true;
    // A program file that was replaced or removed reads "<path> (deleted)".
    if (::stat(path.c_str(), &installed) != 0)
        return false;
    // A file installed over the old one has a new inode, so this answers false.
    return self.st_dev == installed.st_dev && self.st_ino == installed.st_ino;
}

namespace {

constexpr const char* kUnpackSuffix = ".unpack-";

// Raises EOSError on an open or fsync failure; errno is saved before close can change it.
void SyncPath(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        TarvikLib::RaiseLastOSError("Could not open " + path, errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        TarvikLib::RaiseLastOSError("Could not sync " + path, err);
}

// Every regular file and folder below folder, then folder itself, synced to disk.
void SyncTree(const std::string& folder, int depth = 0) {
    if (depth > 64)
        throw Exception("Folders nested too deeply: " + folder);
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        TarvikLib::RaiseLastOSError("Could not read " + folder, errno);
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        struct stat st {};
        const std::string path = folder + "/" + n;
        // lstat means links are never followed; only regular files and folders are synced, and
        // other entries are skipped.
        if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            entries.emplace_back(path, S_ISDIR(st.st_mode));
    }
    ::closedir(d);
    // The entries are collected first, so the folder is closed before recursing and open handles
    // do not pile up with the depth.
    for (const auto& [path, isFolder] : entries) {
        if (isFolder)
            SyncTree(path, depth + 1);
        else
            SyncPath(path, false);
    }
    SyncPath(folder, true);
}

// "/opt/app/staging" gives "/opt/app", "/x" gives "/", and "staging" gives ".".
std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

TStagingUnpack::TStagingUnpack(const std::string& stagingFolder) : FStaging(stagingFolder) {
    // Trailing slashes are stripped so that the new folder is made as a sibling,
    // "staging.unpack-XXXXXX", and not inside the staging folder.
    while (!FStaging.empty() && FStaging.back() == '/')
        FStaging.pop_back();
    std::string name = FStaging + kUnpackSuffix + "XXXXXX";
    if (!::mkdtemp(name.data()))
        TarvikLib::RaiseLastOSError("Could not create a folder beside " + FStaging, errno);
    FFolder = name;
    // The exclusive flock marks the folder as in use; RemoveInterruptedUnpacks skips it until the
    // destructor closes this descriptor.
    FLockFd = ::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FLockFd < 0 || ::flock(FLockFd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (FLockFd >= 0)
            ::close(FLockFd);
        ::rmdir(FFolder.c_str());
        TarvikLib::RaiseLastOSError("Could not lock " + FFolder, err);
    }
}

TStagingUnpack::~TStagingUnpack() {
    // An unsealed folder is deleted. Once sealed, the folder has become the staging folder and is
    // kept.
    if (!FSealed) {
        try {
            TarvikLib::DeleteDir(FFolder + "/");
        } catch (...) {
        }
    }
    if (FLockFd >= 0)
        ::close(FLockFd);
}

void TStagingUnpack::Seal() {
    // The contents are synced before the rename, so the staging folder never appears without its
    // data on disk.
    SyncTree(FFolder);
    struct stat st {};
    if (::lstat(FStaging.c_str(), &st) == 0) {
        // An older staged update that was not applied: this one takes its place.
        if (!TarvikLib::DeleteDir(FStaging + "/") && ::lstat(FStaging.c_str(), &st) == 0)
            throw Exception("Could not remove the staging folder: " + FStaging);
    }
    if (::rename(FFolder.c_str(), FStaging.c_str()) != 0)
        TarvikLib::RaiseLastOSError("Could not put the staged update in place: " + FStaging, errno);
    FSealed = true;
    // Syncing the parent makes the rename itself durable.
    SyncPath(ParentOf(FStaging), true);
}

int RemoveInterruptedUnpacks(const std::string& stagingFolder) noexcept {
    int removed = 0;
    try {
        std::string staging = stagingFolder;
        while (!staging.empty() && staging.back() == '/')
            staging.pop_back();
        const std::string parent = ParentOf(staging);
        // For "/opt/app/staging" the prefix is "staging.unpack-"; without a slash, npos + 1 is 0
        // and the whole name is used.
        const std::string prefix = staging.substr(staging.find_last_of('/') + 1) + kUnpackSuffix;
        DIR* d = ::opendir(parent.c_str());
        if (!d)
            return 0;
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0)
                names.push_back(e->d_name);
        ::closedir(d);
        for (const auto& n : names) {
            const std::string path = parent + "/" + n;
            // O_NOFOLLOW makes a link with a matching name fail to open, so it is skipped.
            const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                continue;
            // Held: a client unpacks there now.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                try {
                    if (TarvikLib::DeleteDir(path + "/"))
                        ++removed;
                } catch (...) {
                }
            }
            ::close(fd);
        }
    } catch (...) {
    }
    return removed;
}

} // namespace hv
