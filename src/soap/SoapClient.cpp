/*
 * Sends SOAP envelopes over libcurl and turns each reply into an answer document or a typed error.
 * Call serializes the request, picks the content-type and action headers by SOAP version, runs
 * Transfer, then hands the text and HTTP status to ReadAnswer. Fetch reuses Transfer as a plain
 * GET. Transfer builds a fresh easy handle per exchange, collects the body into a size-capped sink
 * and maps library failures onto ESoapCancelled, ESoapUnreachable or ESoapTransportError.
 * OnAfterExecute runs before any parsing, so it also sees answers that later fail.
 */
#include "soap/SoapClient.h"

#include "net/CurlLibrary.h"
#include "net/NetError.h"
#include "soap/XmlLibrary.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace hv {

namespace {

struct TCurlFree {
    void operator()(CURL* c) const { curl::Api().easy_cleanup(c); }
};
struct TSlistFree {
    void operator()(curl_slist* l) const { curl::Api().slist_free_all(l); }
};

// Write target of one transfer: Data grows until it would pass Max, and TooLarge records that the
// cap, not the network, stopped it.
struct TSink {
    std::string Data;
    size_t Max = 0;
    bool TooLarge = false;
};

size_t WriteToSink(char* ptr, size_t size, size_t n, void* user) {
    auto* sink = static_cast<TSink*>(user);
    const size_t len = size * n;
    // With Max 10 and 8 bytes held, a 4-byte chunk gives 12 > 10, so none of it is kept; a Max of
    // 0 refuses every non-empty chunk.
    if (sink->Data.size() + len > sink->Max) {
        // Transfer checks this flag before the result code, so the size message replaces the write
        // error libcurl reports for the short count.
        sink->TooLarge = true;
        return 0; // ends the transfer
    }
    sink->Data.append(ptr, len);
    return len;
}

// The HTTP library; one that cannot be loaded is a transport error of the call.
const curl::TApi& Curl() {
    try {
        return curl::Api();
    } catch (const ENetError& e) {
        throw ESoapTransportError(e.Message());
    }
}

// Every option's result is checked, so an option libcurl rejects ends the call with its numeric
// code in the message.
template <class T> void SetOpt(CURL* c, CURLoption opt, T value) {
    if (curl::Api().easy_setopt(c, opt, value) != CURLE_OK)
        throw ESoapTransportError("The HTTP transport rejected option " + std::to_string(int(opt)));
}

// The text of an element child, looked up by local name in the envelope's namespace or none.
std::string ChildText(const xmlNode* node, std::string_view name) {
    return soapxml::Text(soapxml::FindChild(node, name));
}

// The stall time-out in milliseconds, for seconds as the settings give them (0 or less: none).
int StallMs(int seconds) {
    // 60 seconds give 60000 ms; 3000000 seconds give 3000000000 in 64 bits, which is clamped to
    // INT32_MAX before the cast to int.
    return seconds <= 0 ? 0 : static_cast<int>(std::min<int64_t>(int64_t(seconds) * 1000, INT32_MAX));
}

} // namespace

TSoapClient::TSoapClient(TSoapVersion version, TSoapTransportOptions options)
    : FVersion(version), FOptions(std::move(options)) {}

TSoapRequest TSoapClient::NewRequest() const {
    TSoapRequest r;
    // The Envelope's namespace follows FVersion, so a client's requests and ReadAnswer's checks
    // use the same envelope namespace.
    r.Doc = soapxml::NewDocument("Envelope", EnvelopeNs(), "soap");
    xmlNode* env = Xml().xmlDocGetRootElement(r.Doc.get());
    r.Body = soapxml::AddElement(env, env->ns, "Body");
    return r;
}

TSoapAnswer TSoapClient::Call(const TSoapEndpoint& endpoint, const std::string& action,
                              const TSoapRequest& request) const {
    const std::string body = soapxml::Serialize(request.Doc.get());
    if (OnBeforeExecute)
        OnBeforeExecute(*request.Doc, body);
    std::vector<std::string> headers;
    // SOAP 1.2 carries the action as a parameter of the media type; SOAP 1.1 uses text/xml plus a
    // separate quoted SOAPAction header.
    if (FVersion == TSoapVersion::Soap12) {
        headers.push_back("Content-Type: application/soap+xml; charset=utf-8; action=\"" + action + "\"");
    } else {
        headers.push_back("Content-Type: text/xml; charset=utf-8");
        headers.push_back("SOAPAction: \"" + action + "\"");
    }
    long status = 0;
    const std::string text = Transfer(endpoint, &body, headers, status);
    if (OnAfterExecute)
        OnAfterExecute(text);
    try {
        return ReadAnswer(text, status, endpoint.Url);
    } catch (const ESoapFault& f) {
        // the fault goes to logs and the script's error: a peer that repeats the account back must
        // not put it there
        std::vector<std::string> secrets = soapxml::ElementTexts(request.Doc.get(), SecretElements);
        // Besides the texts of the SecretElements found in the request, the account's password is
        // hidden from the fault's reason, code and detail.
        secrets.push_back(endpoint.Password);
        throw ESoapFault(soapxml::HideSecrets(f.what(), secrets), soapxml::HideSecrets(f.FaultCode, secrets),
                         soapxml::HideSecrets(f.FaultDetail, secrets));
    }
}

