#include "rpc/ROServerChannels.h"

#include "foundation/logging/CodeSite.h"
#include "net/NetError.h"
#include "rpc/ROPacket.h"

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
    : FServer(server), FSuperTCP(superTcp), FTcp([this](TSocket& socket) { Serve(socket); }, port, host,
                                                 superTcp ? "SuperTCP server" : "TCP server") {}

void TROTCPServer::Serve(TSocket& socket) {
    // Pushed events may arrive from other threads after this connection ended: they reach the socket only
    // while the connection is open.
    struct TWriter {
        std::mutex Lock;
        TSocket* Socket;
        bool Open = true;
    };
    auto writer = std::make_shared<TWriter>();
    writer->Socket = &socket;
    TROServerConnection context;
    if (FSuperTCP) {
        std::weak_ptr<TWriter> weak = writer;
        int timeout = WriteTimeoutMs;
        context.Push = [weak, timeout](const std::string& payload) {
            auto w = weak.lock();
            if (!w)
                return false;
            std::lock_guard lock(w->Lock);
            if (!w->Open)
                return false;
            try {
                ROWritePacket(*w->Socket, 0, payload, timeout);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        };
    }
    try {
        while (!FTcp.Stopping()) {
            // Wait in slices so Stop is noticed; a connection idle longer than IdleTimeoutMs is closed.
            int waited = 0;
            while (!socket.WaitReadable(200)) {
                waited += 200;
                if (FTcp.Stopping() || waited >= IdleTimeoutMs)
                    throw ENetTimeout("idle");
            }
            TROPacket request = ROReadPacket(socket, IdleTimeoutMs, FServer.Limits().MaxBodySize + 4096);
            ++FRequests;
            std::string answer = FServer.ProcessPayload(request.Payload, &context);
            std::lock_guard lock(writer->Lock);
            ROWritePacket(socket, request.RequestID, answer, WriteTimeoutMs);
        }
    } catch (const std::exception&) {
        // The peer left, idled out or broke the packet layout: the connection ends.
    }
    {
        std::lock_guard lock(writer->Lock);
        writer->Open = false;
    }
    FServer.ConnectionClosed(context);
}

} // namespace hv
