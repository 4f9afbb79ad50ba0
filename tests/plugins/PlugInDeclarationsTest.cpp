// The plug-ins' names as every compile sees them: declared once per wrapper list, with the classes'
// members read when a script first names them. Read all of them here, so that a declaration that
// does not read or a binding that does not match fails this test and not only a script that names it.
#include "plugins/general/ScriptPlugIns.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

struct TLibrariesOf : TEDIClientScriptEngineExecute {
    using TEDIClientScriptEngineCompile::Libraries;
};

TEST(PlugInDeclarations, EveryPlugInMemberAndLibraryRoutineReadsAndIsBound) {
    RegisterScriptPlugIns();
    TLibrariesOf engine;
    std::exception_ptr bindFailure;
    auto imports = ExecuteWrapperList().Imports(engine.Libraries(), bindFailure);
    ASSERT_FALSE(bindFailure);
    EXPECT_TRUE(imports->AllBound());
    // the same host for the next compile
    EXPECT_EQ(ExecuteWrapperList().Imports(engine.Libraries(), bindFailure), imports);
    EXPECT_NO_THROW(imports->DeclareAllMembers());
    EXPECT_TRUE(imports->AllBound());
}

} // namespace
} // namespace hv
