/*
 * Gathers file and process helpers: the program's path and command-line switches, case-insensitive
 * file masks, copying and saving through a hidden temporary file that is renamed over the target,
 * deleting files and folder trees without following links, and finding through /proc whether any
 * process holds a file open. Temporary files are recorded as notes in a journal folder, set once
 * through SetPartialFileJournal, so that RemoveJournalledPartialFiles can delete leftovers later.
 * One background thread, started by the first note, rewrites notes whose files have vanished. Text
 * is read as CP-1252 and returned as UTF-8, and written the other way round; the rest covers
 * memory, uptime, OS errors and shared libraries.
 */
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/io/OwnedFolder.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/system/ProcessesLib.h"
#include "foundation/text/Codec.h"
#include "foundation/text/TarvikLibText.h"
#include "foundation/text/TarvikSharedResourceConsts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <locale.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace hv {
namespace TarvikLib {

namespace {

constexpr int64_t MaxTextSize = INT32_MAX; // the original's 2 GB bound for whole-file text

// Adds '/' only when it is missing; an empty string becomes "/".
std::string WithDelimiter(std::string dir) {
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// "a/b" gives "a", "/x" gives "/", and a name without a slash gives "."; a trailing slash is not
// stripped, so "a/b/" gives "a/b".
std::string DirName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "/a/b" gives "b"; a path ending in '/' gives "".
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Case folding for masks and switches: the C library's Unicode tables (C.UTF-8 is built into the C
// library), falling back to ASCII.
char32_t FoldCase(char32_t c) {
    // Created once and never freed; null when that locale cannot be made, in which case characters
    // above ASCII are returned unchanged.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // ASCII fast path: 'A' (65) becomes 'a' (97).
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)) : c;
}

std::u32string Folded(std::string_view text) {
    std::u32string s = Utf8ToUtf32(text);
    for (auto& c : s)
        c = FoldCase(c);
    return s;
}

// "*" and "?" over code points; linear backtracking on the last star, never exponential.
bool GlobMatch(const std::u32string& name, const std::u32string& mask) {
    // starM remembers the last star seen in the mask, and starN the name position it currently
    // absorbs up to. Example: name "ab.txt", mask "*.txt": the star is recorded at n=0, 'a' fails
    // against '.', so the star takes one character (n=1); 'b' fails, n=2; then ".txt" matches to
    // the end and the result is true.
    size_t n = 0, m = 0, starM = std::u32string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == U'*') {
            starM = m++;
            starN = n;
        } else if (starM != std::u32string::npos) {
            // On a mismatch after a star, the star absorbs one more name character and matching
            // resumes just after the star; only the latest star is retried, which keeps the work
            // bounded.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match nothing, so "abc" matches "abc*" and "abc**".
    while (m < mask.size() && mask[m] == U'*')
        ++m;
    return m == mask.size();
}

bool HasMaskChars(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

// An empty directory means the current folder, and a folder that cannot be opened adds nothing.
// Matches for one spec are sorted by byte order and appended; names that an earlier spec already
// found are skipped, so the list is spec order, then alphabetical.
void AppendMatches(std::vector<std::string>& fileList, std::set<std::string>& seen,
                   const std::string& directory, std::string_view spec) {
    const std::string dir = directory.empty() ? "." : directory;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    // Names are then resolved relative to the open folder, so the folder path is not re-walked for
    // each entry.
    const int dirFd = ::dirfd(d);
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // A link counts as what it points to; a dangling link is not a folder.
        if (::fstatat(dirFd, name.c_str(), &st, 0) != 0 &&
            ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            continue;
        if (MatchesFileMask(name, spec))
            found.push_back(name);
    }
    ::closedir(d);
    // readdir's order is unspecified; sorting keeps results the same from run to run.
    std::sort(found.begin(), found.end());
    for (auto& name : found)
        if (seen.insert(name).second)
            fileList.push_back(std::move(name));
}

// Removes every entry below the open folder, never following a link. False when something stayed.
bool RemoveTree(int dirFd, int depth) {
    if (depth > 1000)
        return false;
    // fdopendir takes over the descriptor and closedir closes it, so a duplicate is listed, and
    // the caller's dirFd stays open for the fstatat and unlinkat calls below.
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return false;
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return false;
    }
    // Names are gathered and the listing closed before anything is deleted, so removals cannot
    // disturb the listing while it is being read.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    bool ok = true;
    for (const auto& name : names) {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW reports a link as itself, so a link to a folder takes the unlink
        // branch and its target stays.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the entry has been replaced by a link since
            // fstatat, instead of descending into the link's target.
            const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                ok = false;
                continue;
            }
            // The recursion is written first so it still runs when ok is already false; one
            // failure never stops the other entries from being removed.
            ok = RemoveTree(child, depth + 1) && ok;
            ::close(child);
            // Fails, and turns ok false, if anything stayed inside the folder.
            ok = ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(dirFd, name.c_str(), 0) == 0 && ok;
        }
    }
    return ok;
}

