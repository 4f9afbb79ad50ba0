#include "script/engine/EDIClientScriptEngineCompile.h"

#if __has_include("script/rtl/RuntimeLibrary.h")
#include "script/rtl/RuntimeLibrary.h"
#define HV_HAVE_RUNTIME_LIBRARY 1
#endif

namespace hv {

void TEDIClientScriptEngineCompile::ImportLibraries(script::TScriptHost& Compiler) {
    TdatTarvikScriptEngine::ImportLibraries(Compiler);
#ifdef HV_HAVE_RUNTIME_LIBRARY
    // the two imports in their fixed order
    rtl::DeclareClassLibrary(Compiler);
    rtl::DeclareDateUtilities(Compiler);
#endif
}

} // namespace hv
