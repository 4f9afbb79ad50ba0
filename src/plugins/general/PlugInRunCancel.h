#pragma once
// What the blocking plug-ins (processes, TCP, FTP, SFTP) share: the cancel request of the run
// that calls them, and the check of names that become local paths.
#include "script/engine/TarvikScript.h"

#include <atomic>
#include <string>

namespace hv {

// The cancel request of the script run that uses a plug-in instance. BeforeExecute attaches the
// script; a wait asks Requested() between short slices, so that a profile being stopped (the
// engine's Cancel) ends the wait at once instead of after the wait's own time-out.
class TPlugInRunCancel {
public:
    void Attach(TTarvikScript& Script) { FScript.store(&Script); }
    bool Requested() const {
        TTarvikScript* s = FScript.load();
        return s != nullptr && s->CancelRequested();
    }

private:
    std::atomic<TTarvikScript*> FScript{nullptr};
};

// The slice in which blocking waits look at the cancel request.
inline constexpr int CancelPollSliceMs = 100;

// A name that must stay inside the folder it is joined to: no "/" at its start and no ".."
// component (with "/" or "\" as separators). Empty names are refused as well.
bool IsSafeRelativeName(const std::string& name);

// The bare file name of a local path by the Linux rules: the part after the last "/".
std::string LocalBareName(const std::string& path);

// Dest with a "/" added when it does not end with one, then name.
std::string JoinLocal(const std::string& dest, const std::string& name);

} // namespace hv
