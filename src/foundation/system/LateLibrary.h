#pragma once
// A shared library opened when it is first needed instead of at program start.
//
// The HTTP (libcurl) and SSH (libssh) libraries bring some thirty shared libraries between them
// (TLS, Kerberos, LDAP, IDN, HTTP/2, ...). Loading and relocating those at every start was most of
// the start-up of each program and tool that links the transports, while most runs never open a
// connection. A library is opened by its ABI name through the system's usual search, as the
// dynamic loader would have found it, and stays loaded to the end of the process.
//
// The entry points are listed once with the library's own declarations:
//   #define HV_SSH_ENTRIES(X) X(ssh_new) X(ssh_free)
//   struct TSshApi { HV_LATE_ENTRIES(HV_SSH_ENTRIES) };
//   const TSshApi& Ssh() { return LateLibrary<TSshApi>("libssh.so.4", "SSH", [](auto& lib, auto& a) {
//       HV_LATE_BIND(HV_SSH_ENTRIES); }); }
#include "foundation/Exception.h"

#include <atomic>
#include <mutex>

namespace hv {

// The library cannot be opened or lacks an entry point; the message names both and says why.
HV_DECLARE_EXCEPTION(ELateLibraryError, Exception);

class TLateLibrary {
public:
    // Opens the library (RTLD_NOW | RTLD_LOCAL: its names stay out of the global scope).
    TLateLibrary(const char* soname, const char* what);
    // An entry point; ELateLibraryError when it is missing.
    void* Entry(const char* name) const;

private:
    const char* FName;
    const char* FWhat;
    void* FHandle;
};

// Members of the entry-point table: one pointer per function, typed by its declaration.
#define HV_LATE_MEMBER(name) decltype(&::name) name = nullptr;
#define HV_LATE_ENTRIES(list) list(HV_LATE_MEMBER)
// Inside the binder of LateLibrary: fills every member of `a` from `lib`.
#define HV_LATE_ASSIGN(name) a.name = reinterpret_cast<decltype(&::name)>(lib.Entry(#name));
#define HV_LATE_BIND(list) list(HV_LATE_ASSIGN)

// The table of entry points of `soname`, loaded once (thread-safe); `bind(lib, table)` fills it.
// A load that fails throws ELateLibraryError and is tried again at the next call.
template <class TApi, class TBind> const TApi& LateLibrary(const char* soname, const char* what, TBind bind) {
    static std::atomic<const TApi*> ready{nullptr};
    if (const TApi* a = ready.load(std::memory_order_acquire))
        return *a;
    static std::mutex lock;
    static TApi api{};
    std::lock_guard g(lock);
    if (!ready.load(std::memory_order_relaxed)) {
        TLateLibrary lib(soname, what);
        TApi a{};
        bind(lib, a);
        api = a;
        ready.store(&api, std::memory_order_release);
    }
    return api;
}

} // namespace hv