// The first bytes of a small file of /proc, or "".
std::string ReadSmallText(const std::string& path) {
    // Reads at most 64 bytes; a missing or unreadable file leaves gcount at 0 and yields "".
    std::ifstream in(path);
    std::string text(64, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    return text;
}

// Whether the open-files list of one process names the file (device and inode).
bool ProcessHoldsFile(const std::string& pidDir, dev_t dev, ino_t ino) {
    // Compares device and inode rather than paths, so a file reached through another name or a
    // hard link still matches.
    struct stat st {};
    if (::stat((pidDir + "/exe").c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino)
        return true;
    // Skipping names starting with '.' drops "." and "..". A process whose fd folder cannot be
    // read, such as another user's, is only judged by its maps.
    if (DIR* fds = ::opendir((pidDir + "/fd").c_str())) {
        bool held = false;
        while (const dirent* e = ::readdir(fds)) {
            if (e->d_name[0] == '.')
                continue;
            // stat follows the descriptor's magic link to the open file itself.
            if (::stat((pidDir + "/fd/" + e->d_name).c_str(), &st) == 0 && st.st_dev == dev &&
                st.st_ino == ino) {
                held = true;
                break;
            }
        }
        ::closedir(fds);
        if (held)
            return true;
    }
    // Mapped files (libraries, and programs whose descriptor is closed): "start-end perms offset
    // major:minor inode path".
    std::ifstream maps(pidDir + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // Skips the address range, permissions and offset, then reads device numbers in hex and
        // the inode: "08:01 1234" gives major 8, minor 1, inode 1234. Inode 0 marks an anonymous
        // mapping and is never taken as a match.
        if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) == 3 && inode != 0 &&
            inode == ino && makedev(major, minor) == dev)
            return true;
    }
    return false;
}

// /proc files report no useful size, so they are read in 4 KB pieces until end of file or until
// limit is reached; the result is cut to exactly limit bytes.
std::string ReadProcFile(const char* path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string data;
    char buffer[4096];
    while (in && data.size() < limit) {
        in.read(buffer, sizeof buffer);
        data.append(buffer, static_cast<size_t>(in.gcount()));
    }
    return data.substr(0, limit);
}

} // namespace

// ---- Program and command line

std::string AppDirectory() {
    // "/opt/app/bin/prog" gives "/opt/app/bin/".
    return WithDelimiter(DirName(GetModuleFileName()));
}

// dladdr names the program or shared library that contains the address; only an absolute path is
// accepted, otherwise the process's own executable is returned.
std::string GetModuleFileName(const void* addressInModule) {
    if (addressInModule) {
        Dl_info info{};
        if (::dladdr(addressInModule, &info) != 0 && info.dli_fname && info.dli_fname[0] == '/')
            return info.dli_fname;
    }
    // Without the " (deleted)" the kernel shows once an update has replaced the program's file.
    return TarvikProcessesLib::ProcessExePath(::getpid());
}

// The arguments are NUL-separated. "prog\0-x\0" yields "prog" and "-x", and the final NUL adds no
// empty entry. The program name is then dropped, so index 0 is the first real argument; an
// unreadable file gives an empty list.
std::vector<std::string> ParamList() {
    // Bounded like the kernel's own limit for a command line.
    const std::string raw = ReadProcFile("/proc/self/cmdline", 2 * 1024 * 1024);
    std::vector<std::string> all;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        all.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    if (!all.empty())
        all.erase(all.begin());
    return all;
}

std::string AppParamStr() {
    return AppParamStr(ParamList());
}

// Each parameter is preceded by a space and quoted when it contains a space: {"-a", "b c"} gives `
// -a "b c"`, leading space included.
std::string AppParamStr(const std::vector<std::string>& params) {
    std::string result;
    for (const auto& p : params)
        result += p.find(' ') != std::string::npos ? " \"" + p + "\"" : " " + p;
    return result;
}

