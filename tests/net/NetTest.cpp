// Sockets, the listener, the HTTP client and the minimal HTTP server, on 127.0.0.1 only.
#include "net/HttpClient.h"
#include "net/HttpServer.h"
#include "net/NetError.h"
#include "net/Socket.h"
#include "net/TcpListener.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace hv;

// Each of the three hosts, the IPv4 any-address, the empty string and the IPv6 any-address, must
// make Connect throw an ENetError whose message names "unspecified address"; a connect that
// succeeds is reported as a failure naming the host. The client must refuse the same kind of
// address in a URL.
TEST(Socket, UnspecifiedAddressIsRefused) {
    for (const char* host : {"0.0.0.0", "", "::"}) {
        try {
            TSocket::Connect(host, 8090, 1000);
            ADD_FAILURE() << host;
        } catch (const ENetError& e) {
            EXPECT_NE(std::string(e.what()).find("unspecified address"), std::string::npos) << e.what();
        }
    }
    THttpClient http;
    EXPECT_THROW(http.Post("http://0.0.0.0:8099/BIN", "x", THttpOptions{}), ENetError);
}

TEST(Socket, ReadsTimeOutAndSeeThePeerClose) {
    TTcpListener listener;
    // The listener picks its own port; connect and then accept give the two ends of one loopback
    // connection.
    TSocket client = TSocket::Connect("127.0.0.1", listener.Port(), 2000);
    TSocket server = listener.Accept(2000);
    ASSERT_TRUE(server.Valid());
    char buf[4];
    // Nothing has been sent yet, so a 4-byte read with 50 ms runs out of time, and a time-out
    // alone must not mark the peer as closed.
    EXPECT_THROW(client.RecvExact(buf, 4, 50), ENetTimeout);
    EXPECT_FALSE(client.PeerClosed());
    server.SendAll("ab", 1000);
    server.Close();
    // Only 2 of the 4 wanted bytes arrive before the close, so RecvExact cannot finish and must
    // fail rather than return a short read.
    EXPECT_THROW(client.RecvExact(buf, 4, 1000), ENetError); // two bytes, then the close
    EXPECT_TRUE(client.PeerClosed());
}

TEST(Socket, ConnectionRefusedIsAnError) {
    uint16_t port;
    {
        TTcpListener probe;
        port = probe.Port();
    }
    EXPECT_THROW(TSocket::Connect("127.0.0.1", port, 1000), ENetError);
}

TEST(HttpServer, ServesPostsWithTheClientsUserAgentAndBoundsInput) {
    std::string seenAgent, seenBody;
    // Header names are looked up in lower case; at() throws if the header is missing. The handler
    // echoes the body behind a prefix so the answer shows that the whole body arrived.
    THttpServer server([&](const THttpRequest& r) {
        seenAgent = r.Headers.at("user-agent");
        seenBody = r.Body;
        return THttpReply{200, "application/octet-stream", "answer:" + r.Body};
    });
    THttpClient client;
    THttpOptions options;
    options.UserAgent = "RemObjects SDK";
    // 100000 bytes of 0x01, large enough to need several reads and writes on each side.
    std::string body(100000, '\x01');
    THttpResponse r =
        client.Post("http://127.0.0.1:" + std::to_string(server.Port()) + "/BIN", body, options);
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.Body, "answer:" + body);
    EXPECT_EQ(seenAgent, "RemObjects SDK");
    // A second call reuses the connection and still works.
    EXPECT_EQ(client.Post("http://127.0.0.1:" + std::to_string(server.Port()) + "/BIN", "2", options).Body,
              "answer:2");

    // A head beyond the bound, and a chunked body, are refused.
    TSocket raw = TSocket::Connect("127.0.0.1", server.Port(), 1000);
    // One header line of 20000 bytes, which the test expects the server to drop without sending
    // any answer.
    raw.SendAll("POST /BIN HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 1000);
    char c;
    EXPECT_THROW(raw.RecvExact(&c, 1, 2000), ENetError); // dropped without an answer
    TSocket chunked = TSocket::Connect("127.0.0.1", server.Port(), 1000);
    chunked.SendAll("POST /BIN HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 1000);
    char status[12];
    // Exactly 12 bytes are read: the status line up to and including the code 411.
    chunked.RecvExact(status, 12, 2000);
    EXPECT_EQ(std::string(status, 12), "HTTP/1.1 411");
}

TEST(HttpClient, AnswerSizeAndTimeoutAreBounded) {
    // Every answer is 5000 bytes, five times the MaxResponseSize of 1000 set below, so that post
    // must fail.
    THttpServer server([](const THttpRequest&) {
        return THttpReply{200, "text/plain", std::string(5000, 'z')};
    });
    THttpClient client;
    THttpOptions options;
    options.MaxResponseSize = 1000;
    EXPECT_THROW(client.Post("http://127.0.0.1:" + std::to_string(server.Port()) + "/", "x", options),
                 ENetError);

    TTcpListener silent; // accepts (through the backlog) and never answers
    options.TimeoutMs = 300;
    EXPECT_THROW(client.Post("http://127.0.0.1:" + std::to_string(silent.Port()) + "/", "x", options),
                 ENetTimeout);

    // A cancel ends the wait within a slice, long before the time-out; the client serves on after it.
    options.TimeoutMs = 60000;
    const auto start = std::chrono::steady_clock::now();
    // Cancelled turns true once 300 ms have passed; the post must end with ENetCancelled in under
    // 2 s although the time-out is 60 s.
    options.Cancelled = [&] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
    };
    EXPECT_THROW(client.Post("http://127.0.0.1:" + std::to_string(silent.Port()) + "/", "x", options),
                 ENetCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // With no cancel and a limit of 10000, the same client must read the full 5000-byte answer
    // after the failed calls.
    options.Cancelled = nullptr;
    options.MaxResponseSize = 10000;
    EXPECT_EQ(
        client.Post("http://127.0.0.1:" + std::to_string(server.Port()) + "/", "x", options).Body.size(),
        5000u);
}
