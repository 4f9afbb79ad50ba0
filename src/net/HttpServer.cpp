#include "net/HttpServer.h"

#include "foundation/logging/CodeSite.h"
#include "net/NetError.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <sys/socket.h>

namespace hv {

namespace {

const char* Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

} // namespace

THttpServer::THttpServer(THandler handler, uint16_t port, const std::string& host, const THttpServerLimits& limits)
    : MaxHeadSize(limits.MaxHeadSize), MaxBodySize(limits.MaxBodySize), IdleTimeoutMs(limits.IdleTimeoutMs),
      RequestTimeoutMs(limits.RequestTimeoutMs), WriteTimeoutMs(limits.WriteTimeoutMs), FHandler(std::move(handler)),
      FTcp([this](TSocket& socket) { Serve(socket); }, port, host, "HTTP server", limits.MaxConnections) {}

namespace {

using TClock = std::chrono::steady_clock;

// Milliseconds left until deadline; a request that ran out of time is dropped.
int LeftUntil(TClock::time_point deadline) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (ms <= 0)
        throw ENetTimeout("request not received in time");
    return static_cast<int>(ms);
}

// Appends what the socket has (at most max bytes) to buffer; waits until deadline for the first byte.
void ReceiveSome(TSocket& socket, std::string& buffer, size_t max, TClock::time_point deadline) {
    for (;;) {
        if (!socket.WaitReadable(LeftUntil(deadline)))
            throw ENetTimeout("request not received in time");
        char chunk[16 * 1024];
        ssize_t n = ::recv(socket.Fd(), chunk, std::min(sizeof(chunk), max), 0);
        if (n > 0) {
            buffer.append(chunk, static_cast<size_t>(n));
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        throw ENetError("closed");
    }
}

} // namespace

void THttpServer::Serve(TSocket& socket) {
    try {
        std::string buffer;
        while (!FTcp.Stopping()) {
            // Between requests the connection may idle (in slices, so Stop is noticed); once a request's
            // first byte is there, head and body must follow within RequestTimeoutMs.
            if (buffer.empty()) {
                int waited = 0;
                while (!socket.WaitReadable(200)) {
                    waited += 200;
                    if (FTcp.Stopping() || waited >= IdleTimeoutMs)
                        return;
                }
            }
            const auto deadline = TClock::now() + std::chrono::milliseconds(RequestTimeoutMs);
            size_t headEnd;
            while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (buffer.size() > MaxHeadSize)
                    throw ENetError("HTTP head larger than " + std::to_string(MaxHeadSize) + " bytes");
                ReceiveSome(socket, buffer, MaxHeadSize + 4 - buffer.size() + 1, deadline);
            }
            if (headEnd > MaxHeadSize)
                throw ENetError("HTTP head larger than " + std::to_string(MaxHeadSize) + " bytes");
            THttpRequest request;
            std::string head = buffer.substr(0, headEnd);
            buffer.erase(0, headEnd + 4);
            size_t lineEnd = head.find("\r\n");
            std::string first = head.substr(0, lineEnd);
            size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
            THttpReply reply;
            bool bad = sp1 == std::string::npos || sp2 == sp1;
            if (!bad) {
                request.Method = first.substr(0, sp1);
                request.Path = first.substr(sp1 + 1, sp2 - sp1 - 1);
                size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
                while (at < head.size()) {
                    size_t e = head.find("\r\n", at);
                    std::string line = head.substr(at, e == std::string::npos ? std::string::npos : e - at);
                    at = e == std::string::npos ? head.size() : e + 2;
                    size_t colon = line.find(':');
                    if (colon != std::string::npos)
                        request.Headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
                }
            }
            size_t length = 0;
            bool keepAlive = Lower(request.Headers["connection"]) != "close";
            const std::string& cl = request.Headers["content-length"];
            if (bad) {
                reply = {400, "text/plain", "Bad request line"};
                keepAlive = false;
            } else if (request.Headers.count("transfer-encoding") ||
                       (request.Method == "POST" && cl.empty())) {
                // Only bodies of a declared length are taken: the bound is checked before any byte is read.
                reply = {411, "text/plain", "Length required"};
                keepAlive = false;
            } else {
                if (!cl.empty()) {
                    if (cl.size() > 12 || !std::all_of(cl.begin(), cl.end(), ::isdigit)) {
                        reply = {400, "text/plain", "Bad Content-Length"};
                        keepAlive = false;
                        bad = true;
                    } else {
                        length = std::stoull(cl);
                    }
                }
                if (!bad && length > MaxBodySize) {
                    reply = {413, "text/plain", "Body too large"};
                    keepAlive = false;
                    bad = true;
                }
                if (!bad) {
                    while (buffer.size() < length)
                        ReceiveSome(socket, buffer, length - buffer.size(), deadline);
                    request.Body = buffer.substr(0, length);
                    buffer.erase(0, length);
                    try {
                        reply = FHandler(request);
                    } catch (const std::exception& e) {
                        CodeSite().SendException("HTTP handler", e);
                        reply = {500, "text/plain", "Internal error"};
                    }
                }
            }
            std::string out = "HTTP/1.1 " + std::to_string(reply.Status) + " " + Reason(reply.Status) +
                              "\r\nContent-Type: " + reply.ContentType +
                              "\r\nContent-Length: " + std::to_string(reply.Body.size()) +
                              (keepAlive && !reply.CutOff ? "\r\n" : "\r\nConnection: close\r\n") + "\r\n";
            // Head and body in one gathered write: with a separate head, the peer's delayed acknowledgement
            // would hold the body back; gathered, the body is not copied behind the head.
            std::string_view body = reply.Body;
            socket.SendAll(out, reply.CutOff ? body.substr(0, body.size() / 2) : body, WriteTimeoutMs);
            if (!keepAlive || reply.CutOff)
                break;
        }
    } catch (const std::exception&) {
        // The peer went away, idled out or sent something we cannot serve: drop the connection.
    }
}

} // namespace hv
