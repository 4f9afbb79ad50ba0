// The SOAP layer: envelopes, answers and faults of both SOAP versions, the XML text checks, and
// the HTTP transport against an in-process loopback server.
#include "soap/SoapClient.h"
#include "soap/SoapRemoteInterface.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace hv {
namespace {

// Wraps a body fragment in a minimal envelope whose prefix e is bound to the given namespace, so
// one helper builds envelopes for both SOAP versions. The XML declaration is exactly 21 characters
// long, which the DTD row below relies on when it strips it with substr(21).
std::string Envelope(const char* ns, const std::string& body) {
    return std::string("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"") + ns + "\"><e:Body>" + body +
           "</e:Body></e:Envelope>";
}

// A fault in the body must raise ESoapFault. Its text comes from Reason/Text in SOAP 1.2 and from
// faultstring in SOAP 1.1, with entities such as &amp; resolved. The fault code and the detail are
// carried in separate fields.
TEST(SoapAnswer, FaultsOfBothVersionsRaiseWithTheirText) {
    TSoapClient v12(TSoapVersion::Soap12), v11(TSoapVersion::Soap11);
    try {
        v12.ReadAnswer(Envelope(Soap12EnvelopeNs,
                                "<e:Fault><e:Code><e:Value>e:Sender</e:Value></e:Code>"
                                "<e:Reason><e:Text xml:lang=\"en\">Bad chart</e:Text></e:Reason>"
                                "<e:Detail>d</e:Detail></e:Fault>"),
                       500, "u");
        // Reached only if ReadAnswer returns normally, so a missing fault fails the test instead
        // of passing silently.
        ADD_FAILURE() << "no fault raised";
    } catch (const ESoapFault& f) {
        EXPECT_STREQ(f.what(), "Bad chart");
        EXPECT_EQ(f.FaultCode, "e:Sender");
        EXPECT_EQ(f.FaultDetail, "d");
    }
    try {
        v11.ReadAnswer(Envelope(Soap11EnvelopeNs, "<e:Fault><faultcode>e:Server</faultcode>"
                                                  "<faultstring>Down &amp; out</faultstring></e:Fault>"),
                       500, "u");
        ADD_FAILURE() << "no fault raised";
    } catch (const ESoapFault& f) {
        EXPECT_STREQ(f.what(), "Down & out");
        EXPECT_EQ(f.FaultCode, "e:Server");
    }
}

TEST(SoapAnswer, BodyChildOrAClearError) {
    TSoapClient c(TSoapVersion::Soap12);
    // Whitespace before the operation element is accepted. BodyChild is then matched by local name
    // and namespace URI, not by prefix.
    const TSoapAnswer a =
        c.ReadAnswer(Envelope(Soap12EnvelopeNs, "  <r:Op xmlns:r=\"urn:x\"><r:A>1</r:A></r:Op>"), 200, "u");
    EXPECT_TRUE(soapxml::IsElement(a.BodyChild, "Op", "urn:x"));
    EXPECT_EQ(soapxml::Text(soapxml::FindChild(a.BodyChild, "A", "urn:x")), "1");

    // Every row must throw: text that is not XML, a 404 without an envelope, the other version's
    // envelope, a Body with no child element, a non-2xx status with no fault, and a DTD defining
    // entities. That last row puts the DOCTYPE in front of an envelope whose own declaration
    // substr(21) has removed, so only the DTD can make it fail.
    const std::pair<std::string, long> errors[] = {
        {"not xml", 200},
        {"Not Found", 404},
        {Envelope(Soap11EnvelopeNs, "<x/>"), 200}, // the other version's envelope
        {Envelope(Soap12EnvelopeNs, ""), 200},     // empty Body
        {Envelope(Soap12EnvelopeNs, "<x/>"), 401}, // a status without a fault
        {"<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>" +
             Envelope(Soap12EnvelopeNs, "<x>&b;</x>").substr(21),
         200}, // no DTDs
    };
    // The text goes into the failure message, so a row that is wrongly accepted names itself.
    for (const auto& [text, status] : errors)
        EXPECT_THROW(c.ReadAnswer(text, status, "u"), Exception) << text;
}

// SoapPortAddress returns the location of the named port inside the named service, and reads both
// the SOAP 1.1 and the SOAP 1.2 address elements.
TEST(SoapServiceDescription, PortAddressOrAClearError) {
    // Builds a definitions root in the WSDL namespace that declares the soap and soap12 binding
    // prefixes, around the given service markup.
    const auto wsdl = [](const std::string& services) {
        return "<?xml version=\"1.0\"?><w:definitions xmlns:w=\"http://schemas.xmlsoap.org/wsdl/\" "
               "xmlns:s=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
               "xmlns:s12=\"http://schemas.xmlsoap.org/wsdl/soap12/\">" +
               services + "</w:definitions>";
    };
    // One service with two ports, one for each kind of address element, so each lookup must choose
    // by port name rather than return the first address it finds.
    const std::string two = "<w:service name=\"Svc\"><w:port name=\"P11\"><s:address location=\"http://h/11\"/>"
                            "</w:port><w:port name=\"P12\"><s12:address location=\"https://h:8443/12\"/></w:port>"
                            "</w:service>";
    EXPECT_EQ(SoapPortAddress(wsdl(two), "Svc", "P12", "u"), "https://h:8443/12");
    EXPECT_EQ(SoapPortAddress(wsdl(two), "Svc", "P11", "u"), "http://h/11");
    // The scheme check ignores case, and the location comes back unchanged, upper-case scheme
    // included.
    EXPECT_EQ(SoapPortAddress(wsdl("<w:service name=\"Svc\"><w:port name=\"P\"><s:address location=\"HTTPS://H/x\"/>"
                                   "</w:port></w:service>"),
                              "Svc", "P", "u"),
              "HTTPS://H/x");

    // One refused description: its text, the service and port asked for, and the exact message
    // expected.
    struct TRow {
        std::string Text, Service, Port, Error;
    };
    // The rows cover a missing port, a missing service, a file URL, a location with a leading
    // space (nothing is trimmed), a scheme that only starts with http, a port with no address, and
    // roots outside the WSDL namespace.
    const TRow rows[] = {
        {wsdl(two), "Svc", "P13", "The service description at u has no port P13 of service Svc"},
        {wsdl(two), "Other", "P12", "The service description at u has no port P12 of service Other"},
        {wsdl("<w:service name=\"Svc\"><w:port name=\"P\"><s:address location=\"file:///etc/passwd\"/>"
              "</w:port></w:service>"),
         "Svc", "P", "The port P in the service description at u has no http or https address"},
        {wsdl("<w:service name=\"Svc\"><w:port name=\"P\"><s:address location=\" https://h/\"/>"
              "</w:port></w:service>"),
         "Svc", "P", "The port P in the service description at u has no http or https address"},
        {wsdl("<w:service name=\"Svc\"><w:port name=\"P\"><s:address location=\"httpx://h/\"/>"
              "</w:port></w:service>"),
         "Svc", "P", "The port P in the service description at u has no http or https address"},
        {wsdl("<w:service name=\"Svc\"><w:port name=\"P\"/></w:service>"), "Svc", "P",
         "The port P in the service description at u has no http or https address"},
        {"<definitions/>", "Svc", "P", "The document at u is no service description"}, // no WSDL namespace
        {"<html>not found</html>", "Svc", "P", "The document at u is no service description"},
    };
    // A refusal may come as ESoapError or as ESoapXmlError. Both handlers check the same message,
    // so the test does not fix which kind each row raises.
    for (const auto& row : rows) {
        try {
            SoapPortAddress(row.Text, row.Service, row.Port, "u");
            ADD_FAILURE() << "accepted " << row.Text;
        } catch (const ESoapError& e) {
            EXPECT_EQ(e.what(), row.Error);
        } catch (const ESoapXmlError& e) {
            EXPECT_EQ(e.what(), row.Error);
        }
    }
}

// CheckXmlText names the field it was given. It reports a character XML 1.0 cannot carry by its
// decimal code point, and reports malformed UTF-8 with a separate message: cut-off sequences,
// encoded surrogates and overlong forms.
TEST(SoapXml, TextsThatXmlCannotCarryAreRefusedByName) {
    // The first two rows pass an explicit length so that the trailing control byte and the
    // embedded NUL stay in the string. A plain literal would end at the NUL.
    const std::pair<std::string, const char*> cases[] = {
        {std::string("a\x01", 2), "The value of Name holds the character #1, which XML 1.0 cannot carry"},
        {std::string("a\0b", 3), "The value of Name holds the character #0, which XML 1.0 cannot carry"},
        {"\x1B[0m", "The value of Name holds the character #27, which XML 1.0 cannot carry"},
        {"\xEF\xBF\xBE", "The value of Name holds the character #65534, which XML 1.0 cannot carry"},
        {"\xC3", "The value of Name is not valid UTF-8 text"},
        {"\xED\xA0\x80", "The value of Name is not valid UTF-8 text"}, // a surrogate
        {"\xC0\xAF", "The value of Name is not valid UTF-8 text"},     // overlong
    };
    for (const auto& [text, message] : cases) {
        try {
            soapxml::CheckXmlText(text, "Name");
            ADD_FAILURE() << "accepted " << text;
        } catch (const ESoapXmlError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // Tab, CR, LF, two- and four-byte UTF-8 sequences and markup characters all pass. Markup is
    // escaped when written, not refused.
    EXPECT_NO_THROW(soapxml::CheckXmlText("tab\tCR\rLF\n \xC3\xA9 \xF0\x9F\x98\x80 <&>'\"", "Name"));
}

TEST(SoapXml, TextsAreEscapedByTheLibraryAndMaskedCopiesLeaveTheOriginal) {
    TSoapClient c(TSoapVersion::Soap12);
    TSoapRequest r = c.NewRequest();
    // Declares urn:x with prefix x on Body and returns that namespace for the elements added
    // below.
    xmlNs* ns = soapxml::UseNamespace(r.Body, "urn:x", "x");
    xmlNode* op = soapxml::AddElement(r.Body, ns, "Op");
    // Written raw, this value would close Op and open a new element. It also holds an entity
    // reference, CR and quotes, and the round trip must return it byte for byte.
    const std::string tricky = "</x:Op><inject>&amp;\r\n\"'";
    soapxml::AddTextElement(op, ns, "Value", tricky);
    soapxml::AddTextElement(op, ns, "SecurityToken", "s3cret");
    const std::string text = soapxml::Serialize(r.Doc.get());
    // The serialized request is read back as if it were an answer, so the client's own parser
    // checks that escaping kept the text intact.
    const TSoapAnswer back = c.ReadAnswer(text, 200, "u");
    EXPECT_EQ(soapxml::Text(soapxml::FindChild(back.BodyChild, "Value", "urn:x")), tricky);
    // The output shows the text of each element named in the list as eight asterisks.
    const std::string masked = soapxml::SerializeMasked(r.Doc.get(), {"SecurityToken"});
    EXPECT_EQ(masked.find("s3cret"), std::string::npos);
    EXPECT_NE(masked.find("<x:SecurityToken>********</x:SecurityToken>"), std::string::npos) << masked;
    // Serializing again still shows the secret, so masking left the request document itself
    // unchanged.
    EXPECT_NE(soapxml::Serialize(r.Doc.get()).find("s3cret"), std::string::npos);
}

// An in-process server on a free loopback port.
class TLoopbackServer {
public:
    // Routes are registered before binding, and the system picks a free loopback port. The
    // listening thread then runs the accept loop while the constructor spins until is_running, so
    // a request sent right after construction is not refused.
    explicit TLoopbackServer(std::function<void(httplib::Server&)> routes) {
        routes(FServer);
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running()) // listen_after_bind sets it before accepting
            std::this_thread::yield();
    }
    // stop ends listen_after_bind, so the join returns. The thread must be joined before FServer
    // is destroyed, because the thread uses it.
    ~TLoopbackServer() {
        FServer.stop();
        FThread.join();
    }
    // Every route in these tests is registered at /svc.
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/svc"; }

private:
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
};

TEST(SoapTransport, Soap11PostsTextXmlWithTheActionHeaderAndAnswersTheChallenge) {
    std::string seenType, seenAction, seenAuth;
    int calls = 0;
    // A request without Authorization gets a 401 with a Basic challenge. Only the retried request
    // with credentials is recorded, and it receives a SOAP 1.1 fault.
    TLoopbackServer server([&](httplib::Server& s) {
        s.Post("/svc", [&](const httplib::Request& req, httplib::Response& res) {
            ++calls;
            if (!req.has_header("Authorization")) {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"x\"");
                return;
            }
            seenType = req.get_header_value("Content-Type");
            seenAction = req.get_header_value("SOAPAction");
            seenAuth = req.get_header_value("Authorization");
            res.status = 500;
            res.set_content(Envelope(Soap11EnvelopeNs,
                                     "<e:Fault><faultcode>e:Client</faultcode>"
                                     "<faultstring>No such patient</faultstring></e:Fault>"),
                            "text/xml; charset=utf-8");
        });
    });
    TSoapClient c(TSoapVersion::Soap11);
    TSoapRequest r = c.NewRequest();
    soapxml::AddElement(r.Body, soapxml::UseNamespace(r.Body, "urn:x", "x"), "Op");
    try {
        c.Call({server.Url(), "user", "pa:ss"}, "urn:x/Op", r);
        ADD_FAILURE() << "no fault raised";
    } catch (const ESoapFault& f) {
        EXPECT_STREQ(f.what(), "No such patient");
    }
    // Two requests arrive: the first without credentials and the second answering the challenge.
    // The second request's fault still surfaces as ESoapFault.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seenType, "text/xml; charset=utf-8");
    // SOAP 1.1 carries the action as a quoted header value.
    EXPECT_EQ(seenAction, "\"urn:x/Op\"");
    EXPECT_EQ(seenAuth, "Basic dXNlcjpwYTpzcw=="); // user:pa:ss
}

TEST(SoapTransport, OversizedAnswerIsCutOff) {
    TLoopbackServer server([&](httplib::Server& s) {
        s.Post("/svc", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(100000, 'x'), "application/soap+xml");
        });
    });
    TSoapTransportOptions options;
    // The limit is a hundredth of the 100000-byte body the server sends.
    options.MaxResponseSize = 1000;
    TSoapClient c(TSoapVersion::Soap12, options);
    TSoapRequest r = c.NewRequest();
    std::string seen = "untouched";
    // OnAfterExecute receives the answer text. The check below expects it never runs when the size
    // limit ends the transfer.
    c.OnAfterExecute = [&](const std::string& text) { seen = text; };
    EXPECT_THROW(c.Call({server.Url(), "", ""}, "a", r), ESoapTransportError);
    EXPECT_EQ(seen, "untouched"); // no answer was taken
}

