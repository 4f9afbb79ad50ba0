/*
 * Gives the plug-in and wrapper base classes their default hooks, which only trace or do nothing,
 * and implements the two owning lists that pass each hook to their items in list order. The
 * wrapper list also builds and caches the shared import host. Add and Remove drop the cache under
 * the same mutex that Imports holds while declaring, so the next compile after a change declares
 * every wrapper anew.
 */
#include "script/engine/TarvikScriptEnginePlugIn.h"

#include "foundation/logging/CodeSite.h"

#include <algorithm>

namespace hv {

TTarvikScriptEnginePlugIn::TTarvikScriptEnginePlugIn() {
    HV_TRACE_METHOD("Create");
}

TTarvikScriptEnginePlugIn::~TTarvikScriptEnginePlugIn() {
    HV_TRACE_METHOD("Destroy");
}

void TTarvikScriptEnginePlugIn::BeforeExecute(TTarvikScript&) {
    HV_TRACE_METHOD("BeforeExecute");
}

void TTarvikScriptEnginePlugIn::AfterExecute(bool) {}

TTarvikScriptEnginePlugIn&
TTarvikScriptEnginePlugInList::Add(std::unique_ptr<TTarvikScriptEnginePlugIn> plugIn) {
    // A null plug-in trips the assertion. The returned reference points at the owned object, not
    // at a vector slot, so it stays valid when the vector grows.
    HV_ASSERT(plugIn != nullptr, "PlugIn is not defined!");
    FItems.push_back(std::move(plugIn));
    return *FItems.back();
}

void TTarvikScriptEnginePlugInList::BeforeExecute(TTarvikScript& Script) {
    for (auto& p : FItems)
        p->BeforeExecute(Script);
}

void TTarvikScriptEnginePlugInList::AfterExecute(bool Succeeded) {
    for (auto& p : FItems)
        p->AfterExecute(Succeeded);
}

void TTarvikScriptEnginePlugInWrapper::Compile(TTarvikScript&) {
    HV_TRACE_METHOD("Compile");
}

void TTarvikScriptEnginePlugInWrapper::CompileImport(script::TScriptHost&) {
    HV_TRACE_METHOD("CompileImport");
}

void TTarvikScriptEnginePlugInWrapper::ExecuteImport(script::TScriptHost&) {
    HV_TRACE_METHOD("ExecuteImport");
}

TTarvikScriptEnginePlugInWrapper&
TTarvikScriptEnginePlugInWrapperList::Add(std::unique_ptr<TTarvikScriptEnginePlugInWrapper> wrapper) {
    HV_ASSERT(wrapper != nullptr, "Wrapper is not defined!");
    std::lock_guard hold(FImportsLock);
    FItems.push_back(std::move(wrapper));
    // Dropping the cached host makes the next Imports declare every wrapper again, the added one
    // included.
    FImports.reset();
    return *FItems.back();
}

bool TTarvikScriptEnginePlugInWrapperList::Remove(const TTarvikScriptEnginePlugInWrapper* wrapper) {
    std::lock_guard hold(FImportsLock);
    // Matches by address; erasing the unique_ptr frees the wrapper.
    auto it = std::find_if(FItems.begin(), FItems.end(), [&](auto& w) { return w.get() == wrapper; });
    if (it == FItems.end())
        return false;
    FItems.erase(it);
    FImports.reset();
    return true;
}

void TTarvikScriptEnginePlugInWrapperList::Compile(TTarvikScript& Script) {
    for (auto& w : FItems)
        w->Compile(Script);
}

void TTarvikScriptEnginePlugInWrapperList::CompileImport(script::TScriptHost& Compiler) {
    for (auto& w : FItems)
        w->CompileImport(Compiler);
}

void TTarvikScriptEnginePlugInWrapperList::ExecuteImport(script::TScriptHost& Exec) {
    for (auto& w : FItems)
        w->ExecuteImport(Exec);
}

std::shared_ptr<const script::TScriptHost>
TTarvikScriptEnginePlugInWrapperList::Imports(std::shared_ptr<const script::TScriptHost> libraries,
                                              std::exception_ptr& bindFailure) {
    std::lock_guard hold(FImportsLock);
    // The cache counts only for the libraries it was built on; any other libraries host, or none,
    // builds anew.
    if (FImports && FImportsLibraries == libraries.get())
        return FImports;
    // Taken before libraries is moved into the new host, so the cache can be keyed by it.
    const script::TScriptHost* base = libraries.get();
    auto host = libraries ? std::make_shared<script::TScriptHost>(std::move(libraries))
                          : std::make_shared<script::TScriptHost>();
    // a script names a few of the plug-ins' classes: the others' members are never read
    host->DeclareClassMembersLater(true);
    // Declarations come first so that ExecuteImport finds each class it binds; an exception here
    // propagates with the cache unchanged and the mutex released by the guard.
    CompileImport(*host);
    std::exception_ptr failure;
    try {
        ExecuteImport(*host);
    } catch (...) {
        failure = std::current_exception();
    }
    host->DeclareClassMembersLater(false);
    // FImports keeps what it held before, so a failure never replaces a good host built on other
    // libraries.
    if (failure) {
        bindFailure = failure;
        return host;
    }
    // Both are set together under the lock, so a later call with the same libraries returns this
    // host without declaring again.
    FImports = host;
    FImportsLibraries = base;
    return host;
}

} // namespace hv
