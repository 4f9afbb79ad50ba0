/*
 * Listens on the loopback address, on a port the kernel picks unless one is given. A background
 * thread accepts clients and either splits what they send into lines or keeps them connected and
 * unread. The test thread reads Port, Accepted, Lines and WaitFor while that thread writes them.
 * Stop, which the destructor also runs, ends the thread before it closes the listener.
 */
#pragma once
// A live-log viewer for tests on 127.0.0.1: collects the lines it receives, or accepts and never reads.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hv::test {

class TLoopbackPeer {
public:
    explicit TLoopbackPeer(bool readLines = true, uint16_t port = 0) : FRead(readLines) {
        FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The buffer size is set on the listening socket, so accepted connections start with it,
        // and in the non-reading mode a writer soon finds the buffer full.
        if (!readLines) {
            int small = 4096; // fill up quickly
            setsockopt(FListen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        // With port 0, bind picks a free port and getsockname reports it, so tests connect to
        // Port() rather than to the requested value.
        if (bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(FListen, 4) != 0)
            throw std::runtime_error("test peer cannot listen");
        socklen_t len = sizeof a;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this] { Run(); });
    }
    ~TLoopbackPeer() { Stop(); }

    void Stop() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        // Closing only after the join keeps Run from polling a closed descriptor. Resetting to -1
        // makes a second Stop, such as the destructor's after an explicit one, do nothing.
        if (FListen >= 0)
            close(FListen);
        FListen = -1;
    }

    uint16_t Port() const { return FPort; }
    int Accepted() const { return FAccepted; }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(FMutex);
        return FLines;
    }
    // Waits (bounded) until a line containing text arrived.
    bool WaitFor(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(30)) const {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            // Lines copies under the mutex on each pass, so the search never holds the lock while
            // the reader thread appends.
            for (const auto& l : Lines())
                if (l.find(text) != std::string::npos)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    void Run() {
        std::vector<int> clients;
        std::string partial;
        while (!FStop) {
            std::vector<pollfd> fds{{FListen, POLLIN, 0}};
            // Clients are polled only in the reading mode; otherwise they stay open but their data
            // is never taken.
            if (FRead)
                for (int c : clients)
                    fds.push_back({c, POLLIN, 0});
            // The 20 ms timeout bounds how long Stop waits for the loop to notice FStop.
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                int c = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    clients.push_back(c);
                    ++FAccepted;
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                // POLLHUP is included so that a closed client reaches read, gets 0 and is removed.
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buf[65536];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    close(fds[i].fd);
                    std::erase(clients, fds[i].fd);
                    partial.clear();
                    continue;
                }
                partial.append(buf, static_cast<size_t>(n));
                size_t nl;
                std::lock_guard lock(FMutex);
                // Each complete line is stored without its newline, and a trailing fragment waits
                // in partial: "ab\ncd" stores "ab" and keeps "cd".
                while ((nl = partial.find('\n')) != std::string::npos) {
                    FLines.push_back(partial.substr(0, nl));
                    partial.erase(0, nl + 1);
                }
            }
        }
        for (int c : clients)
            close(c);
    }

    bool FRead;
    int FListen = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAccepted{0};
    mutable std::mutex FMutex;
    std::vector<std::string> FLines;
    std::thread FThread;
};

} // namespace hv::test
