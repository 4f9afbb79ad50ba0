#pragma once
// Whether a program file of the installation can be started, checked without running any of its
// code, so that an update that would leave a program that cannot start is rolled back before it is
// committed (an archive made without Unix modes, a file for another machine, a missing library);
// and whether a new updater does its work.
#include <chrono>
#include <string>
#include <vector>

namespace hv {

// Empty when the program can be started; otherwise why not, in one line. The file must be a
// regular file with execute permission on a file system that allows execution, an ELF program for
// this machine (or a script whose interpreter can be started); a dynamically linked program is
// handed to its dynamic loader with LD_TRACE_LOADED_OBJECTS set, which maps the program and its
// libraries and ends without running it. The loader gets at most `bound` to answer.
std::string ProgramStartProblem(const std::string& path,
                                std::chrono::milliseconds bound = std::chrono::seconds(30));

// Empty when the program, run with the arguments (and this process's environment), ends within the
// bound with exit code 0 and writes something; otherwise why not (a program that ends at once
// without a word, one that crashes or hangs). This runs the program's code: only for programs that
// were checked with ProgramStartProblem.
std::string ProgramAnswerProblem(const std::string& path, const std::vector<std::string>& args,
                                 std::chrono::milliseconds bound = std::chrono::seconds(15));

// Empty when the updater program at the path, run on a scratch folder of its own (its own folder
// and service registry, no other environment), applies a small staged update there and ends with
// 0 within the bound; otherwise what it did not do, in one line ("it ended without writing
// anything ..."). An updater replaces the installed one only once this passed: a broken one could
// apply no later update, its own mend included. Runs the program's code: only for programs that
// were checked with ProgramStartProblem.
std::string UpdaterProofProblem(const std::string& updater,
                                std::chrono::milliseconds bound = std::chrono::seconds(30));

// "\x7f" "ELF" at the start of the bytes.
bool IsElfProgramHeader(const char* bytes, size_t size);

} // namespace hv
