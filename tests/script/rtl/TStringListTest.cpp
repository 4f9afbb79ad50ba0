// TStringList against the behaviour Free Pascal (Delphi mode) shows, with the platform's own
// rules where they differ (CR LF line breaks, Values[] := '' deletes, ValueFromIndex of an entry
// without '=' is empty, the platform's error texts).
#include "script/rtl/TStringList.h"

#include "foundation/io/Stream.h"
#include "foundation/text/Codec.h"
#include "script/rtl/ScriptStreams.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <tuple>
#include <unistd.h>

using namespace hv::rtl;

namespace {

// "n:<a><b>" for compact comparisons.
std::string Dump(const TStrings& l) {
    std::string s = std::to_string(l.Count()) + ":";
    for (int i = 0; i < l.Count(); ++i)
        s += "<" + Utf8(l.Get(i)) + ">";
    return s;
}

TEST(TStringList, TextSplitsEveryLineBreakAndJoinsWithCrLf) {
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"a\r\nb\nc\rd", "4:<a><b><c><d>"},
        {u"a\r\n\r\n", "2:<a><>"},
        {u"", "0:"},
        {u"\n", "1:<>"},
        {u"\n\r", "2:<><>"},
        {u"x\r\r\ny", "3:<x><><y>"},
    };
    TStringList l;
    for (const auto& [text, expected] : cases) {
        l.SetText(text);
        EXPECT_EQ(Dump(l), expected);
    }
    l.SetText(u"a\r\nb\nc\rd");
    EXPECT_EQ(Utf8(l.Text()), "a\r\nb\r\nc\r\nd\r\n");
    l.Clear();
    EXPECT_EQ(Utf8(l.Text()), "");
    l.SetText(TStr(u"a\0b\r\nc", 6)); // nothing is lost at a NUL
    EXPECT_EQ(l.Get(0).size(), 3u);
}

TEST(TStringList, CommaTextReads) {
    const std::pair<const char*, const char*> cases[] = {
        {"a,b c,\"d e\",,\"f\"\"g\"", "6:<a><b><c><d e><><f\"g>"},
        {" a , b ", "2:<a><b>"},
        {"\"a b\"c,d", "3:<a b><c><d>"},
        {"a,", "2:<a><>"},
        {",", "2:<><>"},
        {"", "0:"},
        {"\"unterminated", "1:<unterminated>"},
        {"a;b", "1:<a;b>"},
        {"\"\",x", "2:<><x>"},
        {"  ", "0:"},
    };
    TStringList l;
    for (const auto& [text, expected] : cases) {
        l.SetCommaText(Str(text));
        EXPECT_EQ(Dump(l), expected) << text;
    }
}

TEST(TStringList, CommaAndDelimitedTextWrite) {
    TStringList l;
    for (const char* s : {"a b", "", "c\"d", "e,f", "plain"})
        l.Add(Str(s));
    EXPECT_EQ(Utf8(l.CommaText()), "\"a b\",,\"c\"\"d\",\"e,f\",plain");
    l.Clear();
    l.Add(u"");
    EXPECT_EQ(Utf8(l.CommaText()), "\"\"");
    l.Clear();
    EXPECT_EQ(Utf8(l.CommaText()), "");
    l.Add(u"x\ty");
    l.Add(Str("é"));
    EXPECT_EQ(Utf8(l.CommaText()), "\"x\ty\",é");

    l.SetStrictDelimiter(true);
    l.SetDelimiter(u';');
    l.SetQuoteChar(u'\'');
    l.SetDelimitedText(u" a b ; c ;'x;y';");
    EXPECT_EQ(Dump(l), "4:< a b >< c ><x;y><>");
    EXPECT_EQ(Utf8(l.DelimitedText()), " a b ; c ;'x;y';");
    l.Clear();
    for (const char* s : {"a b", "c;d", "it's"})
        l.Add(Str(s));
    EXPECT_EQ(Utf8(l.DelimitedText()), "a b;'c;d';'it''s'");
    // CommaText keeps ',' and '"' whatever the list's own delimiter and quote.
    EXPECT_EQ(Utf8(l.CommaText()), "a b,c;d,it's");
}

TEST(TStringList, NamesAndValues) {
    TStringList l;
    for (const char* s : {"name=value", "k2=v2=x", "noeq", "=empty"})
        l.Add(Str(s));
    EXPECT_EQ(Utf8(l.Names(0)), "name");
    EXPECT_EQ(Utf8(l.Names(2)), "");
    EXPECT_EQ(Utf8(l.Names(3)), "");
    EXPECT_EQ(Utf8(l.Values(u"K2")), "v2=x");
    EXPECT_EQ(Utf8(l.Values(u"missing")), "");
    EXPECT_EQ(Utf8(l.ValueFromIndex(1)), "v2=x");
    EXPECT_EQ(Utf8(l.ValueFromIndex(2)), "");
    EXPECT_EQ(l.IndexOfName(u"NAME"), 0);
    EXPECT_EQ(l.IndexOfName(u""), 3);
    EXPECT_EQ(l.IndexOfName(u"noeq"), -1);
    l.SetValues(u"k2", u"new");
    l.SetValues(u"added", u"z");
    l.SetValues(u"name", u"");
    EXPECT_EQ(Dump(l), "4:<k2=new><noeq><=empty><added=z>");
    l.SetValueFromIndex(0, u"");
    EXPECT_EQ(Dump(l), "3:<noeq><=empty><added=z>");
    l.SetValueFromIndex(2, u"q");
    EXPECT_EQ(Dump(l), "3:<noeq><=empty><added=q>");
}

TEST(TStringList, SortOrders) {
    TStringList l;
    l.SetCommaText(u"b,C,a,B,c,A");
    l.Sort();
    EXPECT_EQ(Dump(l), "6:<a><A><b><B><C><c>"); // without case; equal entries keep their order
    l.SetCaseSensitive(true);
    l.Sort();
    EXPECT_EQ(Dump(l), "6:<a><A><b><B><c><C>"); // with case: lower case first
    l.SetCommaText(u"b,a,B,A,_,1,ab,aB,Ab");
    l.Sort();
    EXPECT_EQ(Dump(l), "9:<1><_><a><A><ab><aB><Ab><b><B>");
}

