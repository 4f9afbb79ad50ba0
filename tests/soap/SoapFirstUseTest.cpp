// Several threads making their first SOAP call at the same moment: the XML library is set up once,
// whichever thread comes first. "First use" happens once a process, so the test runs this program
// again and again as a child that does only that (selected by HV_SOAP_FIRST_USE_URL) and counts
// the children that did not end well.
#include "soap/SoapClient.h"

#include "../foundation/FileTestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <sys/wait.h>
#include <unistd.h>

namespace hv {
namespace {

constexpr int ChildThreads = 8;
constexpr const char* ChildUrlVariable = "HV_SOAP_FIRST_USE_URL";

// The child: every thread builds, posts and reads one call, all released at once. Exit code 0 when
// every call came back with the answer.
int RunFirstCalls(const std::string& url) {
    std::latch start(ChildThreads);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < ChildThreads; ++i)
        threads.emplace_back([&, i] {
            try {
                start.arrive_and_wait();
                TSoapClient client(i % 2 ? TSoapVersion::Soap11 : TSoapVersion::Soap12);
                TSoapRequest req = client.NewRequest();
                xmlNode* op = soapxml::AddElement(req.Body, soapxml::UseNamespace(req.Body, "urn:t", "t"), "Op");
                soapxml::AddTextElement(op, nullptr, "N", std::to_string(i));
                const TSoapAnswer a = client.Call({url, "", ""}, "urn:t/Op", req);
                if (soapxml::Text(soapxml::FindChild(a.BodyChild, "N")) == "ok")
                    ++good;
            } catch (const std::exception&) {
            }
        });
    for (auto& t : threads)
        t.join();
    return good == ChildThreads ? 0 : 1;
}

// Runs before the test framework, so a child never reaches a test.
[[maybe_unused]] const bool ChildRan = [] {
    if (const char* url = std::getenv(ChildUrlVariable))
        ::_exit(RunFirstCalls(url));
    return false;
}();

TEST(SoapFirstUse, ThreadsMakingTheirFirstCallsAtOnceAllSucceed) {
    httplib::Server server;
    server.Post("/svc", [](const httplib::Request& req, httplib::Response& res) {
        const bool v12 = req.get_header_value("Content-Type").rfind("application/soap+xml", 0) == 0;
        const std::string ns = v12 ? Soap12EnvelopeNs : Soap11EnvelopeNs;
        res.set_content("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"" + ns +
                            "\"><e:Body><t:OpResponse xmlns:t=\"urn:t\"><N>ok</N></t:OpResponse></e:Body></e:Envelope>",
                        v12 ? "application/soap+xml" : "text/xml");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    ASSERT_TRUE(test::WaitUntil([&] { return server.is_running(); }));
    ::setenv(ChildUrlVariable, ("http://127.0.0.1:" + std::to_string(port) + "/svc").c_str(), 1);

    // A few children at a time keep the machine busy. Before the library was set up once, about one
    // child in five of these failed (24 of 120 in the sanitizer build), so 45 runs without a
    // failure leave the fault almost no chance.
    constexpr int Runs = 45, AtOnce = 3;
    int failed = 0;
    for (int done = 0; done < Runs; done += AtOnce) {
        std::vector<pid_t> children;
        for (int k = 0; k < AtOnce; ++k)
            children.push_back(test::SpawnChild({"/proc/self/exe"}));
        for (pid_t pid : children) {
            int status = 0;
            const bool ended =
                test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, test::Watchdog);
            if (!ended) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ++failed;
        }
    }
    ::unsetenv(ChildUrlVariable);
    server.stop();
    serving.join();
    EXPECT_EQ(failed, 0) << "of " << Runs << " runs with " << ChildThreads << " threads each";
}

} // namespace
} // namespace hv
