#include "net/CurlLibrary.h"

#include "foundation/system/LateLibrary.h"
#include "net/NetError.h"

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
    Bind(lib, a.easy_perform, "curl_easy_perform");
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

} // namespace hv::curl