TEST(TStringList, SortedListsAndDuplicates) {
    TStringList l;
    l.SetCommaText(u"b,a");
    l.SetSorted(true);
    l.Add(u"B");
    EXPECT_EQ(Dump(l), "2:<a><b>"); // dupIgnore is the default
    EXPECT_EQ(l.Add(u"A"), 0);
    l.SetDuplicates(dupError);
    try {
        l.Add(u"a");
        FAIL();
    } catch (const EStringListError& e) {
        EXPECT_STREQ(e.what(), "String list does not allow duplicates");
    }
    EXPECT_THROW(l.Insert(0, u"z"), EStringListError);
    EXPECT_THROW(l.Put(0, u"z"), EStringListError);
    try {
        l.Delete(10);
        FAIL();
    } catch (const EStringListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (10)");
    }
    EXPECT_THROW(l.Get(-1), EStringListError);

    int i = -1;
    EXPECT_TRUE(l.Find(u"b", i));
    EXPECT_EQ(i, 1);
    EXPECT_FALSE(l.Find(u"bb", i));
    EXPECT_EQ(i, 2);
    EXPECT_FALSE(l.Find(u"0", i));
    EXPECT_EQ(i, 0);
    EXPECT_EQ(l.IndexOf(u"B"), 1);
    EXPECT_EQ(l.IndexOf(u"q"), -1);

    l.SetSorted(false);
    l.Add(u"c");
    l.Exchange(0, 2);
    EXPECT_EQ(Dump(l), "3:<c><b><a>");
    l.Move(0, 2);
    EXPECT_EQ(Dump(l), "3:<b><a><c>");
    l.Insert(1, u"ins");
    l.Insert(l.Count(), u"end");
    EXPECT_EQ(Dump(l), "5:<b><ins><a><c><end>");
    EXPECT_THROW(l.Insert(l.Count() + 1, u"x"), EStringListError);
    EXPECT_THROW(l.Move(0, 9), EStringListError);
    EXPECT_EQ(Dump(l), "5:<b><ins><a><c><end>"); // a failed Move loses nothing

    l.Clear();
    l.SetDuplicates(dupAccept);
    l.SetSorted(true);
    for (const char16_t* s : {u"x", u"X", u"x", u"a"})
        l.Add(s);
    EXPECT_EQ(Dump(l), "4:<a><x><X><x>");
    EXPECT_TRUE(l.Find(u"X", i));
    EXPECT_EQ(i, 1); // the first of equal entries
    // Case sensitivity re-sorts a sorted list and tells the entries apart.
    l.SetCaseSensitive(true);
    EXPECT_EQ(Dump(l), "4:<a><x><x><X>");
    EXPECT_EQ(l.IndexOf(u"X"), 3);
}

// Sorted lists keep their entries by pointer, search with the fast comparison and, once searches
// have paid for it, through a hash index beside the entries: a random run of every operation
// against a plain model, for every Sorted, CaseSensitive and Duplicates setting (changed on the
// way as well), over entries that differ in case, in letters beyond ASCII (Latin-1, the Kelvin
// sign, the dotted and dotless I), in where their separator stands, and that share prefixes.
// Bursts of searches between changes make the index be built, kept up and dropped many times.
struct TListModel {
    bool Sorted, CaseSensitive;
    TDuplicates Duplicates;
    std::vector<TStr> Items;

    int Compare(TStrView a, TStrView b) const {
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (AnsiLowerChar(a[i]) != AnsiLowerChar(b[i]))
                return AnsiLowerChar(a[i]) < AnsiLowerChar(b[i]) ? -1 : 1;
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        if (CaseSensitive)
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i] != b[i]) {
                    if (AnsiLowerChar(a[i]) == a[i] || AnsiLowerChar(b[i]) == b[i])
                        return AnsiLowerChar(a[i]) == a[i] ? -1 : 1;
                    return a[i] < b[i] ? -1 : 1;
                }
        return 0;
    }
    bool InOrder() const {
        for (size_t i = 1; i < Items.size(); ++i)
            if (Compare(Items[i - 1], Items[i]) > 0)
                return false;
        return true;
    }
    // What Find answers: a plain binary search for the first entry not below s (on a list put
    // out of order by Exchange, whatever that search meets).
    std::pair<int, bool> Find(const TStr& s) const {
        int lo = 0, hi = int(Items.size()) - 1;
        bool found = false;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            const int c = Compare(Items[size_t(mid)], s);
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
                found = found || c == 0;
            }
        }
        return {lo, found};
    }
    int IndexOf(const TStr& s) const {
        if (Sorted) {
            auto [i, found] = Find(s);
            return found ? i : -1;
        }
        for (size_t i = 0; i < Items.size(); ++i)
            if (Compare(Items[i], s) == 0)
                return int(i);
        return -1;
    }
    int IndexOfName(const TStr& name) const {
        for (size_t i = 0; i < Items.size(); ++i) {
            const size_t p = Items[i].find(u'=');
            if (p != TStr::npos && Compare(TStrView(Items[i]).substr(0, p), name) == 0)
                return int(i);
        }
        return -1;
    }
    void Sort() {
        std::stable_sort(Items.begin(), Items.end(),
                         [&](const TStr& a, const TStr& b) { return Compare(a, b) < 0; });
    }
};

