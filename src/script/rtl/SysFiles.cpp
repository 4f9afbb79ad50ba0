/*
 * Splits and rebuilds '/'-separated file names and asks the file system about them through stat.
 * ExtensionDot is shared by ExtractFileExt and ChangeFileExt, so both agree where an extension
 * starts.
 */
#include "script/rtl/SysFiles.h"

#include <sys/stat.h>

namespace hv::rtl {

namespace {

// Index of the extension's dot in the name part, or npos.
size_t ExtensionDot(TStrView fileName) {
    size_t nameStart = fileName.find_last_of(u'/');
    nameStart = nameStart == TStrView::npos ? 0 : nameStart + 1;
    size_t dot = fileName.find_last_of(u'.');
    // A dot in a directory part or at the very start of the name is no extension: "dir.d/file" and
    // ".bashrc" both give npos.
    if (dot == TStrView::npos || dot < nameStart || dot == nameStart)
        return TStrView::npos;
    return dot;
}

bool StatOf(TStrView name, struct stat& st) {
    if (name.empty())
        return false;
    std::string path = Utf8(name);
    // An embedded NUL would cut the path short at c_str, so such a name is reported as not
    // existing.
    if (path.find('\0') != std::string::npos)
        return false;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

TStr ExtractFilePath(TStrView fileName) {
    size_t p = fileName.find_last_of(u'/');
    return p == TStrView::npos ? TStr() : TStr(fileName.substr(0, p + 1));
}

TStr ExtractFileName(TStrView fileName) {
    size_t p = fileName.find_last_of(u'/');
    return TStr(p == TStrView::npos ? fileName : fileName.substr(p + 1));
}

TStr ExtractFileExt(TStrView fileName) {
    size_t dot = ExtensionDot(fileName);
    return dot == TStrView::npos ? TStr() : TStr(fileName.substr(dot));
}

TStr ChangeFileExt(TStrView fileName, TStrView extension) {
    size_t dot = ExtensionDot(fileName);
    TStr r(dot == TStrView::npos ? fileName : fileName.substr(0, dot));
    return r + TStr(extension);
}

TStr IncludeTrailingPathDelimiter(TStrView path) {
    TStr r(path);
    // An empty path becomes "/".
    if (r.empty() || r.back() != u'/')
        r += u'/';
    return r;
}

TStr ExcludeTrailingPathDelimiter(TStrView path) {
    TStr r(path);
    // The size test keeps a lone "/" unchanged.
    if (r.size() > 1 && r.back() == u'/')
        r.pop_back();
    return r;
}

bool FileExists(TStrView fileName) {
    struct stat st {};
    return StatOf(fileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(TStrView directory) {
    struct stat st {};
    return StatOf(directory, st) && S_ISDIR(st.st_mode);
}

} // namespace hv::rtl
