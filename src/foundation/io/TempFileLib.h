#pragma once
// The process-wide maker of temporary files: each call creates a new, empty file with a unique
// name ("tmp" + six random characters + ".tmp") and answers its full path. The files belong to
// the caller, who deletes them.
//
// Files are created exclusively (never an existing file or a planted link) with mode 0600: they
// carry laboratory and eligibility data.
#include <mutex>
#include <string>
#include <sys/types.h>

namespace hv {

class TTarvikTempFileLib {
public:
    // DefaultTempPath starts as the system's temporary folder.
    TTarvikTempFileLib();

    std::string DefaultTempPath() const;
    // Stored with a trailing "/" added when missing. Safe while other threads make files.
    void SetDefaultTempPath(const std::string& value);
    // The default folder as the program's own (the client's temp/): when it vanished while the
    // program runs, MakeTempFile makes it again with this mode.
    void SetOwnedDefaultTempPath(const std::string& value, mode_t mode);

    // A new temporary file in DefaultTempPath.
    std::string MakeTempFile();
    // A new temporary file in dir (spelled as callers know it). Raises "Dir is cannot be blank"
    // for an empty dir, and the OS error (EOSError, message beginning
    // "TTarvikTempFilePath.MakeTempFile - GetTempFileName <> 0") when the file cannot be made.
    std::string MaketempFileInSpecificDir(const std::string& dir);

private:
    mutable std::mutex FMutex;
    std::string FDefaultTempPath;
    mode_t FOwnedMode = 0; // 0: not the program's own
};

// The single instance, made on first use.
TTarvikTempFileLib& TempFileLibInstance();

} // namespace hv
