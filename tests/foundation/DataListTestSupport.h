/*
 * Gives tests a private folder under /tmp that is deleted on destruction, byte-exact whole-file
 * reads and writes, and a way to run a program directly without a shell. RunProgram stores the
 * input in a temporary file before forking, so the child finds it all in place. It reads the
 * child's standard output through a pipe until end of file, then waits for the child and reports
 * its exit code.
 */
#pragma once
// Shared by the settings and cipher tests: temporary folders, file helpers and
// running independent tools (no shell).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace hv::test_support {

class TTempFolder {
public:
    TTempFolder() {
        char pattern[] = "/tmp/hv-config-test-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, creating a folder with a unique name that only the
        // owner can access.
        FPath = ::mkdtemp(pattern);
    }
    ~TTempFolder() {
        std::error_code ec;
        // Owner permissions are restored first so remove_all can enter and delete folders a test
        // made read-only. The error_code overloads keep the destructor from throwing.
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(FPath, ec);
    }
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }
    const std::string& Path() const { return FPath; }
    // Entry names come back sorted, so tests can compare them with a fixed list whatever order the
    // directory returns them in.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(FPath))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string FPath;
};

// Returns an empty string when the file cannot be opened. Binary mode keeps bytes such as CR and
// NUL unchanged.
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// trunc replaces any earlier content completely.
inline void WriteAll(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

struct TRunResult {
    // -1 marks a child that did not exit normally, for example one killed by a signal.
    int ExitCode = -1;
    std::string Output; // standard output
};

// Runs a program with the given standard input; standard error is discarded.
inline TRunResult RunProgram(const std::vector<std::string>& argv, const std::string& input = {}) {
    // The input is written to a file and rewound before the fork. The parent then only has to
    // drain the output pipe, whatever the input's size.
    char inPath[] = "/tmp/hv-run-in-XXXXXX";
    const int inFd = ::mkstemp(inPath);
    EXPECT_GE(inFd, 0);
    EXPECT_EQ(::write(inFd, input.data(), input.size()), ssize_t(input.size()));
    ::lseek(inFd, 0, SEEK_SET);
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    // In the child, standard input comes from the temporary file, standard output goes to the pipe
    // and standard error to /dev/null. execvp searches PATH, and _exit(127) ends a child whose
    // exec failed without running the parent's exit handlers.
    if (pid == 0) {
        ::dup2(inFd, 0);
        ::dup2(pipeFds[1], 1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    TRunResult result;
    char buf[4096];
    ssize_t got;
    // The parent closes its own write end first, so read returns 0 once the child closes standard
    // output. The loop stops there.
    while ((got = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        result.Output.append(buf, size_t(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(inFd);
    ::unlink(inPath);
    // A program that could not be started reports 127, as set in the child.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace hv::test_support
