// Runs one script program with our engine and the run-time library, as a profile's engine has it:
// script_bench FILE.pas. Out([...]) prints its values, separated by blanks, one line per call; the
// compare script times the whole process.
#include "script/ScriptEngine.h"
#include "script/rtl/RuntimeLibrary.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace hv::script;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: script_bench FILE.pas\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto host = std::make_shared<TScriptHost>();
    hv::rtl::DeclareRuntimeLibrary(*host);
    host->Function("procedure Out(const Values: array of const);",
                   [](const std::vector<TScriptVarRec>& values) {
                       std::string line;
                       for (size_t i = 0; i < values.size(); ++i) {
                           if (i)
                               line += ' ';
                           const auto& v = values[i];
                           switch (v.Kind) {
                           case TVarKind::Boolean:
                               line += v.Int ? "True" : "False";
                               break;
                           case TVarKind::String:
                               line += BindingUtf16ToUtf8(v.Str);
                               break;
                           case TVarKind::Real:
                               line += std::to_string(v.Real);
                               break;
                           default:
                               line += std::to_string(v.Int);
                               break;
                           }
                       }
                       std::cout << line << "\n";
                   });
    TScriptEngine engine(host);
    engine.Limits().MaxMemory = 1ll << 30;
    std::vector<TScriptMessage> msgs;
    if (!engine.Compile(ss.str(), &msgs)) {
        for (auto& m : msgs)
            std::cerr << m.AsString() << "\n";
        return 1;
    }
    if (!engine.Run()) {
        std::cerr << engine.LastError().Message << " at " << engine.LastError().Row << ":"
                  << engine.LastError().Col << "\n";
        return 1;
    }
    return 0;
}
