#include "foundation/io/GuardedOpen.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

const char* const RefusedLink = "a symbolic link";
const char* const RefusedKind = "not a regular file";
const char* const RefusedOwner = "owned by another user";
const char* const RefusedMode = "writable by other users";
const char* const RefusedLinks = "a file with a second name (a hard link)";
const char* const RefusedFolderLink = "in a folder that is a symbolic link";
const char* const RefusedFolderKind = "in a folder name that is not a folder";
const char* const RefusedFolderOwner =
    "in a folder of another user or one others can write, inside a folder others can write";

const char* RefusalOf(const struct stat& st) noexcept {
    if (S_ISLNK(st.st_mode))
        return RefusedLink;
    if (!S_ISREG(st.st_mode))
        return RefusedKind;
    if (st.st_uid != ::geteuid())
        return RefusedOwner;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return RefusedMode;
    // Root can be handed a hard link to any file of root's: same owner, same mode, another name.
    if (st.st_nlink > 1)
        return RefusedLinks;
    return nullptr;
}

TGuardedOpen OpenOnce(int dirFd, const char* name, int flags, mode_t mode) noexcept {
    TGuardedOpen result;
    struct stat st {};
    // Looked at first, so that a file we must not write is not even opened.
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
            result.Error = EEXIST;
            return result;
        }
        if ((result.Refusal = RefusalOf(st)) != nullptr)
            return result;
    }
    // O_TRUNC waits for the checks; O_NONBLOCK keeps a FIFO put there meanwhile from stopping us.
    const int wanted = (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd;
    do
        fd = ::openat(dirFd, name, wanted, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP)
            result.Refusal = RefusedLink; // the one name cannot loop otherwise
        else if (errno == ENXIO)
            result.Refusal = RefusedKind; // a FIFO without a reader
        else
            result.Error = errno;
        return result;
    }
    // Again on what was opened: the entry may have been swapped between the look and the open.
    if (::fstat(fd, &st) != 0) {
        result.Error = errno;
        ::close(fd);
        return result;
    }
    if ((result.Refusal = RefusalOf(st)) != nullptr) {
        ::close(fd);
        return result;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    if ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) {
        result.Error = errno;
        ::close(fd);
        return result;
    }
    result.Fd = fd;
    return result;
}

// Splits a path into its folder (opened for the *At calls) and last name.
struct TFolderAndName {
    int DirFd = -1;
    int Error = 0;
    const char* Refusal = nullptr;
    std::string Name;
    ~TFolderAndName() {
        if (DirFd >= 0)
            ::close(DirFd);
    }
};

void OpenFolderOf(const std::string& fileName, TFolderAndName& out) {
    const size_t slash = fileName.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : fileName.substr(0, slash);
    out.Name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (out.Name.empty() || out.Name == "." || out.Name == "..") {
        out.Error = EISDIR;
        return;
    }
    out.DirFd = OpenFolderForWriteGuarded(folder.c_str(), &out.Refusal);
    if (out.DirFd < 0)
        out.Error = out.Refusal ? 0 : errno;
}

TGuardedOpen FolderFailure(const TFolderAndName& where) {
    TGuardedOpen result;
    result.Error = where.Error;
    result.Refusal = where.Refusal;
    result.FolderRefused = where.Refusal != nullptr;
    return result;
}

} // namespace

