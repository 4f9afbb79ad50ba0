#pragma once
// How the fuzz targets run what compiled: tight limits on depth, memory and string length, and at
// most 20,000 statements, so that no input can hang or exhaust the fuzzer.
#include "script/ScriptEngine.h"

namespace hv::script::fuzz {

inline void RunLimited(TScriptEngine& engine) {
    engine.Limits().MaxDepth = 64;
    engine.Limits().MaxMemory = 32ll * 1024 * 1024;
    engine.Limits().MaxStringLength = 1 << 20;
    int lines = 0;
    engine.SetLineHook([&] {
        if (++lines > 20000)
            engine.Cancel();
    });
    engine.Run();
}

} // namespace hv::script::fuzz