TEST(TStringList, SearchesAndInsertsAsAPlainModelDoes) {
    // ASCII, case pairs, Latin-1, the Kelvin sign beside K and k, the dotted capital I and the
    // dotless i beside I and i, the separator, an empty piece and shared prefixes
    const TStr pieces[] = {u"a", u"A",      u"b",      u"B", u"\u00e9", u"\u00c9", u"\u00df",
                           u"=", u"z",      u"ab",     u"K", u"k",      u"\u212a", u"I",
                           u"i", u"\u0130", u"\u0131", u"",  u"pre",    u"prefix", u"xyzw"};
    std::mt19937 rng(2026);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    auto word = [&] {
        TStr w;
        for (size_t n = pick(5); n > 0; --n)
            w += pieces[pick(std::size(pieces))];
        return w;
    };
    for (bool sorted : {false, true})
        for (bool caseSensitive : {false, true})
            for (TDuplicates dup : {dupIgnore, dupAccept, dupError}) {
                SCOPED_TRACE(std::string(sorted ? "sorted" : "unsorted") +
                             (caseSensitive ? " case" : " nocase") + " dup" + std::to_string(int(dup)));
                TStringList l;
                l.SetCaseSensitive(caseSensitive);
                l.SetSorted(sorted);
                l.SetDuplicates(dup);
                TListModel m{sorted, caseSensitive, dup, {}};
                auto checkFind = [&](const TStr& w) {
                    ASSERT_EQ(l.IndexOf(w), m.IndexOf(w)) << Utf8(w);
                    int index = -1;
                    auto [at, found] = m.Find(w);
                    ASSERT_EQ(l.Find(w, index), found) << Utf8(w);
                    ASSERT_EQ(index, at) << Utf8(w);
                };
                for (int step = 0; step < 4000; ++step) {
                    const TStr w = word();
                    const size_t n = m.Items.size();
                    const size_t op = pick(100);
                    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
                    if (op < 30) { // Add
                        if (!m.Sorted) {
                            ASSERT_EQ(l.Add(w), int(n));
                            m.Items.push_back(w);
                        } else {
                            auto [at, found] = m.Find(w);
                            if (found && m.Duplicates == dupError) {
                                ASSERT_THROW(l.Add(w), EStringListError);
                            } else {
                                ASSERT_EQ(l.Add(w), at) << Utf8(w);
                                if (!found || m.Duplicates == dupAccept)
                                    m.Items.insert(m.Items.begin() + at, w);
                            }
                        }
                    } else if (op < 45) { // Find, IndexOf, of new words and of entries
                        checkFind(w);
                        if (n > 0)
                            checkFind(m.Items[pick(n)]);
                    } else if (op < 50) { // a burst of searches: the index gets built
                        for (int k = 0; k < 40; ++k)
                            checkFind(n > 0 && k % 2 ? m.Items[pick(n)] : word());
                    } else if (op <
                               58) { // IndexOfName, Values (a sorted list out of order searches as it may)
                        if (m.Sorted && !m.InOrder())
                            continue;
                        const int i = m.IndexOfName(w);
                        ASSERT_EQ(l.IndexOfName(w), i) << Utf8(w);
                        ASSERT_EQ(l.Values(w),
                                  i < 0 ? TStr()
                                        : m.Items[size_t(i)].substr(m.Items[size_t(i)].find(u'=') + 1));
                    } else if (op < 70) { // Delete
                        if (n > 0) {
                            const size_t i = pick(n);
                            l.Delete(int(i));
                            m.Items.erase(m.Items.begin() + ptrdiff_t(i));
                        }
                    } else if (op < 76) { // Strings[i] := s, Insert (raise on a sorted list)
                        if (m.Sorted) {
                            if (n > 0) {
                                ASSERT_THROW(l.Put(0, w), EStringListError);
                            }
                            ASSERT_THROW(l.Insert(0, w), EStringListError);
                        } else {
                            const size_t i = pick(n + 1);
                            l.Insert(int(i), w);
                            m.Items.insert(m.Items.begin() + ptrdiff_t(i), w);
                            const size_t j = pick(n + 1);
                            l.Put(int(j), word());
                            m.Items[j] = l.Get(int(j));
                        }
                    } else if (op < 80) { // Exchange (on a sorted list too: it may break the order)
                        if (n > 0 && (!m.Sorted || pick(4) == 0)) {
                            const size_t i = pick(n), j = pick(n);
                            l.Exchange(int(i), int(j));
                            std::swap(m.Items[i], m.Items[j]);
                        }
                    } else if (op < 84) { // Sorted on and off, Sort
                        const bool v = pick(2) == 0;
                        if (pick(2) == 0) {
                            l.Sort();
                            if (!m.Sorted)
                                m.Sort();
                        } else {
                            l.SetSorted(v);
                            if (v && !m.Sorted)
                                m.Sort();
                            m.Sorted = v;
                        }
                    } else if (op < 87) { // CaseSensitive on and off (a sorted list sorts again)
                        const bool v = pick(2) == 0;
                        l.SetCaseSensitive(v);
                        if (v != m.CaseSensitive) {
                            m.CaseSensitive = v;
                            if (m.Sorted)
                                m.Sort();
                        }
                    } else if (op < 90) { // Duplicates
                        const auto d = TDuplicates(pick(3));
                        l.SetDuplicates(d);
                        m.Duplicates = d;
                    } else if (op < 91) { // Clear
                        l.Clear();
                        m.Items.clear();
                    } else if (op < 93) { // the entries read again as one text: lines of a block where they fit one
                        if (m.Sorted)
                            continue;
                        const bool bytes = std::all_of(m.Items.begin(), m.Items.end(), [](const TStr& e) {
                            return hv::Cp1252ToUtf16(hv::Utf16ToCp1252(e)) == e;
                        });
                        switch (pick(3)) {
                        case 0:
                            l.SetText(l.Text());
                            break;
                        case 1:
                            if (bytes) {
                                hv::TMemoryStream stream;
                                l.SaveToStream(stream);
                                stream.SetPosition(0);
                                l.LoadFromStream(stream);
                            }
                            break;
                        default:
                            if (l.Count() > 1) { // one empty entry is written as two quotes
                                l.SetStrictDelimiter(true);
                                l.SetDelimiter(u'|');
                                l.SetDelimitedText(l.DelimitedText());
                            }
                        }
                    } else { // front inserts (unsorted) or adds of entries it holds (sorted)
                        for (int k = 0; k < 5; ++k) {
                            if (!m.Sorted) {
                                l.Insert(0, w);
                                m.Items.insert(m.Items.begin(), w);
                            } else if (n > 0 && m.Duplicates == dupAccept) {
                                const TStr e = m.Items[pick(n)];
                                ASSERT_EQ(l.Add(e), m.Find(e).first);
                                m.Items.insert(m.Items.begin() + m.Find(e).first, e);
                            }
                            checkFind(w);
                        }
                    }
                    ASSERT_EQ(l.Count(), int(m.Items.size()));
                    if (step % 50 == 0) {
                        for (int i = 0; i < l.Count(); ++i)
                            ASSERT_EQ(l.Get(i), m.Items[size_t(i)]) << i;
                    }
                }
                for (int i = 0; i < l.Count(); ++i)
                    ASSERT_EQ(l.Get(i), m.Items[size_t(i)]) << i;
            }
}

TEST(TStringList, AddAppendAssign) {
    TStringList a, b;
    a.Add(u"x");
    a.Append(u"y");
    EXPECT_EQ(a.Add(u"z"), 2);
    b.AddStrings(a);
    b.AddStrings(b);
    EXPECT_EQ(Dump(b), "6:<x><y><z><x><y><z>");
    a.SetDelimiter(u'|');
    b.Assign(a);
    EXPECT_EQ(Utf8(b.DelimitedText()), "x|y|z");
    a.BeginUpdate();
    EXPECT_EQ(a.UpdateCount(), 1);
    a.EndUpdate();
    a.EndUpdate();
    EXPECT_EQ(a.UpdateCount(), 0);
}

class TStringListFiles : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = std::filesystem::temp_directory_path() / ("hv_rtl_sl_" + std::to_string(getpid()));
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }
    std::string PathOf(const char* name) const { return (FDir / name).string(); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::filesystem::path FDir;
};

// ---- Files of every kind of byte and line break, at sizes around the decoder's blocks

enum class TContent { Ascii, HighBytes, EveryByteButBreaks };
enum class TBreaks { CrLf, Lf, Cr, Mixed, MixedWithoutFinal };

const char* ContentName(TContent c) {
    switch (c) {
    case TContent::Ascii:
        return "Ascii";
    case TContent::HighBytes:
        return "HighBytes";
    case TContent::EveryByteButBreaks:
        return "EveryByteButBreaks";
    }
    return "?";
}

const char* BreaksName(TBreaks b) {
    switch (b) {
    case TBreaks::CrLf:
        return "CrLf";
    case TBreaks::Lf:
        return "Lf";
    case TBreaks::Cr:
        return "Cr";
    case TBreaks::Mixed:
        return "Mixed";
    case TBreaks::MixedWithoutFinal:
        return "MixedWithoutFinal";
    }
    return "?";
}

// The lines of a file of about `size` content bytes: lengths cycle through empty lines, one byte and
// the lengths around the eight-byte blocks.
std::vector<std::string> MakeLines(TContent content, size_t size) {
    static const size_t lengths[] = {5, 0, 1, 7, 8, 9, 16, 17, 0, 31, 64, 3};
    std::vector<std::string> lines;
    size_t total = 0, k = 0, n = 0;
    while (total < size) {
        const size_t len = std::min(lengths[k++ % std::size(lengths)], size - total);
        std::string line;
        for (size_t i = 0; i < len; ++i, ++n) {
            unsigned char b = 0;
            switch (content) {
            case TContent::Ascii:
                b = static_cast<unsigned char>(' ' + n % 95);
                break;
            case TContent::HighBytes:
                b = static_cast<unsigned char>(n % 3 ? 'a' + n % 26 : 0x80 + n % 128);
                break;
            case TContent::EveryByteButBreaks:
                b = static_cast<unsigned char>(n % 256);
                break;
            }
            if (b == '\r' || b == '\n')
                b = 0x81; // undefined in the code page: kept as the C1 control
            line += static_cast<char>(b);
        }
        total += len;
        lines.push_back(line);
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, TBreaks breaks) {
    static const char* const mixed[] = {"\r\n", "\n", "\r"};
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        const bool last = i + 1 == lines.size();
        switch (breaks) {
        case TBreaks::CrLf:
            out += "\r\n";
            break;
        case TBreaks::Lf:
            out += "\n";
            break;
        case TBreaks::Cr:
            out += "\r";
            break;
        case TBreaks::Mixed:
            out += mixed[i % 3];
            break;
        case TBreaks::MixedWithoutFinal:
            if (!last)
                out += mixed[i % 3];
            break;
        }
    }
    return out;
}

