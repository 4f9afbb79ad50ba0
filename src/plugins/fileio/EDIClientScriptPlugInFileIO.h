#pragma once
// The FILEIO object of profile scripts: work on the local file system. Text files are single-byte
// Windows-1252 text, so every byte 0x00-0xFF survives a load and save.
//
// Linux forms of the Windows behaviour:
// - a hidden entry is one whose name starts with "." ("." and ".." themselves excepted); there is
//   no system attribute;
// - masks are the foundation's Windows search masks (TarvikLib::MatchesFileMask): "*" and "?",
//   case ignored;
// - DeleteFile unlinks, which removes a link itself (to a folder too) and never its target.
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <cstdint>
#include <string>

namespace hv {

namespace rtl {
class TStringList;
}

class TEDIClientScriptPlugInFileIOExecute : public TEDIClientScriptEnginePlugIn {
public:
    using TEDIClientScriptEnginePlugIn::TEDIClientScriptEnginePlugIn;
    void BeforeExecute(TTarvikScript& Script) override;

    // Append the names (no folder) of the matching entries, in the order the file system gives
    // them; the list is neither cleared nor sorted. FileList takes every entry that is not a
    // folder; DirectoryList every entry that is not hidden ("." and ".." included). Raise "Files
    // not defined" for a nil list.
    void DirectoryList(const std::string& FileMask, const std::string& Directory,
                       rtl::TStringList* Directories);
    void FileList(const std::string& FileMask, const std::string& Directory, rtl::TStringList* Files);
    // 64-bit size of the first entry matching the name (a mask is allowed); -1 when none.
    int64_t FileSize(const std::string& FileName);
    void DeleteFile(const std::string& FileName);
    // True, or raises; the target gets the source's modification time.
    bool CopyFile(const std::string& FromFile, const std::string& ToFile);
    void SaveStringToFile(const std::string& SomeText, const std::string& Filename);
    std::string LoadStringFromFile(const std::string& Filename);
    std::string MakeTempFile();
    // The part after the last "\" or ":"; "/" is no separator (scripts rely on that).
    std::u16string ExtractFileName(const std::u16string& FileName);
    bool CreateDirectory(const std::string& DirectoryPath);
    bool DirectoryExists(const std::string& DirectoryPath);
    bool RemoveDirectory(const std::string& DirectoryPath);
    bool FileExists(const std::string& FileName);
};

class TEDIClientScriptPlugInFileIOCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInFileIOExecuteWrapper : public TEDIClientScriptPlugInFileIOCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

// Start-up and program end (see plugins/general/ScriptPlugIns.h).
void RegisterFileIOCompileWrapper();
void UnregisterFileIOCompileWrapper();
void RegisterFileIOExecuteWrapper();

} // namespace hv
