/*
 * Makes sure a folder exists as a real folder with the given mode. An existing entry is examined
 * with lstat, so a link to a folder counts as not a folder. A missing folder is made after its
 * missing parents, which this function makes by calling itself with WhenMade. Every folder made
 * here is then chmod-ed to the exact mode, because mkdir applies the umask.
 */
#include "foundation/io/OwnedFolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace hv {

std::string EnsureOwnedFolder(const std::string& folder, mode_t mode, TOwnedFolderMode kind) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return "no folder given";
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return path + " is not a folder";
        // Only Enforce changes an existing folder, and chmod runs only when the permission bits
        // differ. For example, 0700 asked and 0755 found is reset, while 0700 found is left alone.
        if (kind == TOwnedFolderMode::Enforce && (st.st_mode & 07777) != mode &&
            ::chmod(path.c_str(), mode) != 0)
            return "cannot set the mode of " + path + ": " + std::strerror(errno);
        return {};
    }
    if (errno != ENOENT)
        return "cannot look at " + path + ": " + std::strerror(errno);
    // Parents first (the settings folder itself may be what was removed), each with the mode.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string parent = path.substr(0, slash);
        struct stat parentStat {};
        // stat follows links here, so a parent that is a link to a folder is accepted as it is;
        // only a parent that is missing gets made.
        if (::stat(parent.c_str(), &parentStat) != 0) {
            if (std::string problem = EnsureOwnedFolder(parent, mode, TOwnedFolderMode::WhenMade);
                !problem.empty())
                return problem;
        }
    }
    // EEXIST is accepted because the entry may appear between the lstat and the mkdir; the lstat
    // below still refuses a link or file put there.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return "cannot make the folder " + path + ": " + std::strerror(errno);
    // mkdir applies the umask; the folder gets exactly its mode.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return path + " is not a folder";
    if ((st.st_mode & 07777) != mode && ::chmod(path.c_str(), mode) != 0)
        return "cannot set the mode of " + path + ": " + std::strerror(errno);
    return {};
}

} // namespace hv