std::string TSoapClient::Fetch(const TSoapEndpoint& endpoint) const {
    long status = 0;
    std::string text = Transfer(endpoint, nullptr, {}, status);
    // A status of 0, left when libcurl reports none, also counts as a failure here.
    if (status < 200 || status >= 300)
        throw ESoapHttpError("Reading " + endpoint.Url + " failed with HTTP status " +
                             std::to_string(status));
    return text;
}

std::string TSoapClient::Transfer(const TSoapEndpoint& endpoint, const std::string* postBody,
                                  const std::vector<std::string>& extraHeaders, long& status) const {
    const curl::TApi& api = Curl(); // loads the library at the first call
    std::unique_ptr<CURL, TCurlFree> curl(api.easy_init());
    if (!curl)
        throw ESoapTransportError("The HTTP transport could not be created");
    CURL* c = curl.get();
    std::unique_ptr<curl_slist, TSlistFree> headers;
    // slist_append returns the list head, which after the first append is the pointer headers
    // already owns; releasing first keeps reset from freeing the list still in use, and a failed
    // append throws before release, so the old list is still freed.
    auto addHeader = [&](const std::string& h) {
        curl_slist* l = api.slist_append(headers.get(), h.c_str());
        if (!l)
            throw ESoapTransportError("Out of memory building HTTP headers");
        (void)headers.release();
        headers.reset(l);
    };
    for (const std::string& h : extraHeaders)
        addHeader(h);
    addHeader("Expect:"); // no 100-continue round trip

    TSink sink;
    sink.Max = FOptions.MaxResponseSize;
    // libcurl writes its detailed message here on failure; zero-filled so an empty first byte
    // means it wrote none.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    SetOpt(c, CURLOPT_URL, endpoint.Url.c_str());
    // Only http and https are allowed, so a URL with another scheme is refused by libcurl instead
    // of being fetched.
    SetOpt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (postBody) {
        SetOpt(c, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS data, so postBody must outlive the perform; the
        // explicit size spares it a strlen.
        SetOpt(c, CURLOPT_POSTFIELDS, postBody->c_str());
        SetOpt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
    } else {
        SetOpt(c, CURLOPT_HTTPGET, 1L);
    }
    SetOpt(c, CURLOPT_HTTPHEADER, headers.get());
    SetOpt(c, CURLOPT_USERAGENT, FOptions.UserAgent.c_str());
    SetOpt(c, CURLOPT_WRITEFUNCTION, &WriteToSink);
    SetOpt(c, CURLOPT_WRITEDATA, &sink);
    SetOpt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // libcurl abandons a transfer below LowSpeedLimit bytes per second for LowSpeedTimeSec
    // seconds; StallMs hands the same period in milliseconds to Perform.
    SetOpt(c, CURLOPT_LOW_SPEED_LIMIT, FOptions.LowSpeedLimit);
    SetOpt(c, CURLOPT_LOW_SPEED_TIME, long(FOptions.LowSpeedTimeSec));
    SetOpt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    SetOpt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!FOptions.CAFile.empty())
        SetOpt(c, CURLOPT_CAINFO, FOptions.CAFile.c_str()); // the system's folder of CAs stays in use
    if (!endpoint.UserName.empty()) {
        // no credentials go out until the service asks for them, and then by the method it names
        SetOpt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
        SetOpt(c, CURLOPT_USERNAME, endpoint.UserName.c_str());
        SetOpt(c, CURLOPT_PASSWORD, endpoint.Password.c_str());
    }

    CURLcode rc = CURLE_OK;
    const char* call = postBody ? "SOAP call to " : "Reading ";
    try {
        // Perform's failures arrive as exceptions and are mapped: cancellation to ESoapCancelled,
        // a time-out to ESoapUnreachable, any other net error to ESoapTransportError.
        rc = curl::Perform(c, {FOptions.ConnectTimeoutMs, FOptions.TimeoutMs, FOptions.Cancelled,
                               StallMs(FOptions.LowSpeedTimeSec)});
    } catch (const ENetCancelled&) {
        throw ESoapCancelled(call + endpoint.Url + " was ended: it was cancelled");
    } catch (const ENetTimeout& e) {
        throw ESoapUnreachable(call + endpoint.Url + " failed: " + e.Message());
    } catch (const ENetError& e) {
        throw ESoapTransportError(call + endpoint.Url + " failed: " + e.Message());
    }
    // Checked before rc, because a refused chunk also makes libcurl fail the transfer with a write
    // error.
    if (sink.TooLarge)
        throw ESoapTransportError("The answer from " + endpoint.Url + " is larger than " +
                                  std::to_string(FOptions.MaxResponseSize) + " bytes");
    if (rc != CURLE_OK) {
        // The error buffer's specific text is preferred; easy_strerror's generic text is used when
        // libcurl wrote none.
        std::string why = errorBuffer[0] ? errorBuffer : api.easy_strerror(rc);
        if (rc == CURLE_OPERATION_TIMEDOUT)
            why = "timed out (" + why + ")";
        if (rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_COULDNT_CONNECT ||
            rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY)
            throw ESoapUnreachable(call + endpoint.Url + " failed: " + why);
        throw ESoapTransportError(call + endpoint.Url + " failed: " + why);
    }
    // Reset so a failing getinfo leaves 0, which Fetch and ReadAnswer treat as a non-2xx status.
    status = 0;
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return std::move(sink.Data);
}

