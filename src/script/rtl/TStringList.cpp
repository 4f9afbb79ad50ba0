#include "script/rtl/TStringList.h"

#include "foundation/text/Codec.h"

#include "foundation/io/Stream.h"
#include "script/rtl/ScriptStreams.h"

#include <algorithm>

namespace hv::rtl {

namespace {

const TStrView LineBreak = u"\r\n";

} // namespace

void TStrings::IndexError(int index) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

int TStrings::Add(const TStr& s) {
    int index = Count();
    Insert(index, s);
    return index;
}

void TStrings::Exchange(int index1, int index2) {
    TStr a = Get(index1);
    TStr b = Get(index2);
    Put(index1, b);
    Put(index2, a);
}

int TStrings::IndexOf(const TStr& s) const {
    for (int i = 0, n = Count(); i < n; ++i)
        if (CompareStrings(Get(i), s) == 0)
            return i;
    return -1;
}

void TStrings::AddStrings(const TStrings& strings) {
    if (&strings == this) {
        std::vector<TStr> copy;
        for (int i = 0; i < strings.Count(); ++i)
            copy.push_back(strings.Get(i));
        for (const auto& s : copy)
            Add(s);
        return;
    }
    BeginUpdate();
    for (int i = 0, n = strings.Count(); i < n; ++i)
        Add(strings.Get(i));
    EndUpdate();
}

void TStrings::Assign(const TPersistent& persistent) {
    auto* strings = dynamic_cast<const TStrings*>(&persistent);
    if (!strings) {
        TPersistent::Assign(persistent);
        return;
    }
    const TStrings& source = *strings;
    if (&source == this)
        return;
    Clear();
    AddStrings(source);
    FDelimiter = source.FDelimiter;
    FQuoteChar = source.FQuoteChar;
    FNameValueSeparator = source.FNameValueSeparator;
    FStrictDelimiter = source.FStrictDelimiter;
}

void TStrings::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex)
        return;
    TStr s = Get(curIndex);
    if (newIndex < 0 || newIndex >= Count())
        IndexError(newIndex);
    Delete(curIndex);
    Insert(newIndex, s);
}

int TStrings::IndexOfName(const TStr& name) const {
    // Names of another length never compare equal (folding keeps the length): those entries
    // are passed over without looking for their separator.
    const size_t len = name.size();
    for (int i = 0, n = Count(); i < n; ++i) {
        const TStr& s = Get(i);
        if (s.size() <= len || s[len] != FNameValueSeparator)
            continue;
        // the name is what stands before the first separator
        if (CompareStrings(TStrView(s).substr(0, len), name) == 0 && s.find(FNameValueSeparator) == len)
            return i;
    }
    return -1;
}

TStr TStrings::Names(int index) const {
    const TStr& s = Get(index);
    size_t p = s.find(FNameValueSeparator);
    return p == TStr::npos ? TStr() : s.substr(0, p);
}

TStr TStrings::Values(const TStr& name) const {
    int i = IndexOfName(name);
    return i < 0 ? TStr() : ValueFromIndex(i);
}

void TStrings::SetValues(const TStr& name, const TStr& value) {
    int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    if (i < 0)
        Add(name + FNameValueSeparator + value);
    else
        Put(i, name + FNameValueSeparator + value);
}

