// libFuzzer target for the script lexer, parser and compiler, and for the run time of whatever
// compiles: no input may crash, hang or exhaust the process.
#include "FuzzRun.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace hv::script;

namespace {

std::shared_ptr<TScriptHost> MakeHost() {
    auto host = std::make_shared<TScriptHost>();
    host->Function("procedure Out(const Values: array of const);", [](const std::vector<TScriptVarRec>&) {});
    host->AddDeclarations("type DataAgg = record DataID: string; FileSize: Integer; end;");
    host->AddConstant("ftHL7ORM", "string", std::u16string(u"HL7ORM"));
    return host;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::shared_ptr<TScriptHost> host = MakeHost();
    if (size > 20000)
        return 0;
    std::string source(reinterpret_cast<const char*>(data), size);
    TScriptEngine engine(host);
    std::vector<TScriptMessage> msgs;
    if (!engine.Compile(source, &msgs))
        return 0;
    hv::script::fuzz::RunLimited(engine);
    return 0;
}
