#pragma once
// The real programs of an update end to end: the built client and updater, versions of the client
// that a test can tell apart, and child processes with their output in a file.
#include "../updater/UpdaterTestSupport.h"

#include "foundation/system/ProcessesLib.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hv::test {

inline const std::string BuiltClient = std::string(HV_BINARY_DIR) + "/apps/hvediclient";
inline const std::string BuiltUpdater = std::string(HV_BINARY_DIR) + "/apps/hvediclientupd";

template <class F> bool WaitFor(F condition, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

inline int RunCmd(const std::string& cmdLine, int timeoutSeconds = 120) {
    int ret = -1;
    if (!TarvikProcessesLib::CreateProcessAndWait(cmdLine, 0, ret, std::chrono::seconds(timeoutSeconds)))
        return -1;
    return ret;
}

inline pid_t SpawnWithOutput(std::vector<std::string> args, const std::string& outFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const pid_t pid = SpawnChild(std::move(args), &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline void Reap(pid_t& pid, int sig) {
    if (pid > 0) {
        ::kill(pid, sig);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

// A built program without its debug information: the same program, a fraction of the bytes to
// move. Made once per build (next to the program) and shared by the test processes.
inline std::string StrippedProgram(const std::string& built) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto stamp = uint64_t(fs::last_write_time(built, ec).time_since_epoch().count());
    const std::string out = built + "-stripped-" + std::to_string(stamp);
    if (fs::exists(out))
        return out;
    const std::string tmp = out + ".tmp-" + std::to_string(::getpid());
    if (RunCmd("objcopy --strip-debug '" + built + "' '" + tmp + "'") != 0)
        fs::copy_file(built, tmp, fs::copy_options::overwrite_existing);
    fs::rename(tmp, out); // atomic: a parallel test sees the whole file or none
    return out;
}

// A program of one version: the built program with a marker a test can tell apart (an ELF file
// runs with bytes appended). Made once per build, next to the program.
inline std::string ProgramVersionFile(const std::string& built, int version) {
    namespace fs = std::filesystem;
    const std::string stripped = StrippedProgram(built);
    const std::string out = stripped + "-v" + std::to_string(version);
    if (fs::exists(out))
        return out;
    const std::string tmp = out + ".tmp-" + std::to_string(::getpid());
    fs::copy_file(stripped, tmp, fs::copy_options::overwrite_existing);
    std::ofstream(tmp, std::ios::binary | std::ios::app) << "\nHVEDICLIENT-TEST-VERSION-" << version << "\n";
    ::chmod(tmp.c_str(), 0755);
    fs::rename(tmp, out);
    return out;
}

inline const std::string& ProgramVersion(const std::string& built, int version) {
    static std::map<std::pair<std::string, int>, std::string> versions;
    auto it = versions.find({built, version});
    if (it == versions.end())
        it = versions.emplace(std::make_pair(built, version), ReadFile(ProgramVersionFile(built, version)))
                 .first;
    return it->second;
}

inline const std::string& ClientVersion(int version) {
    return ProgramVersion(BuiltClient, version);
}

} // namespace hv::test
