#include "plugins/general/LocalFileReplace.h"

#include "foundation/io/TarvikLibFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

TLocalFileReplace::TLocalFileReplace(std::string path) : FPath(std::move(path)) {
    const size_t slash = FPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : FPath.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? FPath : FPath.substr(slash + 1);
    FTemp = folder + "." + base + ".part-XXXXXX";
    FFd = ::mkostemp(FTemp.data(), O_CLOEXEC);
    if (FFd < 0)
        throw ELocalFileError("Cannot create a file in \"" + (folder.empty() ? std::string(".") : folder) +
                              "\": " + std::strerror(errno));
    FNote = std::make_unique<TarvikLib::TPartialFileNote>(FTemp);
    // The mode of the file it replaces, else the one any other writer's new file gets.
    struct stat old {};
    if (::stat(FPath.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(FFd, old.st_mode & 07777);
    else
        ::fchmod(FFd, 0666 & ~TarvikLib::CurrentUmask());
}

TLocalFileReplace::~TLocalFileReplace() {
    if (FFd >= 0) {
        ::close(FFd);
        ::unlink(FTemp.c_str());
    }
}

void TLocalFileReplace::Write(std::string_view bytes) {
    const char* data = bytes.data();
    size_t size = bytes.size();
    while (size > 0) {
        const ssize_t n = ::write(FFd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw ELocalFileError("Cannot write file \"" + FPath + "\": " + std::strerror(errno));
        }
        data += n;
        size -= size_t(n);
        FWritten += uint64_t(n);
    }
    FNote->Renew(); // temp/ may have been removed meanwhile, its note with it
    // start writing back what has come so far, so that Commit's flush is short
    if (FWritten - FFlushed >= WriteBehind) {
        ::sync_file_range(FFd, off64_t(FFlushed), off64_t(FWritten - FFlushed), SYNC_FILE_RANGE_WRITE);
        FFlushed = FWritten;
    }
}

void TLocalFileReplace::Commit() {
    if (::fsync(FFd) != 0)
        throw ELocalFileError("Cannot write file \"" + FPath + "\": " + std::strerror(errno));
    if (::rename(FTemp.c_str(), FPath.c_str()) != 0)
        throw ELocalFileError("Cannot replace file \"" + FPath + "\": " + std::strerror(errno));
    ::close(FFd);
    FFd = -1;
    FNote.reset();
    TarvikLib::SyncFolderOf(FPath); // the rename itself survives a power cut
}

} // namespace hv
