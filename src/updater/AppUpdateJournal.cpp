/*
 * Keeps the update journal, a file of tab-separated lines in the backup folder, each naming one
 * step and its arguments; Append writes a line and flushes it to disk before returning. Begin
 * creates the folder and an empty journal, and Open reopens an existing journal for appending.
 * Read parses the lines back for a rollback or a recovery, and IsCommitted tells whether the last
 * commit or rollback line is a commit. Finish closes and removes the journal, then deletes the
 * whole backup folder.
 */
#include "updater/AppUpdateJournal.h"

#include "foundation/io/TarvikLibFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {
constexpr const char* kJournalName = TUpdateJournalNames::FileName;
constexpr size_t kMaxJournalSize = 16 * 1024 * 1024;
} // namespace

TUpdateJournal::TUpdateJournal(std::string backupDir) : FBackupDir(std::move(backupDir)) {}

TUpdateJournal::~TUpdateJournal() {
    if (FFd >= 0)
        ::close(FFd);
}

// Uses lstat with S_ISREG, so a link or a folder under the journal's name counts as no journal.
bool TUpdateJournal::Exists(const std::string& backupDir) {
    struct stat st {};
    return ::lstat((backupDir + kJournalName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<TUpdateJournalEntry> TUpdateJournal::Read(const std::string& backupDir) {
    const std::string path = backupDir + kJournalName;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EUpdateJournalError("Could not read the update journal: " + path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The whole file is read before its size is checked.
    if (text.size() > kMaxJournalSize)
        throw EUpdateJournalError("Update journal too large: " + path);
    std::vector<TUpdateJournalEntry> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            break; // written only in part when the updater was killed: that step never began
        const std::string line = text.substr(start, nl - start);
        start = nl + 1;
        TUpdateJournalEntry e;
        size_t p = 0;
        bool first = true;
        // The <= lets a trailing tab give a final empty argument; "DELETE\ta\tf1" gives Kind
        // DELETE and Args {a, f1}.
        while (p <= line.size()) {
            size_t tab = line.find('\t', p);
            if (tab == std::string::npos)
                tab = line.size();
            (first ? e.Kind : e.Args.emplace_back()) = line.substr(p, tab - p);
            first = false;
            p = tab + 1;
        }
        // Empty lines, and lines that begin with a tab, are dropped.
        if (!e.Kind.empty())
            out.push_back(std::move(e));
    }
    return out;
}

void TUpdateJournal::SyncFolder(const std::string& folder) {
    // An empty folder means the current directory; syncing a folder makes the creations and
    // renames in it durable, and a folder that cannot be opened is passed over.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void TUpdateJournal::Begin() {
    if (::mkdir(FBackupDir.c_str(), 0700) != 0 && errno != EEXIST)
        throw EUpdateJournalError("Could not create the backup folder: " + FBackupDir + " (" +
                                  std::strerror(errno) + ")");
    const std::string path = FBackupDir + kJournalName;
    // O_TRUNC empties a journal left by an earlier run, and O_APPEND puts every write at the end.
    FFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFd < 0)
        throw EUpdateJournalError("Could not create the update journal: " + path + " (" +
                                  std::strerror(errno) + ")");
    ::fsync(FFd);
    SyncFolder(FBackupDir);
    // Skips the trailing slash, so "/opt/app/.bk/" gives "/opt/app/"; syncing that folder makes
    // the backup folder's own entry durable.
    std::string parent = FBackupDir.substr(0, FBackupDir.find_last_of('/', FBackupDir.size() - 2) + 1);
    SyncFolder(parent);
}

void TUpdateJournal::Open() {
    const std::string path = FBackupDir + kJournalName;
    FFd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (FFd < 0)
        throw EUpdateJournalError("Could not open the update journal: " + path + " (" + std::strerror(errno) +
                                  ")");
}

// Later lines override earlier ones, so a commit followed by a rollback reads as not committed; an
// empty list gives false.
bool TUpdateJournal::IsCommitted(const std::vector<TUpdateJournalEntry>& entries) {
    bool committed = false;
    for (const auto& e : entries) {
        if (e.Kind == TUpdateJournalNames::CommitLine)
            committed = true;
        else if (e.Kind == TUpdateJournalNames::RollbackLine)
            committed = false;
    }
    return committed;
}

void TUpdateJournal::Append(const TUpdateJournalEntry& entry) {
    std::string line = entry.Kind;
    for (const auto& a : entry.Args) {
        // A tab or newline inside an argument would split it on Read, so it is refused before
        // anything is written.
        if (a.find_first_of("\t\n") != std::string::npos)
            throw EUpdateJournalError("Name cannot be journaled: " + a);
        line += "\t" + a;
    }
    line += "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t w = ::write(FFd, line.data() + done, line.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            throw EUpdateJournalError("Could not write the update journal: " + FBackupDir + kJournalName +
                                      " (" + std::strerror(errno) + ")");
        done += size_t(w);
    }
    // A write that stops partway leaves a line without its newline, which Read drops.
    if (::fdatasync(FFd) != 0)
        throw EUpdateJournalError("Could not flush the update journal: " + FBackupDir + kJournalName);
}

// Each call raises the counter, so names from one journal object never repeat.
std::string TUpdateJournal::NextBackupName() {
    return "f" + std::to_string(++FNext);
}

void TUpdateJournal::Finish() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    // A journal that is already gone is no error; it is removed and the folder synced before the
    // folder is deleted, so a kill in between leaves a folder that Exists reports as having no
    // journal.
    if (::unlink((FBackupDir + kJournalName).c_str()) != 0 && errno != ENOENT)
        throw EUpdateJournalError("Could not remove the update journal: " + FBackupDir + kJournalName);
    SyncFolder(FBackupDir);
    TarvikLib::DeleteDir(FBackupDir);
}

} // namespace hv
