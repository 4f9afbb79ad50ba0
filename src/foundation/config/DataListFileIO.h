#pragma once
// File handling of the settings stores: bounded reads, and replacement through a
// temporary file so a failed or interrupted write never leaves a half-written file.
#include "foundation/Exception.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace hv {

HV_DECLARE_EXCEPTION(EDataListFileError, Exception);

// Settings stores are small; anything larger is not one of ours.
constexpr size_t MaxSettingsFileSize = 16 * 1024 * 1024;

// Reads the whole file. False when it does not exist; raises EDataListFileError when
// it exists but cannot be read or is larger than maxSize.
bool DataListReadFile(const std::string& path, std::string& content, size_t maxSize = MaxSettingsFileSize);

// Writes data to an open descriptor; raises on failure. Replaceable for tests.
using TFileContentWriter = std::function<void(int fd, std::string_view data)>;
void DataListWriteAll(int fd, std::string_view data);

// Opens path (flags: O_WRONLY, O_CREAT...) as a file of the store's own: never through a symbolic
// link, never waiting on a FIFO, and only a regular file with no second name (a hard link would
// carry what is written into another file). The descriptor, or -1 with problem saying why.
int DataListOpenOwnFile(const std::string& path, int flags, mode_t mode, std::string& problem);

struct TReplaceFileOptions {
    mode_t NewFileMode = 0600;
    TFileContentWriter Writer; // the plain write when empty
    // The file being replaced also keeps its content under path + KeepReplacedSuffix + UTC time
    // (made unique): a hard link made only once the new content is on disk. Nothing is kept when
    // empty, when there is no file yet, or when the folder cannot hold a link.
    std::string KeepReplacedSuffix;
    // Names the TestKillPoint variable whose points lie between the steps of the write (tests).
    const char* KillPointVariable = nullptr;
    // A file made beforehand beside the file (0600, its space allocated while there was some): the
    // new content goes into it in place of a new temporary file, so a full disk cannot stop the
    // write, and it takes the file's place. A new temporary file when empty, or when it cannot be
    // opened as DataListOpenOwnFile opens, or lies in another folder (a file reached through a link).
    std::string PreparedTempFile;
    // A path that is a symbolic link is written through: the file it points to is replaced and the
    // link stays. Only for a store the administrator may have linked elsewhere (the settings file);
    // otherwise the link itself is replaced, so a link planted in a shared folder redirects nothing.
    bool WriteThroughLink = false;
};

// The file a write through a link replaces: path itself, or the file its symbolic link points to
// (path when that cannot be resolved). Files made beside the file being written (temporary files, a
// prepared one) belong beside this one, on its file system.
std::string DataListWriteTargetOf(const std::string& path);

// The one way a store replaces its file: the complete new content goes into a temporary file
// beside it, is flushed to disk, and only then renamed over the file; the folder is flushed last.
// Until the rename the old file stays as it was; on failure the temporary file is removed and
// EDataListFileError is raised. A symbolic link is replaced by the new file unless
// WriteThroughLink is set. An existing file keeps its mode (and owner, where allowed); a new one
// gets NewFileMode. Answers the name the replaced file was kept under, if any.
std::string DataListReplaceFile(const std::string& path, std::string_view data,
                                const TReplaceFileOptions& options);

// DataListReplaceFile with a mode for a new file and, for tests, a writer; a link is replaced.
void DataListWriteFileAtomic(const std::string& path, std::string_view data, mode_t newFileMode = 0600,
                             const TFileContentWriter& writer = {});

} // namespace hv
