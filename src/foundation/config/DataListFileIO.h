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

// Writes a temporary file beside path, flushes it to disk and renames it over path.
// An existing file keeps its mode (and owner, where allowed); a new one gets newFileMode.
// On failure the temporary file is removed, path is untouched, and EDataListFileError is raised.
void DataListWriteFileAtomic(const std::string& path, std::string_view data, mode_t newFileMode = 0600,
                             const TFileContentWriter& writer = {});

// Moves a damaged file aside as path + ".bad-" + UTC timestamp (made unique) and returns the new name.
std::string DataListKeepDamagedFile(const std::string& path);

} // namespace hv
