#pragma once
// What the blocking plug-ins (processes, TCP, FTP, SFTP) share: the cancel request of the run
// that calls them, and the check of names that become local paths.
#include "foundation/Exception.h"
#include "script/engine/TarvikScript.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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
    // The request as the socket layer asks it (the instance must outlive the wait).
    std::function<bool()> AsNetCancelled() const {
        return [this] { return Requested(); };
    }
    // For a plug-in whose partner call failed: when the run is being stopped, that is why, and the
    // script and the log get it in the words every stopped wait uses; otherwise nothing happens.
    void RaiseIfRequested(const std::string& what, const std::exception& cause) const {
        if (Requested())
            throw Exception("The profile is being stopped: the " + what + " was ended (" + cause.what() +
                            ")");
    }

private:
    std::atomic<TTarvikScript*> FScript{nullptr};
};

// The slice in which blocking waits look at the cancel request.
inline constexpr int CancelPollSliceMs = 100;

// Bounds calls into a library that waits on its partner by itself (libssh): while the watch lives,
// a thread of its own shuts the connection's socket down when the run is cancelled or nothing
// moved for the idle time-out, so the waiting call fails at once and the session is over. The
// descriptor must stay open until the watch is gone. Reason() tells why it ended the calls.
class TPartnerWatch {
public:
    // what names the operation in the reasons ("SFTP transfer").
    TPartnerWatch(int fd, int idleTimeoutMs, const TPlugInRunCancel* cancel, std::string what);
    ~TPartnerWatch();
    TPartnerWatch(const TPartnerWatch&) = delete;
    TPartnerWatch& operator=(const TPartnerWatch&) = delete;

    // Something moved: the idle time-out counts from now.
    void Progress();
    // Empty while the watch did not end the calls.
    std::string Reason() const;
    // The reasons, as the watch gives them.
    static std::string StopReason(const std::string& what);
    static std::string IdleReason(const std::string& what, int idleTimeoutMs);

private:
    void Watch();

    const int FFd;
    const int FIdleMs;
    const TPlugInRunCancel* const FCancel;
    const std::string FWhat;
    std::atomic<int64_t> FLast;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    bool FDone = false;
    std::string FReason;
    std::thread FThread; // last: it uses the members above
};

// A name that must stay inside the folder it is joined to: no "/" at its start and no ".."
// component (with "/" or "\" as separators). Empty names are refused as well.
bool IsSafeRelativeName(const std::string& name);

// The bare file name of a local path by the Linux rules: the part after the last "/".
std::string LocalBareName(const std::string& path);

// Dest with a "/" added when it does not end with one, then name.
std::string JoinLocal(const std::string& dest, const std::string& name);

} // namespace hv
