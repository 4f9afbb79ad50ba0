#pragma once
// A TCP server on the loopback address (by default): accepts connections and serves each on its own thread.
// At most MaxConnections are served at once; a connection beyond that is accepted and closed at once, so a
// peer that opens many connections cannot make the server start a thread for each.
// Stop (and the destructor) closes the listener, wakes every connection and joins every thread. With a
// stop grace, connections are first only shut for reading (a server can still answer what it has
// read) and shut whole when the grace is over.
#include "net/TcpListener.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hv {

class TTcpServer {
public:
    using TClock = std::chrono::steady_clock;
    // Serves one connection until it ends; Stopping() tells it to finish.
    using TServe = std::function<void(TSocket& socket)>;
    // The same, told when the connection was accepted: on a busy machine its thread may start well after
    // connections that came later.
    using TServeAccepted = std::function<void(TSocket& socket, TClock::time_point accepted)>;

    // Accepts from the end of the constructor on, with maxConnections already in force.
    TTcpServer(TServe serve, uint16_t port = 0, const std::string& host = "127.0.0.1",
               std::string threadName = "TCP server", size_t maxConnections = kDefaultMaxConnections);
    TTcpServer(TServeAccepted serve, uint16_t port = 0, const std::string& host = "127.0.0.1",
               std::string threadName = "TCP server", size_t maxConnections = kDefaultMaxConnections);
    ~TTcpServer();
    uint16_t Port() const { return FListener.Port(); }
    bool Stopping() const { return FStop; }
    void Stop();
    // Closes every open connection (their peers see the server go away); the listener keeps running.
    void DropConnections();
    void SetMaxConnections(size_t count) { FMaxConnections = count; }
    void SetStopGrace(std::chrono::milliseconds grace) { FStopGrace = grace; }
    size_t MaxConnections() const { return FMaxConnections; }
    // Connections being served now.
    size_t Connections() const;
    // Connections closed at once because MaxConnections were being served.
    size_t Refused() const { return FRefused; }

    static constexpr size_t kDefaultMaxConnections = 256;

private:
    struct TConn {
        TSocket Socket;
        TClock::time_point Accepted;
        std::thread Thread;
        std::atomic<bool> Done{false};
    };
    void AcceptLoop();
    void Reap(); // joins connection threads that have ended

    TServeAccepted FServe;
    TTcpListener FListener;
    std::string FThreadName;
    std::atomic<bool> FStop{false};
    std::atomic<size_t> FMaxConnections{kDefaultMaxConnections};
    std::atomic<size_t> FRefused{0};
    std::chrono::milliseconds FStopGrace{0};
    std::thread FAcceptThread;
    mutable std::mutex FLock;
    std::vector<std::shared_ptr<TConn>> FConns;
};

} // namespace hv
