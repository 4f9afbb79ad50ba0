#pragma once
// A program folder with a staged update, and snapshots of what is installed.
#include "../foundation/FileTestSupport.h"
#include "foundation/system/CryptoLibrary.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace hv::test {

namespace detail {
inline std::string DigestText(const unsigned char* digest, unsigned size) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i)
        out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return out;
}
} // namespace detail

// Small files as they are; large ones (programs) by size and digest, so a failed comparison stays
// readable.
inline std::string Fingerprint(const std::string& bytes) {
    if (bytes.size() <= 256)
        return bytes;
    const TCryptoApi& c = Crypto();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    c.EVP_Digest(bytes.data(), bytes.size(), digest, &size, c.EVP_sha1(), nullptr);
    return "<" + std::to_string(bytes.size()) + " bytes, sha1 " + detail::DigestText(digest, size) + ">";
}

// The fingerprint of a file's bytes, read block by block (programs are large).
inline std::string FileFingerprint(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    const TCryptoApi& c = Crypto();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(c.EVP_MD_CTX_new(), c.EVP_MD_CTX_free);
    c.EVP_DigestInit_ex(ctx.get(), c.EVP_sha1(), nullptr);
    std::string head, block(1 << 20, '\0');
    uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0; total += uint64_t(n)) {
        if (head.size() <= 256)
            head.append(block.data(), std::min<size_t>(size_t(n), 257 - head.size()));
        c.EVP_DigestUpdate(ctx.get(), block.data(), size_t(n));
    }
    ::close(fd);
    if (total <= 256)
        return head;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    c.EVP_DigestFinal_ex(ctx.get(), digest, &size);
    return "<" + std::to_string(total) + " bytes, sha1 " + detail::DigestText(digest, size) + ">";
}

// Every entry below the folder: files with their bytes, folders and links marked; the update's
// own record and staging folder left out, and whatever `skip` names (with what is below it).
inline std::map<std::string, std::string>
InstalledTree(const std::string& folder, const std::function<bool(const std::string& rel)>& skip = {}) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(folder).string();
        if (rel == "AUTOUPDATE.LOG" || rel.rfind("$APPUPDATE$", 0) == 0 || (skip && skip(rel))) {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink())
            out[rel] = "<link " + fs::read_symlink(it->path()).string() + ">";
        else if (it->is_directory())
            out[rel] = "<dir>";
        else if (it->is_regular_file())
            out[rel] = FileFingerprint(it->path().string());
        else
            out[rel] = "<special>";
    }
    return out;
}

// Length of the date prefix "M/D/YYYY[ h:mm:ss AM] - " at the start of a line, or 0.
inline size_t DatePrefixLength(const std::string& line) {
    size_t i = 0;
    auto digits = [&](size_t min, size_t max) {
        size_t n = 0;
        while (i < line.size() && n < max && std::isdigit((unsigned char)line[i]))
            ++i, ++n;
        return n >= min;
    };
    auto lit = [&](const char* t) {
        const size_t n = std::char_traits<char>::length(t);
        if (line.compare(i, n, t) != 0)
            return false;
        i += n;
        return true;
    };
    if (!(digits(1, 2) && lit("/") && digits(1, 2) && lit("/") && digits(4, 4)))
        return 0;
    const size_t afterDate = i;
    if (!(lit(" ") && digits(1, 2) && lit(":") && digits(2, 2) && lit(":") && digits(2, 2) &&
          (lit(" AM") || lit(" PM"))))
        i = afterDate;
    return lit(" - ") ? i : 0;
}

// The lines of AUTOUPDATE.LOG without their date prefix; each must have one.
inline std::vector<std::string> UpdateLogLines(const std::string& folder) {
    const std::string text = ReadFile(folder + "/AUTOUPDATE.LOG");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 2;
        const size_t n = DatePrefixLength(line);
        lines.push_back(n ? line.substr(n) : "<no date prefix> " + line);
    }
    return lines;
}

// A real program of this machine (a copy of /bin/true) told apart by a marker after its end.
inline std::string ProgramBytes(const std::string& marker) {
    static const std::string program = ReadFile("/bin/true");
    return program + "\n" + marker + "\n";
}

inline std::string Manifest(const std::string& body, const std::string& appVersion = "2") {
    return "<?xml version=\"1.0\"?>\r\n<ManifestData><Version>1</Version><AppVersion>" + appVersion +
           "</AppVersion>" + body + "</ManifestData>\r\n";
}

} // namespace hv::test
