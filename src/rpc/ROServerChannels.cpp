#include "rpc/ROServerChannels.h"

#include "foundation/CodeSite.h"
#include "net/NetError.h"
#include "rpc/ROPacket.h"

#include <algorithm>

namespace hv {

TROHTTPServer::TROHTTPServer(TROServer& server, uint16_t port, std::string path, const std::string& host)
    : FServer(server), FPath(std::move(path)),
      FHttp(
          [this](const THttpRequest& request) {
              if (request.Path != FPath)
                  return THttpReply{404, "text/plain", "Not found"};
              if (request.Method != "POST")
                  return THttpReply{405, "text/plain", "POST only"};
              return THttpReply{200, "application/octet-stream", FServer.ProcessPayload(request.Body)};
          },
          port, host) {}

std::string TROHTTPServer::URL() const {
    return "http://127.0.0.1:" + std::to_string(Port()) + FPath;
}

TROTCPServer::TROTCPServer(TROServer& server, bool superTcp, uint16_t port, const std::string& host)
    : FServer(server), FSuperTCP(superTcp), FListener(port, host) {
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TROTCPServer::~TROTCPServer() {
    Stop();
}

void TROTCPServer::DropConnections() {
    std::lock_guard lock(FLock);
    for (auto& c : FConns)
        c->Socket.Shutdown();
}

void TROTCPServer::Stop() {
    if (FStop.exchange(true))
        return;
    FListener.Close();
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(FLock);
        for (auto& c : FConns)
            c->Socket.Shutdown();
        workers.swap(FWorkers);
    }
    for (auto& w : workers)
        w.join();
}

void TROTCPServer::AcceptLoop() {
    SetLogThreadName(FSuperTCP ? "SuperTCP server" : "TCP server");
    while (!FStop) {
        TSocket s = FListener.Accept(200);
        if (!s.Valid())
            continue;
        auto conn = std::make_shared<TConn>();
        conn->Socket = std::move(s);
        std::lock_guard lock(FLock);
        if (FStop)
            break;
        FConns.push_back(conn);
        FWorkers.emplace_back([this, conn] { Serve(conn); });
    }
}

void TROTCPServer::Serve(std::shared_ptr<TConn> conn) {
    TROServerConnection context;
    if (FSuperTCP) {
        std::weak_ptr<TConn> weak = conn;
        int timeout = WriteTimeoutMs;
        context.Push = [weak, timeout](const std::string& payload) {
            auto c = weak.lock();
            if (!c || !c->Open)
                return false;
            try {
                std::lock_guard lock(c->WriteLock);
                ROWritePacket(c->Socket, 0, payload, timeout);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        };
    }
    try {
        while (!FStop) {
            // Wait in slices so Stop is noticed; a connection idle longer than IdleTimeoutMs is closed.
            int waited = 0;
            while (!conn->Socket.WaitReadable(200)) {
                waited += 200;
                if (FStop || waited >= IdleTimeoutMs)
                    throw ENetTimeout("idle");
            }
            TROPacket request =
                ROReadPacket(conn->Socket, IdleTimeoutMs, FServer.Limits().MaxBodySize + 4096);
            ++FRequests;
            std::string answer = FServer.ProcessPayload(request.Payload, &context);
            std::lock_guard lock(conn->WriteLock);
            ROWritePacket(conn->Socket, request.RequestID, answer, WriteTimeoutMs);
        }
    } catch (const std::exception&) {
        // The peer left, idled out or broke the packet layout: the connection ends.
    }
    conn->Open = false;
    FServer.ConnectionClosed(context);
    conn->Socket.Shutdown();
    std::lock_guard lock(FLock);
    FConns.erase(std::remove(FConns.begin(), FConns.end(), conn), FConns.end());
}

} // namespace hv