int ParamPos(std::string_view switchName, std::string_view chars, bool ignoreCase) {
    return ParamPos(ParamList(), switchName, chars, ignoreCase);
}

// Returns the 1-based position of the first parameter whose first character is one of chars (any
// character when chars is empty) and whose remainder equals switchName, or -1. Example: {"-log",
// "out.txt"} with switchName "log" and chars "-/" returns 1. The first character is always dropped
// before comparing.
int ParamPos(const std::vector<std::string>& params, std::string_view switchName, std::string_view chars,
             bool ignoreCase) {
    for (size_t i = 0; i < params.size(); ++i) {
        const std::string& p = params[i];
        if (p.empty())
            continue;
        if (!chars.empty() && chars.find(p[0]) == std::string_view::npos)
            continue;
        const std::string_view rest = std::string_view(p).substr(1);
        if (ignoreCase ? Folded(rest) == Folded(switchName) : rest == switchName)
            return static_cast<int>(i) + 1;
    }
    return -1;
}

std::string ParamVal(std::string_view switchName, std::string_view chars, bool ignoreCase) {
    return ParamVal(ParamList(), switchName, chars, ignoreCase);
}

// Because ParamPos is 1-based, pos indexes the parameter after the switch: in the example above it
// returns "out.txt". A switch given last makes pos equal the size and yields "".
std::string ParamVal(const std::vector<std::string>& params, std::string_view switchName,
                     std::string_view chars, bool ignoreCase) {
    const int pos = ParamPos(params, switchName, chars, ignoreCase);
    if (pos < 0 || pos >= static_cast<int>(params.size()))
        return {};
    return params[static_cast<size_t>(pos)];
}

// ---- Files and folders

namespace {

// Guards partialJournal(), which SetPartialFileJournal writes and each note's constructor reads.
std::mutex partialJournalMutex;
// Built at first use, not when the process starts.
std::string& partialJournal() {
    static std::string folder;
    return folder;
}

// Every live note, looked at every 200 ms by one thread: a note lost with its folder comes back then,
// also while its writer waits on a stalled partner and writes nothing. The watch is never destroyed, so
// that its thread may outlive the statics at exit.
struct TPartialNoteWatch {
    // Held while notes are added, removed, written or renewed, so the thread never renews a note
    // that is being destroyed.
    std::mutex Lock;
    std::condition_variable Wake;
    std::set<TPartialFileNote*> Notes;
    bool Started = false;
};
TPartialNoteWatch& partialNoteWatch() {
    static TPartialNoteWatch* const watch = new TPartialNoteWatch;
    return *watch;
}

} // namespace

// The journal folder is copied once, here; an empty folder means no journal, and the note then
// writes nothing, is not watched, and Renew and the destructor do nothing. The first note written
// is made under the watch's lock, and the first registered note starts the watch thread.
TPartialFileNote::TPartialFileNote(const std::string& partialFile) : FPartial(partialFile) {
    {
        std::lock_guard lock(partialJournalMutex);
        FFolder = partialJournal();
    }
    if (FFolder.empty())
        return;
    TPartialNoteWatch& watch = partialNoteWatch();
    std::lock_guard lock(watch.Lock);
    Write();
    watch.Notes.insert(this);
    if (!watch.Started) {
        watch.Started = true;
        // The thread waits while there are no notes, then sleeps up to kRenewEvery; a notify can
        // cut the sleep short, but RenewLocked checks each note's own elapsed time, so early wakes
        // do not rewrite anything.
        std::thread([&watch] {
            std::unique_lock lock(watch.Lock);
            for (;;) {
                watch.Wake.wait(lock, [&] { return !watch.Notes.empty(); });
                watch.Wake.wait_for(lock, kRenewEvery);
                for (TPartialFileNote* note : watch.Notes)
                    note->RenewLocked();
            }
        }).detach();
    }
    watch.Wake.notify_all();
}