// The lines a reader must see, decoded byte by byte: what the file held between its breaks. A
// file whose last line is empty and unterminated has no such line.
std::vector<std::u16string> ExpectedLines(const std::vector<std::string>& lines, TBreaks breaks) {
    std::vector<std::u16string> r;
    for (const std::string& line : lines) {
        std::u16string u;
        for (unsigned char b : line)
            u += static_cast<char16_t>(hv::Cp1252ToCodePoint(b));
        r.push_back(u);
    }
    if (breaks == TBreaks::MixedWithoutFinal && !r.empty() && r.back().empty())
        r.pop_back();
    return r;
}

class TStringListFileKinds : public ::testing::TestWithParam<std::tuple<TContent, TBreaks, size_t>> {
protected:
    void SetUp() override {
        static int serial = 0;
        FDir = std::filesystem::temp_directory_path() /
               ("hv_rtl_kinds_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }
    std::filesystem::path FDir;
};

TEST_P(TStringListFileKinds, LoadSplitsAsTheByteReaderAndSaveGivesEveryByteBack) {
    const auto [content, breaks, size] = GetParam();
    const std::vector<std::string> lines = MakeLines(content, size);
    const std::string bytes = JoinLines(lines, breaks);
    const std::vector<std::u16string> expected = ExpectedLines(lines, breaks);
    const std::string in = (FDir / "in.txt").string(), out = (FDir / "out.txt").string();
    std::ofstream(in, std::ios::binary) << bytes;

    TStringList l;
    l.Add(u"dropped by the load");
    l.LoadFromFile(in);
    ASSERT_EQ(size_t(l.Count()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(l.Get(int(i)), expected[i]) << "line " << i;

    // written back: the same bytes, every line ended by CR LF
    l.SaveToFile(out);
    std::string saved;
    for (size_t i = 0; i < expected.size(); ++i)
        saved += lines[i] + "\r\n";
    std::ifstream back(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), saved);

    // the text path splits the same way
    TStringList t;
    t.SetText(hv::Cp1252ToUtf16(bytes));
    ASSERT_EQ(t.Count(), l.Count());
    for (int i = 0; i < l.Count(); ++i)
        EXPECT_EQ(t.Get(i), l.Get(i)) << "line " << i;

    // from a stream's position on, as LoadFromStream reads
    hv::TMemoryStream stream;
    stream.WriteBuffer(std::string("skipped") + bytes);
    stream.SetPosition(7);
    TStringList s;
    s.LoadFromStream(stream);
    EXPECT_EQ(s.Count(), l.Count());
}

INSTANTIATE_TEST_SUITE_P(ContentBreaksAndSizes, TStringListFileKinds,
                         ::testing::Combine(::testing::Values(TContent::Ascii, TContent::HighBytes,
                                                              TContent::EveryByteButBreaks),
                                            ::testing::Values(TBreaks::CrLf, TBreaks::Lf, TBreaks::Cr,
                                                              TBreaks::Mixed, TBreaks::MixedWithoutFinal),
                                            ::testing::Values(size_t(0), size_t(1), size_t(8), size_t(9),
                                                              size_t(4097), size_t(70000))),
                         [](const auto& info) {
                             return std::string(ContentName(std::get<0>(info.param))) + "_" +
                                    BreaksName(std::get<1>(info.param)) + "_" +
                                    std::to_string(std::get<2>(info.param));
                         });

TEST_F(TStringListFiles, HighBytesRoundTrip) {
    // Every byte but the line breaks, in CR LF lines.
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        if (b == '\r' || b == '\n')
            continue;
        bytes += char(b);
        if (b % 32 == 31)
            bytes += "\r\n";
    }
    bytes += "\r\n";
    Write(PathOf("in.txt"), bytes);
    TStringList l;
    l.LoadFromFile(PathOf("in.txt"));
    EXPECT_EQ(l.Count(), 9);
    EXPECT_EQ(l.Get(4)[0], u'\u20AC'); // 0x80 is the euro sign
    l.SaveToFile(PathOf("out.txt"));
    EXPECT_EQ(Read(PathOf("out.txt")), bytes);
}

TEST_F(TStringListFiles, MixedLineBreaksAreWrittenCrLf) {
    Write(PathOf("mixed.txt"), "a\nb\r\nc\rd");
    TStringList l;
    l.LoadFromFile(PathOf("mixed.txt"));
    EXPECT_EQ(Dump(l), "4:<a><b><c><d>");
    l.Add(Str("Müller")); // outside ASCII, inside the code page
    l.Add(Str("日本"));   // outside the code page: "?"
    l.SaveToFile(PathOf("mixed.txt"));
    EXPECT_EQ(Read(PathOf("mixed.txt")), "a\r\nb\r\nc\r\nd\r\nM\xFCller\r\n??\r\n");
}

TEST_F(TStringListFiles, MissingFileRaisesAndKeepsTheList) {
    TStringList l;
    l.Add(u"keep");
    EXPECT_THROW(l.LoadFromFile(PathOf("missing.txt")), hv::EFOpenError);
    EXPECT_EQ(Dump(l), "1:<keep>");
    EXPECT_THROW(l.SaveToFile(PathOf("no/such/dir.txt")), hv::EFCreateError);
}

// What LoadFromFile meets besides a plain file: a folder and a file another holder keeps to itself
// are refused with the list untouched; an empty file empties the list.
TEST_F(TStringListFiles, LoadFromFileOfWhatIsNoReadableText) {
    Write(PathOf("held.txt"), "held\r\n");
    Write(PathOf("empty.txt"), "");
    std::filesystem::create_directory(PathOf("folder"));
    hv::TFileStream holder(PathOf("held.txt"), hv::fmOpenReadWrite | hv::fmShareExclusive);
    const struct {
        const char* Name;
        bool Raises;
        const char* After;
    } cases[] = {
        {"folder", true, "1:<keep>"},
        {"held.txt", true, "1:<keep>"},
        {"empty.txt", false, "0:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TStringList l;
        l.Add(u"keep");
        if (c.Raises)
            EXPECT_THROW(l.LoadFromFile(PathOf(c.Name)), hv::EFOpenError);
        else
            l.LoadFromFile(PathOf(c.Name));
        EXPECT_EQ(Dump(l), c.After);
    }
}

} // namespace

namespace {

TEST(ScriptStreams, StringBuffersAreSingleByteText) {
    hv::TMemoryStream m;
    EXPECT_EQ(StreamWrite(m, Str("a€ü日x"), 4), 4); // the fourth character lacks a byte: "?"
    EXPECT_EQ(std::string(m.Bytes()), "a\x80\xFC?");
    EXPECT_EQ(StreamWrite(m, u"xyz", 99), 3); // never past the buffer
    EXPECT_EQ(StreamSeek(m, 1, 0), 1);
    TStr buffer = u"old";
    EXPECT_EQ(StreamRead(m, buffer, 2), 2);
    EXPECT_EQ(Utf8(buffer), "€ü");
    EXPECT_EQ(StreamRead(m, buffer, 1000), 4); // the rest, not 1000
    EXPECT_EQ(Utf8(buffer), "?xyz");
    EXPECT_EQ(StreamRead(m, buffer, 10), 0);
    EXPECT_EQ(buffer, u"");
    EXPECT_EQ(StreamSeek(m, -2, 2), 5);
    EXPECT_EQ(StreamSeek(m, 1, 1), 6);
    EXPECT_THROW(StreamSeek(m, 0, 3), hv::EStreamError);

    auto s = CreateStringStream(Str("Grüße"));
    EXPECT_EQ(s->Size(), 5);
    s->SetPosition(s->Size());
    WriteString(*s, u"!");
    EXPECT_EQ(Utf8(DataString(*s)), "Grüße!");
    s->SetPosition(2);
    EXPECT_EQ(Utf8(ReadString(*s, 2)), "üß");
}

TEST(ScriptStreams, ListsReadFromThePositionAndWriteAtIt) {
    hv::TMemoryStream m;
    m.WriteBuffer(std::string_view("skip\r\none\ntwo"));
    m.SetPosition(6);
    TStringList l;
    l.LoadFromStream(m);
    EXPECT_EQ(Dump(l), "2:<one><two>");
    m.SetPosition(4);
    l.SaveToStream(m);
    EXPECT_EQ(std::string(m.Bytes()), "skipone\r\ntwo\r\n");
}

TEST_F(TStringListFiles, FileStreamModes) {
    const TStr name = Str(PathOf("fs.bin"));
    {
        auto f = CreateFileStream(name, hv::fmCreate);
        EXPECT_EQ(StreamWrite(*f, Str("ÿ€"), 2), 2);
    }
    EXPECT_EQ(Read(PathOf("fs.bin")), "\xFF\x80");
    {
        auto f = CreateFileStream(name, hv::fmOpenRead | hv::fmShareDenyNone);
        hv::TMemoryStream copy;
        EXPECT_EQ(copy.CopyFrom(*f, 0), 2);
        EXPECT_EQ(std::string(copy.Bytes()), "\xFF\x80");
    }
    EXPECT_THROW(CreateFileStream(name, 0x0103), hv::EStreamError);
    EXPECT_THROW(CreateFileStream(name, 7), hv::EStreamError);
    EXPECT_THROW(CreateFileStream(Str(PathOf("missing")), hv::fmOpenRead), hv::EFOpenError);
}

} // namespace

namespace {

TEST(TStringList, AssignTakesOnlyStringLists) {
    class TOther : public TPersistent {
        const char* ClassName() const override { return "TOther"; }
    } other;
    TStringList l;
    l.Add(u"kept");
    EXPECT_THROW(l.Assign(other), hv::EConvertError);
    EXPECT_EQ(Dump(l), "1:<kept>");
}

} // namespace

namespace {

// A list loaded from bytes or set from a text keeps its lines in one block; what scripts and
// plug-ins read of it is what a list built entry by entry holds, before and after its lines change.
TEST(TStringList, LoadedLinesReadAsListsBuiltEntryByEntry) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += std::to_string(100000 + i) + ",M\xFCller \x80" + std::string(size_t(i % 7), ' ') + "," +
                 (i % 5 ? "code=" + std::to_string(i % 13) : "x") + (i % 3 ? "\r\n" : "\n");
    // ref holds every entry in a cell of its own (a changed line takes one); added gets them one by
    // one, by every way of appending
    TStringList ref, added;
    for (size_t p = 0; p < bytes.size();) {
        const size_t end = bytes.find('\n', p);
        const size_t cut = end > p && bytes[end - 1] == '\r' ? end - 1 : end;
        const TStr line = hv::Cp1252ToUtf16(std::string_view(bytes).substr(p, cut - p));
        ref.Add(line);
        ref.Put(ref.Count() - 1, line);
        switch (ref.Count() % 3) {
        case 0:
            added.Add(line);
            break;
        case 1:
            added.Append(line);
            break;
        default:
            added.Insert(added.Count(), line);
            break;
        }
        p = end + 1;
    }
    hv::TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    TStringList loaded, set, split;
    loaded.LoadFromStream(stream);
    set.SetText(ref.Text());
    split.SetStrictDelimiter(true);
    split.SetDelimiter(u'|');
    TStr joined;
    for (int i = 0; i < ref.Count(); ++i)
        joined += (i ? u"|" : u"") + ref.Get(i);
    split.SetDelimitedText(joined);
    split.SetStrictDelimiter(false); // CommaText below quotes as ref's does
    // the entries cost a word each beside the bytes (lines of 26 bytes here), not a cell and a
    // string each (some five times the bytes)
    EXPECT_LT(loaded.NativeSize(), bytes.size() * 3 / 2);
    EXPECT_LT(set.NativeSize(), bytes.size() * 3 / 2);
    EXPECT_LT(split.NativeSize(), bytes.size() * 3 / 2);
    // and the block of added ones grows by steps, with room for more
    EXPECT_LT(added.NativeSize(), bytes.size() * 5 / 2);
    EXPECT_GT(ref.NativeSize(), bytes.size() * 3);
    for (TStringList* l : {&loaded, &set, &split, &added}) {
        ASSERT_EQ(l->Count(), ref.Count());
        l->Put(7, u"changed \u20AC");
        l->Insert(3, u"inserted");
        l->Delete(11);
        l->Exchange(0, 19999);
    }
    ref.Put(7, u"changed \u20AC");
    ref.Insert(3, u"inserted");
    ref.Delete(11);
    ref.Exchange(0, 19999);
    for (TStringList* l : {&loaded, &set, &split, &added}) {
        SCOPED_TRACE(l == &loaded ? "loaded" : l == &set ? "set" : l == &split ? "split" : "added");
        for (int i = 0; i < ref.Count(); ++i)
            ASSERT_EQ(l->Get(i), ref.Get(i)) << i;
        EXPECT_EQ(l->Text(), ref.Text());
        EXPECT_EQ(l->CommaText(), ref.CommaText());
        EXPECT_EQ(l->IndexOf(ref.Get(12345)), ref.IndexOf(ref.Get(12345)));
        EXPECT_EQ(l->IndexOfName(u"100009,M\u00fcller \u20AC  ,code"), ref.IndexOfName(u"100009,M\u00fcller \u20AC  ,code"));
        EXPECT_EQ(l->Values(u"100009,M\u00fcller \u20AC  ,code"), u"9");
        int index = -1;
        EXPECT_EQ(l->Find(u"1", index), ref.Find(u"1", index)); // an unsorted list searches as it may
        l->SetSorted(true);
    }
    ref.SetSorted(true);
    for (TStringList* l : {&loaded, &set, &split, &added}) {
        for (int i = 0; i < ref.Count(); ++i)
            ASSERT_EQ(l->Get(i), ref.Get(i)) << i;
        l->Add(u"100000");
        l->Clear();
        EXPECT_EQ(l->Count(), 0);
    }
}

// The plain model of a list: every entry added one by one, as TStrings itself splits a text.
class TPlainStrings : public TStrings {
public:
    int Count() const override { return int(F.size()); }
    TStrView View(int index, TStr&) const override { return F.at(size_t(index)); }
    void Put(int index, TStrView s) override { F.at(size_t(index)) = s; }
    void Insert(int index, TStrView s) override { F.insert(F.begin() + index, TStr(s)); }
    void Delete(int index) override { F.erase(F.begin() + index); }
    void Clear() override { F.clear(); }
    int CompareStrings(TStrView a, TStrView b) const override {
        return CaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
    }
    bool CaseSensitive = false;

private:
    std::vector<TStr> F;
};

// The entries of a list stably sorted as a list sorts them.
std::vector<TStr> SortedEntries(const TStrings& l, bool caseSensitive) {
    std::vector<TStr> order;
    for (int i = 0; i < l.Count(); ++i)
        order.push_back(l.Get(i));
    std::stable_sort(order.begin(), order.end(), [caseSensitive](const TStr& a, const TStr& b) {
        return (caseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b)) < 0;
    });
    return order;
}

// One list split again and again (a file's lines into the same list) reads as the plain model
// splits each text: whatever the list held before (cells, lines of a block, the room of a longer
// text), with and without strict delimiters, quotes, a delimiter at either end, units with no byte.
TEST(TStringList, ListSplitAgainAndAgainReadsAsThePlainModel) {
    TStr longText;
    for (int i = 0; i < 800; ++i) // past the length up to which a line's room is guessed, not counted
        longText += u"field" + Str(std::to_string(i)) + u",";
    const TStr texts[] = {u"a,b,c",   u"1,22,333,", u"",        u",",          u"x",          u"\"q,r\",s",
                          longText,   u"a,b",       u",a,,b",   u"  a , b ",   u"a\"b,c",     u"'a,b',c",
                          u"\u20AC,\u00FF,z", u"kelvin \u212A,z", u"a;b,c", TStr(u"nul\0,x", 6), u"last"};
    enum TBefore { Empty, Added, Loaded };
    for (const bool strict : {true, false})
        for (const char16_t quote : {u'"', u'\''})
            for (const TBefore before : {Empty, Added, Loaded}) {
                SCOPED_TRACE(std::string(strict ? "strict" : "not strict") + ", quote " + char(quote) + ", before " +
                             std::to_string(int(before)));
                TStringList list;
                if (before == Added)
                    for (const char16_t* s : {u"one", u"two", u"three"})
                        list.Add(s);
                if (before == Loaded)
                    list.SetText(u"l1\r\nl2\r\nl3");
                list.SetStrictDelimiter(strict);
                list.SetQuoteChar(quote);
                for (const TStr& text : texts) {
                    SCOPED_TRACE(Utf8(text).substr(0, 40));
                    TPlainStrings model;
                    model.SetStrictDelimiter(strict);
                    model.SetQuoteChar(quote);
                    model.SetDelimitedText(text);
                    list.SetDelimitedText(text);
                    ASSERT_EQ(Dump(list), Dump(model));
                    ASSERT_EQ(list.Text(), model.Text());
                    if (&text != &texts[6]) {
                        EXPECT_LT(list.NativeSize(), 1500u) << "the room of the long text is given back";
                    }
                }
                // a NUL is part of an entry either way
                list.SetDelimitedText(TStr(u"a\0b,c", 5));
                EXPECT_EQ(Dump(list), std::string("2:<a\0b><c>", 10));
                // and it stays a list like any other
                list.Put(0, u"changed");
                list.Add(u"added");
                list.SetDelimitedText(u"p,q");
                EXPECT_EQ(Dump(list), "2:<p><q>");
            }
}

// Line breaks wherever they fall: texts thick with CR, LF and CR LF (a pair split across the blocks
// a reader looks at together, a break first or last, runs of breaks) are split by a load and by Text
// as the plain model splits the same text, one unit at a time.
TEST(TStringList, BreaksAnywhereSplitAsThePlainModel) {
    std::mt19937 random(42);
    const char pieces[] = {'a', 'b', '\r', '\n', '\xE9'};
    for (int round = 0; round < 400; ++round) {
        std::string bytes;
        const size_t length = size_t(round % 100) + (round >= 300 ? 4000 : 0);
        for (size_t i = 0; i < length; ++i)
            bytes += pieces[random() % (round % 3 == 0 ? 5 : 3) + (round % 3 == 0 ? 0 : 2)];
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(length) + " bytes");
        TPlainStrings model;
        model.SetText(hv::Cp1252ToUtf16(bytes));
        hv::TMemoryStream stream;
        stream.WriteBuffer(bytes);
        stream.SetPosition(0);
        TStringList loaded, set;
        loaded.LoadFromStream(stream);
        set.SetText(hv::Cp1252ToUtf16(bytes));
        ASSERT_EQ(Dump(loaded), Dump(model));
        ASSERT_EQ(Dump(set), Dump(model));
    }
    // every run of up to four breaks and letters, at every place around the edges of the 16 and 64
    // bytes read together, inside a text and at its very end (a text ending in CR, LF CR, ...)
    for (int pattern = 0; pattern < 81; ++pattern)
        for (size_t at = 0; at <= 130; ++at)
            for (const bool last : {false, true}) {
                std::string run;
                for (int k = 0, p = pattern; k < 4; ++k, p /= 3)
                    run += "\r\nb"[p % 3];
                const std::string bytes = std::string(at, 'a') + run + (last ? "" : std::string(140 - at, 'c'));
                TPlainStrings model;
                model.SetText(hv::Cp1252ToUtf16(bytes));
                hv::TMemoryStream stream;
                stream.WriteBuffer(bytes);
                stream.SetPosition(0);
                TStringList loaded;
                loaded.LoadFromStream(stream);
                ASSERT_EQ(Dump(loaded), Dump(model)) << pattern << " at " << at << (last ? " last" : "");
            }
}

