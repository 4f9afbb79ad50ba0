#include "plugins/fileio/EDIClientScriptPlugInFileIO.h"

#include "foundation/io/TarvikLibFiles.h"
#include "foundation/io/TempFileLib.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"
#include "script/ScriptMemoryRoom.h"
#include "script/rtl/TStringList.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace hv {

namespace {

constexpr const char* FileIOVar = "FILEIO";
constexpr const char* FileIOClass = "TEDIClientScriptPlugInFileIOExecute";

TTarvikScriptEnginePlugInWrapper* CompileWrapper = nullptr;

enum class TListKind { Files, Directories };

bool IsHidden(std::string_view name) {
    return name[0] == '.' && name != "." && name != "..";
}

// A download still being written (or left by a client that was killed): ".name.part-XXXXXX". No
// listing offers it, so that a script forwarding a whole folder never sends a truncated file.
bool IsPartialDownload(std::string_view name) {
    const size_t at = name.rfind(".part-");
    if (name[0] != '.' || at == std::string_view::npos || at == 0 || name.size() != at + 12)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at + 6), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x80; });
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// A file mask as listings mostly get it, "*" and a plain ASCII tail ("*.txt"), read once: an ASCII
// name then matches when it ends with the tail, letters compared without case, which is what
// TarvikLib::MatchesFileMask finds without decoding and folding every name. Any other mask or name
// goes through MatchesFileMask (a name past ASCII may fold to ASCII letters).
class TNameMask {
public:
    explicit TNameMask(const std::string& mask) : FMask(mask) {
        FTailOnly = mask.size() > 1 && mask[0] == '*' && IsAscii(mask) &&
                    mask.find_first_of("*?", 1) == std::string::npos;
        if (FTailOnly)
            for (size_t i = 1; i < mask.size(); ++i)
                FTail += AsciiLower(mask[i]);
    }
    bool Matches(std::string_view name) const {
        if (!FTailOnly || !IsAscii(name))
            return TarvikLib::MatchesFileMask(name, FMask);
        if (name.size() < FTail.size())
            return false;
        const std::string_view end = name.substr(name.size() - FTail.size());
        for (size_t i = 0; i < FTail.size(); ++i)
            if (AsciiLower(end[i]) != FTail[i])
                return false;
        return true;
    }

private:
    std::string FMask;
    bool FTailOnly = false;
    std::string FTail; // lower case
};

// The one listing routine of FileList and DirectoryList; only the filter differs.
void AppendEntries(const std::string& fileMask, const std::string& directory, rtl::TStringList* list,
                   TListKind kind) {
    if (!list)
        throw Exception("Files not defined");
    const TNameMask mask(fileMask.empty() ? "*" : fileMask);
    std::string dir = directory;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return; // a missing folder lists nothing
    const int dirFd = ::dirfd(d);
    std::u16string entry; // each name decoded into the same room
    try {
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (!mask.Matches(name))
                continue;
            bool take;
            if (kind == TListKind::Directories) {
                take = !IsHidden(name);
            } else {
                // A link counts as what it points to; a dangling one as a file. The entry's own
                // type answers for plain files and folders without a call per file.
                bool isDir = e->d_type == DT_DIR;
                if (e->d_type != DT_REG && e->d_type != DT_DIR) {
                    struct stat st {};
                    isDir = ::fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
                }
                take = !isDir && !IsPartialDownload(name);
            }
            if (take) {
                entry.resize(Utf16LengthOfUtf8(name));
                Utf8ToUtf16Into(name, entry.data());
                list->Add(entry);
            }
        }
    } catch (...) {
        ::closedir(d);
        throw;
    }
    ::closedir(d);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void TEDIClientScriptPlugInFileIOExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    Script.SetVarToInstance(FileIOVar, this);
}

void TEDIClientScriptPlugInFileIOExecute::DirectoryList(const std::string& FileMask,
                                                        const std::string& Directory,
                                                        rtl::TStringList* Directories) {
    AppendEntries(FileMask, Directory, Directories, TListKind::Directories);
}

void TEDIClientScriptPlugInFileIOExecute::FileList(const std::string& FileMask, const std::string& Directory,
                                                   rtl::TStringList* Files) {
    AppendEntries(FileMask, Directory, Files, TListKind::Files);
}

int64_t TEDIClientScriptPlugInFileIOExecute::FileSize(const std::string& FileName) {
    return TarvikLib::FileSize(FileName);
}

void TEDIClientScriptPlugInFileIOExecute::DeleteFile(const std::string& FileName) {
    CodeSite().Send("Deleting file " + FileName);
    // unlink takes a link itself, a link to a folder included, and never follows it: the
    // fallback that removes a folder link needs no second call here. Failures show only by
    // the file still being there.
    ::unlink(FileName.c_str());
}

bool TEDIClientScriptPlugInFileIOExecute::CopyFile(const std::string& FromFile, const std::string& ToFile) {
    CodeSite().Send("Copying file " + FromFile + " to " + ToFile);
    TarvikLib::CopyFile(FromFile, ToFile, true);
    return true;
}

