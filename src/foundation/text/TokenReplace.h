#pragma once
// Finds tokens ({name} by default) in a text and replaces them by values. The script
// engine applies it to a profile's script source with the profile's token values.
// Texts are UTF-16, as script sources are; positions are 1-based code-unit positions.
#include <string>
#include <vector>

namespace hv {

struct TkdTokenPoint {
    int X = 0; // position of the start delimiter
    int Y = 0; // position of the end delimiter
    bool operator==(const TkdTokenPoint&) const = default;
};
using TkdTokenReplacePointArray = std::vector<TkdTokenPoint>;

class TkdTokenReplace {
public:
    TkdTokenReplace() = default;

    const std::u16string& TokenStart() const { return FTokenStart; }
    const std::u16string& TokenEnd() const { return FTokenEnd; }
    void SetTokenStart(std::u16string value) { FTokenStart = std::move(value); }
    void SetTokenEnd(std::u16string value) { FTokenEnd = std::move(value); }

    TkdTokenReplacePointArray FindTokenPoints(const std::u16string& someStr) const;
    // Fills Tokens with one line "name=" per distinct token name (names compared ignoring case).
    void ExtractTokens(const std::u16string& someStr, std::vector<std::u16string>* tokens) const;
    // TokenValuePairs holds lines name=value; each pair in order replaces every occurrence
    // of its token, ignoring case, in the text as the earlier pairs left it.
    std::u16string ReplaceTokens(const std::u16string& someStr,
                                 const std::vector<std::u16string>* tokenValuePairs) const;
    // As ReplaceTokens, but stops before the text would pass maxLength code units (nothing is
    // built past it): false, with `result` cleared.
    bool ReplaceTokensWithin(const std::u16string& someStr,
                             const std::vector<std::u16string>* tokenValuePairs, size_t maxLength,
                             std::u16string& result) const;
    // The i-th token found is replaced by Values[i]; a missing line raises EListError.
    std::u16string ReplaceTokensByIndex(const std::u16string& someStr,
                                        const std::vector<std::u16string>& values) const;

private:
    std::u16string FTokenEnd = u"}";
    std::u16string FTokenStart = u"{";
};

} // namespace hv