TSoapAnswer TSoapClient::ReadAnswer(const std::string& text, long httpStatus, const std::string& url) const {
    const bool success = httpStatus >= 200 && httpStatus < 300;
    TSoapAnswer answer;
    answer.HttpStatus = httpStatus;
    try {
        answer.Doc = soapxml::Parse(text);
    } catch (const ESoapXmlError&) {
        if (!success)
            throw ESoapHttpError("SOAP call to " + url + " failed with HTTP status " +
                                 std::to_string(httpStatus));
        throw;
    }
    const xmlNode* env = Xml().xmlDocGetRootElement(answer.Doc.get());
    // The root must be an Envelope in this client's version namespace, so a SOAP 1.1 envelope read
    // by a 1.2 client finds no Body.
    const xmlNode* body = soapxml::IsElement(env, "Envelope", EnvelopeNs())
                              ? soapxml::FindChild(env, "Body", EnvelopeNs())
                              : nullptr;
    if (!body) {
        if (!success)
            throw ESoapHttpError("SOAP call to " + url + " failed with HTTP status " +
                                 std::to_string(httpStatus));
        throw ESoapXmlError("The answer from " + url + " is no SOAP " +
                            (FVersion == TSoapVersion::Soap12 ? "1.2" : "1.1") + " envelope with a Body");
    }
    // The fault check comes before the status check, so a 500 that carries a fault raises
    // ESoapFault rather than ESoapHttpError; only the first element child can be the fault.
    const std::vector<xmlNode*> children = soapxml::ChildElements(body);
    if (!children.empty() && soapxml::IsElement(children[0], "Fault", EnvelopeNs())) {
        const xmlNode* fault = children[0];
        // SOAP 1.2 nests the message in Reason/Text and the code in Code/Value; a missing element
        // yields an empty string, since FindChild and Text accept null.
        if (FVersion == TSoapVersion::Soap12) {
            const xmlNode* reason = soapxml::FindChild(fault, "Reason", EnvelopeNs());
            throw ESoapFault(soapxml::Text(soapxml::FindChild(reason, "Text", EnvelopeNs())),
                             soapxml::Text(soapxml::FindChild(soapxml::FindChild(fault, "Code", EnvelopeNs()),
                                                              "Value", EnvelopeNs())),
                             soapxml::Text(soapxml::FindChild(fault, "Detail", EnvelopeNs())));
        }
        throw ESoapFault(ChildText(fault, "faultstring"), ChildText(fault, "faultcode"),
                         ChildText(fault, "detail"));
    }
    if (!success)
        throw ESoapHttpError("SOAP call to " + url + " failed with HTTP status " +
                             std::to_string(httpStatus));
    if (children.empty())
        throw ESoapXmlError("The answer from " + url + " has an empty Body");
    // BodyChild points into answer.Doc and stays valid only as long as that document.
    answer.BodyChild = children[0];
    return answer;
}

} // namespace hv
