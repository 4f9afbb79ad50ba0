#pragma once
// Names for the cases of a parameterised table, made from a text of each case (its expression, its
// message): readable, and the same in every build, so that a name copied from a log reruns with
// `ctest -R`.
#include <set>
#include <string>
#include <string_view>

namespace hv::script::test {

// Letters and digits as they are, operators as words ("<" lt, ":=" is, "-" minus ...), anything
// else one "_"; at most maxLength characters, cut after a whole word where there is one.
inline std::string CaseNameFromText(std::string_view text, size_t maxLength = 40) {
    static const std::pair<std::string_view, std::string_view> words[] = {
        {":=", "is"}, {"<>", "ne"},  {"<=", "le"},   {">=", "ge"},   {"<", "lt"},   {">", "gt"},
        {"=", "eq"},  {"+", "plus"}, {"-", "minus"}, {"*", "times"}, {"/", "over"},
    };
    std::string name;
    auto separate = [&] {
        if (!name.empty() && name.back() != '_')
            name += '_';
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
            name += static_cast<char>(ch);
            ++i;
            continue;
        }
        bool matched = false;
        for (const auto& [op, word] : words)
            if (text.substr(i, op.size()) == op) {
                separate();
                name += word;
                separate();
                i += op.size();
                matched = true;
                break;
            }
        if (!matched) {
            separate();
            ++i;
        }
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    if (name.size() > maxLength) {
        const size_t cut = name.rfind('_', maxLength);
        name.resize(cut != std::string::npos && cut > 0 ? cut : maxLength);
    }
    return name.empty() ? "empty" : name;
}

// The name of case `index` of `table`: the name of its text, with "_2", "_3" ... after a name
// that an earlier case of the table has.
template <class Case, size_t N, class TextOf>
std::string CaseName(const Case (&table)[N], size_t index, TextOf textOf) {
    std::set<std::string> taken;
    std::string name;
    for (size_t i = 0; i <= index && i < N; ++i) {
        const std::string base = CaseNameFromText(textOf(table[i]));
        name = base;
        for (int n = 2; taken.count(name); ++n)
            name = base + "_" + std::to_string(n);
        taken.insert(name);
    }
    return name;
}

} // namespace hv::script::test