// Texts with units that have no byte of their own, and the edges of a text: every entry reads back
// as it was given, whichever way the list keeps it.
// Entries appended one by one (lines of the list's block) mixed with every change of the list read
// as the plain model at every step: a loaded text or none to start from (the first entries then
// take cells), entries with units that have no byte, lines deleted and changed until the block is
// compacted as it grows. A list used as a queue keeps its room bounded by what it holds, not by
// what passed through it.
TEST(TStringList, EntriesAddedOneByOneReadAsThePlainModel) {
    const TStr words[] = {u"a",
                          u"",
                          u"word",
                          u"M\u00fcller \u20AC",
                          u"no byte \u0081",
                          u"K\u212a",
                          u"longer entry of some bytes"};
    for (const char* start : {"", "x\r\n\r\nloaded\nline\r\n"}) {
        SCOPED_TRACE(std::string("starting from \"") + start + "\"");
        std::mt19937 rng(42);
        auto pick = [&](size_t n) { return size_t(rng() % n); };
        TStringList l;
        TPlainStrings m;
        l.SetText(Str(start));
        m.SetText(Str(start));
        // any unit of the code page, units with no byte (lone surrogates among them), breaks and
        // NULs inside an entry, the separators and quotes, and an entry some hundreds long
        const TStr extra[] = {u"\u212A", u"\u0130", u"\u0131", u"\xD800", u"\xDC00", u"\U0001F600",
                              TStr(u"\0", 1), u"\r", u"\n", u"\r\n", u"=", u",", u"\"", u" ", u"\u0178\u00FF",
                              TStr(300, u'q')};
        auto word = [&] {
            TStr w;
            for (size_t k = pick(4); k > 0; --k)
                if (pick(3) == 0) {
                    w += extra[pick(std::size(extra))];
                } else {
                    const char byte = char(pick(256));
                    w += hv::Cp1252ToUtf16(std::string_view(&byte, 1));
                }
            return w;
        };
        // what the list answers and how it changes, as the model does: searches, moves, names and
        // values, the case mode, a sorted spell, texts and streams written and read back, copies
        auto otherChange = [&](size_t op, int n, auto some) {
            if (op == 10) {
                const int i = int(pick(size_t(n))), j = int(pick(size_t(n)));
                l.Move(i, j);
                m.Move(i, j);
            } else if (op == 11) {
                const TStr e = some();
                ASSERT_EQ(l.IndexOf(e), m.IndexOf(e)) << Utf8(e);
            } else if (op == 12) {
                TStr name = some();
                name = name.substr(0, std::min(name.find(m.NameValueSeparator()), name.size()));
                ASSERT_EQ(l.IndexOfName(name), m.IndexOfName(name)) << Utf8(name);
                ASSERT_EQ(l.Values(name), m.Values(name)) << Utf8(name);
            } else if (op == 13) {
                TStr name = some();
                name = name.substr(0, std::min(name.find(m.NameValueSeparator()), name.size()));
                const TStr value = pick(4) == 0 ? TStr() : word();
                l.SetValues(name, value);
                m.SetValues(name, value);
            } else if (op == 14) {
                l.SetCaseSensitive(!l.CaseSensitive());
                m.CaseSensitive = l.CaseSensitive();
                // names and values apart at another separator now and then: one of ASCII, one of the
                // code page's high bytes, one with no byte
                const char16_t separator = u"==:\u20AC\u0100"[pick(5)];
                l.SetNameValueSeparator(separator);
                m.SetNameValueSeparator(separator);
            } else if (op == 15) {
                l.SetSorted(true);
                const std::vector<TStr> order = SortedEntries(m, m.CaseSensitive);
                m.Clear();
                for (const TStr& e : order)
                    m.Add(e);
                ASSERT_EQ(Dump(l), Dump(m));
                const TStr e = some();
                int index = -1;
                const bool found = l.Find(e, index);
                ASSERT_EQ(found, m.IndexOf(e) >= 0) << Utf8(e);
                if (found) {
                    ASSERT_EQ(index, m.IndexOf(e)) << Utf8(e);
                }
                l.SetSorted(false);
            } else if (op == 16) {
                // written as the model writes, and read back (entries with breaks become more lines)
                hv::TMemoryStream written, expected;
                l.SaveToStream(written);
                m.SaveToStream(expected);
                ASSERT_EQ(written.Bytes(), expected.Bytes());
                written.SetPosition(0);
                expected.SetPosition(0);
                l.LoadFromStream(written);
                m.LoadFromStream(expected);
            } else if (op == 17) {
                const TStr text = m.Text();
                ASSERT_EQ(l.Text(), text);
                if (pick(2) == 0) {
                    l.SetText(text);
                    m.SetText(text);
                }
            } else if (op == 18) {
                const bool strict = pick(2) == 0;
                l.SetStrictDelimiter(strict);
                m.SetStrictDelimiter(strict);
                const TStr text = m.CommaText();
                ASSERT_EQ(l.CommaText(), text);
                ASSERT_EQ(l.DelimitedText(), m.DelimitedText());
                if (pick(2) == 0) {
                    l.SetCommaText(text);
                    m.SetCommaText(text);
                } else if (pick(16) == 0) { // rarely: the list is to grow past its first entries
                    const TStr line = word() + u"," + word() + u",," + word();
                    l.SetDelimitedText(line);
                    m.SetDelimitedText(line);
                }
            } else {
                TStringList copy;
                copy.Assign(l);
                ASSERT_EQ(Dump(copy), Dump(m));
                if (pick(4) == 0 && n < 1000) {
                    copy.AddStrings(l);
                    l.Assign(copy);
                    m.AddStrings(m);
                } else if (pick(32) == 0) {
                    l.Clear();
                    m.Clear();
                }
            }
        };
        for (int step = 0; step < 6000; ++step) {
            const TStr w = (pick(4) == 0 ? word() : words[pick(std::size(words))]) + Str(std::to_string(step % 97));
            const int n = m.Count();
            // the list grows, then shrinks (its block then holds more dead lines than live ones), and so on
            size_t op = n == 0 ? 0 : pick(20);
            if ((step / 1000) % 2 == 1 && op < 3 && n > 0)
                op = 6;
            // an entry of the list, or one like it in the other case
            auto some = [&] {
                TStr e = n > 0 && pick(3) > 0 ? m.Get(int(pick(size_t(n)))) : word();
                return pick(3) == 0 ? AnsiUpperCase(e) : e;
            };
            if (op >= 10) {
                ASSERT_NO_FATAL_FAILURE(otherChange(op, n, some)) << step;
                if (step % 50 == 0) {
                    ASSERT_EQ(Dump(l), Dump(m)) << step;
                }
                continue;
            }
            if (op < 4) {
                ASSERT_EQ(l.Add(w), n);
                m.Add(w);
            } else if (op == 4) {
                l.Insert(n, w);
                m.Insert(n, w);
            } else if (op == 5) {
                const int i = int(pick(size_t(n) + 1));
                l.Insert(i, w);
                m.Insert(i, w);
            } else if (op < 8) {
                const int i = int(pick(size_t(n)));
                l.Delete(i);
                m.Delete(i);
            } else if (op == 8) {
                const int i = int(pick(size_t(n)));
                l.Put(i, w);
                m.Put(i, w);
            } else {
                const int i = int(pick(size_t(n))), j = int(pick(size_t(n)));
                l.Exchange(i, j);
                m.Exchange(i, j);
            }
            if (step % 400 == 399) {
                // sorted in place (lines, the first cells joining them) or as cells, either case
                const bool caseSensitive = step % 800 == 799;
                l.SetCaseSensitive(caseSensitive);
                m.CaseSensitive = caseSensitive;
                l.Sort();
                const std::vector<TStr> order = SortedEntries(m, caseSensitive);
                m.Clear();
                for (const TStr& e : order)
                    m.Add(e);
            }
            if (step % 50 == 0 || step > 5990 || step % 400 == 399) {
                ASSERT_EQ(Dump(l), Dump(m)) << step;
            }
        }
        EXPECT_EQ(l.Text(), m.Text());
        EXPECT_EQ(l.CommaText(), m.CommaText());
        TStringList copy;
        copy.Assign(l);
        copy.AddStrings(l);
        m.AddStrings(m);
        EXPECT_EQ(Dump(copy), Dump(m));
        copy.SetSorted(true);
        const std::vector<TStr> order = SortedEntries(m, false);
        ASSERT_EQ(copy.Count(), int(order.size()));
        for (int i = 0; i < copy.Count(); ++i)
            ASSERT_EQ(copy.Get(i), order[size_t(i)]) << i;
    }
    // a queue: 300 entries at a time (past those a list keeps in cells), a hundred thousand through it
    TStringList queue;
    size_t most = 0;
    for (int i = 0; i < 100000; ++i) {
        queue.Add(u"queued entry " + Str(std::to_string(i)));
        if (queue.Count() > 300)
            queue.Delete(0);
        most = std::max(most, queue.NativeSize());
        ASSERT_EQ(Utf8(queue.Get(0)), "queued entry " + std::to_string(std::max(0, i - 299))) << i;
    }
    EXPECT_LT(most, size_t(64) << 10);
}

