#include "foundation/io/UpdateTransaction.h"

#include <cerrno>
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
    }
    return state;
}

bool IsUpdateTransactionOpen(const std::string& programFolder) {
    return UpdateTransactionState(programFolder) == TUpdateTransactionState::Applying;
}

} // namespace hv