// Writes the partial file's path, without a terminator, into a new uniquely named file in the
// journal folder. Any failure leaves FNote empty, so the next renewal tries again.
void TPartialFileNote::Write() {
    FNote.clear();
    // The journal's folder may have been removed while the program runs: made again.
    (void)EnsureOwnedFolder(FFolder, 0700);
    std::string note = FFolder + "/partialXXXXXX";
    // mkostemp replaces the X's, creates the file exclusively with mode 0600 and fails rather than
    // reuse an existing name.
    const int fd = ::mkostemp(note.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    const bool written =
        ::write(fd, FPartial.data(), FPartial.size()) == static_cast<ssize_t>(FPartial.size());
    ::close(fd);
    // A short write would leave a truncated path behind, so that note file is removed instead.
    if (written)
        FNote = std::move(note);
    else
        ::unlink(note.c_str());
}

void TPartialFileNote::Renew() {
    if (FFolder.empty())
        return;
    std::lock_guard lock(partialNoteWatch().Lock);
    RenewLocked();
}

// The caller must hold the watch's lock. Each note checks its file at most once per kRenewEvery,
// so CopyFile's call per 256 KB block costs little, and the note is rewritten only once its file
// has gone.
void TPartialFileNote::RenewLocked() {
    const auto now = std::chrono::steady_clock::now();
    if (now - FLooked < kRenewEvery)
        return;
    FLooked = now;
    struct stat st {};
    if (!FNote.empty() && ::lstat(FNote.c_str(), &st) == 0)
        return;
    Write();
}

// Leaving the watch under its lock means the thread cannot touch this note afterwards. By then the
// partial file has been renamed or removed, so the note is deleted.
TPartialFileNote::~TPartialFileNote() {
    if (FFolder.empty())
        return;
    std::lock_guard lock(partialNoteWatch().Lock);
    partialNoteWatch().Notes.erase(this);
    if (!FNote.empty())
        ::unlink(FNote.c_str());
}

// Parses a line such as "Umask:\t0022" as octal after the 6-character key; strtoul skips the tab.
// Without that line, 022 is assumed.
mode_t CurrentUmask() {
    // Read, not set: umask() would change it for every thread for a moment.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    return 022;
}

// Syncing the folder makes a rename inside it durable; failures are ignored.
void SyncFolderOf(const std::string& fileName) {
    const int fd = ::open(DirName(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Only notes created after this call use the new folder; an empty string turns journalling off for
// them.
void SetPartialFileJournal(const std::string& folder) {
    std::lock_guard lock(partialJournalMutex);
    partialJournal() = folder;
}

// Every file whose name begins with "partial" is read as a path up to the first NUL. That path is
// deleted only if its base name starts with '.', as the temporary names made here do, and it is a
// regular file rather than a link. The note itself is always removed. Returns how many partial
// files were deleted; an unreadable folder gives 0.
int RemoveJournalledPartialFiles(const std::string& folder) {
    int removed = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> notes;
    while (const dirent* e = ::readdir(dir))
        if (std::string_view(e->d_name).starts_with("partial"))
            notes.push_back(folder + "/" + e->d_name);
    ::closedir(dir);
    for (const auto& note : notes) {
        std::string partial;
        {
            std::ifstream in(note, std::ios::binary);
            std::getline(in, partial, '\0');
        }
        struct stat st {};
        if (!partial.empty() && partial.size() < PATH_MAX && BaseName(partial).starts_with(".") &&
            ::lstat(partial.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(partial.c_str()) == 0)
            ++removed;
        ::unlink(note.c_str());
    }
    return removed;
}

void CopyFile(const std::string& fromFile, const std::string& toFile, bool keepOrigFileDate) {
    CodeSite().Send("TarvikLib.CopyFile: Copying from " + fromFile + " to " + toFile);
    TFileStream source(fromFile, fmOpenRead);
    struct stat srcStat {};
    if (::fstat(source.Handle(), &srcStat) != 0)
        RaiseLastOSError("TarvikLib.CopyFile: cannot read " + fromFile);

    // A link as target is written through, as opening it would.
    std::string target = toFile;
    struct stat targetStat {};
    // The target becomes the link's resolved path, so the rename replaces the file the link points
    // to and the link itself stays. When realpath fails, as for a dangling link, toFile is kept
    // and the rename replaces the link.
    if (::lstat(toFile.c_str(), &targetStat) == 0 && S_ISLNK(targetStat.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(toFile.c_str(), resolved))
            target = resolved;
    }
    // Comparing device and inode also catches a source reached through another path or a hard
    // link; that case is rejected with EINVAL.
    if (::stat(target.c_str(), &targetStat) == 0) {
        if (targetStat.st_dev == srcStat.st_dev && targetStat.st_ino == srcStat.st_ino)
            throw EOSError("TarvikLib.CopyFile: cannot copy a file onto itself: " + toFile, EINVAL);
        if (S_ISDIR(targetStat.st_mode))
            throw EFCreateError("Cannot create file \"" + toFile + "\". " + std::strerror(EISDIR), EISDIR);
    }

    // Named as every partial file of the client, so that no folder listing of a script offers it.
    std::string tempName = DirName(target) + "/." + BaseName(target) + ".part-XXXXXX";
    int tempFd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (tempFd < 0) {
        const int error = errno;
        throw EFCreateError("Cannot create file \"" + toFile + "\". " + std::strerror(error), error);
    }
    // The note lets RemoveJournalledPartialFiles delete the temporary file if the process dies
    // before the rename.
    TPartialFileNote note(tempName);
    try {
        // The temporary file lives in the target's folder, "/d/.a.txt.part-XXXXXX" for "/d/a.txt",
        // because rename replaces a file in one step only within one file system.
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const int64_t n = source.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
            if (n == 0)
                break;
            note.Renew();
            for (int64_t done = 0; done < n;) {
                const ssize_t w = ::write(tempFd, buffer.data() + done, static_cast<size_t>(n - done));
                // An interrupted write is retried; a write of zero bytes counts as an error so the
                // loop cannot spin forever.
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    RaiseLastOSError("TarvikLib.CopyFile: cannot write " + toFile);
                done += w;
            }
        }
        // Permission bits travel (the run bit matters), within the umask, as for a copy made in
        // place: a service's 0027 keeps a laboratory's 0644 file from becoming readable by all here.
        // Set-id bits never travel, as the copy may belong to another user than the source.
        if (::fchmod(tempFd, srcStat.st_mode & 0777 & ~CurrentUmask()) != 0)
            RaiseLastOSError("TarvikLib.CopyFile: cannot set the permissions of " + toFile);
        if (keepOrigFileDate) {
            // Index 0 is the access time and index 1 the modification time, both copied from the
            // source at nanosecond precision.
            const timespec times[2] = {srcStat.st_atim, srcStat.st_mtim};
            if (::futimens(tempFd, times) != 0)
                RaiseLastOSError("TarvikLib.CopyFile: cannot set the date of " + toFile);
        }
        // Data reach the disk before the name points at them, so after a crash the target holds
        // either the old content or the new.
        if (::fsync(tempFd) != 0)
            RaiseLastOSError("TarvikLib.CopyFile: cannot write " + toFile);
        ::close(tempFd);
        // Marks the descriptor as closed so the catch block does not close it a second time.
        tempFd = -1;
        if (::rename(tempName.c_str(), target.c_str()) != 0) {
            const int error = errno;
            throw EFCreateError("Cannot create file \"" + toFile + "\". " + std::strerror(error), error);
        }
    } catch (...) {
        // Any failure closes and deletes the temporary file and rethrows; the target is untouched
        // until the rename succeeds.
        if (tempFd >= 0)
            ::close(tempFd);
        ::unlink(tempName.c_str());
        throw;
    }
}

// Copies only files, not subfolders, each keeping its dates. The first failing copy throws and
// stops the loop; earlier copies stay.
void CopyFiles(const std::string& fileMask, const std::string& srcDir, const std::string& destDir) {
    HV_TRACE_METHOD("TarvikLib.CopyFiles");
    const std::string src = WithDelimiter(srcDir), dest = WithDelimiter(destDir);
    std::vector<std::string> names;
    FilesInDirectory(names, src, fileMask);
    for (const auto& name : names)
        CopyFile(src + name, dest + name, true);
}

// Matching ignores case. "", "*" and "*.*" accept every name, including names without a dot.
// "README" matches "readme.*" on the second attempt, which uses "readme".
bool MatchesFileMask(std::string_view name, std::string_view mask) {
    if (mask.empty() || mask == "*" || mask == "*.*")
        return true;
    const std::u32string n = Folded(name);
    if (GlobMatch(n, Folded(mask)))
        return true;
    // "name.*" also matches "name" without an extension.
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*")
        return GlobMatch(n, Folded(mask.substr(0, mask.size() - 2)));
    return false;
}

void FilesInDirectory(std::vector<std::string>& fileList, const std::string& directory,
                      std::string_view searchSpec) {
    FilesInDirectory(fileList, directory, std::vector<std::string>{std::string(searchSpec)});
}

// The list is cleared first; an empty spec counts as "*", and names matched by several specs
// appear once.
void FilesInDirectory(std::vector<std::string>& fileList, const std::string& directory,
                      const std::vector<std::string>& searchSpecs) {
    fileList.clear();
    std::set<std::string> seen;
    for (const auto& spec : searchSpecs)
        AppendMatches(fileList, seen, directory, spec.empty() ? "*" : spec);
}

// Walks every numeric /proc entry and stops at the first process holding the file; a file that
// cannot be stat'ed gives false.
bool IsFileInUse(const std::string& fileName) {
    struct stat target {};
    if (fileName.empty() || ::stat(fileName.c_str(), &target) != 0)
        return false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool inUse = false;
    while (const dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        const std::string pidDir = std::string("/proc/") + e->d_name;
        // A service supervisor of the local service registry is its starter forked without a
        // program of its own: it maps the starter's program file (the client's, for the updater
        // service the client starts) but never uses it, and lives as long as its service.
        if (ReadSmallText(pidDir + "/comm") == "hv-supervisor\n")
            continue;
        if (ProcessHoldsFile(pidDir, target.st_dev, target.st_ino)) {
            inUse = true;
            break;
        }
    }
    ::closedir(proc);
    return inUse;
}

int64_t FileSize(const std::string& fileName) {
    struct stat st {};
    const std::string name = BaseName(fileName);
    if (!HasMaskChars(name))
        return ::stat(fileName.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    const std::string dir = fileName.find('/') == std::string::npos ? "." : DirName(fileName);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return -1;
    std::vector<std::string> matches;
    while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        if (entry != "." && entry != ".." && MatchesFileMask(entry, name))
            matches.push_back(entry);
    }
    ::closedir(d);
    std::sort(matches.begin(), matches.end());
    for (const auto& m : matches)
        if (::stat((dir + "/" + m).c_str(), &st) == 0)
            return st.st_size;
    return -1;
}

// With followLink false, a link's own time is read. tm_sec can be 60 during a leap second and is
// capped at 59. Nanoseconds become milliseconds: 123456789 ns gives 123.
TDateTime FileDateTime(const std::string& fileName, bool followLink) {
    struct stat st {};
    const int rc = followLink ? ::stat(fileName.c_str(), &st) : ::lstat(fileName.c_str(), &st);
    if (rc != 0)
        RaiseLastOSError("TarvikLib.FileDateTime: cannot read " + fileName);
    struct tm local {};
    ::localtime_r(&st.st_mtim.tv_sec, &local);
    const TDateTime date = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const TDateTime time = EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                                      static_cast<int>(st.st_mtim.tv_nsec / 1000000));
    return ComposeDateTime(date, time);
}

// False for an empty name, a missing entry, a folder or a link to a folder. A link to a file is
// removed itself, never its target. Otherwise returns whether unlink succeeded.
bool DeleteFileIfExist(const std::string& fileName) {
    if (fileName.empty())
        return false;
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::stat(fileName.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
            return false;
    }
    return ::unlink(fileName.c_str()) == 0;
}

void DeleteFiles(const std::vector<std::string>& fileList) {
    for (const auto& name : fileList) {
        struct stat st {};
        // unlink removes a link itself; a real folder is no file and stays.
        if (!name.empty() && ::lstat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            ::unlink(name.c_str());
    }
}

// A string of slashes only, such as "///", or a path resolving to "/", such as "/tmp/..", is
// refused with an exception.
bool DeleteDir(const std::string& dirName) {
    if (IsBlank(dirName))
        throw Exception("DirName cannot be blank");
    char resolved[PATH_MAX];
    const bool isRoot = dirName.find_first_not_of('/') == std::string::npos ||
                        (::realpath(dirName.c_str(), resolved) && std::strcmp(resolved, "/") == 0);
    if (isRoot)
        throw Exception("DirName cannot be the root folder: " + dirName);
    try {
        std::string dir = dirName;
        // Trailing slashes are stripped because lstat on "link/" would follow the link.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0)
            return false;
        if (S_ISLNK(st.st_mode))
            return ::unlink(dir.c_str()) == 0; // the link goes, never what it points to
        if (!S_ISDIR(st.st_mode))
            return false;
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool emptied = RemoveTree(fd, 0);
        ::close(fd);
        // Returns true only when the whole tree and the folder itself are gone.
        return ::rmdir(dir.c_str()) == 0 && emptied;
    } catch (...) {
        return false;
    }
}

// TMPDIR is used only when it is absolute and names an existing folder; the result always ends in
// '/'.
std::string TempDirectory() {
    struct stat st {};
    if (const char* env = std::getenv("TMPDIR");
        env && *env == '/' && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode))
        return WithDelimiter(env);
    return "/tmp/";
}

// ---- Streams and text

std::string LoadFromFileToString(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead);
    return LoadFromStreamToString(file);
}

// Bytes are read as CP-1252 and returned as UTF-8, up to MaxTextSize bytes.
std::string LoadFromStreamToString(TStream& stream) {
    return Cp1252ToUtf8(stream.ReadAllBytes(MaxTextSize));
}

// fmCreate creates or truncates the file, so an empty string leaves an empty file.
void SaveStringToFile(std::string_view someStr, const std::string& fileName) {
    TFileStream file(fileName, fmCreate);
    if (!someStr.empty())
        SaveStringToStream(someStr, file);
}

// Follows CopyFile's scheme: resolve a link, write to a hidden temporary file, sync it and rename
// it over the target. A device or pipe is written directly instead.
void SaveStringToFileReplacing(std::string_view someStr, const std::string& fileName) {
    // A link as target is written through, as opening it would.
    std::string target = fileName;
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(fileName.c_str(), resolved))
            target = resolved;
    }
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(EISDIR), EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        SaveStringToFile(someStr, fileName); // a device or a pipe: nothing to replace
        return;
    }
    const std::string bytes = Utf8ToCp1252(someStr);
    // Named as every partial file of the client, so that no folder listing of a script offers it.
    std::string tempName = DirName(target) + "/." + BaseName(target) + ".part-XXXXXX";
    int tempFd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (tempFd < 0) {
        const int error = errno;
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(error), error);
    }
    const TPartialFileNote note(tempName);
    try {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t w = ::write(tempFd, bytes.data() + done, bytes.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                RaiseLastOSError("Cannot write file " + fileName);
            done += static_cast<size_t>(w);
        }
        // The mode a file made in place would have had: the old file's, else the umask's.
        const mode_t mode = exists ? (st.st_mode & 0777) : (0666 & ~CurrentUmask());
        if (::fchmod(tempFd, mode) != 0)
            RaiseLastOSError("Cannot set the permissions of " + fileName);
        if (::fsync(tempFd) != 0)
            RaiseLastOSError("Cannot write file " + fileName);
        ::close(tempFd);
        tempFd = -1;
        if (::rename(tempName.c_str(), target.c_str()) != 0) {
            const int error = errno;
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(error), error);
        }
    } catch (...) {
        if (tempFd >= 0)
            ::close(tempFd);
        ::unlink(tempName.c_str());
        throw;
    }
    // Runs only after a successful rename, so the new name survives a crash.
    SyncFolderOf(target);
}