TStr TStrings::ValueFromIndex(int index) const {
    const TStr& s = Get(index);
    size_t p = s.find(FNameValueSeparator);
    return p == TStr::npos ? TStr() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(int index, const TStr& value) {
    if (value.empty()) {
        Delete(index);
        return;
    }
    Put(index, Names(index) + FNameValueSeparator + value);
}

TStr TStrings::Text() const {
    TStr r;
    size_t total = 0;
    for (int i = 0, n = Count(); i < n; ++i)
        total += Get(i).size() + LineBreak.size();
    r.reserve(total);
    for (int i = 0, n = Count(); i < n; ++i) {
        r += Get(i);
        r += LineBreak;
    }
    return r;
}

void TStrings::SetText(const TStr& text) {
    BeginUpdate();
    Clear();
    size_t p = 0;
    const size_t n = text.size();
    while (p < n) {
        size_t start = p;
        while (p < n && text[p] != u'\r' && text[p] != u'\n')
            ++p;
        Add(text.substr(start, p - start));
        if (p < n && text[p] == u'\r')
            ++p;
        if (p < n && text[p] == u'\n')
            ++p;
    }
    EndUpdate();
}

TStr TStrings::DelimitedText() const {
    return JoinDelimited(FDelimiter, FQuoteChar);
}

void TStrings::SetDelimitedText(const TStr& text) {
    SplitDelimited(text, FDelimiter, FQuoteChar);
}

// CommaText is DelimitedText with ',' and '"', whatever the list's own two.
TStr TStrings::CommaText() const {
    return JoinDelimited(u',', u'"');
}

void TStrings::SetCommaText(const TStr& text) {
    SplitDelimited(text, u',', u'"');
}

TStr TStrings::JoinDelimited(char16_t delimiter, char16_t quoteChar) const {
    const int n = Count();
    if (n == 1 && Get(0).empty())
        return TStr(2, quoteChar);
    TStr r;
    for (int i = 0; i < n; ++i) {
        const TStr& s = Get(i);
        bool quote = false;
        for (char16_t c : s) {
            if (c == u'\0' || c == quoteChar || c == delimiter || (!FStrictDelimiter && c <= u' ')) {
                quote = true;
                break;
            }
        }
        if (i > 0)
            r += delimiter;
        r += quote ? AnsiQuotedStr(s, quoteChar) : s;
    }
    return r;
}

void TStrings::SplitDelimited(const TStr& text, char16_t delimiter, char16_t quoteChar) {
    BeginUpdate();
    Clear();
    const size_t n = text.size();
    auto isBlank = [](char16_t c) { return c >= 1 && c <= u' '; };
    size_t p = 0;
    if (!FStrictDelimiter)
        while (p < n && isBlank(text[p]))
            ++p;
    while (p < n) {
        TStr s;
        if (text[p] == quoteChar) {
            s = AnsiExtractQuotedStr(text, p, quoteChar);
        } else {
            size_t start = p;
            while (p < n && (FStrictDelimiter || text[p] > u' ') && text[p] != delimiter)
                ++p;
            s = text.substr(start, p - start);
        }
        Add(s);
        if (!FStrictDelimiter)
            while (p < n && isBlank(text[p]))
                ++p;
        if (p < n && text[p] == delimiter) {
            if (p + 1 == n)
                Add(TStr());
            ++p;
            if (!FStrictDelimiter)
                while (p < n && isBlank(text[p]))
                    ++p;
        }
    }
    EndUpdate();
}

void TStrings::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TStrings::SaveToFile(const std::string& fileName) const {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

void TStrings::LoadFromStream(TStream& stream) {
    SetText(StreamReadRest(stream, MaxStringListBytes));
}

void TStrings::SaveToStream(TStream& stream) const {
    stream.WriteBuffer(Utf16ToCp1252(Text()));
}

std::vector<std::string> TStrings::ToUtf8() const {
    std::vector<std::string> r;
    r.reserve(size_t(Count()));
    for (int i = 0, n = Count(); i < n; ++i)
        r.push_back(Utf8(Get(i)));
    return r;
}

const TStr& TStringList::Get(int index) const {
    if (index < 0 || index >= Count())
        IndexError(index);
    return FList[size_t(index)];
}

void TStringList::Put(int index, const TStr& s) {
    if (FSorted)
        throw EStringListError("Operation not allowed on sorted list");
    if (index < 0 || index >= Count())
        IndexError(index);
    FCharge.Add(EntryBytes(s) - EntryBytes(FList[size_t(index)]));
    FList[size_t(index)] = s;
}

void TStringList::Insert(int index, const TStr& s) {
    if (FSorted)
        throw EStringListError("Operation not allowed on sorted list");
    if (index < 0 || index > Count())
        IndexError(index);
    FCharge.Add(EntryBytes(s));
    FList.Insert(size_t(index), s);
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count())
        IndexError(index);
    FCharge.Add(-EntryBytes(FList[size_t(index)]));
    FList.Erase(size_t(index));
}

int TStringList::Add(const TStr& s) {
    if (!FSorted) {
        FCharge.Add(EntryBytes(s));
        FList.Insert(FList.Size(), s);
        return Count() - 1;
    }
    int index;
    if (Find(s, index)) {
        if (FDuplicates == dupIgnore)
            return index;
        if (FDuplicates == dupError)
            throw EStringListError("String list does not allow duplicates");
    }
    FCharge.Add(EntryBytes(s));
    FList.Insert(size_t(index), s);
    return index;
}

void TStringList::Exchange(int index1, int index2) {
    if (index1 < 0 || index1 >= Count())
        IndexError(index1);
    if (index2 < 0 || index2 >= Count())
        IndexError(index2);
    FList.Swap(size_t(index1), size_t(index2));
}

int TStringList::IndexOf(const TStr& s) const {
    if (!FSorted)
        return TStrings::IndexOf(s);
    int index;
    return Find(s, index) ? index : -1;
}

int TStringList::IndexOfName(const TStr& name) const {
    if (!FSorted)
        return TStrings::IndexOfName(name);
    // Both orders compare the folded text first, so the entries that start with the name and
    // the separator (folded) stand in one run; a match is never before where name + separator
    // would be inserted (an entry of that length before it differs in case).
    const char16_t separator = NameValueSeparator();
    const TStr key = name + separator;
    int i;
    Find(key, i);
    for (const int n = Count(); i < n; ++i) {
        const TStr& s = FList[size_t(i)];
        if (s.size() < key.size() || AnsiCompareText(TStrView(s).substr(0, key.size()), key) != 0)
            break;
        if (s.find(separator) == name.size() && CompareStrings(TStrView(s).substr(0, name.size()), name) == 0)
            return i;
    }
    return -1;
}

int TStringList::CompareStrings(TStrView a, TStrView b) const {
    return FCaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

bool TStringList::Find(const TStr& s, int& index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    const bool caseSensitive = FCaseSensitive;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        const TStr& e = FList[size_t(mid)];
        int c = caseSensitive ? AnsiCompareStr(e, s) : AnsiCompareText(e, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0)
                found = true;
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort() {
    if (FSorted || FList.Size() < 2)
        return;
    if (FCaseSensitive)
        FList.StableSort([](const TStr& a, const TStr& b) { return AnsiCompareStr(a, b) < 0; });
    else
        FList.StableSort([](const TStr& a, const TStr& b) { return AnsiCompareText(a, b) < 0; });
}

void TStringList::SetSorted(bool value) {
    if (value == FSorted)
        return;
    if (value)
        Sort();
    FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (value == FCaseSensitive)
        return;
    FCaseSensitive = value;
    if (FSorted) {
        FSorted = false;
        Sort();
        FSorted = true;
    }
}

} // namespace hv::rtl
