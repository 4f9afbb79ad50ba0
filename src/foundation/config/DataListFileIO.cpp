/*
 * Reads and replaces the files of the settings stores through POSIX descriptors. DataListReadFile
 * opens without blocking, accepts only a regular file within a size bound and reads it in 64 KiB
 * chunks. DataListReplaceFile writes the whole new content into a fresh temporary file or a
 * prepared one in the same folder, sets its mode and owner, flushes it, can keep the old file
 * under a second hard-linked name, renames the new file over the target and finally flushes the
 * folder. TFd closes descriptors on every exit path, and failures surface as EDataListFileError.
 */
#include "foundation/config/DataListFileIO.h"

#include "foundation/system/TestKillPoint.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// Folder part of a path, used to compare a prepared file's folder with the target's and to open
// the folder for flushing: "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Owns one descriptor and closes it when destroyed if it is not negative. Copying is deleted so
// that no descriptor is closed twice.
class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    // Hands the descriptor back and leaves -1 behind, so the destructor no longer closes it;
    // callers use this to close explicitly and check the result.
    int Release() {
        int fd = FFd;
        FFd = -1;
        return fd;
    }

private:
    int FFd;
};

} // namespace

bool DataListReadFile(const std::string& path, std::string& content, size_t maxSize) {
    // O_NONBLOCK: a named pipe in the file's place is refused below instead of waiting for a writer
    TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // A missing file is the only open failure that answers false; every other errno raises.
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return false;
        throw EDataListFileError("Cannot open file " + path + ": " + ErrnoText(errno));
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        throw EDataListFileError("Cannot read file " + path + ": " + ErrnoText(errno));
    // Refuses directories, FIFOs and devices. The O_NONBLOCK flag stays set because reads on a
    // regular file do not block anyway.
    if (!S_ISREG(st.st_mode))
        throw EDataListFileError("Not a regular file: " + path);
    // The size is checked before anything is read, so a file that is too large is refused without
    // being loaded.
    if (size_t(st.st_size) > maxSize)
        throw EDataListFileError("File is larger than " + std::to_string(maxSize) + " bytes: " + path);
    // Content is cleared only after all the checks pass; a raise before this point leaves the
    // caller's string untouched, while a raise inside the loop leaves partial data in it.
    content.clear();
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EDataListFileError("Cannot read file " + path + ": " + ErrnoText(errno));
        }
        if (got == 0)
            break;
        // The total is checked against maxSize on every chunk, because the file may have grown
        // since fstat reported its size.
        if (content.size() + size_t(got) > maxSize) // grew while we read
            throw EDataListFileError("File is larger than " + std::to_string(maxSize) + " bytes: " + path);
        content.append(buf, size_t(got));
    }
    return true;
}

// write may accept only part of the buffer: with 100 bytes pending and 60 written, the next pass
// sends the remaining 40. A write interrupted by a signal (EINTR) is retried.
void DataListWriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw EDataListFileError("Write failed: " + ErrnoText(errno));
        }
        data.remove_prefix(size_t(put));
    }
}

int DataListOpenOwnFile(const std::string& path, int flags, mode_t mode, std::string& problem) {
    // O_NOFOLLOW makes open fail when the last component is a symbolic link. O_NONBLOCK keeps open
    // from waiting on a FIFO; it is cleared again below once the file is known to be regular.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        problem = ErrnoText(errno);
        return -1;
    }
    struct stat st {};
    // Each check runs only when every earlier one passed, and the first failure found is the one
    // recorded.
    if (::fstat(fd, &st) != 0)
        problem = ErrnoText(errno);
    else if (!S_ISREG(st.st_mode))
        problem = "not a regular file";
    else if (st.st_nlink != 1)
        problem = "the file has another name as well";
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        problem = ErrnoText(errno);
    // Success is judged by problem still being empty, so the caller must pass an empty string;
    // otherwise a good descriptor is closed and -1 is returned.
    if (problem.empty())
        return fd;
    ::close(fd);
    return -1;
}

namespace {

// Where the file that path names lives: path itself, or the file a symbolic link points to (the
// link would otherwise be replaced by a regular file and its target keep the old content).
std::string ReplacementTarget(const std::string& path) {
    struct stat st {};
    // A path that lstat cannot examine, for example a missing one, or that is not a link, is
    // returned unchanged.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    // realpath follows the whole chain of links and answers an absolute path. A dangling link
    // makes it fail, and that raises.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        throw EDataListFileError("Cannot write file " + path +
                                 ": it is a symbolic link whose target cannot be used (" + ErrnoText(errno) +
                                 ")");
    std::string target = resolved;
    std::free(resolved);
    return target;
}

} // namespace

// Same resolution as the replace path, but a link that cannot be resolved yields the path itself
// instead of raising.
std::string DataListWriteTargetOf(const std::string& path) {
    try {
        return ReplacementTarget(path);
    } catch (const EDataListFileError&) {
        return path;
    }
}

namespace {

// Compact UTC time with a trailing Z, 16 characters, which fits the 32-byte buffer. Using UTC
// keeps kept names ordered by time whatever the local zone.
std::string UtcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return stamp;
}

