#pragma once
// Small helpers for tests that work on real files and real processes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

extern char** environ;

namespace hv::test {

// A fresh folder under the temporary folder, removed with everything in it afterwards.
class TTempFolder {
public:
    explicit TTempFolder(const char* prefix = "hvtest") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
        FPath = ::mkdtemp(pattern.data());
    }
    ~TTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

// The whole file (empty when it cannot be read), in blocks: tests read programs of a hundred MB.
inline std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::string out;
    std::vector<char> block(1 << 20);
    while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0)
        out.append(block.data(), size_t(in.gcount()));
    return out;
}

inline void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// This process's environment with options added to ASAN_OPTIONS (for a child whose memory a test
// measures: AddressSanitizer's quarantine would otherwise keep what the child frees).
inline std::vector<std::string> EnvironmentWithAsanOptions(const std::string& options) {
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
            asan = entry + ":";
        else
            env.push_back(entry);
    }
    env.push_back(asan + options);
    return env;
}

// Resident KiB of AddressSanitizer's shadow in the process: the anonymous mappings between the low
// shadow's start and the high shadow's end of the x86-64 layout. 0 in a build without it.
inline long SanitizerShadowKiB([[maybe_unused]] pid_t pid) {
#if defined(__SANITIZE_ADDRESS__) && defined(__x86_64__)
    constexpr unsigned long kShadowBegin = 0x7fff8000UL, kShadowEnd = 0x10007fff8000UL;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    long kib = 0;
    bool shadow = false;
    for (std::string line; std::getline(in, line);) {
        unsigned long begin = 0, end = 0;
        char path[2] = "";
        if (std::sscanf(line.c_str(), "%lx-%lx %*s %*s %*s %*s %1s", &begin, &end, path) >= 2)
            shadow = begin >= kShadowBegin && end <= kShadowEnd && path[0] == '\0';
        else if (shadow && line.rfind("Rss:", 0) == 0)
            kib += std::stol(line.substr(4));
    }
    return kib;
#else
    return 0;
#endif
}

// A "Name:  123 kB" field of /proc/PID/status in KiB (VmRSS, VmHWM); -1 when there is none.
inline long StatusKiB(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Resident KiB of the process less AddressSanitizer's shadow.
inline long HeldKiB(pid_t pid) {
    return StatusKiB(pid, "VmRSS:") - SanitizerShadowKiB(pid);
}

// The strings as an exec call takes them (argv, envp): pointers into them, then a null.
inline std::vector<char*> NullEnded(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts a child without waiting (tests need its process id); args[0] is a path.
inline pid_t SpawnChild(std::vector<std::string> args, const posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv = NullEnded(args);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ), 0);
    return pid;
}

// A generous bound for what should happen at once; never reached when the code is right.
constexpr std::chrono::seconds Watchdog{20};

// Polls until the condition holds or the bound has passed; returns the last answer.
template <class F> bool WaitUntil(F condition, std::chrono::milliseconds bound = Watchdog) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What a directory entry is (not followed when a link): whether it is there, its bytes (a regular
// file's), mode, owner, modification time and inode; SameEntry compares all but the inode.
struct TEntryState {
    bool Exists = false;
    std::string Bytes;
    mode_t Mode = 0;
    uid_t Uid = 0;
    timespec MTime{};
    ino_t Ino = 0;
};

inline TEntryState EntryState(const std::string& path) {
    TEntryState state;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return state;
    state.Exists = true;
    if (S_ISREG(st.st_mode))
        state.Bytes = ReadFile(path);
    state.Mode = st.st_mode;
    state.Uid = st.st_uid;
    state.MTime = st.st_mtim;
    state.Ino = st.st_ino;
    return state;
}

inline bool SameEntry(const TEntryState& a, const TEntryState& b) {
    return a.Exists == b.Exists && a.Bytes == b.Bytes && a.Mode == b.Mode && a.Uid == b.Uid &&
           a.MTime.tv_sec == b.MTime.tv_sec && a.MTime.tv_nsec == b.MTime.tv_nsec;
}

} // namespace hv::test
