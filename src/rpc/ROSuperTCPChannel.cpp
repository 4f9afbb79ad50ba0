/*
 * Client end of a SuperTCP connection, with calls from several threads multiplexed over one shared
 * connection. Connection opens the connection when first needed and replaces it once it is broken,
 * starting a reader thread for each one. Exchange registers a waiter under a fresh request id,
 * writes the packet, and waits for ReadLoop to hand it the answer with that id. Packets with
 * request id 0 go to the event sink instead. When a connection ends, FailAll wakes every waiter
 * still pending with an error. FLock guards the host, port and current connection; FSinkLock
 * guards the sink and subscribe payload; each connection's PendingLock guards its waiters and its
 * range of sent ids.
 */
#include "rpc/ROSuperTCPChannel.h"

#include "foundation/logging/CodeSite.h"
#include "net/NetError.h"
#include "rpc/ROMessage.h"
#include "rpc/ROPacket.h"

#include <algorithm>
#include <chrono>

namespace hv {

TSuperTCPChannel::TSuperTCPChannel(std::string host, uint16_t port) : FHost(std::move(host)), FPort(port) {}

TSuperTCPChannel::~TSuperTCPChannel() {
    Close();
}

// Close takes FLock itself, so it runs before the lock is taken here; the next call then connects
// to the new host.
void TSuperTCPChannel::SetHost(std::string host) {
    Close();
    std::lock_guard lock(FLock);
    FHost = std::move(host);
}

void TSuperTCPChannel::SetPort(uint16_t port) {
    Close();
    std::lock_guard lock(FLock);
    FPort = port;
}

std::string TSuperTCPChannel::Description() const {
    std::lock_guard lock(FLock);
    return "SuperTCP " + FHost + ":" + std::to_string(FPort);
}

void TSuperTCPChannel::SetEventPush(std::function<void(const std::string&)> sink,
                                    std::string subscribePayload) {
    std::lock_guard lock(FSinkLock);
    FSink = std::move(sink);
    FSubscribePayload = std::move(subscribePayload);
}

// The counter wraps at 2^32: after 4294967295 the next fetch yields 0, which is skipped, so the
// result is 1.
uint32_t TSuperTCPChannel::NextID() {
    for (;;) {
        uint32_t id = FNextID.fetch_add(1);
        if (id != 0) // 0 marks pushed events
            return id;
    }
}

// Setting Broken and shutting the socket make the reader leave its loop within one 500 ms slice,
// so the join below returns.
void TSuperTCPChannel::Stop(const std::shared_ptr<TConnection>& connection) {
    if (!connection)
        return;
    connection->Broken = true;
    connection->Socket.Shutdown();
    if (connection->Reader.joinable()) {
        if (connection->Reader.get_id() == std::this_thread::get_id())
            connection->Reader.detach(); // closed from its own reader (a push handler): it ends by itself
        else
            connection->Reader.join();
    }
    // Any call still waiting on this connection fails here instead of waiting out its own
    // time-out.
    FailAll(*connection, "connection closed");
}

// The connection is moved out under FLock and stopped outside it, because Stop may join the
// reader, and a push handler running on that reader may call Close itself.
void TSuperTCPChannel::Close() {
    std::shared_ptr<TConnection> old;
    {
        std::lock_guard lock(FLock);
        old = std::move(FConnection);
    }
    Stop(old);
}

// The map is swapped out so waiters are woken without holding PendingLock; an answer that arrives
// later finds no waiter.
void TSuperTCPChannel::FailAll(TConnection& connection, const std::string& error) {
    std::map<uint32_t, std::shared_ptr<TWaiter>> pending;
    {
        std::lock_guard lock(connection.PendingLock);
        pending.swap(connection.Pending);
    }
    for (auto& [id, waiter] : pending) {
        std::lock_guard lock(waiter->Lock);
        waiter->Finished = true;
        waiter->Error = error;
        waiter->Done.notify_all();
    }
}

// FirstID 0 means nothing has been sent yet. For example, ids 7 then 5 noted in that order give
// the range 5..7.
void TSuperTCPChannel::TConnection::NoteSent(uint32_t id) {
    // Callers take their ids before this lock, so a later id may be noted first: keep the range.
    FirstID = FirstID == 0 ? id : std::min(FirstID, id);
    LastID = std::max(LastID, id);
}

// Only the range is checked, so an id inside it whose call already ended still passes; the reader
// then finds no waiter for it and drops the answer.
bool TSuperTCPChannel::TConnection::WasSent(uint32_t id) {
    return FirstID != 0 && id >= FirstID && id <= LastID;
}

// ROReadPacket calls this with each header before it reads the payload.
void TSuperTCPChannel::CheckHead(TConnection& connection, uint32_t requestId, uint32_t length) {
    const auto refuse = [&](const std::string& why) {
        throw ENetError("an answer that is not one (request id " + std::to_string(requestId) + ", length " +
                        std::to_string(length) + ": " + why + "); the connection is dropped");
    };
    // every answer and event is a frame or an envelope around one
    if (length < kROFrameHeaderSize)
        refuse("shorter than a message");
    // Events are bounded by kMaxEventPayload (64 KiB); an answer is bounded here only by
    // kROMaxPacket in ReadLoop.
    if (requestId == 0) { // a pushed event
        if (length > kMaxEventPayload)
            refuse("longer than any event");
        return;
    }
    bool sent;
    {
        std::lock_guard lock(connection.PendingLock);
        sent = connection.WasSent(requestId);
    }
    if (!sent)
        refuse("no request of this connection has that id");
}

// Loops until it holds a usable connection: it returns the current one, connects when there is
// none, or takes out a broken one, stops it, and tries again.
std::shared_ptr<TSuperTCPChannel::TConnection> TSuperTCPChannel::Connection(const TNetCancelled& cancelled) {
    std::shared_ptr<TConnection> fresh;
    for (;;) {
        std::shared_ptr<TConnection> old;
        {
            std::lock_guard lock(FLock);
            if (FConnection && !FConnection->Broken)
                return FConnection;
            // Connecting while holding FLock makes concurrent callers wait for this one connect
            // instead of each opening their own.
            if (!FConnection) {
                fresh = std::make_shared<TConnection>();
                try {
                    fresh->Socket = TSocket::Connect(FHost, FPort, Timeouts().ConnectTimeoutMs, cancelled);
                } catch (const ENetTimeout& e) {
                    throw EROTimeout("SuperTCP " + FHost + ":" + std::to_string(FPort) + ": " + e.Message());
                } catch (const ENetError& e) {
                    throw EROTransportError("SuperTCP " + FHost + ":" + std::to_string(FPort) + ": " +
                                            e.Message());
                }
                ++FConnects;
                // The reader holds its own shared_ptr, so the connection outlives its removal from
                // FConnection.
                fresh->Reader = std::thread([this, fresh] { ReadLoop(fresh); });
                FConnection = fresh;
                break;
            }
            old = std::move(FConnection);
        }
        // The broken connection's reader is ended before a new one is tried, so that a connect that
        // fails leaves no thread behind; outside the lock, since a push handler may close the channel.
        Stop(old);
    }
    // After a reconnect the server knows nothing of our subscription: send it again (its answer is dropped).
    std::string subscribe;
    {
        std::lock_guard lock(FSinkLock);
        subscribe = FSubscribePayload;
    }
    // Only connections after the first re-send the subscription.
    if (!subscribe.empty() && FConnects > 1) {
        try {
            const uint32_t id = NextID();
            {
                std::lock_guard lock(fresh->PendingLock);
                // The id is noted but gets no waiter: its answer passes CheckHead and is then
                // dropped in ReadLoop.
                fresh->NoteSent(id);
            }
            std::lock_guard write(fresh->WriteLock);
            ROWritePacket(fresh->Socket, id, subscribe, Timeouts().RequestTimeoutMs);
        } catch (const std::exception& e) {
            CodeSite().SendException("SuperTCP subscribe after reconnect", e);
        }
    }
    return fresh;
}

void TSuperTCPChannel::ReadLoop(std::shared_ptr<TConnection> connection) {
    SetLogThreadName("SuperTCP reader");
    std::string error = "connection closed";
    try {
        while (!connection->Broken) {
            if (!connection->Socket.WaitReadable(500))
                continue;
            // The timeouts are read for each packet, so a change takes effect from the next packet
            // on.
            const TROChannelTimeouts t = Timeouts();
            TROPacket packet = ROReadPacket(
                connection->Socket, t.RequestTimeoutMs, kROMaxPacket,
                [&](uint32_t id, uint32_t length) { CheckHead(*connection, id, length); }, t.ReadTimeoutMs);
            if (!ROLooksLikeMessage(packet.Payload))
                throw ENetError("a packet for request id " + std::to_string(packet.RequestID) +
                                " that is no message; the connection is dropped");
            // The sink is copied under FSinkLock and called outside it, so a handler may call
            // SetEventPush or Close without deadlock.
            if (packet.RequestID == 0) {
                std::function<void(const std::string&)> sink;
                {
                    std::lock_guard lock(FSinkLock);
                    sink = FSink;
                }
                // An event after the unsubscription is dropped; one that cannot be read means the
                // stream can no longer be trusted.
                if (sink) {
                    try {
                        sink(packet.Payload);
                    } catch (const std::exception& e) {
                        throw ENetError(std::string("a pushed event that cannot be read (") + e.what() +
                                        "); the connection is dropped");
                    }
                }
                continue;
            }
            std::shared_ptr<TWaiter> waiter;
            {
                std::lock_guard lock(connection->PendingLock);
                // The waiter is removed from Pending before it is woken, so a timed-out caller
                // that later erases its own id does no harm.
                auto it = connection->Pending.find(packet.RequestID);
                if (it != connection->Pending.end()) {
                    waiter = it->second;
                    connection->Pending.erase(it);
                }
            }
            if (!waiter)
                continue; // a call that timed out, or the answer to a re-subscription
            std::lock_guard lock(waiter->Lock);
            waiter->Finished = true;
            waiter->Payload = std::move(packet.Payload);
            waiter->Done.notify_all();
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Reached however the loop ends, so every pending call learns why the connection ended.
    connection->Broken = true;
    connection->Socket.Shutdown(); // what comes after a broken packet cannot be read in step
    FailAll(*connection, error);
}

std::string TSuperTCPChannel::Exchange(const std::string& payload) {
    const TROChannelTimeouts t = Timeouts();
    const TNetCancelled cancelled = Cancelled();
    std::shared_ptr<TConnection> connection = Connection(cancelled);
    const uint32_t id = NextID();
    auto waiter = std::make_shared<TWaiter>();
    {
        std::lock_guard lock(connection->PendingLock);
        // The waiter is registered and the id noted before the write, so even an answer that
        // arrives at once finds its waiter and passes CheckHead.
        connection->Pending[id] = waiter;
        connection->NoteSent(id);
    }
    try {
        // WriteLock keeps packets from concurrent callers from interleaving on the socket.
        std::lock_guard write(connection->WriteLock);
        ROWritePacket(connection->Socket, id, payload, t.RequestTimeoutMs);
    } catch (const ENetError& e) {
        {
            std::lock_guard lock(connection->PendingLock);
            connection->Pending.erase(id);
        }
        // Marking the connection broken makes the next call reconnect; this request is not sent
        // again because part of it may already have reached the server.
        connection->Broken = true;
        connection->Socket.Shutdown();
        throw EROTransportError("SuperTCP send failed (request not repeated): " + e.Message());
    }
    // The wait looks at the caller's cancel in short slices; a cancelled or timed-out call gives up only its
    // own request: the connection and the other callers' requests on it go on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(t.RequestTimeoutMs);
    std::unique_lock lock(waiter->Lock);
    std::string ended;
    while (!waiter->Finished) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ended = "timed out after " + std::to_string(t.RequestTimeoutMs) + " ms";
            break;
        }
        if (cancelled && cancelled()) {
            ended = "was ended: its caller was cancelled";
            break;
        }
        // Each wait lasts the lesser of the time left and NetCancelSliceMs, so a cancel is noticed
        // within one slice.
        waiter->Done.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                        deadline - now, std::chrono::milliseconds(NetCancelSliceMs)));
    }
    // Erasing the id means a late answer is dropped by the reader; the connection and the other
    // pending calls carry on.
    if (!ended.empty()) {
        lock.unlock();
        {
            std::lock_guard pending(connection->PendingLock);
            connection->Pending.erase(id);
        }
        const std::string what = "SuperTCP request " + std::to_string(id) + " " + ended;
        // A prefix test: time-outs become EROTimeout, and cancels become EROTransportError.
        if (ended.rfind("timed out", 0) == 0)
            throw EROTimeout(what);
        throw EROTransportError(what);
    }
    // Error is set only by FailAll, when the connection ended before an answer came.
    if (!waiter->Error.empty())
        throw EROTransportError("SuperTCP: " + waiter->Error);
    return std::move(waiter->Payload);
}

} // namespace hv
