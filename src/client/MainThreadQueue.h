#pragma once
// Work handed to the process's main thread (server events): posted from any thread, run in order
// when the main thread drains the queue.
#include "foundation/logging/CodeSite.h"

#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace hv {

class TMainThreadQueue {
public:
    void Post(std::function<void()> work) {
        std::lock_guard<std::mutex> lock(FMutex);
        FWork.push_back(std::move(work));
    }
    // Runs what was posted so far; answers how many were run. A failing job is logged and the
    // others still run: the main thread must keep draining.
    int Drain() {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            work.swap(FWork);
        }
        for (auto& w : work) {
            try {
                w();
            } catch (const std::exception& e) {
                CodeSite().SendException(e);
            } catch (...) {
                CodeSite().SendError("Server event failed with an unknown exception");
            }
        }
        return static_cast<int>(work.size());
    }

private:
    std::mutex FMutex;
    std::deque<std::function<void()>> FWork;
};

} // namespace hv