// A list of lines is sorted on its bytes: the order is the one its entries take as cells, for every
// byte (letters that differ only in case or accent, the letters of 0x80-0x9F, the bytes with no
// character), equal entries in their order, in both case modes, whether the list holds lines only,
// lines after its first entries in cells, or an entry with no byte (which keeps it in cells).
TEST(TStringList, SortOnBytesOrdersAsTheCellSort) {
    std::vector<TStr> entries;
    for (const char* s : {"Abc", "abc", "ABC", "abc", "aBc", "abd", "Ab", "", "a", "A", "\xC4" "bc", "\xE4" "bc",
                          "\xE1" "bc", "\xC1" "bc", "\xE4" "bc", "\x9F", "\xFF", "\x8C", "\x9C", "\xDF", "ss", "\x80",
                          "\x81x", "\x8Dx", "record 10", "record 9", "RECORD 9", "record 9 of the day"})
        entries.push_back(hv::Cp1252ToUtf16(s));
    for (int b = 0; b < 256; ++b) {
        if (b == '\r' || b == '\n') // they would break a loaded line
            continue;
        const std::string one(1, char(b));
        entries.push_back(hv::Cp1252ToUtf16(one));
        entries.push_back(hv::Cp1252ToUtf16("a" + one + "b"));
        entries.push_back(hv::Cp1252ToUtf16(std::string("twelve bytes") + one));
    }
    enum TKept { Lines, CellsThenLines, Cells, NoByte };
    for (const bool caseSensitive : {false, true})
        for (const TKept kept : {Lines, CellsThenLines, Cells, NoByte}) {
            SCOPED_TRACE(std::string(caseSensitive ? "case-sensitive" : "without case") + ", kept " +
                         std::to_string(int(kept)));
            TStringList l, model;
            TStr text;
            for (const TStr& e : entries)
                text += e + u"\r\n";
            if (kept == Lines)
                l.SetText(text);
            for (const TStr& e : entries) {
                model.Add(e);
                model.Put(model.Count() - 1, e);
                if (kept == CellsThenLines || kept == NoByte)
                    l.Add(e);
                else if (kept == Cells)
                    l.Insert(0, e);
            }
            if (kept == Cells)
                for (int i = 0; i < int(entries.size()); ++i)
                    l.Put(i, entries[size_t(i)]);
            if (kept == NoByte) {
                l.Add(u"\u0100bc");
                model.Add(u"\u0100bc");
            }
            ASSERT_EQ(Dump(l), Dump(model));
            l.SetCaseSensitive(caseSensitive);
            model.SetCaseSensitive(caseSensitive);
            l.Sort();
            const std::vector<TStr> order = SortedEntries(model, caseSensitive);
            model.Sort();
            ASSERT_EQ(l.Count(), int(order.size()));
            for (int i = 0; i < l.Count(); ++i) {
                ASSERT_EQ(l.Get(i), order[size_t(i)]) << i;
                ASSERT_EQ(model.Get(i), order[size_t(i)]) << i;
            }
            // and the sorted list reads, writes and changes as any other
            EXPECT_EQ(l.Text(), model.Text());
            hv::TMemoryStream written, expected;
            l.SaveToStream(written);
            model.SaveToStream(expected);
            EXPECT_EQ(written.Bytes(), expected.Bytes());
            l.Add(u"added");
            l.Delete(3);
            l.SetSorted(true);
            EXPECT_EQ(l.IndexOf(u"ADDED") >= 0, !caseSensitive);
        }
}

