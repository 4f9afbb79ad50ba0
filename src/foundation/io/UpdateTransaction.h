#pragma once
// The updater's transaction as the other programs of the installation see it.
//
// While the updater replaces the files of a program folder it keeps a journal in the backup folder
// "$APPUPDATEBACKUP$" of that folder (the updater's own AppUpdateJournal.h writes it). Its lines
// end in "\n"; the line "COMMIT" marks that every new file is in place (the folder holds the new
// version whole and only the restart is left), a later "ROLLBACK" that the old files are being put
// back. A journal left by a killed updater is finished or undone when the updater starts again.
//
// Reading never changes anything and may run at any time, also while the updater writes.
#include <string>

namespace hv {

// The names the journal is kept under, shared by the updater and its readers.
struct TUpdateJournalNames {
    static constexpr const char* BackupDirName = "$APPUPDATEBACKUP$";
    static constexpr const char* FileName = "journal";
    static constexpr const char* CommitLine = "COMMIT";
    static constexpr const char* RollbackLine = "ROLLBACK";
};

enum class TUpdateTransactionState {
    None,      // no journal: no update is being applied
    Applying,  // files may be half replaced (or being put back): nothing may run on the folder
    Committed, // the new version is in place whole; the updater is restarting the programs
};

// The journal's path for a program folder (with or without a trailing "/").
std::string UpdateJournalPath(const std::string& programFolder);

// The state of the update transaction in a program folder, read from its journal. A journal that
// cannot be read counts as Applying.
TUpdateTransactionState UpdateTransactionState(const std::string& programFolder);

// True while an update's files may be half applied in the folder (state Applying): a program of
// the installation must not start its work there until the updater has finished or undone it.
bool IsUpdateTransactionOpen(const std::string& programFolder);

} // namespace hv
