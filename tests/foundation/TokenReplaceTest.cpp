/*
 * Checks TkdTokenReplace, which finds tokens between a start and an end delimiter (braces unless
 * set otherwise), and which replaces them from name=value lines or by position, or lists their
 * names. Most tests are tables of inputs and expected outputs run against one instance. The last
 * test switches to two-character delimiters and checks that a null list is refused with an
 * assertion exception.
 */
#include "foundation/text/TokenReplace.h"

#include "foundation/Exception.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using Lines = std::vector<std::u16string>;

TEST(TokenReplace, FindTokenPointsTable) {
    struct Case {
        std::u16string text;
        // A point is the index just after the start delimiter and the index just after the next
        // end delimiter: in x{a}y{bc}, a sits at 2 and its brace at 3, giving {2,4}.
        TkdTokenReplacePointArray points;
    } cases[] = {
        {u"no tokens", {}},
        {u"{a{b}c}", {{1, 5}, {3, 5}}}, // a start inside a token gives an overlapping point
        {u"{}", {{1, 2}}},
        {u"{open", {}},
        {u"} before {", {}},
        {u"x{a}y{bc}", {{2, 4}, {6, 9}}},
    };
    TkdTokenReplace tr;
    for (const auto& c : cases)
        EXPECT_EQ(tr.FindTokenPoints(c.text), c.points);
}

// The rows show pairs applied one after another in list order, so a={b} then b=x gives x, while
// the reverse order leaves {b}; names match regardless of case, and the first of two spellings
// wins.
TEST(TokenReplace, ReplaceTokensTable) {
    struct Case {
        std::u16string text;
        Lines pairs;
        std::u16string expected;
    } cases[] = {
        {u"{Site}", {u"site=A", u"SITE=B"}, u"A"},
        {u"{a}", {u"a={b}", u"b=x"}, u"x"},
        {u"{a}", {u"b=x", u"a={b}"}, u"{b}"},
        {u"{a}{A}-{a}", {u"a=1"}, u"11-1"},
        {u"keep {unknown}", {u"a=1"}, u"keep {unknown}"},
        {u"{a}", {u"a"}, u"{a}"},                     // a line without "=" is skipped
        {u"{a}", {u"a=x=y"}, u"x=y"},                 // the value is everything after the first "="
        {u"{\u00c4rzte}", {u"\u00e4rzte=ok"}, u"ok"}, // case ignored beyond ASCII
        {u"{a}", {u"a={a}"}, u"{a}"},                 // the inserted value is not rescanned
    };
    TkdTokenReplace tr;
    for (const auto& c : cases)
        EXPECT_EQ(tr.ReplaceTokens(c.text, &c.pairs), c.expected);
}

TEST(TokenReplace, ExtractTokensKeepsFirstSpellingOfEachName) {
    TkdTokenReplace tr;
    // The list is cleared first, so the stale line goes; each name appears once, as name=, in the
    // spelling met first.
    Lines tokens{u"stale="};
    tr.ExtractTokens(u"{x} {X} {y}", &tokens);
    EXPECT_EQ(tokens, (Lines{u"x=", u"y="}));
    tr.ExtractTokens(u"plain text", &tokens);
    EXPECT_TRUE(tokens.empty());
}

TEST(TokenReplace, ReplaceTokensByIndex) {
    TkdTokenReplace tr;
    // Values are used in token order.
    EXPECT_EQ(tr.ReplaceTokensByIndex(u"{a}-{b}", {u"1", u"2"}), u"1-2");
    EXPECT_EQ(tr.ReplaceTokensByIndex(u"none", {}), u"none");
    // Two tokens with one value throw EListError.
    EXPECT_THROW(tr.ReplaceTokensByIndex(u"{a}-{b}", {u"1"}), EListError);
    // Overlapping points never read past the text.
    EXPECT_NO_THROW(tr.ReplaceTokensByIndex(u"{a{b}c}", {u"", u""}));
}

TEST(TokenReplace, OtherDelimitersAndMissingListsAreAssertions) {
    TkdTokenReplace tr;
    // Both delimiters may be several characters; names still match regardless of case.
    tr.SetTokenStart(u"<%");
    tr.SetTokenEnd(u"%>");
    Lines pairs{u"name=v"};
    EXPECT_EQ(tr.ReplaceTokens(u"a<%NAME%>b", &pairs), u"avb");
    // A null list is a failed precondition, reported as EAssertionFailed.
    EXPECT_THROW(tr.ReplaceTokens(u"x", nullptr), EAssertionFailed);
    EXPECT_THROW(tr.ExtractTokens(u"x", nullptr), EAssertionFailed);
}

} // namespace
} // namespace hv
