#include "foundation/system/LateLibrary.h"

#include <dlfcn.h>
#include <string>

namespace hv {

TLateLibrary::TLateLibrary(const char* soname, const char* what)
    : FName(soname), FWhat(what), FHandle(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (!FHandle) {
        const char* why = dlerror();
        throw ELateLibraryError(std::string("The ") + what + " library " + soname +
                                " cannot be loaded: " + (why ? why : "unknown reason"));
    }
}

void* TLateLibrary::Entry(const char* name) const {
    dlerror();
    void* p = dlsym(FHandle, name);
    if (!p)
        throw ELateLibraryError(std::string("The ") + FWhat + " library " + FName + " has no entry point " +
                                name);
    return p;
}

} // namespace hv
