#pragma once
// A small host for the language tests: Out([...]) appends its values to a text, one line per call.
#include "script/ScriptEngine.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hv::script::test {

struct TRunResult {
    bool Compiled = false;
    bool Ran = false;
    std::vector<TScriptMessage> Messages;
    TScriptRunError Error;
    std::string Output;
    std::string FirstMessage() const { return Messages.empty() ? std::string() : Messages[0].AsString(); }
};

// Output of Out() goes to the text of the calling thread's current test run.
std::string& TestOutput();
std::shared_ptr<TScriptHost> MakeTestHost();
TRunResult RunScript(const std::string& source, std::shared_ptr<const TScriptHost> host = nullptr);
// run(t) on `threads` threads that start together (compiles that race for what a shared host
// declares at first use); the results in the threads' order.
std::vector<TRunResult> RunAtOnce(size_t threads, const std::function<TRunResult(size_t)>& run);

} // namespace hv::script::test
