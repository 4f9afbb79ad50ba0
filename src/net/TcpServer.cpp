/*
 * Runs one accept thread that takes connections from the listener in 200 ms slices and serves each
 * on its own thread through FServe. FConns, guarded by FLock, holds the shared TConn records; a
 * connection thread sets Done when its serve call returns, and Reap or Stop then join that thread.
 * Stop sets FStop, closes the listener and joins the accept thread before it takes the list, so no
 * connection is added while it shuts the others down.
 */
#include "net/TcpServer.h"

#include "foundation/logging/CodeSite.h"

#include <algorithm>
#include <sys/socket.h>
#include <system_error>

namespace hv {

TTcpServer::TTcpServer(TServeAccepted serve, uint16_t port, const std::string& host, std::string threadName,
                       size_t maxConnections)
    : FServe(std::move(serve)), FListener(port, host), FThreadName(std::move(threadName)),
      FMaxConnections(maxConnections) {
    // The thread starts in the body, after every member is built, because AcceptLoop uses FLock
    // and FConns, which are declared after FAcceptThread.
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TTcpServer::TTcpServer(TServe serve, uint16_t port, const std::string& host, std::string threadName,
                       size_t maxConnections)
    : TTcpServer(
          TServeAccepted([serve = std::move(serve)](TSocket& socket, TClock::time_point) { serve(socket); }),
          port, host, std::move(threadName), maxConnections) {}

TTcpServer::~TTcpServer() {
    Stop();
}

void TTcpServer::Stop() {
    // Only the first call does the work; a later call, the destructor's included, returns at once.
    if (FStop.exchange(true))
        return;
    // The accept loop notices FStop within one 200 ms Accept slice.
    FListener.Close();
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    std::vector<std::shared_ptr<TConn>> conns;
    {
        std::lock_guard lock(FLock);
        // The list is taken out under the lock, so the waits and joins below run without holding
        // it; Connections() reports 0 from here on.
        conns.swap(FConns);
    }
    if (FStopGrace.count() > 0) {
        for (auto& c : conns)
            ::shutdown(c->Socket.Fd(), SHUT_RD);
        const auto until = TClock::now() + FStopGrace;
        // The loop checks every 10 ms until all connections are Done or the grace is over; a 500
        // ms grace means up to about 50 checks.
        while (TClock::now() < until &&
               std::any_of(conns.begin(), conns.end(), [](const auto& c) { return !c->Done; }))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto& c : conns)
        c->Socket.Shutdown();
    for (auto& c : conns)
        if (c->Thread.joinable())
            c->Thread.join();
}

void TTcpServer::DropConnections() {
    std::lock_guard lock(FLock);
    // Only sockets are shut; the entries stay until their threads set Done and Reap removes them.
    for (auto& c : FConns)
        c->Socket.Shutdown();
}

size_t TTcpServer::Connections() const {
    std::lock_guard lock(FLock);
    return static_cast<size_t>(
        std::count_if(FConns.begin(), FConns.end(), [](const auto& c) { return !c->Done; }));
}

void TTcpServer::Reap() {
    std::vector<std::shared_ptr<TConn>> ended;
    {
        std::lock_guard lock(FLock);
        // The partition moves Done entries to the end; the order of the live entries is not kept.
        auto split = std::partition(FConns.begin(), FConns.end(), [](const auto& c) { return !c->Done; });
        ended.assign(split, FConns.end());
        FConns.erase(split, FConns.end());
    }
    // The joins run outside the lock. Done is set as the thread's last step, so each join here
    // waits only for a thread that is returning.
    for (auto& c : ended)
        if (c->Thread.joinable())
            c->Thread.join();
}

void TTcpServer::AcceptLoop() {
    SetLogThreadName(FThreadName);
    while (!FStop) {
        // The 200 ms slice sets how often Reap runs and how long Stop waits for this loop, even
        // with no connections coming.
        TSocket s = FListener.Accept(200);
        const TClock::time_point accepted = TClock::now(); // before the reaping, which may wait on threads
        Reap();
        if (!s.Valid())
            continue;
        auto conn = std::make_shared<TConn>();
        conn->Socket = std::move(s);
        conn->Accepted = accepted;
        std::lock_guard lock(FLock);
        // If Stop began during the accept, this connection is dropped rather than started.
        if (FStop)
            break;
        // FMaxConnections can change while the server runs; lowering it refuses new connections
        // but leaves open ones running.
        if (FConns.size() >= FMaxConnections) {
            // Ended connections were reaped above, so every entry is being served.
            if (FRefused++ % 100 == 0)
                CodeSite().SendWarning(FThreadName + ": " + std::to_string(FConns.size()) +
                                       " connections are open, the limit; refusing " +
                                       conn->Socket.PeerDescription());
            continue; // conn's socket closes here
        }
        try {
            // The lambda holds conn, so the TConn outlives its removal from FConns until the
            // thread ends; it also uses this, which Stop's joins keep alive.
            conn->Thread = std::thread([this, conn] {
                try {
                    FServe(conn->Socket, conn->Accepted);
                } catch (const std::exception& e) {
                    CodeSite().SendException(FThreadName + " connection", e);
                }
                // The peer sees the connection end as soon as serving returns, although the TConn
                // may live on until it is reaped.
                conn->Socket.Shutdown();
                conn->Done = true;
            });
        } catch (const std::system_error& e) {
            // No thread to serve it (the system's thread limit): this connection is refused, the server runs on.
            if (FRefused++ % 100 == 0)
                CodeSite().SendWarning(FThreadName + ": no thread for a connection (" + e.what() + "); refusing " +
                                       conn->Socket.PeerDescription());
            continue;
        }
        // The entry is added only once its thread is running, so every entry in FConns has a
        // thread to join.
        FConns.push_back(conn);
    }
}

} // namespace hv