void SaveStringToStream(std::string_view someStr, TStream& stream) {
    stream.WriteBuffer(Utf8ToCp1252(someStr));
}

std::string StreamToStringA(TStream& someStream) {
    return someStream.ReadAllBytes(MaxTextSize);
}

// Reads UTF-16LE: the bytes 0x41 0x00 give u'A'. An odd trailing byte is dropped.
std::u16string StreamToStringW(TStream& someStream) {
    const std::string bytes = someStream.ReadAllBytes(MaxTextSize);
    std::u16string result(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                          (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return result;
}

// Writes UTF-16LE, low byte first, the inverse of StreamToStringW.
void StringToStream(std::u16string_view someStr, TStream& stream) {
    std::string bytes(someStr.size() * 2, '\0');
    for (size_t i = 0; i < someStr.size(); ++i) {
        bytes[2 * i] = static_cast<char>(someStr[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(someStr[i] >> 8);
    }
    stream.WriteBuffer(bytes);
}

void StringToStreamA(std::string_view someStr, TStream& stream) {
    stream.WriteBuffer(someStr);
}

std::string StreamToString(TStream& someStream) {
    return StreamToStringA(someStream);
}

// Different sizes return false without moving either stream. Otherwise both streams are compared
// from the start in 4 KB pieces and end at their end, whether they match or not.
bool AreStreamsEqual(TStream& stream1, TStream& stream2) {
    if (stream1.Size() != stream2.Size())
        return false;
    stream1.SetPosition(0);
    stream2.SetPosition(0);
    char a[4096], b[4096];
    for (;;) {
        const int64_t n = stream1.Read(a, sizeof a);
        if (n == 0)
            return true;
        stream2.ReadBuffer(b, n);
        if (std::memcmp(a, b, static_cast<size_t>(n)) != 0) {
            stream1.Seek(0, TSeekOrigin::soEnd);
            stream2.Seek(0, TSeekOrigin::soEnd);
            return false;
        }
    }
}

// ---- System

std::string ComputerName() {
    // One byte is kept back and the buffer is zeroed, so the name stays NUL-terminated even when
    // truncated. It is cut at the first dot: "pc1.local" gives "pc1".
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    std::string name = buffer;
    return name.substr(0, name.find('.'));
}

TTarvikLibMemoryStatusResult MemoryStatus() {
    // "Available" is what the kernel estimates can be had without swapping (MemAvailable), like
    // the Windows figure; sysinfo's free memory leaves out the page cache.
    uint64_t totalBytes = 0, availBytes = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kb = 0;
    std::string unit;
    // Each line reads like "MemTotal:  16384000 kB"; the key and the number are parsed and getline
    // consumes the unit.
    while (meminfo >> key >> kb) {
        std::getline(meminfo, unit);
        if (key == "MemTotal:")
            totalBytes = kb * 1024;
        else if (key == "MemAvailable:")
            availBytes = kb * 1024;
    }
    // Used only when /proc/meminfo gave no total.
    if (totalBytes == 0) {
        struct sysinfo info {};
        if (::sysinfo(&info) == 0) {
            totalBytes = static_cast<uint64_t>(info.totalram) * info.mem_unit;
            availBytes = static_cast<uint64_t>(info.freeram) * info.mem_unit;
        }
    }
    // Rounds to the nearest MiB: 1572864 bytes (1.5 MiB) plus 524288, divided by 1048576, gives 2.
    // The result is available MiB first, then total MiB.
    auto mib = [](uint64_t bytes) { return static_cast<int>((bytes + 524288) / 1048576); };
    return {mib(availBytes), mib(totalBytes)};
}

// CLOCK_BOOTTIME also counts time spent suspended. Whole seconds become days: 43200 s gives 0.5.
TDateTime SystemUpTime() {
    timespec ts{};
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        throw Exception("TarvikLib.SystemUpTime: QueryPerformance calls failed.");
    return static_cast<TDateTime>(ts.tv_sec) / SecsPerDay;
}

// Reads errno at the call, so it must be called before anything else can change errno.
void RaiseLastOSError(std::string_view extraErrMsg) {
    RaiseLastOSError(extraErrMsg, errno);
}

// The system's error text is capped at 255 characters; the function always throws an EOSError
// carrying the code.
void RaiseLastOSError(std::string_view extraErrMsg, int errorCode) {
    std::string text = std::strerror(errorCode);
    if (text.size() > 255)
        text.resize(255);
    throw EOSError(std::string(extraErrMsg) + "\r\nGetLastError returned: " + std::to_string(errorCode) +
                       "\r\nFormatMessage returned: " + text,
                   errorCode);
}

// RTLD_NOW resolves every symbol at load, so a missing symbol fails here rather than at its first
// call; RTLD_LOCAL keeps the library's symbols out of later lookups by other libraries. The "%s"
// in the resource text is replaced by the library name.
bool LoadDLL(void*& dllHandle, const std::string& dllName, bool failIfNotExist) {
    dllHandle = ::dlopen(dllName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dllHandle && failIfNotExist) {
        std::string message = rsCouldNotLoad;
        message.replace(message.find("%s"), 2, dllName);
        throw Exception(message);
    }
    return dllHandle != nullptr;
}

// A null module yields a null address, or an exception when failIfNoExist is set.
void* GetProcAddr(void* module, const std::string& procName, bool failIfNoExist) {
    void* address = module ? ::dlsym(module, procName.c_str()) : nullptr;
    if (!address && failIfNoExist)
        throw Exception("Could not find class procedure: " + procName);
    return address;
}

} // namespace TarvikLib
} // namespace hv
