#pragma once
// The EDI client's form of the plug-in sides: instances get the engine's callback, wrappers name
// the class of their instance, and two process-wide registries hold the wrappers.
//
// Registries are filled at start-up by explicit calls (see plugins/general/ScriptPlugIns.h),
// before any other thread exists, and only read afterwards.
#include "foundation/Exception.h"
#include "script/engine/EDIClientScriptEngineCallback.h"
#include "script/engine/TarvikScriptEnginePlugIn.h"

#include <memory>

namespace hv {

// A wrapper in a registry that is not an EDI client wrapper.
HV_DECLARE_EXCEPTION(EInvalidCast, Exception);

class TEDIClientScriptEnginePlugIn : public TTarvikScriptEnginePlugIn {
public:
    explicit TEDIClientScriptEnginePlugIn(IEDIClientScriptEngineCallback* aCallback);
    IEDIClientScriptEngineCallback* Callback() const { return FCallback; }

protected:
    IEDIClientScriptEngineCallback* FCallback;
};

// The class of a plug-in's instance: makes one for an engine; nullptr for a wrapper that only
// declares (constants, global functions).
using TEDIClientScriptEnginePlugInClass =
    std::unique_ptr<TEDIClientScriptEnginePlugIn> (*)(IEDIClientScriptEngineCallback* aCallback);

template <class T>
std::unique_ptr<TEDIClientScriptEnginePlugIn> CreatePlugInOf(IEDIClientScriptEngineCallback* cb) {
    return std::make_unique<T>(cb);
}

class TEDIClientScriptEnginePlugInWrapper : public TTarvikScriptEnginePlugInWrapper {
public:
    virtual TEDIClientScriptEnginePlugInClass PlugInClass() const { return nullptr; }
};

class TEDIClientScriptPlugInWrapperList : public TTarvikScriptEnginePlugInWrapperList {
public:
    // One instance of every wrapper's plug-in class, in list order, appended to OwnerList.
    void CreateInstances(TTarvikScriptEnginePlugInList& OwnerList,
                         IEDIClientScriptEngineCallback* Callback) const;
};

// The registries: created on first use, freed at program end.
TEDIClientScriptPlugInWrapperList& CompileWrapperList();
TEDIClientScriptPlugInWrapperList& ExecuteWrapperList();

// Appends to CompileWrapperList, which then owns the wrapper.
TEDIClientScriptEnginePlugInWrapper&
RegisterCompileWrapper(std::unique_ptr<TEDIClientScriptEnginePlugInWrapper> Wrapper);
// Removes the wrapper from CompileWrapperList and frees it.
void UnregisterCompileWrapper(const TTarvikScriptEnginePlugInWrapper* Wrapper);

} // namespace hv
