#pragma once
// File-name routines of the script run-time library. The path delimiter is "/". As on Linux, a
// name's leading dot (".bashrc") starts a hidden name, not an extension.
#include "script/rtl/SysStrings.h"

namespace hv::rtl {

TStr ExtractFilePath(TStrView fileName); // up to and including the last "/"
TStr ExtractFileName(TStrView fileName); // after the last "/"
TStr ExtractFileExt(TStrView fileName);  // from the last "." of the name, "" when none
TStr ChangeFileExt(TStrView fileName, TStrView extension);
TStr IncludeTrailingPathDelimiter(TStrView path);
TStr ExcludeTrailingPathDelimiter(TStrView path);
bool FileExists(TStrView fileName); // a file (not a directory)
bool DirectoryExists(TStrView directory);

} // namespace hv::rtl
