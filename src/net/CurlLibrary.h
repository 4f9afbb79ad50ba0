#pragma once
// libcurl, opened at the first HTTP request (see foundation/system/LateLibrary.h for why).
#include <curl/curl.h>

namespace hv::curl {

// The entry points used here, named without the curl_ prefix: the header makes some of the
// prefixed names macros.
struct TApi {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* c, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* c);
    CURLcode (*easy_getinfo)(CURL* c, CURLINFO info, ...);
    void (*easy_reset)(CURL* c);
    void (*easy_cleanup)(CURL* c);
    const char* (*easy_strerror)(CURLcode code);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
    CURLU* (*url)();
    CURLUcode (*url_set)(CURLU* u, CURLUPart part, const char* content, unsigned int flags);
    CURLUcode (*url_get)(const CURLU* u, CURLUPart part, char** content, unsigned int flags);
    void (*url_cleanup)(CURLU* u);
    void (*free)(void* p);
};

// The library, loaded and globally initialised once (thread-safe). Throws ENetError naming the
// library and the loader's reason when it cannot be loaded; the next call tries again.
const TApi& Api();

} // namespace hv::curl
