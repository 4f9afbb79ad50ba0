#pragma once
// A small host for the language tests: Out([...]) appends its values to a text, one line per call.
#include "script/ScriptEngine.h"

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

} // namespace hv::script::test
