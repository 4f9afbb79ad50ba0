/*
 * Builds an engine's plug-in instances from a wrapper registry and keeps the two process-wide
 * registries as function-local statics, each made on its first call.
 */
#include "script/engine/EDIClientScriptEngineInclude.h"

namespace hv {

TEDIClientScriptEnginePlugIn::TEDIClientScriptEnginePlugIn(IEDIClientScriptEngineCallback* aCallback)
    : FCallback(aCallback) {}

void TEDIClientScriptPlugInWrapperList::CreateInstances(TTarvikScriptEnginePlugInList& OwnerList,
                                                        IEDIClientScriptEngineCallback* Callback) const {
    for (size_t i = 0; i < Count(); ++i) {
        // Each item must be an EDI client wrapper; the first that is not stops the loop, reported
        // 1-based, after earlier instances were already appended to OwnerList.
        auto* wrapper = dynamic_cast<TEDIClientScriptEnginePlugInWrapper*>(&Items(i));
        if (!wrapper)
            throw EInvalidCast("Invalid class typecast: wrapper " + std::to_string(i + 1) +
                               " of the list is not an EDI client plug-in wrapper");
        // A null class marks a wrapper that only declares names, so it gets no instance.
        if (TEDIClientScriptEnginePlugInClass cls = wrapper->PlugInClass())
            OwnerList.Add(cls(Callback));
    }
}

TEDIClientScriptPlugInWrapperList& CompileWrapperList() {
    static TEDIClientScriptPlugInWrapperList list;
    return list;
}

TEDIClientScriptPlugInWrapperList& ExecuteWrapperList() {
    static TEDIClientScriptPlugInWrapperList list;
    return list;
}

TEDIClientScriptEnginePlugInWrapper&
RegisterCompileWrapper(std::unique_ptr<TEDIClientScriptEnginePlugInWrapper> Wrapper) {
    return static_cast<TEDIClientScriptEnginePlugInWrapper&>(CompileWrapperList().Add(std::move(Wrapper)));
}

void UnregisterCompileWrapper(const TTarvikScriptEnginePlugInWrapper* Wrapper) {
    CompileWrapperList().Remove(Wrapper);
}

} // namespace hv
