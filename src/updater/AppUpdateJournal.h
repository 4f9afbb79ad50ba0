#pragma once
// The journal that makes applying an update a transaction. Before each step that changes the
// program folder, one line saying what is about to happen is written and flushed to disk; replaced
// and deleted files are kept in the backup folder (inside the program folder, so on the same file
// system). Undoing the lines in reverse restores the folder, also after the updater was killed.
// The line "COMMIT" marks the new version as complete; from there on an interrupted update is
// finished (the programs restarted) rather than undone, unless "ROLLBACK" follows it. Other programs
// read the state through foundation/io/UpdateTransaction.h.
#include "foundation/Exception.h"
#include "foundation/io/UpdateTransaction.h"

#include <string>
#include <vector>

namespace hv {

HV_DECLARE_EXCEPTION(EUpdateJournalError, Exception);

struct TUpdateJournalEntry {
    // SERVICE name            a running service was stopped
    // PROCESS rel             a running program was ended
    // REPLACE rel backup tmp  an installed file is replaced (kept as backup/<backup>)
    // CREATE rel tmp          a new file is added
    // DELETE rel backup       an installed file is moved to backup/<backup>
    // START name              a service to start once the update is committed
    // RUN rel                 a program to start once the update is committed
    // COMMIT                  every new file is in place and checked
    // ROLLBACK                the old files are being put back (after a commit)
    std::string Kind;
    std::vector<std::string> Args;
};

class TUpdateJournal {
public:
    // backupDir with a trailing "/"; the journal is backupDir + "journal".
    explicit TUpdateJournal(std::string backupDir);
    ~TUpdateJournal();
    TUpdateJournal(const TUpdateJournal&) = delete;
    TUpdateJournal& operator=(const TUpdateJournal&) = delete;

    static bool Exists(const std::string& backupDir);
    // The entries of a journal on disk; a last line cut short by a kill is dropped.
    static std::vector<TUpdateJournalEntry> Read(const std::string& backupDir);

    // Creates the backup folder and an empty journal; raises when either cannot be made.
    void Begin();
    // Opens the journal on disk for appending (finishing or undoing a killed update's journal).
    void Open();
    // Writes the line and flushes it to disk before returning.
    void Append(const TUpdateJournalEntry& entry);
    // A fresh name for a backup file.
    std::string NextBackupName();
    // The commit mark, and the mark that a committed update is being undone.
    void Commit() { Append({TUpdateJournalNames::CommitLine, {}}); }
    void MarkRollback() { Append({TUpdateJournalNames::RollbackLine, {}}); }
    // True when the entries' last mark is a commit not followed by a rollback mark.
    static bool IsCommitted(const std::vector<TUpdateJournalEntry>& entries);
    // The update is complete: the journal goes first (so a kill from here on keeps the update),
    // then the backup folder.
    void Finish();
    const std::string& BackupDir() const { return FBackupDir; }

    // Flushes a folder's entries (renames, new names) to disk; errors are ignored.
    static void SyncFolder(const std::string& folder);

private:
    std::string FBackupDir;
    int FFd = -1;
    int FNext = 0;
};

} // namespace hv
