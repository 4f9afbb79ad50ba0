#include "script/engine/EDIClientScriptEngineCompile.h"

#if __has_include("script/rtl/RuntimeLibrary.h")
#include "script/rtl/RuntimeLibrary.h"
#define HV_HAVE_RUNTIME_LIBRARY 1
#endif

namespace hv {

std::shared_ptr<const script::TScriptHost> TEDIClientScriptEngineCompile::Libraries() {
    // kept to the process's end, as the base engine's
    static const auto* const libraries = new std::shared_ptr<const script::TScriptHost>(
        DeclareLibraries([]([[maybe_unused]] script::TScriptHost& host) {
#ifdef HV_HAVE_RUNTIME_LIBRARY
            rtl::DeclareSystemRoutines(host);
            // the two imports in their fixed order
            rtl::DeclareClassLibrary(host);
            rtl::DeclareDateUtilities(host);
#endif
        }));
    return *libraries;
}

} // namespace hv
