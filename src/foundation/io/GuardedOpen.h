#pragma once
// Opening our own files for writing in a folder that other users may write too (a log folder on a
// group share, /tmp, a folder without the sticky bit). Another user can plant a symbolic link or a
// file of their own under the name we are about to write; a service running as root would then
// append patient data to whatever the link names, or to a file that user reads. So the last name is
// never followed, and what is there already is written only when it is a regular file of this
// process's user that no one else can write and that has no second name (a hard link to a file of
// ours elsewhere). Anything else is refused, or moved aside, and the caller tells it.
//
// The *At forms use only async-signal-safe calls and allocate nothing (the crash reporter uses them
// in its signal handler).
#include <string>
#include <sys/types.h>

namespace hv {

struct TGuardedOpen {
    int Fd = -1;                   // the open file, or -1
    int Error = 0;                 // errno when the open failed (0 when refused)
    const char* Refusal = nullptr; // why an entry under the name was not written to (static text)
    bool MovedAside = false;       // the refused entry was renamed to the name of MoveAside
    bool FolderRefused = false;    // Refusal is about the file's folder: no other name there helps
};

// Opens name in the folder dirFd (AT_FDCWD: the current folder) for writing. flags are the open
// flags the caller wants (O_WRONLY or O_RDWR, O_CREAT, O_APPEND, O_TRUNC, O_EXCL); O_NOFOLLOW and
// O_CLOEXEC are always added, and O_TRUNC is applied only after the entry passed the checks, so a
// refused file is never cut. A FIFO or device never blocks the open. name must be one name, with
// no "/".
TGuardedOpen OpenForWriteGuardedAt(int dirFd, const char* name, int flags, mode_t mode) noexcept;

// The same; when the entry is refused and movedAsideName is given, the entry (the link itself, not
// what it names) is renamed to movedAsideName in the same folder, never replacing anything there,
// and a new file is made under name.
TGuardedOpen OpenForWriteGuardedAt(int dirFd, const char* name, int flags, mode_t mode,
                                   const char* movedAsideName) noexcept;

// Why the entry under name in dirFd would be refused; nullptr when there is none or it would be
// written. Nothing is opened.
const char* GuardedEntryRefusal(int dirFd, const char* name) noexcept;

// Opens folder (O_PATH) to write files in through the *At forms. Its last name is not followed: a
// link there, or anything but a folder, is refused. When the folder around it is writable by others
// (without the sticky bit), the folder must also be this user's and not writable by others. On a
// refusal answers -1 with *refusal set (static text), else -1 with errno, or the descriptor.
// Async-signal-safe.
int OpenFolderForWriteGuarded(const char* folder, const char** refusal) noexcept;
// The path forms: the folder part of fileName is opened through OpenFolderForWriteGuarded (links
// above it are the administrator's), then the last name through the forms above.
TGuardedOpen OpenForWriteGuarded(const std::string& fileName, int flags, mode_t mode);
TGuardedOpen OpenForWriteGuarded(const std::string& fileName, int flags, mode_t mode,
                                 const std::string& movedAsideName);
const char* GuardedEntryRefusal(const std::string& fileName);

// The warning for a refused file: "Refused to write <fileName>: it is <refusal>; ...".
std::string GuardedOpenRefusalText(const std::string& fileName, const char* refusal);

// Why the folder is not private to this process's user (not a folder, a link, owned by another user,
// writable by group or others); empty when it is. A missing folder answers "it does not exist".
std::string PrivateFolderProblem(const std::string& folder);

} // namespace hv
