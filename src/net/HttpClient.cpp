#include "net/HttpClient.h"

#include "foundation/text/UrlText.h"
#include "net/CurlLibrary.h"
#include "net/NetError.h"

namespace hv {

namespace {

struct TSink {
    std::string* Out;
    size_t Max;
    bool TooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TSink*>(user);
    size_t n = size * count;
    if (sink->Out->size() + n > sink->Max) {
        sink->TooLarge = true;
        return 0; // aborts the transfer
    }
    sink->Out->append(data, n);
    return n;
}

} // namespace

THttpClient::THttpClient() {
    FCurl = curl::Api().easy_init();
    FMulti = curl::Api().multi_init();
    if (!FCurl || !FMulti) {
        if (FCurl)
            curl::Api().easy_cleanup(static_cast<CURL*>(FCurl));
        if (FMulti)
            curl::Api().multi_cleanup(static_cast<CURLM*>(FMulti));
        throw ENetError("Cannot create an HTTP client");
    }
}

THttpClient::~THttpClient() {
    curl::Api().easy_cleanup(static_cast<CURL*>(FCurl));
    curl::Api().multi_cleanup(static_cast<CURLM*>(FMulti));
}

THttpResponse THttpClient::Post(const std::string& url, const std::string& body,
                                const THttpOptions& options) {
    const curl::TApi& api = curl::Api();
    {
        // The unspecified address names no peer: refuse it like the socket layer does.
        CURLU* u = api.url();
        char* host = nullptr;
        bool bad = api.url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
                   api.url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK;
        std::string h = host ? host : "";
        api.free(host);
        api.url_cleanup(u);
        if (bad)
            throw ENetError("Not a valid URL: '" + MaskUrlUserInfo(url) + "'");
        if (h == "0.0.0.0" || h == "[::]")
            throw ENetError("Refusing to connect to the unspecified address in '" + MaskUrlUserInfo(url) +
                            "'");
    }
    CURL* c = static_cast<CURL*>(FCurl);
    api.easy_reset(c);
    THttpResponse response;
    TSink sink{&response.Body, options.MaxResponseSize};
    curl_slist* headers = nullptr;
    headers = api.slist_append(headers, ("Content-Type: " + options.ContentType).c_str());
    headers = api.slist_append(headers, "Expect:"); // no 100-continue round trip
    api.easy_setopt(c, CURLOPT_URL, url.c_str());
    api.easy_setopt(c, CURLOPT_POST, 1L);
    api.easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    api.easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (!options.UserAgent.empty())
        api.easy_setopt(c, CURLOPT_USERAGENT, options.UserAgent.c_str());
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = CURLE_OK;
    try {
        rc = curl::Perform(c, {options.ConnectTimeoutMs, options.TimeoutMs, options.Cancelled, 0},
                           static_cast<CURLM*>(FMulti));
    } catch (const ENetCancelled&) {
        api.slist_free_all(headers);
        throw ENetCancelled("HTTP request to " + MaskUrlUserInfo(url) + " was cancelled");
    } catch (...) {
        api.slist_free_all(headers);
        throw;
    }
    api.slist_free_all(headers);
    if (sink.TooLarge)
        throw ENetError("HTTP answer from " + MaskUrlUserInfo(url) + " exceeds " +
                        std::to_string(options.MaxResponseSize) + " bytes");
    if (rc == CURLE_OPERATION_TIMEDOUT)
        throw ENetTimeout("HTTP request to " + MaskUrlUserInfo(url) + " timed out: " + api.easy_strerror(rc));
    if (rc != CURLE_OK)
        throw ENetError("HTTP request to " + MaskUrlUserInfo(url) + " failed: " + api.easy_strerror(rc));
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.Status);
    char* type = nullptr;
    if (api.easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.ContentType = type;
    return response;
}

} // namespace hv
