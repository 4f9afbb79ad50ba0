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

// The client an updater proof puts in its scratch folders: the name of its service and program.
struct TUpdaterProofClient {
    std::string ServiceName;
    std::string FileName;
};

// Empty when the updater program at the path shows, on scratch folders of its own (own folder and
// service registry with a client service in it, no other environment, short trial times), that it
// applies an update the way every later one must be applied; otherwise what it did not do, in one
// line ("it ended without writing anything ..."). In one folder it must apply an update whose
// stand-in client registers and keeps answering, and keep it; in another it must apply one whose
// stand-in client reaches its main loop and never registers, try it for the trial's bound, and put
// version 1 back byte for byte, its journal gone; in a third, where a power cut before the commit
// left version 2 in place and the journal open, it must put version 1 back at its start. An updater
// that skips the trial, or whose rollback or recovery does nothing, would commit broken clients or
// undo every later update: it replaces the installed one only once this passed. The folders are
// tried at once, each within the bound (the candidate's process group is killed then). They are beside the
// candidate ("hvupd-proof-*"), and removed afterwards with whatever their registry still runs and every
// process whose environment the proof marked (a setsid() helper too). The candidate gets no descriptor of
// this process but its standard ones. Runs the program's code: only for programs that were checked with
// ProgramStartProblem.
std::string UpdaterProofProblem(const std::string& updater, const TUpdaterProofClient& client,
                                std::chrono::milliseconds bound = std::chrono::seconds(20));

// Removes the scratch folders of updater proofs in the folder that a kill or a power cut left:
// folders of this user only, never links, and none a running proof holds. The number removed.
int RemoveStaleUpdaterProofs(const std::string& folder) noexcept;

// "\x7f" "ELF" at the start of the bytes.
bool IsElfProgramHeader(const char* bytes, size_t size);

} // namespace hv
