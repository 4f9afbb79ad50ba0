#pragma once
// The engine that compiles with the compile-side wrappers, plus the class-library and
// date-utility imports that every profile script can use.
#include "script/engine/EDIClientScriptEngineInclude.h"
#include "script/engine/TarvikScriptEngine.h"

namespace hv {

class TEDIClientScriptEngineCompile : public TdatTarvikScriptEngine {
protected:
    TTarvikScriptEnginePlugInWrapperList* PlugInWrapperList() override { return &CompileWrapperList(); }
    std::shared_ptr<const script::TScriptHost> Libraries() override;
};

} // namespace hv
