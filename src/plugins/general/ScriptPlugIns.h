#pragma once
// Start-up registration of every script plug-in, in one fixed order: it fixes the order of the
// declarations, the run-time bindings, the instances and their BeforeExecute calls.
namespace hv {

// Fills CompileWrapperList and ExecuteWrapperList; call once at start-up, before any engine or
// other thread exists (a second call does nothing).
void RegisterScriptPlugIns();
// Program end: takes the compile wrappers out again (the registries free the rest).
void UnregisterScriptPlugIns();

} // namespace hv
