#pragma once
// The updater's transaction as the other programs of the installation see it.
//
// While the updater replaces the files of a program folder it keeps a journal in the backup folder
// "$APPUPDATEBACKUP$" of that folder (the updater's own AppUpdateJournal.h writes it). Its lines
// end in "\n"; the line "TRIAL" marks that every new file is in place and the new programs are
// being tried (the updater has started them and waits for the client to show that it works), the
// line "COMMIT" that the new version is kept (only the cleaning up is left), a later "ROLLBACK"
// that the old files are being put back. A journal left by a killed updater is finished or undone
// when the updater starts again; a committed one also by the client.
//
// Reading never changes anything and may run at any time, also while the updater writes.
#include <cstdint>
#include <string>

namespace hv {

// The names the journal is kept under, shared by the updater and its readers.
struct TUpdateJournalNames {
    static constexpr const char* BackupDirName = "$APPUPDATEBACKUP$";
    static constexpr const char* FileName = "journal";
    static constexpr const char* CommitLine = "COMMIT";
    static constexpr const char* RollbackLine = "ROLLBACK";
    static constexpr const char* TrialLine = "TRIAL";
    // What a client under trial writes into the backup folder (its process id and a line end):
    // it reached its main loop, it registered with the server, and (its process id, a blank and a
    // count that grows) the server answered another of its keep-alives.
    static constexpr const char* StartedProof = "client-started";
    static constexpr const char* RegisteredProof = "client-registered";
    static constexpr const char* KeepAliveProof = "client-keepalive";
};

enum class TUpdateTransactionState {
    None,      // no journal: no update is being applied
    Applying,  // files may be half replaced (or being put back): nothing may run on the folder
    Trying,    // the new version is in place whole and being tried by the updater: the client may
               // work, and says how far it got (ReportUpdateTrial)
    Committed, // the new version is kept; the journal and the backups are being removed
};

// The journal's path for a program folder (with or without a trailing "/").
std::string UpdateJournalPath(const std::string& programFolder);

// The state of the update transaction in a program folder, read from its journal. A journal that
// cannot be read counts as Applying.
TUpdateTransactionState UpdateTransactionState(const std::string& programFolder);

// True while an update's files may be half applied in the folder (state Applying): a program of
// the installation must not start its work there until the updater has finished or undone it.
bool IsUpdateTransactionOpen(const std::string& programFolder);

// The client under trial reports that it got as far as the proof names (TUpdateJournalNames); does
// nothing when no update is being tried. True when the report was written. Never raises: a report
// that cannot be written is a trial that fails, which the updater rolls back.
// With a sequence above 0 the proof carries it after the process id (KeepAliveProof).
bool ReportUpdateTrial(const std::string& programFolder, const char* proof, uint64_t sequence = 0) noexcept;

// Removes a committed journal and then its backup folder, as the updater would have done: a power
// cut between the commit and the cleaning up leaves them, and nothing else starts the updater.
// False when there was no committed journal or it could not be removed.
bool FinishCommittedUpdate(const std::string& programFolder);

// Whether the program file this process runs is still the file installed under its name: false
// once an update (or its rollback) has replaced or removed it.
bool RunsInstalledProgramFile();

// The staging folder is sealed by its name: the client unpacks an update into an unpacking folder
// beside it ("<staging>.unpack-XXXXXX"), locked (flock) while it works there, syncs every file and
// folder, and only then renames it to the staging folder's name. A staging folder is therefore
// always whole; an unpacking folder that no process holds is an unpack a kill or a power cut
// interrupted, removed by whoever finds it and never applied.
class TStagingUnpack {
public:
    // Creates and locks a new unpacking folder beside stagingFolder (no trailing "/"); raises.
    explicit TStagingUnpack(const std::string& stagingFolder);
    ~TStagingUnpack();
    TStagingUnpack(const TStagingUnpack&) = delete;
    TStagingUnpack& operator=(const TStagingUnpack&) = delete;

    const std::string& Folder() const { return FFolder; }
    // Syncs what was unpacked, puts it in place of the staging folder (an older staged update goes)
    // and syncs the program folder; raises. Not sealed: the unpacking folder goes with the object.
    void Seal();

private:
    std::string FStaging;
    std::string FFolder;
    int FLockFd = -1;
    bool FSealed = false;
};

// Removes the unpacking folders beside stagingFolder that no process holds; how many it removed.
int RemoveInterruptedUnpacks(const std::string& stagingFolder) noexcept;

} // namespace hv