// A second name for the file being replaced; "" when it cannot have one.
std::string KeepAsLink(const std::string& target, const std::string& suffix) {
    // Tries the base name first, then base-1 up to base-999, moving on only when link fails with
    // EEXIST. For example, two replacements with suffix ".bak" in the same second give names
    // ending "Z" and "Z-1". Any other errno, such as a file system without hard links, gives "" at
    // once.
    const std::string base = target + suffix + UtcStamp();
    std::string name = base;
    for (int n = 1; n < 1000; ++n) {
        if (::link(target.c_str(), name.c_str()) == 0)
            return name;
        if (errno != EEXIST)
            return {};
        name = base + "-" + std::to_string(n);
    }
    return {};
}

// Does nothing unless tests named a kill-point variable.
void KillPoint(const TReplaceFileOptions& options, const char* point) {
    if (options.KillPointVariable)
        TestKillPoint(options.KillPointVariable, point);
}

} // namespace

std::string DataListReplaceFile(const std::string& path, std::string_view data,
                                const TReplaceFileOptions& options) {
    // Resolving a link can raise here, before any file has been created.
    const std::string target = options.WriteThroughLink ? ReplacementTarget(path) : path;
    mode_t mode = options.NewFileMode;
    struct stat old {};
    // A link that is not written through is no file of ours: its target lends no mode or owner.
    const bool exists = options.WriteThroughLink ? ::stat(target.c_str(), &old) == 0
                                                 : ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (exists)
        mode = old.st_mode & 07777;

    // mkstemp overwrites the six X characters in place, which is why the string's own buffer is
    // passed to it below.
    std::string tempName = target + ".tmp-XXXXXX";
    std::string kept;
    int prepared = -1;
    // The prepared file is used only when its folder string equals the target's, so the final
    // rename stays within one folder. For example, "/etc/app/s.conf.spare" qualifies for
    // "/etc/app/s.conf". When opening it fails, a new temporary file is made instead.
    if (!options.PreparedTempFile.empty() && FolderOf(options.PreparedTempFile) == FolderOf(target)) {
        std::string problem; // a new temporary file then
        // Opened without O_CREAT or O_TRUNC: the file must already exist, and its allocated length
        // stays until the ftruncate after writing.
        prepared = DataListOpenOwnFile(options.PreparedTempFile, O_WRONLY, 0, problem);
        if (prepared >= 0)
            tempName = options.PreparedTempFile;
    }
    // Created 0600 by mkstemp, so no other user can read a secret while it is written.
    TFd fd(prepared >= 0 ? prepared : ::mkstemp(tempName.data()));
    if (fd.Get() < 0)
        throw EDataListFileError("Cannot write file " + path +
                                 ": cannot create a temporary file beside it: " + ErrnoText(errno));
    try {
        KillPoint(options, "replace-temp-created");
        if (options.Writer)
            options.Writer(fd.Get(), data);
        else
            DataListWriteAll(fd.Get(), data);
        // A prepared file is longer than its new content.
        if (prepared >= 0 && ::ftruncate(fd.Get(), off_t(data.size())) != 0)
            throw EDataListFileError("Cannot set the size of " + tempName + ": " + ErrnoText(errno));
        KillPoint(options, "replace-temp-written");
        // The old owner is restored only when running as root, and a failure is ignored, so the
        // file then keeps the writer's owner.
        if (exists && ::geteuid() == 0)
            (void)::fchown(fd.Get(), old.st_uid, old.st_gid);
        // The mode is applied after writing, so the content was written while the file was still
        // at the 0600 it was created with.
        if (::fchmod(fd.Get(), mode) != 0)
            throw EDataListFileError("Cannot set the mode of " + tempName + ": " + ErrnoText(errno));
        if (::fsync(fd.Get()) != 0)
            throw EDataListFileError("Cannot flush " + tempName + ": " + ErrnoText(errno));
        // Closed through Release, so a close error is seen and the destructor does not close the
        // descriptor again.
        if (::close(fd.Release()) != 0)
            throw EDataListFileError("Cannot close " + tempName + ": " + ErrnoText(errno));
        KillPoint(options, "replace-temp-synced");
        // Only now, with the new content safe, may the old one lose its name.
        if (exists && !options.KeepReplacedSuffix.empty())
            kept = KeepAsLink(target, options.KeepReplacedSuffix);
        KillPoint(options, "replace-kept");
        // rename replaces the target name in one step, so readers see either the old file or the
        // complete new one.
        if (::rename(tempName.c_str(), target.c_str()) != 0)
            throw EDataListFileError("Cannot replace " + target + ": " + ErrnoText(errno));
        KillPoint(options, "replace-renamed");
    } catch (const EDataListFileError& e) {
        ::unlink(tempName.c_str());
        // On failure both the temporary or prepared file and any kept link are removed, so a
        // failed replace leaves only the original file. The message is rewrapped with the caller's
        // path.
        if (!kept.empty())
            ::unlink(kept.c_str());
        throw EDataListFileError("Cannot write file " + path + ": " + e.Message());
    } catch (...) {
        ::unlink(tempName.c_str());
        if (!kept.empty())
            ::unlink(kept.c_str());
        throw;
    }
    // Make the rename itself durable.
    TFd dir(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        (void)::fsync(dir.Get());
    // The name the old content was kept under, or "" when nothing was kept.
    return kept;
}

// No kept copy, no prepared file, and a symbolic link is replaced, not written through.
void DataListWriteFileAtomic(const std::string& path, std::string_view data, mode_t newFileMode,
                             const TFileContentWriter& writer) {
    TReplaceFileOptions options;
    options.NewFileMode = newFileMode;
    options.Writer = writer;
    DataListReplaceFile(path, data, options);
}

} // namespace hv
