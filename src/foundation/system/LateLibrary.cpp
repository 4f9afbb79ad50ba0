#include "foundation/system/LateLibrary.h"

#include <dlfcn.h>
#include <string>

namespace hv {

namespace {

// The loader's last error, taken: the loader keeps a failure's record per thread until dlerror is
// called once more (or the thread ends), so it is called again here and the record is gone
// before the failure is thrown.
std::string TakeLoaderError() {
    const char* why = dlerror();
    std::string text = why ? why : "unknown reason";
    dlerror();
    return text;
}

} // namespace

TLateLibrary::TLateLibrary(const char* soname, const char* what)
    : FName(soname), FWhat(what), FHandle(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (!FHandle)
        throw ELateLibraryError(std::string("The ") + what + " library " + soname +
                                " cannot be loaded: " + TakeLoaderError());
}

void* TLateLibrary::Entry(const char* name) const {
    void* p = dlsym(FHandle, name);
    if (!p) {
        TakeLoaderError();
        throw ELateLibraryError(std::string("The ") + FWhat + " library " + FName + " has no entry point " +
                                name);
    }
    return p;
}

} // namespace hv
