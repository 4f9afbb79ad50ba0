/*
 * Out joins its values with spaces into one line of a per-thread text; RunScript clears that text,
 * compiles, runs only on success and returns the flags, messages, error and captured output;
 * RunAtOnce starts several such runs together.
 */
#include "ScriptTestHost.h"

#include <cstdio>
#include <latch>
#include <thread>

namespace hv::script::test {

std::string& TestOutput() {
    // thread_local so that runs on different threads, as in RunAtOnce, each collect their own
    // output.
    thread_local std::string out;
    return out;
}

namespace {

std::string Show(const TScriptVarRec& v) {
    switch (v.Kind) {
    case TVarKind::Integer:
    case TVarKind::Int64:
        return std::to_string(v.Int);
    case TVarKind::Boolean:
        return v.Int ? "True" : "False";
    case TVarKind::Char:
        // A Char holds one UTF-16 code unit in Int, turned into UTF-8 for the text.
        return BindingUtf16ToUtf8(std::u16string(1, char16_t(v.Int)));
    case TVarKind::Real: {
        char buf[64];
        // %.15g prints 3.0 as "3" and 0.1 as "0.1".
        snprintf(buf, sizeof buf, "%.15g", v.Real);
        return buf;
    }
    case TVarKind::String:
        return BindingUtf16ToUtf8(v.Str);
    case TVarKind::Object:
        return v.Object ? "<object>" : "nil";
    case TVarKind::Nil:
        return "nil";
    }
    // Reached only for a Kind outside the listed cases.
    return "?";
}

} // namespace

std::shared_ptr<TScriptHost> MakeTestHost() {
    auto host = std::make_shared<TScriptHost>();
    host->Function("procedure Out(const Values: array of const);",
                   [](const std::vector<TScriptVarRec>& values) {
                       std::string line;
                       for (size_t i = 0; i < values.size(); ++i) {
                           if (i)
                               line += ' ';
                           line += Show(values[i]);
                       }
                       TestOutput() += line + "\n";
                   });
    return host;
}

TRunResult RunScript(const std::string& source, std::shared_ptr<const TScriptHost> host) {
    if (!host)
        host = MakeTestHost();
    TRunResult r;
    // Cleared first so that output from an earlier run on this thread does not leak in; Ran and
    // Error stay at their defaults when compiling fails.
    TestOutput().clear();
    TScriptEngine engine(host);
    r.Compiled = engine.Compile(source, &r.Messages);
    if (r.Compiled) {
        r.Ran = engine.Run();
        r.Error = engine.LastError();
    }
    r.Output = TestOutput();
    return r;
}

std::vector<TRunResult> RunAtOnce(size_t threads, const std::function<TRunResult(size_t)>& run) {
    // Each thread waits on the latch until all have arrived, so the count must equal threads or
    // none would start; each writes only results[t], and all are joined before results is
    // returned.
    std::latch start{std::ptrdiff_t(threads)};
    std::vector<TRunResult> results(threads);
    std::vector<std::thread> running;
    for (size_t t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            start.arrive_and_wait();
            results[t] = run(t);
        });
    for (auto& th : running)
        th.join();
    return results;
}

} // namespace hv::script::test
