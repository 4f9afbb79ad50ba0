#include "rpc/ROServerChannels.h"

#include "foundation/logging/CodeSite.h"
#include "net/NetError.h"
#include "rpc/ROPacket.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace hv {

namespace {

// Lets other threads wake a connection's thread without ever blocking (an event counter, not a pipe).
class TWakeUp {
public:
    TWakeUp() : FFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (FFd < 0)
            throw ENetError(std::string("Cannot create an event descriptor: ") + std::strerror(errno));
    }
    ~TWakeUp() { ::close(FFd); }
    TWakeUp(const TWakeUp&) = delete;
    TWakeUp& operator=(const TWakeUp&) = delete;
    int Fd() const { return FFd; }
    void Signal() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(FFd, &one, sizeof(one));
    }
    void Clear() {
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(FFd, &count, sizeof(count));
    }

private:
    int FFd;
};

bool RunHook(std::mutex& lock, const TROAnswerHook& hook, std::string& answer) {
    TROAnswerHook h;
    {
        std::lock_guard guard(lock);
        h = hook;
    }
    return h ? h(answer) : false;
}

} // namespace

namespace {

THttpServerLimits HttpLimits(const TROServer& server, const TROServerChannelLimits& limits) {
    THttpServerLimits l;
    l.MaxBodySize = server.Limits().MaxBodySize + 4096; // a frame's header and envelope on top
    l.MaxConnections = limits.MaxConnections;
    l.IdleTimeoutMs = limits.IdleTimeoutMs.value_or(l.IdleTimeoutMs);
    l.RequestTimeoutMs = limits.RequestTimeoutMs.value_or(l.RequestTimeoutMs);
    l.WriteTimeoutMs = limits.WriteTimeoutMs.value_or(l.WriteTimeoutMs);
    return l;
}

} // namespace

TROHTTPServer::TROHTTPServer(TROServer& server, uint16_t port, std::string path, const std::string& host,
                             const TROServerChannelLimits& limits)
    : FServer(server), FPath(std::move(path)),
      FHttp(
          [this](const THttpRequest& request) {
              if (request.Path != FPath)
                  return THttpReply{404, "text/plain", "Not found"};
              if (request.Method != "POST")
                  return THttpReply{405, "text/plain", "POST only"};
              THttpReply reply{200, "application/octet-stream", FServer.ProcessPayload(request.Body)};
              reply.CutOff = RunHook(FHookLock, FHook, reply.Body);
              return reply;
          },
          port, host, HttpLimits(server, limits)) {}

void TROHTTPServer::SetAnswerHook(TROAnswerHook hook) {
    std::lock_guard lock(FHookLock);
    FHook = std::move(hook);
}

std::string TROHTTPServer::URL() const {
    return "http://127.0.0.1:" + std::to_string(Port()) + FPath;
}

TROTCPServer::TROTCPServer(TROServer& server, bool superTcp, uint16_t port, const std::string& host,
                           const TROServerChannelLimits& limits)
    : IdleTimeoutMs(limits.IdleTimeoutMs.value_or(600000)), PacketTimeoutMs(limits.RequestTimeoutMs.value_or(60000)),
      WriteTimeoutMs(limits.WriteTimeoutMs.value_or(30000)), FServer(server), FSuperTCP(superTcp),
      FTcp([this](TSocket& socket) { Serve(socket); }, port, host, superTcp ? "SuperTCP server" : "TCP server",
           limits.MaxConnections) {}

void TROTCPServer::SetAnswerHook(TROAnswerHook hook) {
    std::lock_guard lock(FHookLock);
    FHook = std::move(hook);
}

// Sends the events queued for the connection's client; fails when the peer does not take one in time.
void TROTCPServer::SendPushed(TSocket& socket, TROServerConnection& context) {
    // One at a time: what waits stays in the client's bounded queue, not in this thread.
    for (;;) {
        std::vector<std::string> payloads = FServer.TakePushed(context, 1);
        if (payloads.empty())
            return;
        ROWritePacket(socket, 0, payloads.front(), WriteTimeoutMs);
    }
}

void TROTCPServer::Serve(TSocket& socket) {
    // Pushed events are written by this connection's own thread: a publisher only queues them and wakes
    // it, so a subscriber that stops reading holds up nobody but itself.
    auto wake = std::make_shared<TWakeUp>();
    TROServerConnection context;
    if (FSuperTCP) {
        std::weak_ptr<TWakeUp> weak = wake;
        context.Wake = [weak] {
            if (auto w = weak.lock())
                w->Signal();
        };
    }
    try {
        while (!FTcp.Stopping()) {
            // Wait in slices so Stop is noticed; a connection idle longer than IdleTimeoutMs is closed.
            int waited = 0;
            for (;;) {
                pollfd fds[2] = {{socket.Fd(), POLLIN, 0}, {wake->Fd(), POLLIN, 0}};
                int n = ::poll(fds, 2, 200);
                if (n < 0 && errno != EINTR)
                    throw ENetError(std::string("poll failed: ") + std::strerror(errno));
                if (n > 0 && (fds[1].revents & POLLIN)) {
                    wake->Clear();
                    SendPushed(socket, context);
                }
                if (n > 0 && fds[0].revents)
                    break;
                if (n == 0) {
                    waited += 200;
                    if (FTcp.Stopping() || waited >= IdleTimeoutMs)
                        throw ENetTimeout("idle");
                }
            }
            TROPacket request = ROReadPacket(socket, PacketTimeoutMs, FServer.Limits().MaxBodySize + 4096);
            ++FRequests;
            std::string answer = FServer.ProcessPayload(request.Payload, &context);
            if (RunHook(FHookLock, FHook, answer)) {
                std::string packet = ROPacketBytes(request.RequestID, answer);
                socket.SendAll(std::string_view(packet).substr(0, 8 + answer.size() / 2), WriteTimeoutMs);
                break;
            }
            ROWritePacket(socket, request.RequestID, answer, WriteTimeoutMs);
        }
    } catch (const std::exception&) {
        // The peer left, idled out, stopped reading or broke the packet layout: the connection ends.
    }
    FServer.ConnectionClosed(context);
}

} // namespace hv
