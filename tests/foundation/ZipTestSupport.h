#pragma once
// Update packages of the kinds that reach a practice: made by this project's packer (Unix modes
// stored), by a Windows tool (MS-DOS attributes only, no Unix mode: Python's zipfile with
// create_system 0 and external_attr 0x20), and by a packer that stores a "./" folder entry first and
// every name below "./".
#include "FileTestSupport.h"

#include "foundation/io/ZipCompression.h"
#include "foundation/system/ProcessesLib.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace hv::test {

enum class TPackageKind { Packer, WindowsTool, DotEntries };

inline const char* PackageKindName(TPackageKind kind) {
    switch (kind) {
    case TPackageKind::Packer:
        return "Packer";
    case TPackageKind::WindowsTool:
        return "WindowsTool";
    case TPackageKind::DotEntries:
        return "DotEntries";
    }
    return "?";
}

inline void PrintTo(TPackageKind kind, std::ostream* os) {
    *os << PackageKindName(kind);
}

struct TPackageFile {
    std::string Name;
    std::string Bytes;
    unsigned Mode = 0644; // the file's mode where the kind stores one
};

// Python text of a byte string, every byte escaped.
inline std::string PythonBytes(const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out = "b\"";
    for (unsigned char c : bytes) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out + "\"";
}

// Writes the package; work is a scratch folder of the caller.
inline void WritePackage(TPackageKind kind, const std::string& archive,
                         const std::vector<TPackageFile>& files, const std::string& work) {
    namespace fs = std::filesystem;
    fs::remove(archive);
    if (kind == TPackageKind::Packer) {
        const std::string folder = work + "/packer-input";
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::vector<std::string> paths;
        for (const auto& f : files) {
            WriteFile(folder + "/" + f.Name, f.Bytes);
            ::chmod((folder + "/" + f.Name).c_str(), f.Mode);
            paths.push_back(folder + "/" + f.Name);
        }
        TTarvikPkZipCompress(nullptr).AddFiles(archive, paths);
        return;
    }
    std::string code = "import zipfile\nz=zipfile.ZipFile(" + PythonBytes(archive) +
                       ".decode(),\"w\",zipfile.ZIP_DEFLATED)\n";
    if (kind == TPackageKind::DotEntries)
        code += "zi=zipfile.ZipInfo(\"./\")\nzi.create_system=3\nzi.external_attr=(0o40755<<16)|0x10\n"
                "z.writestr(zi,b\"\")\n";
    for (const auto& f : files) {
        const std::string name = kind == TPackageKind::DotEntries ? "./" + f.Name : f.Name;
        code +=
            "zi=zipfile.ZipInfo(" + PythonBytes(name) + ".decode())\nzi.compress_type=zipfile.ZIP_DEFLATED\n";
        if (kind == TPackageKind::WindowsTool)
            code += "zi.create_system=0\nzi.external_attr=0x20\n";
        else
            code += "zi.create_system=3\nzi.external_attr=(0o100000|" + std::to_string(f.Mode) + ")<<16\n";
        code += "z.writestr(zi," + PythonBytes(f.Bytes) + ")\n";
    }
    code += "z.close()\n";
    const std::string script = work + "/make-package.py";
    WriteFile(script, code);
    int ret = -1;
    ASSERT_TRUE(TarvikProcessesLib::CreateProcessAndWait("/usr/bin/python3 " + script, 0, ret,
                                                         std::chrono::seconds(60)));
    ASSERT_EQ(ret, 0) << code;
}

inline unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

} // namespace hv::test
