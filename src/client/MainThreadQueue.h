#pragma once
// Work handed to the process's main thread (server events): posted from any thread, run in order
// when the main thread drains the queue.
#include "foundation/logging/CodeSite.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace hv {

class TMainThreadQueue {
public:
    TMainThreadQueue() : FWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TMainThreadQueue() {
        if (FWakeFd >= 0)
            ::close(FWakeFd);
    }
    TMainThreadQueue(const TMainThreadQueue&) = delete;
    TMainThreadQueue& operator=(const TMainThreadQueue&) = delete;

    void Post(std::function<void()> work) {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FWork.push_back(std::move(work));
        }
        if (FWakeFd >= 0) {
            const uint64_t one = 1;
            (void)!::write(FWakeFd, &one, sizeof one);
        }
    }
    // Readable while work is posted that Drain has not taken (-1: none could be made, poll
    // instead); the main thread sleeps on it rather than looking for work many times a second.
    int WakeFd() const { return FWakeFd; }
    // Runs what was posted so far; answers how many were run. A failing job is logged and the
    // others still run: the main thread must keep draining.
    int Drain() {
        if (FWakeFd >= 0) {
            uint64_t count = 0;
            (void)!::read(FWakeFd, &count, sizeof count); // work posted from here on wakes it again
        }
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
    int FWakeFd;
    std::mutex FMutex;
    std::deque<std::function<void()>> FWork;
};

} // namespace hv
