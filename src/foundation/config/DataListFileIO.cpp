#include "foundation/config/DataListFileIO.h"

#include <cerrno>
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

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return false;
        throw EDataListFileError("Cannot open file " + path + ": " + ErrnoText(errno));
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        throw EDataListFileError("Cannot read file " + path + ": " + ErrnoText(errno));
    if (!S_ISREG(st.st_mode))
        throw EDataListFileError("Not a regular file: " + path);
    if (size_t(st.st_size) > maxSize)
        throw EDataListFileError("File is larger than " + std::to_string(maxSize) + " bytes: " + path);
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
        if (content.size() + size_t(got) > maxSize) // grew while we read
            throw EDataListFileError("File is larger than " + std::to_string(maxSize) + " bytes: " + path);
        content.append(buf, size_t(got));
    }
    return true;
}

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

void DataListWriteFileAtomic(const std::string& path, std::string_view data, mode_t newFileMode,
                             const TFileContentWriter& writer) {
    mode_t mode = newFileMode;
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists)
        mode = old.st_mode & 07777;

    std::string tempName = path + ".tmp-XXXXXX";
    // Created 0600 by mkstemp, so no other user can read a secret while it is written.
    TFd fd(::mkstemp(tempName.data()));
    if (fd.Get() < 0)
        throw EDataListFileError("Cannot create temporary file beside " + path + ": " + ErrnoText(errno));
    try {
        if (writer)
            writer(fd.Get(), data);
        else
            DataListWriteAll(fd.Get(), data);
        if (exists && ::geteuid() == 0)
            (void)::fchown(fd.Get(), old.st_uid, old.st_gid);
        if (::fchmod(fd.Get(), mode) != 0)
            throw EDataListFileError("Cannot set the mode of " + tempName + ": " + ErrnoText(errno));
        if (::fsync(fd.Get()) != 0)
            throw EDataListFileError("Cannot flush " + tempName + ": " + ErrnoText(errno));
        if (::close(fd.Release()) != 0)
            throw EDataListFileError("Cannot close " + tempName + ": " + ErrnoText(errno));
        if (::rename(tempName.c_str(), path.c_str()) != 0)
            throw EDataListFileError("Cannot replace " + path + ": " + ErrnoText(errno));
    } catch (const EDataListFileError& e) {
        ::unlink(tempName.c_str());
        throw EDataListFileError("Cannot write file " + path + ": " + e.Message());
    } catch (...) {
        ::unlink(tempName.c_str());
        throw;
    }
    // Make the rename itself durable.
    TFd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        (void)::fsync(dir.Get());
}

std::string DataListKeepDamagedFile(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string target = path + ".bad-" + stamp;
    for (int n = 1; ::access(target.c_str(), F_OK) == 0; ++n)
        target = path + ".bad-" + stamp + "-" + std::to_string(n);
    if (::rename(path.c_str(), target.c_str()) != 0)
        throw EDataListFileError("Cannot keep damaged file " + path + " as " + target + ": " +
                                 ErrnoText(errno));
    return target;
}

} // namespace hv
