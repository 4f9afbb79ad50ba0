#include "net/HttpClient.h"

#include "net/NetError.h"

#include <curl/curl.h>
#include <mutex>

namespace hv {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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
    GlobalInit();
    FCurl = curl_easy_init();
    if (!FCurl)
        throw ENetError("Cannot create an HTTP client");
}

THttpClient::~THttpClient() {
    if (FCurl)
        curl_easy_cleanup(static_cast<CURL*>(FCurl));
}

THttpResponse THttpClient::Post(const std::string& url, const std::string& body,
                                const THttpOptions& options) {
    {
        // The unspecified address names no peer: refuse it like the socket layer does.
        CURLU* u = curl_url();
        char* host = nullptr;
        bool bad = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
                   curl_url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK;
        std::string h = host ? host : "";
        curl_free(host);
        curl_url_cleanup(u);
        if (bad)
            throw ENetError("Not a valid URL: '" + url + "'");
        if (h == "0.0.0.0" || h == "[::]")
            throw ENetError("Refusing to connect to the unspecified address in '" + url + "'");
    }
    CURL* c = static_cast<CURL*>(FCurl);
    curl_easy_reset(c);
    THttpResponse response;
    TSink sink{&response.Body, options.MaxResponseSize};
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Content-Type: " + options.ContentType).c_str());
    headers = curl_slist_append(headers, "Expect:"); // no 100-continue round trip
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (!options.UserAgent.empty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, options.UserAgent.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.TimeoutMs));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(headers);
    if (sink.TooLarge)
        throw ENetError("HTTP answer from " + url + " exceeds " + std::to_string(options.MaxResponseSize) +
                        " bytes");
    if (rc == CURLE_OPERATION_TIMEDOUT)
        throw ENetTimeout("HTTP request to " + url + " timed out: " + curl_easy_strerror(rc));
    if (rc != CURLE_OK)
        throw ENetError("HTTP request to " + url + " failed: " + curl_easy_strerror(rc));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.Status);
    char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.ContentType = type;
    return response;
}

} // namespace hv
