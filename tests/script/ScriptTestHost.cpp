#include "ScriptTestHost.h"

#include <cstdio>

namespace hv::script::test {

std::string& TestOutput() {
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
        return BindingUtf16ToUtf8(std::u16string(1, char16_t(v.Int)));
    case TVarKind::Real: {
        char buf[64];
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

} // namespace hv::script::test
