#pragma once
// The folders the client owns and uses while it runs (temp/, temp/partial/, cloud-unread/, the log
// folder) are made at their use, every time, not only at start: an operator tidying up, or a
// clean-up job, may remove one while the client runs, and every later file it should hold would
// fail until a restart.
#include <string>
#include <sys/types.h>

namespace hv {

enum class TOwnedFolderMode {
    Enforce,  // the folder is the program's own: an existing one is given the mode too
    WhenMade, // a folder the operator chose: only a folder made here gets the mode
};

// Makes the folder (and missing parents) with the given mode when it is not there; answers an
// empty text when it is there now, else the reason. A link or a file in its place is refused.
std::string EnsureOwnedFolder(const std::string& folder, mode_t mode,
                              TOwnedFolderMode kind = TOwnedFolderMode::Enforce);

} // namespace hv
