#pragma once
// The SOAP client that every partner connector uses: one HTTP(S) POST per call over libcurl
// (a new handle per call), HTTP authentication answering the service's challenge, verified TLS,
// finite time-outs, and the answer's first Body child or the service's fault.
//
//   TSoapClient client(TSoapVersion::Soap12, transportOptions);
//   TSoapRequest req = client.NewRequest();                       // envelope with an empty Body
//   xmlNode* op = soapxml::AddElement(req.Body, soapxml::UseNamespace(req.Body, ns, "b"), "Op");
//   TSoapAnswer answer = client.Call({url, user, password}, ns + "/Op", req);
//   // answer.BodyChild: the first element of the answer's Body (owned by answer.Doc)
#include "net/Socket.h"
#include "soap/SoapXml.h"

#include <functional>
#include <string>
#include <vector>

namespace hv {

// Base of the SOAP call's own errors.
HV_DECLARE_EXCEPTION(ESoapError, Exception);
// No answer: connection refused or dropped, a time-out, a TLS failure.
HV_DECLARE_EXCEPTION(ESoapTransportError, ESoapError);
// The transport's cancel request ended the call (TSoapTransportOptions::Cancelled).
HV_DECLARE_EXCEPTION(ESoapCancelled, ESoapTransportError);
// The service could not be reached (its name unknown, the connect refused) or gave no answer in time.
HV_DECLARE_EXCEPTION(ESoapUnreachable, ESoapTransportError);
// An HTTP status that carries no SOAP fault (401 after the credentials, 404, a 500 without envelope).
HV_DECLARE_EXCEPTION(ESoapHttpError, ESoapError);

// The service answered with a SOAP fault; the message is the fault's text.
class ESoapFault : public ESoapError {
public:
    ESoapFault(std::string reason, std::string code, std::string detail)
        : ESoapError(std::move(reason)), FaultCode(std::move(code)), FaultDetail(std::move(detail)) {}
    const char* ClassName() const noexcept override { return "ESoapFault"; }
    std::string FaultCode;   // "soap:Server", "env:Receiver", ... as sent
    std::string FaultDetail; // the detail element's text, may be empty
};

enum class TSoapVersion { Soap11, Soap12 };

inline constexpr const char* Soap11EnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* Soap12EnvelopeNs = "http://www.w3.org/2003/05/soap-envelope";

// How the transport behaves; the same for every call of a client.
struct TSoapTransportOptions {
    // PEM file of further certificate authorities, trusted besides the system's store. Server
    // certificates and host names are always verified.
    std::string CAFile;
    int ConnectTimeoutMs = 30000;
    // A call on which nothing moves for this long ends then (the client watches it itself); one that
    // moves slower than LowSpeedLimit bytes per second for this long is abandoned by libcurl as well.
    int LowSpeedTimeSec = 60;
    long LowSpeedLimit = 1;
    // The whole call, connect to last byte: a peer that trickles stays above the low-speed limit.
    int TimeoutMs = 600000;
    // Asked while the call waits: true ends it at once (the profile that makes it is being stopped).
    TNetCancelled Cancelled;
    size_t MaxResponseSize = SoapMaxXmlSize;
    std::string UserAgent = "hvediclient";
};

// Where one call goes and with which account (an empty user name sends no credentials).
struct TSoapEndpoint {
    std::string Url;
    std::string UserName;
    std::string Password;
};

struct TSoapRequest {
    TXmlDocument Doc;
    xmlNode* Body = nullptr; // the envelope's Body, to be filled
};

struct TSoapAnswer {
    TXmlDocument Doc;
    xmlNode* BodyChild = nullptr; // first element child of the Body
    long HttpStatus = 0;
};

class TSoapClient {
public:
    explicit TSoapClient(TSoapVersion version, TSoapTransportOptions options = {});

    TSoapVersion Version() const { return FVersion; }
    const TSoapTransportOptions& Options() const { return FOptions; }

    // A new envelope (prefix "soap") with an empty Body.
    TSoapRequest NewRequest() const;

    // Request elements whose texts are secrets (a password in the body): a fault that echoes one of
    // them, or the account's password, is raised with it hidden.
    std::vector<std::string> SecretElements;

    // Called with the request document just before it is posted, and with the answer's text as
    // soon as it has arrived (before it is parsed), so a caller can keep and log both.
    std::function<void(const xmlDoc& request, const std::string& requestText)> OnBeforeExecute;
    std::function<void(const std::string& responseText)> OnAfterExecute;

    // Posts the request: SOAP 1.1 as text/xml with a SOAPAction header, SOAP 1.2 as
    // application/soap+xml with the action parameter. Returns the answer's first Body child;
    // raises ESoapFault for a fault, ESoapHttpError, ESoapTransportError or ESoapXmlError.
    TSoapAnswer Call(const TSoapEndpoint& endpoint, const std::string& action,
                     const TSoapRequest& request) const;

    // The document at the address (an HTTP GET with the same transport and account), for a
    // service description; raises ESoapHttpError for a status other than 2xx, ESoapTransportError.
    std::string Fetch(const TSoapEndpoint& endpoint) const;

    // The fault or Body child of an answer text (what Call does after the transport).
    TSoapAnswer ReadAnswer(const std::string& text, long httpStatus, const std::string& url) const;

private:
    // One HTTP exchange: a POST of the body, or a GET without one; the answer's text and status.
    std::string Transfer(const TSoapEndpoint& endpoint, const std::string* postBody,
                         const std::vector<std::string>& extraHeaders, long& status) const;
    const char* EnvelopeNs() const {
        return FVersion == TSoapVersion::Soap12 ? Soap12EnvelopeNs : Soap11EnvelopeNs;
    }

    TSoapVersion FVersion;
    TSoapTransportOptions FOptions;
};

} // namespace hv
