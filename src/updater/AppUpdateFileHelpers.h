/*
 * Wraps the POSIX calls the update files share: existence checks that never follow links,
 * letter-case-insensitive name comparison, sorted folder listings and the folder part of a path.
 */
#pragma once
// Small file-system helpers the update engine's files share.
#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace hv::updatefiles {

// Uses lstat, so a link is reported as the link itself; out is written only when the call
// succeeds.
inline bool LExists(const std::string& path, struct stat* out = nullptr) {
    struct stat st {};
    const bool ok = ::lstat(path.c_str(), &st) == 0;
    if (ok && out)
        *out = st;
    return ok;
}

inline bool SameTextAscii(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

// The entries of a folder (names only, "." and ".." left out), sorted.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return names;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the trailing slash ("a/b.txt" gives "a/"); with no slash, npos + 1 wraps to 0 and the
// result is empty.
inline std::string FolderOf(const std::string& path) {
    return path.substr(0, path.find_last_of('/') + 1);
}

} // namespace hv::updatefiles
