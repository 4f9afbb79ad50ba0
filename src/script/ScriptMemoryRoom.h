#pragma once
// The run's one account, as natives see it. Every cell of the engine (strings, records, arrays,
// objects, exceptions) and every native object a script makes (lists, streams, queued files) is
// charged to the account of the run on its thread before its memory is taken; what a native
// builds for the script beyond its arguments (a read, a replaced text) asks for its room here
// first. Past a bound the run ends with its error, having taken nothing. Without a run (or a
// bound) everything passes.
#include <cstdint>
#include <string>

namespace hv::script {

// Refuses, with the run's memory error, what would take `bytes` more than the run has left.
void CheckMemoryRoom(int64_t bytes);
// What the run has left before its memory limit (INT64_MAX without a run or a limit): a container
// that grows by a share of its size grows by no more than this near the limit.
int64_t MemoryRoomLeft();
// The same for a file read whole as text, one UTF-16 code unit for each of its bytes. A name that
// is no regular file passes here; its read reports what is wrong with it.
void CheckTextFileRoom(const std::string& fileName);
// Before a native builds a string of `units` UTF-16 code units for the script: within the run's
// length limit and its memory (the native's own buffer and the script's string, each of that
// size).
void CheckStringRoom(int64_t units);
// Before a native bound by its signature runs (ScriptBinding.h): room for its copies of string
// arguments (`copiedBytes`, UTF-16 and UTF-8 copies together) and for a string result of
// `resultUnits`, built by the native and then as the script's string. Memory only: the length
// limit is the result's own.
void CheckNativeCallRoom(int64_t copiedBytes, int64_t resultUnits);

// One of the run's places for an open file stream, held while the stream is open: a run that
// holds MaxOpenStreams already is refused with EFOpenError naming the bound (the process's
// descriptors are shared by every profile), and so is any run while all runs of the process hold
// ProcessStreamsBound() together. Given back when the stream is freed (by the script or at the end
// of its run).
// Half the soft limit of open files (INT32_MAX without one), at least 16.
int32_t ProcessStreamsBound();
class TStreamPlace {
public:
    explicit TStreamPlace(const std::string& fileName);
    ~TStreamPlace();
    TStreamPlace(const TStreamPlace&) = delete;
    TStreamPlace& operator=(const TStreamPlace&) = delete;

private:
    uint32_t FAccount = 0; // serial of the account that counts it, 0: none
};

} // namespace hv::script
