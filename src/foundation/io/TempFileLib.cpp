#include "foundation/io/TempFileLib.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/io/TarvikLibFiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace hv {

namespace {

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
}

std::string TTarvikTempFileLib::MakeTempFile() {
    HV_TRACE_METHOD("TTarvikTempFileLib.MakeTempFile");
    const std::string result = MaketempFileInSpecificDir(DefaultTempPath());
    CodeSite().Send("Result", result);
    return result;
}

std::string TTarvikTempFileLib::MaketempFileInSpecificDir(const std::string& dir) {
    HV_TRACE_METHOD("TTarvikTempFileLib.MaketempFileInSpecificDir");
    if (dir.empty())
        throw Exception("Dir is cannot be blank");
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
