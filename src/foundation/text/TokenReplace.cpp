#include "foundation/text/TokenReplace.h"

#include "foundation/Exception.h"

#include <cwctype>
#include <locale.h>

namespace hv {

namespace {

// Letter case folded with the Unicode tables of the C.UTF-8 locale, independent of the
// process locale. Surrogate halves are left as they are.
char16_t FoldCase(char16_t c) {
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!utf8 || (c >= 0xD800 && c <= 0xDFFF))
        return c;
    return char16_t(towlower_l(wint_t(c), utf8));
}

bool SameFolded(const std::u16string& a, size_t aPos, const std::u16string& b) {
    if (aPos + b.size() > a.size())
        return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (FoldCase(a[aPos + i]) != FoldCase(b[i]))
            return false;
    return true;
}

std::u16string Folded(const std::u16string& s) {
    std::u16string r(s);
    for (auto& c : r)
        c = FoldCase(c);
    return r;
}

} // namespace

TkdTokenReplacePointArray TkdTokenReplace::FindTokenPoints(const std::u16string& someStr) const {
    TkdTokenReplacePointArray points;
    if (FTokenStart.empty() || FTokenEnd.empty())
        return points;
    size_t p = 0;
    for (;;) {
        size_t a = someStr.find(FTokenStart, p);
        if (a == std::u16string::npos)
            break;
        // The next start is searched one character further, not after this token's end,
        // so a start inside a token gives a further, overlapping point.
        p = a + 1;
        size_t e = someStr.find(FTokenEnd, a + 1);
        if (e != std::u16string::npos)
            points.push_back({int(a) + 1, int(e) + 1});
    }
    return points;
}

void TkdTokenReplace::ExtractTokens(const std::u16string& someStr,
                                    std::vector<std::u16string>* tokens) const {
    HV_ASSERT(tokens != nullptr, "Tokens is not defined!");
    tokens->clear();
    std::vector<std::u16string> seen;
    for (const auto& pt : FindTokenPoints(someStr)) {
        int len = pt.Y - pt.X - 1;
        std::u16string name = len > 0 ? someStr.substr(size_t(pt.X), size_t(len)) : std::u16string();
        std::u16string key = Folded(name);
        bool known = false;
        for (const auto& s : seen)
            known = known || s == key;
        if (!known) {
            seen.push_back(key);
            tokens->push_back(name + u"=");
        }
    }
}

std::u16string TkdTokenReplace::ReplaceTokens(const std::u16string& someStr,
                                              const std::vector<std::u16string>* tokenValuePairs) const {
    std::u16string result;
    ReplaceTokensWithin(someStr, tokenValuePairs, std::u16string::npos, result);
    return result;
}

bool TkdTokenReplace::ReplaceTokensWithin(const std::u16string& someStr,
                                          const std::vector<std::u16string>* tokenValuePairs,
                                          size_t maxLength, std::u16string& result) const {
    HV_ASSERT(tokenValuePairs != nullptr, "TokenValues is not defined!");
    result.clear();
    if (someStr.size() > maxLength)
        return false;
    result = someStr;
    for (const auto& line : *tokenValuePairs) {
        // A line without "=" names no token and is skipped.
        size_t eq = line.find(u'=');
        if (eq == std::u16string::npos)
            continue;
        std::u16string token = FTokenStart + line.substr(0, eq) + FTokenEnd;
        std::u16string value = line.substr(eq + 1);
        std::u16string out;
        out.reserve(result.size());
        size_t i = 0;
        while (i < result.size()) {
            if (SameFolded(result, i, token)) {
                // what is left of the text is at least as long as the token it still holds
                if (value.size() > maxLength - out.size() ||
                    result.size() - i - token.size() > maxLength - out.size() - value.size()) {
                    result.clear();
                    result.shrink_to_fit();
                    return false;
                }
                out += value; // not rescanned for this pair
                i += token.size();
            } else {
                out.push_back(result[i++]);
            }
        }
        result = std::move(out);
    }
    return true;
}

std::u16string TkdTokenReplace::ReplaceTokensByIndex(const std::u16string& someStr,
                                                     const std::vector<std::u16string>& values) const {
    auto points = FindTokenPoints(someStr);
    std::u16string result = someStr;
    for (size_t i = points.size(); i-- > 0;) {
        if (i >= values.size())
            throw EListError("List index out of bounds (" + std::to_string(i) + ")");
        size_t x = size_t(points[i].X - 1);
        size_t y = size_t(points[i].Y - 1);
        // Overlapping points can leave an earlier span past a shortened text: clamp it.
        if (x >= result.size())
            continue;
        size_t count = std::min(y - x + 1, result.size() - x);
        result.replace(x, count, values[i]);
    }
    return result;
}

} // namespace hv
