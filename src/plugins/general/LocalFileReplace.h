#pragma once
// A download's local file: written under a temporary name in the destination folder and renamed
// over the destination only when the whole file arrived, so that a failed transfer leaves the
// earlier file as it was and no partial one.
#include "foundation/Exception.h"

#include "foundation/io/TarvikLibFiles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace hv {

HV_DECLARE_EXCEPTION(ELocalFileError, Exception);

class TLocalFileReplace {
public:
    // Creates the temporary file beside path (mode of an existing file at path, else the umask's),
    // noted in the partial-file journal until it is renamed or removed.
    explicit TLocalFileReplace(std::string path);
    // Removes the temporary file unless Commit succeeded.
    ~TLocalFileReplace();
    TLocalFileReplace(const TLocalFileReplace&) = delete;
    TLocalFileReplace& operator=(const TLocalFileReplace&) = delete;

    void Write(std::string_view bytes);
    // Flushes to disk and renames over the destination.
    void Commit();

private:
    std::string FPath;
    std::string FTemp;
    int FFd = -1;
    std::unique_ptr<TarvikLib::TPartialFileNote> FNote;
    static constexpr uint64_t WriteBehind = 8u * 1024 * 1024;
    uint64_t FWritten = 0;
    uint64_t FFlushed = 0;
};

} // namespace hv
