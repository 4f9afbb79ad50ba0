/*
 * Keeps one default temporary folder behind a mutex and makes empty, uniquely named files in it or
 * in a given folder. MakeTempFile copies the folder and its owned mode under the lock, makes the
 * folder again if it is the program's own, then passes it to MaketempFileInSpecificDir. That
 * method builds a "tmpXXXXXX.tmp" template, lets mkostemps create the file exclusively, closes the
 * descriptor and returns the name. The shared instance is made on first use and never freed.
 */
#include "foundation/io/TempFileLib.h"

#include "foundation/io/OwnedFolder.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSite.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace hv {

namespace {

// Appends "/" only when it is missing, so "/var/tmp" and "/var/tmp/" both give "/var/tmp/", and an
// empty string gives "/".
std::string WithDelimiter(std::string dir) {
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

TTarvikTempFileLib::TTarvikTempFileLib() : FDefaultTempPath(TarvikLib::TempDirectory()) {}

std::string TTarvikTempFileLib::DefaultTempPath() const {
    std::lock_guard lock(FMutex);
    return FDefaultTempPath;
}

void TTarvikTempFileLib::SetDefaultTempPath(const std::string& value) {
    HV_TRACE_METHOD("TTarvikTempFileLib.SetDefaultTempPath");
    CodeSite().Send("Value", value);
    std::lock_guard lock(FMutex);
    FDefaultTempPath = WithDelimiter(value);
    // A plain path is not the program's own, so the owned mode is cleared; SetOwnedDefaultTempPath
    // depends on this running before it stores its mode.
    FOwnedMode = 0;
}

void TTarvikTempFileLib::SetOwnedDefaultTempPath(const std::string& value, mode_t mode) {
    SetDefaultTempPath(value);
    std::lock_guard lock(FMutex);
    FOwnedMode = mode;
}

std::string TTarvikTempFileLib::MakeTempFile() {
    HV_TRACE_METHOD("TTarvikTempFileLib.MakeTempFile");
    std::string dir;
    mode_t ownedMode = 0;
    {
        std::lock_guard lock(FMutex);
        dir = FDefaultTempPath;
        ownedMode = FOwnedMode;
    }
    // A problem here shows in the failure to make the file below, with the OS error.
    if (ownedMode != 0)
        (void)EnsureOwnedFolder(dir, ownedMode);
    const std::string result = MaketempFileInSpecificDir(dir);
    CodeSite().Send("Result", result);
    return result;
}

std::string TTarvikTempFileLib::MaketempFileInSpecificDir(const std::string& dir) {
    HV_TRACE_METHOD("TTarvikTempFileLib.MaketempFileInSpecificDir");
    if (dir.empty())
        throw Exception("Dir is cannot be blank");
    // For dir "/tmp" this gives "/tmp/tmpXXXXXX.tmp"; mkostemps replaces the six X characters in
    // place.
    std::string name = WithDelimiter(dir) + "tmpXXXXXX.tmp";
    // mkostemps creates the file with O_EXCL and mode 0600.
    const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0)
        TarvikLib::RaiseLastOSError("TTarvikTempFilePath.MakeTempFile - GetTempFileName <> 0");
    ::close(fd);
    CodeSite().Send("Result", name);
    return name;
}

TTarvikTempFileLib& TempFileLibInstance() {
    // Never destroyed: threads may still make files while the program ends.
    static TTarvikTempFileLib* instance = new TTarvikTempFileLib();
    return *instance;
}

} // namespace hv