int OpenFolderForWriteGuarded(const char* folder, const char** refusal) noexcept {
    *refusal = nullptr;
    char path[4096];
    size_t length = std::strlen(folder);
    if (length == 0 || length >= sizeof path) {
        errno = length == 0 ? ENOENT : ENAMETOOLONG;
        return -1;
    }
    std::memcpy(path, folder, length + 1);
    while (length > 1 && path[length - 1] == '/')
        path[--length] = 0;
    char* slash = std::strrchr(path, '/');
    const char* parent = ".";
    const char* last = path;
    if (slash == path) {
        parent = "/";
        last = path + 1;
    } else if (slash) {
        *slash = 0;
        parent = path;
        last = slash + 1;
    }
    if (*last == 0 || std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0)
        return ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC); // "/", "." and ".." are no links
    // The folders above are the administrator's; the last one is where another user can swap a
    // link in, when the folder around it is writable by others.
    const int parentFd = ::open(parent, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return -1;
    struct stat st {};
    const int fd = ::openat(parentFd, last, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    if (fd < 0) {
        if ((openError == ELOOP || openError == ENOTDIR) &&
            ::fstatat(parentFd, last, &st, AT_SYMLINK_NOFOLLOW) == 0)
            *refusal = S_ISLNK(st.st_mode) ? RefusedFolderLink : RefusedFolderKind;
        ::close(parentFd);
        errno = openError;
        return -1;
    }
    // Without the sticky bit, another user who can write the folder around ours can rename ours
    // away and put one of their own in its place: then only a folder of ours that others cannot
    // write is used (what we hold open stays ours wherever it is moved).
    struct stat parentSt {};
    const bool replaceable = ::fstat(parentFd, &parentSt) == 0 &&
                             (parentSt.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
                             (parentSt.st_mode & S_ISVTX) == 0;
    ::close(parentFd);
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        *refusal = S_ISLNK(st.st_mode) ? RefusedFolderLink : RefusedFolderKind;
    else if (replaceable && (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0))
        *refusal = RefusedFolderOwner;
    if (*refusal) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

TGuardedOpen OpenForWriteGuardedAt(int dirFd, const char* name, int flags, mode_t mode) noexcept {
    return OpenForWriteGuardedAt(dirFd, name, flags, mode, nullptr);
}

TGuardedOpen OpenForWriteGuardedAt(int dirFd, const char* name, int flags, mode_t mode,
                                   const char* movedAsideName) noexcept {
    TGuardedOpen result = OpenOnce(dirFd, name, flags, mode);
    if (!result.Refusal || !movedAsideName)
        return result;
    // The link itself is moved, never what it names; a name already taken is never replaced.
    if (::renameat2(dirFd, name, dirFd, movedAsideName, RENAME_NOREPLACE) != 0) {
        result.Error = errno;
        return result;
    }
    const char* refusal = result.Refusal;
    result = OpenOnce(dirFd, name, flags | O_CREAT | O_EXCL, mode);
    result.MovedAside = true;
    if (!result.Refusal)
        result.Refusal = refusal; // the caller tells what was moved
    return result;
}

const char* GuardedEntryRefusal(int dirFd, const char* name) noexcept {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return nullptr;
    return RefusalOf(st);
}

TGuardedOpen OpenForWriteGuarded(const std::string& fileName, int flags, mode_t mode) {
    TFolderAndName where;
    OpenFolderOf(fileName, where);
    if (where.DirFd < 0)
        return FolderFailure(where);
    return OpenForWriteGuardedAt(where.DirFd, where.Name.c_str(), flags, mode, nullptr);
}

TGuardedOpen OpenForWriteGuarded(const std::string& fileName, int flags, mode_t mode,
                                 const std::string& movedAsideName) {
    TFolderAndName where;
    OpenFolderOf(fileName, where);
    if (where.DirFd < 0)
        return FolderFailure(where);
    const size_t slash = movedAsideName.find_last_of('/');
    const std::string aside = slash == std::string::npos ? movedAsideName : movedAsideName.substr(slash + 1);
    return OpenForWriteGuardedAt(where.DirFd, where.Name.c_str(), flags, mode, aside.c_str());
}

const char* GuardedEntryRefusal(const std::string& fileName) {
    TFolderAndName where;
    OpenFolderOf(fileName, where);
    if (where.DirFd < 0)
        return where.Refusal;
    return GuardedEntryRefusal(where.DirFd, where.Name.c_str());
}

std::string GuardedOpenRefusalText(const std::string& fileName, const char* refusal) {
    return "Refused to write " + fileName + ": it is " + (refusal ? refusal : "not ours") +
           " (another user may have put it there; only a regular file of this user that others cannot "
           "write is written to)";
}

std::string PrivateFolderProblem(const std::string& folder) {
    std::string path = folder;
    // A trailing "/" would make lstat follow a link.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "it does not exist" : "it cannot be examined";
    if (S_ISLNK(st.st_mode))
        return "it is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != ::geteuid())
        return "it is owned by user " + std::to_string(st.st_uid);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("it is writable by group or others (mode ") + octal + ")";
    }
    return {};
}

} // namespace hv