// IndexOf, IndexOfName and Values find in lines (compared on their bytes) what they find in cells,
// in both case modes: letters that differ in case or accent, a key with a unit that has no byte (the
// Kelvin sign equals "k" without case), a name whose entry has an earlier separator, cells among
// the lines.
TEST(TStringList, SearchesFindInLinesWhatTheyFindInCells) {
    const char* const texts[] = {"key", "K\xFCr=1", "k\xDCR=2", "a=b=c", "a==x", "Stra\xDF" "e=3", "=empty",
                                 "name", "name=", "NAME=4", "\x80=euro", "x\x81=5", "kelvin", "last=6"};
    const TStr keys[] = {u"key",        u"KEY",     u"\u212Aey", u"k\u00fcr", u"K\u00dcR", u"a",     u"a=b",
                         u"stra\u00dfe", u"",       u"name",     u"NAME",     u"\u20AC",   u"x\u0081", u"missing",
                         u"\u212Aelvin", u"LAST",   u"k\u00fcr=1"};
    for (const bool caseSensitive : {false, true})
        for (const bool cellsAmong : {false, true}) {
            SCOPED_TRACE(std::string(caseSensitive ? "case-sensitive" : "without case") +
                         (cellsAmong ? ", cells among the lines" : ""));
            TStringList lines, cells;
            TStr text;
            for (const char* t : texts)
                text += hv::Cp1252ToUtf16(t) + u"\r\n";
            lines.SetText(text);
            for (const char* t : texts) {
                cells.Add(hv::Cp1252ToUtf16(t));
                cells.Put(cells.Count() - 1, hv::Cp1252ToUtf16(t));
            }
            if (cellsAmong) {
                for (TStringList* l : {&lines, &cells}) {
                    l->Put(2, u"changed=7");
                    l->Put(5, u"Kelvin \u212A=8");
                }
            }
            lines.SetCaseSensitive(caseSensitive);
            cells.SetCaseSensitive(caseSensitive);
            for (const TStr& key : keys) {
                SCOPED_TRACE(Utf8(key));
                EXPECT_EQ(lines.IndexOf(key), cells.IndexOf(key));
                EXPECT_EQ(lines.IndexOfName(key), cells.IndexOfName(key));
                EXPECT_EQ(lines.Values(key), cells.Values(key));
            }
            // a few answers pinned, so that both cannot be wrong alike
            EXPECT_EQ(lines.IndexOf(u"\u212Aey"), caseSensitive ? -1 : 0);
            EXPECT_EQ(lines.IndexOf(u"KEY"), caseSensitive ? -1 : 0);
            EXPECT_EQ(lines.IndexOfName(u"K\u00dcR"), caseSensitive ? -1 : 1);
            EXPECT_EQ(lines.IndexOfName(u"k\u00dcR"), caseSensitive ? (cellsAmong ? -1 : 2) : 1);
            EXPECT_EQ(lines.IndexOfName(u"a"), 3);
            EXPECT_EQ(lines.Values(u"\u20AC"), u"euro");
        }
}

