#pragma once
// libcurl, opened at the first HTTP request (see foundation/system/LateLibrary.h for why), and the
// one place where its transfers run (Perform).
#include "net/Socket.h"

#include <curl/curl.h>

namespace hv::curl {

// The entry points used here, named without the curl_ prefix: the header makes some of the
// prefixed names macros. Transfers run through Perform only, so each has its bounds and its cancel.
struct TApi {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* c, CURLoption option, ...);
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
    CURLM* (*multi_init)();
    CURLMcode (*multi_add_handle)(CURLM* m, CURL* c);
    CURLMcode (*multi_remove_handle)(CURLM* m, CURL* c);
    CURLMcode (*multi_perform)(CURLM* m, int* running);
    CURLMcode (*multi_poll)(CURLM* m, curl_waitfd* extra, unsigned int extraCount, int timeoutMs, int* ready);
    CURLMsg* (*multi_info_read)(CURLM* m, int* left);
    CURLMcode (*multi_cleanup)(CURLM* m);
    const char* (*multi_strerror)(CURLMcode code);
};

// The library, loaded and globally initialised once (thread-safe). Throws ENetError naming the
// library and the loader's reason when it cannot be loaded; the next call tries again.
const TApi& Api();

// The bounds of one transfer.
struct TTransferBounds {
    int ConnectTimeoutMs = 30000; // the name's look-up and the connect
    int TimeoutMs = 600000;       // the whole transfer, from the look-up to the answer's last byte
    TNetCancelled Cancelled;      // asked every NetCancelSliceMs: true ends the transfer at once
    // Once connected, no byte sent or received (headers included) for this long ends the transfer with
    // ENetTimeout ("no data for N s"); 0: no such bound. The handle's low-speed options stay as a backup.
    int StallTimeoutMs = 0;
};

// Runs the prepared handle within bounds (they replace the handle's own time-out and signal
// options) and returns libcurl's result. The transfer is driven in slices of NetCancelSliceMs, so
// a cancel ends it within a slice whatever it waits on, the name's look-up included (the threaded
// resolver; a look-up still running is left to end by itself). Raises ENetCancelled then, and
// ENetTimeout when the transfer stood still for StallTimeoutMs.
// multi (when given) is the caller's, kept between transfers: its connections are reused.
CURLcode Perform(CURL* c, const TTransferBounds& bounds, CURLM* multi = nullptr);

} // namespace hv::curl
