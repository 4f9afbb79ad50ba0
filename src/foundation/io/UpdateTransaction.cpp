#include "foundation/io/UpdateTransaction.h"

#include "foundation/io/TarvikLibFiles.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {
// A journal names every file of an update once; far below this even for large updates.
constexpr off_t kMaxJournalRead = 16 * 1024 * 1024;
} // namespace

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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxJournalRead) {
        ::close(fd);
        return TUpdateTransactionState::Applying;
    }
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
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

bool IsUpdateTransactionOpen(const std::string& programFolder) {
    return UpdateTransactionState(programFolder) == TUpdateTransactionState::Applying;
}

namespace {

std::string WithSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

} // namespace

bool ReportUpdateTrial(const std::string& programFolder, const char* proof, uint64_t sequence) noexcept {
    try {
        if (UpdateTransactionState(programFolder) != TUpdateTransactionState::Trying)
            return false;
        const std::string path = WithSlash(programFolder) + TUpdateJournalNames::BackupDirName + "/" + proof;
        const std::string tmp = path + ".tmp";
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        const std::string text =
            std::to_string(::getpid()) + (sequence ? " " + std::to_string(sequence) : std::string()) + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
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
        TarvikLib::DeleteDir(folder + TUpdateJournalNames::BackupDirName + "/");
    } catch (const std::exception&) {
        // What is left of the backups goes with the next update's start.
    }
    return true;
}

bool RunsInstalledProgramFile() {
    char target[PATH_MAX + 1] = {};
    const ssize_t n = ::readlink("/proc/self/exe", target, PATH_MAX);
    if (n <= 0)
        return true; // cannot tell: go on as before
    const std::string path(target, size_t(n));
    struct stat self {
    }, installed{};
    if (::stat("/proc/self/exe", &self) != 0)
        return true;
    // A program file that was replaced or removed reads "<path> (deleted)".
    if (::stat(path.c_str(), &installed) != 0)
        return false;
    return self.st_dev == installed.st_dev && self.st_ino == installed.st_ino;
}

} // namespace hv