TEST(TStringList, TextsOfEveryUnitReadBackAsGiven) {
    const TStr texts[] = {
        u"plain\r\nascii",
        TStr(u"nul\0inside\r\n", 12),
        u"euro \u20AC and \u00FF\r\nand the five undefined \u0081\u008D\u008F\u0090\u009D",
        u"C1 control \u0080 has no byte",
        u"Kelvin \u212A\nand a pair \U0001F600",
        u"\r\n\r\n",
        u"x",
    };
    for (const TStr& text : texts) {
        SCOPED_TRACE(Utf8(text));
        TStringList byLines, byLine;
        byLines.SetText(text);
        size_t p = 0;
        while (p < text.size()) {
            size_t end = std::min(text.find_first_of(u"\r\n", p), text.size());
            byLine.Add(text.substr(p, end - p));
            p = end;
            if (p < text.size() && text[p] == u'\r')
                ++p;
            if (p < text.size() && text[p] == u'\n')
                ++p;
        }
        EXPECT_EQ(Dump(byLines), Dump(byLine));
        for (int i = 0; i < byLine.Count(); ++i)
            EXPECT_EQ(byLines.Get(i), byLine.Get(i));
        // split at the blanks: the pieces between them, and an empty one after a blank at the end
        TStringList split, pieces;
        split.SetStrictDelimiter(true);
        split.SetDelimiter(u' ');
        split.SetDelimitedText(text);
        for (size_t from = 0;;) {
            const size_t blank = text.find(u' ', from);
            pieces.Add(text.substr(from, blank == TStr::npos ? TStr::npos : blank - from));
            if (blank == TStr::npos)
                break;
            from = blank + 1;
        }
        EXPECT_EQ(Dump(split), Dump(pieces));
    }
}

} // namespace
