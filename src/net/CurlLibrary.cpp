#include "net/CurlLibrary.h"

#include "foundation/system/LateLibrary.h"
#include "net/NetError.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace hv::curl {

namespace {

template <class F> void Bind(const TLateLibrary& lib, F& fn, const char* name) {
    fn = reinterpret_cast<F>(lib.Entry(name));
}

void BindAll(const TLateLibrary& lib, TApi& a) {
    Bind(lib, a.global_init, "curl_global_init");
    Bind(lib, a.easy_init, "curl_easy_init");
    Bind(lib, a.easy_setopt, "curl_easy_setopt");
    Bind(lib, a.easy_getinfo, "curl_easy_getinfo");
    Bind(lib, a.easy_reset, "curl_easy_reset");
    Bind(lib, a.easy_cleanup, "curl_easy_cleanup");
    Bind(lib, a.easy_strerror, "curl_easy_strerror");
    Bind(lib, a.slist_append, "curl_slist_append");
    Bind(lib, a.slist_free_all, "curl_slist_free_all");
    Bind(lib, a.url, "curl_url");
    Bind(lib, a.url_set, "curl_url_set");
    Bind(lib, a.url_get, "curl_url_get");
    Bind(lib, a.url_cleanup, "curl_url_cleanup");
    Bind(lib, a.free, "curl_free");
    Bind(lib, a.multi_init, "curl_multi_init");
    Bind(lib, a.multi_add_handle, "curl_multi_add_handle");
    Bind(lib, a.multi_remove_handle, "curl_multi_remove_handle");
    Bind(lib, a.multi_perform, "curl_multi_perform");
    Bind(lib, a.multi_poll, "curl_multi_poll");
    Bind(lib, a.multi_info_read, "curl_multi_info_read");
    Bind(lib, a.multi_cleanup, "curl_multi_cleanup");
    Bind(lib, a.multi_strerror, "curl_multi_strerror");
    if (CURLcode rc = a.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
        throw ELateLibraryError(std::string("The HTTP library cannot start: ") + a.easy_strerror(rc));
}

} // namespace

const TApi& Api() {
    try {
        return LateLibrary<TApi>("libcurl.so.4", "HTTP", BindAll);
    } catch (const ELateLibraryError& e) {
        throw ENetError(e.Message());
    }
}

CURLcode Perform(CURL* c, const TTransferBounds& bounds, CURLM* shared) {
    const TApi& api = Api();
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(bounds.ConnectTimeoutMs));
    api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(bounds.TimeoutMs));
    // Freeing a handle whose look-up still runs would otherwise wait for the resolver thread.
    api.easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    const auto fail = [&](const char* what, CURLMcode mc) {
        throw ENetError(std::string("The HTTP transfer failed (") + what + "): " + api.multi_strerror(mc));
    };
    struct TMulti {
        const TApi& Api;
        CURL* Easy;
        CURLM* Handle;
        bool Own;
        bool Added = false;
        ~TMulti() {
            if (Added)
                Api.multi_remove_handle(Handle, Easy);
            if (Handle && Own)
                Api.multi_cleanup(Handle);
        }
    } multi{api, c, shared ? shared : api.multi_init(), shared == nullptr};
    if (!multi.Handle)
        throw ENetError("The HTTP transfer could not be started");
    if (CURLMcode mc = api.multi_add_handle(multi.Handle, c); mc != CURLM_OK)
        fail("add", mc);
    multi.Added = true;
    // What has moved so far (bytes out, header and body bytes in) and when it last changed.
    const auto moved = [&] {
        curl_off_t up = 0, down = 0;
        long headers = 0;
        api.easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &up);
        api.easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &down);
        api.easy_getinfo(c, CURLINFO_HEADER_SIZE, &headers);
        return static_cast<int64_t>(up) + static_cast<int64_t>(down) + headers;
    };
    const auto connected = [&] {
        curl_off_t at = 0;
        api.easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &at);
        return at > 0;
    };
    int64_t lastMoved = -1;
    auto lastMove = std::chrono::steady_clock::now();
    for (;;) {
        if (bounds.Cancelled && bounds.Cancelled())
            throw ENetCancelled("Cancelled while waiting on the HTTP transfer");
        int running = 0;
        if (CURLMcode mc = api.multi_perform(multi.Handle, &running); mc != CURLM_OK)
            fail("perform", mc);
        if (running == 0)
            break;
        if (bounds.StallTimeoutMs > 0) {
            const auto now = std::chrono::steady_clock::now();
            const int64_t nowMoved = moved();
            if (nowMoved != lastMoved || !connected()) {
                lastMoved = nowMoved;
                lastMove = now;
            } else if (now - lastMove >= std::chrono::milliseconds(bounds.StallTimeoutMs)) {
                const int ms = bounds.StallTimeoutMs;
                throw ENetTimeout(
                    "timed out: no data for " +
                    (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms") +
                    " (the stall time-out)");
            }
        }
        if (CURLMcode mc = api.multi_poll(multi.Handle, nullptr, 0, NetCancelSliceMs, nullptr);
            mc != CURLM_OK)
            fail("poll", mc);
    }
    int left = 0;
    while (CURLMsg* msg = api.multi_info_read(multi.Handle, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == c)
            return msg->data.result;
    throw ENetError("The HTTP transfer ended without a result");
}

} // namespace hv::curl