void TEDIClientScriptPlugInFileIOExecute::SaveStringToFile(const std::string& SomeText,
                                                           const std::string& Filename) {
    TarvikLib::SaveStringToFileReplacing(SomeText, Filename);
}

std::string TEDIClientScriptPlugInFileIOExecute::LoadStringFromFile(const std::string& Filename) {
    script::CheckTextFileRoom(Filename); // before a byte is read
    return TarvikLib::LoadFromFileToString(Filename);
}

std::string TEDIClientScriptPlugInFileIOExecute::MakeTempFile() {
    return TempFileLibInstance().MakeTempFile();
}

std::u16string TEDIClientScriptPlugInFileIOExecute::ExtractFileName(const std::u16string& FileName) {
    // "\" and ":" as on Windows, where profile scripts were written, and "/", the separator here: a name
    // such as "../x" must not keep a folder part that leads out of the folder the script puts it in.
    const size_t at = FileName.find_last_of(u"\\:/");
    return at == std::u16string::npos ? FileName : FileName.substr(at + 1);
}

bool TEDIClientScriptPlugInFileIOExecute::CreateDirectory(const std::string& DirectoryPath) {
    try {
        if (DirectoryPath.empty())
            throw Exception("Cannot create a directory with an empty path");
        std::error_code ec; // a level that cannot be made shows in the answer below
        std::filesystem::create_directories(DirectoryPath, ec);
        CodeSite().Send("Created directory: " + DirectoryPath);
        return IsDirectory(DirectoryPath);
    } catch (const std::exception& e) {
        CodeSite().Send("Exception creating directory '" + DirectoryPath + "': " + e.what());
        return false;
    }
}

bool TEDIClientScriptPlugInFileIOExecute::DirectoryExists(const std::string& DirectoryPath) {
    return IsDirectory(DirectoryPath);
}

bool TEDIClientScriptPlugInFileIOExecute::RemoveDirectory(const std::string& DirectoryPath) {
    return !DirectoryPath.empty() && ::rmdir(DirectoryPath.c_str()) == 0;
}

bool TEDIClientScriptPlugInFileIOExecute::FileExists(const std::string& FileName) {
    struct stat st {};
    return !FileName.empty() && ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void TEDIClientScriptPlugInFileIOCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(FileIOVar, FileIOClass);
}

void TEDIClientScriptPlugInFileIOCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    Compiler.AddClassN(FileIOClass, "TObject")
        .RegisterMethod("procedure DirectoryList(const FileMask: string; Directory: string; Directories: "
                        "TStringList);")
        .RegisterMethod("procedure FileList(const FileMask: string; Directory: string; Files: TStringList);")
        .RegisterMethod("function FileSize(const FileName: string): Int64;")
        .RegisterMethod("procedure DeleteFile(const FileName: string);")
        .RegisterMethod("function CopyFile(const FromFile, ToFile: string): boolean;")
        .RegisterMethod("procedure SaveStringToFile(const SomeText, Filename: string);")
        .RegisterMethod("function LoadStringFromFile(const Filename: string): string;")
        .RegisterMethod("function MakeTempFile: string;")
        .RegisterMethod("function ExtractFileName(const FileName: string): string;")
        .RegisterMethod("function CreateDirectory(const DirectoryPath: string): boolean;")
        .RegisterMethod("function DirectoryExists(const DirectoryPath: string): boolean;")
        .RegisterMethod("function RemoveDirectory(const DirectoryPath: string): boolean;")
        .RegisterMethod("function FileExists(const FileName: string): boolean;");
}

void TEDIClientScriptPlugInFileIOExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInFileIOCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInFileIOExecute;
    TScriptClassImporter(Exec)
        .Add<T>(FileIOClass)
        .Bind("FileList", &T::FileList)
        .Bind("DirectoryList", &T::DirectoryList)
        .Bind("FileSize", &T::FileSize)
        .Bind("CopyFile", &T::CopyFile)
        .Bind("DeleteFile", &T::DeleteFile)
        .Bind("SaveStringToFile", &T::SaveStringToFile)
        .Bind("LoadStringFromFile", &T::LoadStringFromFile)
        .Bind("MakeTempFile", &T::MakeTempFile)
        .Bind("ExtractFileName", &T::ExtractFileName)
        .Bind("FileExists", &T::FileExists)
        .Bind("CreateDirectory", &T::CreateDirectory)
        .Bind("DirectoryExists", &T::DirectoryExists)
        .Bind("RemoveDirectory", &T::RemoveDirectory);
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInFileIOExecuteWrapper::PlugInClass() const {
    return &CreatePlugInOf<TEDIClientScriptPlugInFileIOExecute>;
}

void RegisterFileIOCompileWrapper() {
    CompileWrapper = &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInFileIOCompileWrapper>());
}

void UnregisterFileIOCompileWrapper() {
    UnregisterCompileWrapper(CompileWrapper);
    CompileWrapper = nullptr;
}

void RegisterFileIOExecuteWrapper() {
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInFileIOExecuteWrapper>());
}

} // namespace hv
