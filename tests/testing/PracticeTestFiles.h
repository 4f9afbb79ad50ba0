/*
 * Gives tests repeatable random content, file writes that make their own folders, and a TempFolder
 * whose lifetime bounds the folder it creates.
 */
#pragma once
// Files for the simulator's tests: a temporary folder removed afterwards, and whole-file reads and writes.
#include "../foundation/FileTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace hv::practicetest {

inline std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    // Only the low byte of each mt19937 draw is kept, so the same seed gives the same bytes.
    for (auto& c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

inline void WriteFile(const std::filesystem::path& p, const std::string& data) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << data;
}

inline std::string ReadFile(const std::filesystem::path& p) {
    return test::ReadFile(p.string());
}

class TempFolder {
public:
    TempFolder() {
        std::string templ = (std::filesystem::temp_directory_path() / "hv-practice-XXXXXX").string();
        // mkdtemp replaces the XXXXXX with unique characters and creates the folder.
        Path = mkdtemp(templ.data());
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        std::filesystem::remove_all(Path, ec);
    }
    std::filesystem::path Path;
};

} // namespace hv::practicetest