// Peers that answer what no SOAP service should: each call ends with a clear error of the transport,
// HTTP or XML kind, within the stall time-out, without following the peer elsewhere, and no error
// text carries the account's password, not even when the peer echoes it in its fault.
TEST(SoapTransport, HostilePeersEndTheCallWithAClearError) {
    // The password holds every XML-special character and a two-byte UTF-8 letter, so the error
    // texts can be searched for both its raw and its escaped form.
    const std::string password = "Pw<&\"'>\xC3\xA9-1";
    // The same password as it appears inside XML text, which is how the fault below echoes it.
    const std::string escaped = "Pw&lt;&amp;&quot;&apos;&gt;\xC3\xA9-1";
    const std::string token = "tok-8F2A"; // a secret of the request's body
    // Counts requests that reach the second server. It must stay 0, because no redirect may be
    // followed.
    int otherHostCalls = 0;
    TLoopbackServer other([&](httplib::Server& s) {
        s.Post("/svc", [&](const httplib::Request&, httplib::Response& res) {
            ++otherHostCalls;
            res.set_content(Envelope(Soap12EnvelopeNs, "<x/>"), "application/soap+xml");
        });
    });
    struct TRow {
        std::string Name;
        std::function<void(httplib::Response&)> Answer;
        std::string Error; // the start of the error's class name
    };
    // The fault echoes the escaped password in both Reason and Detail, and the body's token in
    // Reason, so masking must cover both fields and both secrets.
    const std::string fault = "<e:Fault><e:Code><e:Value>e:Sender</e:Value></e:Code><e:Reason><e:Text>Login " +
                              escaped + " refused for " + token + "</e:Text></e:Reason><e:Detail>was: " +
                              escaped + "</e:Detail></e:Fault>";
    const std::vector<TRow> rows = {
        {"redirect to another host",
         [&](httplib::Response& res) { res.set_redirect(other.Url(), 307); }, "ESoapHttpError"},
        {"redirect to a file", [](httplib::Response& res) { res.set_redirect("file:///etc/passwd", 302); },
         "ESoapHttpError"},
        {"garbage", [](httplib::Response& res) { res.set_content("\x01\x02garbage<<", "application/soap+xml"); },
         "ESoapXmlError"},
        {"an HTML page", [](httplib::Response& res) { res.set_content("<html><body>hi</body></html>", "text/html"); },
         "ESoapXmlError"},
        {"an empty answer", [](httplib::Response& res) { res.set_content("", "application/soap+xml"); },
         "ESoapXmlError"},
        {"a huge answer in chunks",
         [](httplib::Response& res) {
             // Sends 64 KiB chunks until 64 MiB have gone or a write fails. The client's 1 MiB
             // limit must end the transfer long before that.
             res.set_chunked_content_provider("application/soap+xml", [](size_t offset, httplib::DataSink& sink) {
                 const std::string chunk(64 * 1024, 'x');
                 return offset < (64u << 20) && sink.write(chunk.data(), chunk.size());
             });
         },
         "ESoapTransportError"},
        {"a stall mid-body",
         [](httplib::Response& res) {
             // Declares 1000 bytes but delivers one, then only keeps the connection open, so the
             // client's one-second low-speed limit ends the call.
             res.set_content_provider(1000, "application/soap+xml", [](size_t offset, size_t, httplib::DataSink& sink) {
                 if (offset == 0)
                     return sink.write("<", 1); // one byte: below the low-speed limit at once
                 std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the client gives up first
                 return sink.is_writable();
             });
         },
         "ESoapUnreachable"}, // no answer in time: a transport error
        {"a fault echoing the password",
         [&](httplib::Response& res) {
             res.status = 500;
             res.set_content(Envelope(Soap12EnvelopeNs, fault), "application/soap+xml");
         },
         "ESoapFault"},
    };
    // Each row gets a fresh server and a fresh client, so one peer's behaviour cannot carry over
    // into the next row.
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TLoopbackServer server([&](httplib::Server& s) {
            s.Post("/svc", [&](const httplib::Request&, httplib::Response& res) { row.Answer(res); });
        });
        TSoapTransportOptions options;
        // One second of slow transfer ends a stalled call. The 20-second bound checked below
        // leaves wide room.
        options.LowSpeedTimeSec = 1;
        options.MaxResponseSize = 1 << 20;
        TSoapClient c(TSoapVersion::Soap12, options);
        // Naming Token here makes its text masked in errors, like the password.
        c.SecretElements = {"Token"};
        TSoapRequest r = c.NewRequest();
        // Both elements are added without a namespace; nullptr is passed as the namespace.
        soapxml::AddTextElement(soapxml::AddElement(r.Body, nullptr, "Op"), nullptr, "Token", token);
        const auto started = std::chrono::steady_clock::now();
        try {
            c.Call({server.Url(), "user", password}, "a", r);
            ADD_FAILURE() << "the call succeeded";
        } catch (const Exception& e) {
            // The class name must equal the row's Error exactly, not just start with it.
            EXPECT_EQ(std::string(e.ClassName()), row.Error) << e.what();
            // The raw password, its escaped form, its first three characters and the body's token
            // must appear neither in the message nor, for a fault, in the detail.
            for (const std::string& secret : {password, escaped, std::string("Pw<"), token}) {
                EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
                if (const auto* f = dynamic_cast<const ESoapFault*>(&e)) {
                    EXPECT_EQ(f->FaultDetail.find(secret), std::string::npos) << f->FaultDetail;
                }
            }
            if (const auto* f = dynamic_cast<const ESoapFault*>(&e)) {
                // The escaped password and the token both become the same eight-asterisk mask.
                EXPECT_STREQ(f->what(), "Login ******** refused for ********");
                EXPECT_EQ(f->FaultDetail, "was: ********");
            }
        }
        // The steady clock is unaffected by changes to the system time, so this bounds each row's
        // real duration.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
    // Checked once after all rows, so none of the redirects reached the other server.
    EXPECT_EQ(otherHostCalls, 0);
}

} // namespace
} // namespace hv
