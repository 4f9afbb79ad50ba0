#pragma once
// The queue through which event handlers reach the process's main thread: receiving threads post, the main
// loop drains. Posting never waits for a handler, so a receiver never deadlocks against shutdown.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace hv {

class TROMainDispatcher {
public:
    // False when the dispatcher is closed (the job is dropped).
    bool Post(std::function<void()> job);
    // Runs the queued jobs; waits up to waitMs for the first one when none is queued. Returns the number run.
    // A job's exception is logged and does not stop the others.
    size_t ProcessPending(int waitMs = 0);
    // Refuses further jobs and drops the queued ones.
    void Close();
    bool Closed() const;
    size_t Pending() const;

private:
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FJobs;
    bool FClosed = false;
};

} // namespace hv
