#pragma once
// File, folder, stream, command-line and system helpers of TarvikLib.
//
// Text that these functions read from or write to files and byte streams is single-byte text in
// the Windows-1252 code page (one byte per character), converted from and to our UTF-8 strings,
// unless a function says UTF-16 or "bytes".
//
// Linux differences: names are case-sensitive and compared exactly (only search masks ignore
// case); files have no share modes, so nothing here refuses a file because another program has it
// open; links are never followed into another folder when deleting.
#include "foundation/Exception.h"
#include "foundation/io/Stream.h"
#include "foundation/text/DateTime.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace hv {

// An operating-system failure with its error code (errno).
class EOSError : public Exception {
public:
    EOSError(std::string message, int errorCode) : Exception(std::move(message)), FErrorCode(errorCode) {}
    const char* ClassName() const noexcept override { return "EOSError"; }
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

struct TTarvikLibMemoryStatusResult {
    int Free = 0;  // available physical memory in MiB
    int Total = 0; // total physical memory in MiB
};

namespace TarvikLib {

// ---- Program and command line

// The folder of the running program's file, with a trailing "/".
std::string AppDirectory();
// The full file name of the module that holds the address (a shared library or the program);
// the program itself for nullptr.
std::string GetModuleFileName(const void* addressInModule = nullptr);
// The command-line parameters of this process, without the program (read from /proc).
std::vector<std::string> ParamList();
// Every parameter preceded by one space; one containing a space in double quotes.
std::string AppParamStr();
std::string AppParamStr(const std::vector<std::string>& params);
// The 1-based index of the first parameter that is the switch: its first character one of chars
// (when chars is not empty), the rest equal to switchName (ignoring case, Unicode-aware, when
// ignoreCase). -1 when none.
int ParamPos(std::string_view switchName, std::string_view chars, bool ignoreCase);
int ParamPos(const std::vector<std::string>& params, std::string_view switchName, std::string_view chars,
             bool ignoreCase);
// The parameter after the switch; empty when the switch is missing or last.
std::string ParamVal(std::string_view switchName, std::string_view chars, bool ignoreCase);
std::string ParamVal(const std::vector<std::string>& params, std::string_view switchName,
                     std::string_view chars, bool ignoreCase);

// ---- Files and folders

// Copies a file: the bytes go to a temporary name in the target's folder, which then replaces the
// target in one step, so a reader (or a program being started) never sees half a file. The target
// keeps the source's permission bits less the umask's (set-user and set-group bits excepted) and, with
// keepOrigFileDate, its modification time to the nanosecond. Copying a file onto itself (same
// device and inode, through any path or link) raises EOSError and leaves it untouched. Failures to
// open or create raise EFOpenError or EFCreateError with the OS error.
void CopyFile(const std::string& fromFile, const std::string& toFile, bool keepOrigFileDate);
// Where CopyFile notes each hidden partial file while it writes one (empty: nowhere), so that a
// program killed in the middle of a copy removes them at its next start.
void SetPartialFileJournal(const std::string& folder);
// Removes the partial files noted in the journal folder, and the notes; answers how many partial
// files were removed. Only hidden regular files are removed, never a link.
int RemoveJournalledPartialFiles(const std::string& folder);
// Notes one hidden partial file in the journal for as long as it lives (a writer keeps it until the
// file is renamed into place or removed), so that a program killed meanwhile removes the file at its
// next start.
class TPartialFileNote {
public:
    explicit TPartialFileNote(const std::string& partialFile);
    ~TPartialFileNote();
    TPartialFileNote(const TPartialFileNote&) = delete;
    TPartialFileNote& operator=(const TPartialFileNote&) = delete;
    // Writes the note again when it is gone (the journal's folder removed while the file is written,
    // and made again here); cheap enough for every write, it looks at the disk five times a second at most.
    // A watch of the process does the same for every live note every kRenewEvery, so a note comes back
    // also while its writer waits and writes nothing.
    void Renew();
    static constexpr std::chrono::milliseconds kRenewEvery{200};

private:
    void Write();
    void RenewLocked();
    std::string FFolder, FPartial, FNote;
    std::chrono::steady_clock::time_point FLooked{};
};
// The process's file-creation mask, read without changing it.
mode_t CurrentUmask();
// Flushes the folder entry of a file just renamed or made (errors are ignored: the data is safe).
void SyncFolderOf(const std::string& fileName);
// Every file of srcDir matching fileMask, copied into destDir under its name, keeping its date.
void CopyFiles(const std::string& fileMask, const std::string& srcDir, const std::string& destDir);

// Windows search masks: "*" any run of characters, "?" one character; "*" and "*.*" match every
// name; a mask ending in ".*" also matches the name without an extension. Case is ignored.
bool MatchesFileMask(std::string_view name, std::string_view mask);
// The names (without folder) of the entries of directory that match the mask ("*" when empty) and
// are not folders (a link counts as what it points to), top level only, sorted, each name once
// (names are compared exactly).
void FilesInDirectory(std::vector<std::string>& fileList, const std::string& directory,
                      std::string_view searchSpec);
void FilesInDirectory(std::vector<std::string>& fileList, const std::string& directory,
                      const std::vector<std::string>& searchSpecs);

// Whether any process holds the file open or mapped (running programs and loaded libraries
// included), this process too. Windows answers whether an exclusive open fails; Linux has no share
// modes, so we look at every process's open files in /proc instead. Processes of other users are
// seen only with root rights. A supervisor of the local service registry ("hv-supervisor") does not
// count: it maps its starter's program without using it. False for a missing file; never raises.
bool IsFileInUse(const std::string& fileName);
// The size of the file, or of the first entry matching a mask in the name's last part; -1 when none.
int64_t FileSize(const std::string& fileName);
// The last-write time as local date-time; raises EOSError for a missing file.
TDateTime FileDateTime(const std::string& fileName, bool followLink);
// False for an empty name, a missing file or a folder (a link to a folder too); otherwise deletes
// the file (a link is removed, not its target) and answers whether that worked (errno kept).
bool DeleteFileIfExist(const std::string& fileName);
// Deletes every name of the list; a link is removed itself, never followed. Failures are ignored.
void DeleteFiles(const std::vector<std::string>& fileList);
// Deletes the folder with its whole tree, never following a link out of it (a link is removed as
// an entry). A blank name raises "DirName cannot be blank"; the root folder is refused (raises).
// False when the folder is missing, is no folder, or something could not be deleted.
bool DeleteDir(const std::string& dirName);
// $TMPDIR when it names a folder, else /tmp; with a trailing "/".
std::string TempDirectory();

// ---- Streams and text

// The whole file as Windows-1252 text, converted to UTF-8 (files up to 2 GB).
std::string LoadFromFileToString(const std::string& fileName);
// All bytes of the stream from position 0 (up to 2 GB) as Windows-1252 text, converted to UTF-8.
std::string LoadFromStreamToString(TStream& stream);
// Creates or replaces the file with the text in Windows-1252; an empty text leaves an empty file.
void SaveStringToFile(std::string_view someStr, const std::string& fileName);
// The same, written under a hidden temporary name beside the file and renamed over it once whole
// (as CopyFile does): a full disk or a stop leaves the old content, never a partial file. The new
// file has the old one's mode, or the umask's.
void SaveStringToFileReplacing(std::string_view someStr, const std::string& fileName);
// The text in Windows-1252 ("?" for characters it lacks) written at the stream's position.
void SaveStringToStream(std::string_view someStr, TStream& stream);
// All bytes from position 0, one character per byte.
std::string StreamToStringA(TStream& someStream);
// All bytes from position 0 as UTF-16LE code units: size div 2 of them.
std::u16string StreamToStringW(TStream& someStream);
// The UTF-16 code units (two bytes each, least significant first) written at the stream's position.
void StringToStream(std::u16string_view someStr, TStream& stream);
// The bytes written at the stream's position.
void StringToStreamA(std::string_view someStr, TStream& stream);
// As StreamToStringA.
std::string StreamToString(TStream& someStream);
// False when the sizes differ; otherwise both rewound and compared; both end at their ends.
bool AreStreamsEqual(TStream& stream1, TStream& stream2);

// ---- System

// The machine's host name up to the first "."; empty when it cannot be read.
std::string ComputerName();
// Available and total physical memory, each rounded to the nearest MiB.
TTarvikLibMemoryStatusResult MemoryStatus();
// Whole seconds since boot, in days.
TDateTime SystemUpTime();
// Raises EOSError: extraErrMsg, CR LF, "GetLastError returned: " and the error code, CR LF,
// "FormatMessage returned: " and the system's text for it (at most 255 characters).
[[noreturn]] void RaiseLastOSError(std::string_view extraErrMsg);
[[noreturn]] void RaiseLastOSError(std::string_view extraErrMsg, int errorCode);
// Loads a shared library (dlopen); raises "Could not load <name>" when that fails and
// failIfNotExist. Answers whether the handle is set.
bool LoadDLL(void*& dllHandle, const std::string& dllName, bool failIfNotExist);
// The address of an exported symbol; raises "Could not find class procedure: <name>" when missing
// and failIfNoExist, else answers nullptr.
void* GetProcAddr(void* module, const std::string& procName, bool failIfNoExist);

} // namespace TarvikLib
} // namespace hv
