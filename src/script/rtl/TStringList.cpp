#include "script/rtl/TStringList.h"

#include "foundation/text/Codec.h"

#include "foundation/io/Stream.h"
#include "script/ScriptMemoryRoom.h"
#include "script/rtl/ScriptStreams.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hv::rtl {

namespace {

const TStrView LineBreak = u"\r\n";

// A long line decoded into a scratch buffer takes its room first (short lines are passed over:
// their buffer is one of the list's own few).
void ChargeDecoded(size_t units) {
    if (units > 65536)
        script::CheckMemoryRoom(int64_t(units * sizeof(char16_t)));
}

// Characters [from, from + count) of an entry seen through scratch, for the script: room first for
// what is held meanwhile (the decoded line, or a copy of the part) and the script's string. A
// decoded line gives its own buffer, not a second copy.
TStr PartOf(TStrView s, TStr& scratch, size_t from, size_t count) {
    const bool decoded = !scratch.empty() && s.data() == scratch.data();
    script::CheckMemoryRoom(int64_t(sizeof(char16_t) * ((decoded ? s.size() : count) + count)));
    if (!decoded)
        return TStr(s.substr(from, count));
    scratch.resize(from + count);
    scratch.erase(0, from);
    return std::move(scratch);
}

// "name=value" as one entry.
TStr NameValue(TStrView name, char16_t separator, TStrView value) {
    TStr r;
    r.reserve(name.size() + 1 + value.size());
    r.append(name);
    r += separator;
    r.append(value);
    return r;
}

// Calls line(view) for every line of text: a line ends at CR LF, LF or CR, and a break at the
// very end starts no further line. Each break character is looked for once from where the last
// search of it stopped, so a text of only one kind of break is not searched again and again.
template <class TChar, class TLine> void ForEachLine(std::basic_string_view<TChar> text, TLine line) {
    const size_t n = text.size();
    size_t nextCr = std::min(text.find(TChar('\r')), n);
    size_t nextLf = std::min(text.find(TChar('\n')), n);
    size_t p = 0;
    while (p < n) {
        if (nextCr < p)
            nextCr = std::min(text.find(TChar('\r'), p), n);
        if (nextLf < p)
            nextLf = std::min(text.find(TChar('\n'), p), n);
        const size_t end = std::min(nextCr, nextLf);
        line(text.substr(p, end - p));
        p = end;
        if (p < n && text[p] == TChar('\r'))
            ++p;
        if (p < n && text[p] == TChar('\n'))
            ++p;
    }
}

#if defined(__SSE2__)
// Bit i set for every byte i of the 16 at p that is c.
unsigned ByteMask16(const char* p, char c) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}
#endif

// The same for bytes, as files are loaded: the breaks are found 16 bytes at a time, both kinds at
// once (a text of CR LF would otherwise take two searches a line, each a call).
template <class TLine> void ForEachLine(std::string_view text, TLine line) {
    const char* s = text.data();
    const size_t n = text.size();
    size_t p = 0; // where the next line starts
    // b: a break at or after p (the LF of a CR LF is below p when its turn comes)
    auto lineTo = [&](size_t b) {
        line(text.substr(p, b - p));
        p = b + 1;
        if (s[b] == '\r' && p < n && s[p] == '\n')
            ++p;
    };
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        for (unsigned m = ByteMask16(s + i, '\r') | ByteMask16(s + i, '\n'); m != 0; m &= m - 1) {
            const size_t b = i + size_t(std::countr_zero(m));
            if (b >= p)
                lineTo(b);
        }
    }
#endif
    for (; i < n; ++i)
        if ((s[i] == '\r' || s[i] == '\n') && i >= p)
            lineTo(i);
    if (p < n)
        line(text.substr(p));
}

// How often c occurs in text.
size_t CountByte(std::string_view text, char c) {
    const char* s = text.data();
    const size_t n = text.size();
    size_t count = 0, i = 0;
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi8(c);
    auto matches = [&](size_t at) { // -1 in each lane that is c
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)), pattern);
    };
    auto add = [&](__m128i lanes) {
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += size_t(_mm_extract_epi16(sums, 0)) + size_t(_mm_extract_epi16(sums, 4));
    };
    // 64 bytes a round; a byte lane gains at most 4 a round, so it is summed after 63 rounds
    while (i + 64 <= n) {
        const size_t end = i + std::min<size_t>((n - i) / 64, 63) * 64;
        __m128i lanes = _mm_setzero_si128();
        for (; i < end; i += 64)
            lanes = _mm_sub_epi8(_mm_sub_epi8(lanes, _mm_add_epi8(matches(i), matches(i + 16))),
                                 _mm_add_epi8(matches(i + 32), matches(i + 48)));
        add(lanes);
    }
    if (i + 16 <= n) {
        __m128i lanes = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16)
            lanes = _mm_sub_epi8(lanes, matches(i));
        add(lanes);
    }
#endif
    for (; i < n; ++i)
        count += s[i] == c;
    return count;
}

// How many lines text holds at most when it breaks with LF or CR LF; a text of CR breaks only counts its CRs.
// A mix may hold more (the list then grows as usual).
int ExpectedLines(std::string_view text) {
    size_t breaks = CountByte(text, '\n');
    if (breaks == 0)
        breaks = CountByte(text, '\r');
    return int(std::min<size_t>(breaks + 1, size_t(std::numeric_limits<int>::max())));
}

// A block of some megabytes is filled at once: the whole 2 MB pages within it are asked for as
// such, one page fault each instead of 512 (a loaded file is held whole, and on a virtual machine
// its faults cost more than reading it). Only advice: the pages are the block's own.
void AdviseLargePages(char* p, size_t n) {
    constexpr uintptr_t Large = uintptr_t(2) << 20;
    if (n < 2 * Large)
        return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + Large - 1) & ~(Large - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(Large - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// `rest` bytes of the stream from its position, read straight into a block of that size (fewer
// when the stream ends first).
TTextBlock ReadBlock(TStream& stream, int64_t rest, int64_t maxBytes) {
    if (rest > maxBytes)
        throw EStreamError("Stream of " + std::to_string(rest) + " bytes is larger than " +
                           std::to_string(maxBytes) + " bytes");
    TTextBlock block{TTextBlock::Take(size_t(rest)), 0};
    AdviseLargePages(block.P.get(), size_t(rest));
    while (block.N < size_t(rest)) {
        const int64_t n = stream.Read(block.P.get() + block.N, rest - int64_t(block.N));
        if (n <= 0)
            break;
        block.N += size_t(n);
    }
    return block;
}

// The first unit c in text at or after from (text.size() when there is none), four units at a time.
size_t FindUnit(TStrView text, char16_t c, size_t from) {
    constexpr uint64_t lanes = 0x0001000100010001ull;
    const size_t n = text.size();
    const char16_t* p = text.data();
    const uint64_t pattern = uint64_t(c) * lanes;
    size_t i = from;
    for (; i + 4 <= n; i += 4) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        const uint64_t x = w ^ pattern; // a lane of c is zero now
        // the lowest zero lane sets its top bit (lanes above it may too, from the borrow)
        const uint64_t zero = (x - lanes) & ~x & (0x8000 * lanes);
        if (zero)
            return i + size_t(std::countr_zero(zero)) / 16;
    }
    for (; i < n; ++i)
        if (p[i] == c)
            return i;
    return n;
}

// The rest of the stream read straight into a block of its own size.
TTextBlock ReadRestBlock(TStream& stream, int64_t maxBytes) {
    return ReadBlock(stream, std::max<int64_t>(0, stream.Size() - stream.Position()), maxBytes);
}

// EncodeExactInto a block of its own.
bool EncodeExact(TStrView text, TTextBlock& block) {
    TTextBlock::TBytes p = TTextBlock::Take(text.size());
    if (!EncodeExactInto(text, p.get()))
        return false;
    block = {std::move(p), text.size()};
    return true;
}

} // namespace

void TStrings::IndexError(int index) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

int TStrings::Add(TStrView s) {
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

int TStrings::IndexOf(TStrView s) const {
    TStr scratch;
    for (int i = 0, n = Count(); i < n; ++i)
        if (CompareStrings(View(i, scratch), s) == 0)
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
    TStr scratch;
    for (int i = 0, n = strings.Count(); i < n; ++i)
        Add(strings.View(i, scratch));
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

int TStrings::IndexOfName(TStrView name) const {
    // Names of another length never compare equal (folding keeps the length): those entries
    // are passed over without looking for their separator.
    const size_t len = name.size();
    TStr scratch;
    for (int i = 0, n = Count(); i < n; ++i) {
        const size_t length = Length(i);
        if (length <= len)
            continue;
        ChargeDecoded(length);
        const TStrView s = View(i, scratch);
        if (s[len] != FNameValueSeparator)
            continue;
        // the name is what stands before the first separator
        if (CompareStrings(s.substr(0, len), name) == 0 && s.find(FNameValueSeparator) == len)
            return i;
    }
    return -1;
}

TStr TStrings::Names(int index) const {
    ChargeDecoded(Length(index));
    TStr scratch;
    const TStrView s = View(index, scratch);
    size_t p = s.find(FNameValueSeparator);
    return p == TStr::npos ? TStr() : PartOf(s, scratch, 0, p);
}

TStr TStrings::Values(TStrView name) const {
    int i = IndexOfName(name);
    return i < 0 ? TStr() : ValueFromIndex(i);
}

void TStrings::SetValues(TStrView name, TStrView value) {
    int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    // the entry is built here, then kept by the list: room for both first
    script::CheckStringRoom(int64_t(name.size() + 1 + value.size()));
    if (i < 0)
        Add(NameValue(name, FNameValueSeparator, value));
    else
        Put(i, NameValue(name, FNameValueSeparator, value));
}

TStr TStrings::ValueFromIndex(int index) const {
    ChargeDecoded(Length(index));
    TStr scratch;
    const TStrView s = View(index, scratch);
    size_t p = s.find(FNameValueSeparator);
    return p == TStr::npos ? TStr() : PartOf(s, scratch, p + 1, s.size() - p - 1);
}

void TStrings::SetValueFromIndex(int index, TStrView value) {
    if (value.empty()) {
        Delete(index);
        return;
    }
    const TStr name = Names(index);
    script::CheckStringRoom(int64_t(name.size() + 1 + value.size()));
    Put(index, NameValue(name, FNameValueSeparator, value));
}

TStr TStrings::Text() const {
    TStr r;
    size_t total = 0;
    for (int i = 0, n = Count(); i < n; ++i)
        total += Length(i) + LineBreak.size();
    script::CheckStringRoom(int64_t(total)); // before the text is built
    r.reserve(total);
    TStr scratch;
    for (int i = 0, n = Count(); i < n; ++i) {
        AppendEntry(i, r, scratch);
        r += LineBreak;
    }
    return r;
}

void TStrings::SetText(TStrView text) {
    BeginUpdate();
    Clear();
    SetLines(text);
    EndUpdate();
}

void TStrings::SetLines(TStrView text) {
    ForEachLine(text, [this](TStrView line) { Add(line); });
}

TStr TStrings::DelimitedText() const {
    return JoinDelimited(FDelimiter, FQuoteChar);
}

void TStrings::SetDelimitedText(TStrView text) {
    SplitDelimited(text, FDelimiter, FQuoteChar);
}

// CommaText is DelimitedText with ',' and '"', whatever the list's own two.
TStr TStrings::CommaText() const {
    return JoinDelimited(u',', u'"');
}

void TStrings::SetCommaText(TStrView text) {
    SplitDelimited(text, u',', u'"');
}

TStr TStrings::JoinDelimited(char16_t delimiter, char16_t quoteChar) const {
    const int n = Count();
    if (n == 1 && Length(0) == 0)
        return TStr(2, quoteChar);
    TStr r;
    TStr scratch;
    for (int i = 0; i < n; ++i) {
        const TStrView s = View(i, scratch);
        bool quote = false;
        for (char16_t c : s) {
            if (c == u'\0' || c == quoteChar || c == delimiter || (!FStrictDelimiter && c <= u' ')) {
                quote = true;
                break;
            }
        }
        // the text so far and this entry (quoted, at most twice its length) within the run's room
        script::CheckStringRoom(int64_t(r.size() + 2 * s.size() + 3));
        if (i > 0)
            r += delimiter;
        if (quote)
            r += AnsiQuotedStr(s, quoteChar);
        else
            r += s;
    }
    return r;
}

void TStrings::SplitDelimited(TStrView text, char16_t delimiter, char16_t quoteChar) {
    BeginUpdate();
    if (SplitStart(text, delimiter, quoteChar)) {
        SplitEnd();
        EndUpdate();
        return;
    }
    const size_t n = text.size();
    auto isBlank = [](char16_t c) { return c >= 1 && c <= u' '; };
    size_t p = 0;
    if (!FStrictDelimiter)
        while (p < n && isBlank(text[p]))
            ++p;
    while (p < n) {
        if (text[p] == quoteChar) {
            Add(AnsiExtractQuotedStr(text, p, quoteChar));
        } else {
            // stored straight from the text, without a copy of its own first
            size_t start = p;
            if (FStrictDelimiter)
                p = FindUnit(text, delimiter, p);
            else
                // a NUL is part of an entry, as it is with strict delimiters (a stop at it would
                // never move on)
                while (p < n && !isBlank(text[p]) && text[p] != delimiter)
                    ++p;
            AddSlice(text, start, p - start);
        }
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
    SplitEnd();
    EndUpdate();
}

void TStrings::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    // A file with a size is read from its start by the size the opening saw, without asking the
    // system for size and position again (a folder of small files pays for every call). Anything
    // else (empty, or no regular file) goes the way of any stream.
    const int64_t size = stream.OpenSize();
    if (size <= 0) {
        LoadFromStream(stream);
        return;
    }
    // the text would take a UTF-16 unit a byte: refused before a byte is read when the run has no room
    script::CheckMemoryRoom(size * int64_t(sizeof(char16_t)));
    TTextBlock bytes = ReadBlock(stream, size, MaxStringListBytes);
    BeginUpdate();
    Clear();
    LoadLines(std::move(bytes));
    EndUpdate();
}

void TStrings::SaveToFile(const std::string& fileName) const {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

void TStrings::LoadFromStream(TStream& stream) {
    TTextBlock bytes = ReadRestBlock(stream, MaxStringListBytes);
    BeginUpdate();
    Clear();
    LoadLines(std::move(bytes));
    EndUpdate();
}

void TStrings::LoadLines(TTextBlock&& bytes) {
    // Each line is decoded from the bytes into one reused buffer and stored from there: the text
    // is never held decoded as a whole, and the list makes room for all its lines at once.
    Reserve(ExpectedLines(bytes.View()));
    TStr line;
    ForEachLine(bytes.View(), [&](std::string_view raw) {
        line.clear();
        AppendCp1252ToUtf16(line, raw);
        Add(line);
    });
}

void TStrings::SaveToStream(TStream& stream) const {
    // encoded line by line into one buffer of the final size, without the text as a whole
    const int n = Count();
    size_t total = 0;
    for (int i = 0; i < n; ++i)
        total += Length(i) + LineBreak.size();
    std::string bytes;
    bytes.reserve(total);
    TStr scratch;
    for (int i = 0; i < n; ++i) {
        AppendEntryBytes(i, bytes, scratch);
        bytes += "\r\n";
    }
    stream.WriteBuffer(bytes);
}

void TStrings::AppendEntryBytes(int index, std::string& bytes, TStr& scratch) const {
    AppendUtf16ToCp1252(bytes, View(index, scratch));
}

std::vector<std::string> TStrings::ToUtf8() const {
    std::vector<std::string> r;
    r.reserve(size_t(Count()));
    TStr scratch;
    for (int i = 0, n = Count(); i < n; ++i)
        r.push_back(Utf8(View(i, scratch)));
    return r;
}

TStrView TStringList::View(int index, TStr& scratch) const {
    if (index < 0 || index >= Count())
        IndexError(index);
    return FList.View(size_t(index), scratch);
}

void TStringList::ReadInto(int index, script::TScriptValueRef result) const {
    if (index < 0 || index >= Count())
        IndexError(index);
    const size_t i = size_t(index);
    if (!FList.IsLine(i)) {
        result.SetString(FList[i]);
        return;
    }
    // decoded straight into the script's string (one unit a byte), without a copy in between
    const std::string_view bytes = FList.LineBytes(i);
    if (char16_t* out = result.SetNewString(bytes.size()))
        DecodeInto(bytes, out);
}

void TStringList::AppendEntry(int index, TStr& text, TStr& scratch) const {
    if (!FList.IsLine(size_t(index))) {
        text += FList[size_t(index)];
        return;
    }
    (void)scratch;
    // decoded straight onto the end of the text (room for it was made before)
    const std::string_view bytes = FList.LineBytes(size_t(index));
    const size_t at = text.size();
    text.resize(at + bytes.size());
    DecodeInto(bytes, text.data() + at);
}

void TStringList::AppendEntryBytes(int index, std::string& bytes, TStr& scratch) const {
    // a line's bytes are the ones its text encodes to
    if (FList.IsLine(size_t(index)))
        bytes += FList.LineBytes(size_t(index));
    else
        TStrings::AppendEntryBytes(index, bytes, scratch);
}

size_t TStringList::Length(int index) const {
    if (index < 0 || index >= Count())
        IndexError(index);
    return FList.Length(size_t(index));
}

size_t TStringList::NativeSize() const {
    return sizeof(*this) + FList.NativeSize() + FBuckets.capacity() * sizeof(TStringCell*);
}

template <class TLines> void TStringList::AdoptLines(TTextBlock&& block, TLines lines) {
    const int expected = ExpectedLines(block.View());
    // charged before the list holds it
    FCharge.Add(int64_t(block.N) + int64_t(expected) * int64_t(sizeof(uintptr_t)));
    FList.Reserve(size_t(expected));
    FList.Adopt(std::move(block));
    const char* base = FList.Block().P.get();
    size_t live = 0;
    lines(FList.Block().View(), [&](std::string_view line) {
        // A text of lone CRs among LFs holds more lines than were counted: the words' next room is
        // charged before it is taken (it would otherwise grow far past the run's limit unseen).
        if (const size_t room = FList.WordRoom(); FList.Size() == room) {
            const size_t more = std::max<size_t>(room / 2, 16);
            FCharge.Add(int64_t(more) * int64_t(sizeof(uintptr_t)));
            FList.Reserve(room + more);
        }
        FList.AppendLine(size_t(line.data() - base), line.size());
        live += line.size();
    });
    FList.CountLineBytes(live);
    FCharge.Set(int64_t(FList.Block().N) + int64_t(FList.Size()) * int64_t(sizeof(uintptr_t)));
    ChargeRetained();
}

void TStringList::LoadLines(TTextBlock&& bytes) {
    // a sorted list places every line as it comes
    if (FSorted) {
        TStrings::LoadLines(std::move(bytes));
        return;
    }
    AdoptLines(std::move(bytes), [](std::string_view text, auto line) { ForEachLine(text, line); });
}

void TStringList::SetLines(TStrView text) {
    TTextBlock block;
    if (FSorted || text.size() > TStringCells::MaxLine || !EncodeExact(text, block)) {
        TStrings::SetLines(text);
        return;
    }
    AdoptLines(std::move(block), [](std::string_view bytes, auto line) { ForEachLine(bytes, line); });
}

bool TStringList::SplitStart(TStrView text, char16_t delimiter, char16_t quoteChar) {
    // The entries are slices of the text, as often as not: kept as lines of the text's bytes.
    // Places in the text are places in its bytes (one byte a unit). A list that holds such lines
    // only keeps its room for the next text (a line split into the same list again and again).
    FSplitBlock = false;
    FSplitWords = 0;
    if (FSorted || text.empty() || text.size() > TStringCells::MaxLine || !FBuckets.empty() ||
        !FList.LinesOnly()) {
        Clear();
        if (FSorted || text.empty() || text.size() > TStringCells::MaxLine)
            return false;
    }
    // A short text (a line) gets room for as many entries as the list had room for before, or a
    // few, and grows if it needs more; a long one is counted, so that its words are taken at once
    // and never grown (a text of some megabytes would otherwise hold twice their room at the peak).
    const size_t words = text.size() <= 4096
                             ? std::min(std::max<size_t>(FList.WordRoom(), 8), text.size() + 1)
                             : size_t(std::count(text.begin(), text.end(), delimiter)) + 1;
    try {
        // charged before the list holds it: the bytes and the words; further entries are charged as they come
        FCharge.Set(int64_t(text.size()) + int64_t(words) * int64_t(sizeof(uintptr_t)));
        if (!EncodeExactInto(text, FList.Refill(text.size(), words))) {
            Clear();
            return false;
        }
    } catch (...) {
        Clear();
        throw;
    }
    FSplitBlock = true;
    FSplitWords = words;
    // Strict delimiters and no quote character in the text (the common case of a line of a
    // file): every entry is what stands between two delimiters, a delimiter at the very end
    // closes an empty last one. Found in the bytes, which hold ASCII as the text does.
    if (!StrictDelimiter() || delimiter >= 0x80 || quoteChar >= 0x80)
        return false;
    const char* bytes = FList.Block().P.get();
    const size_t n = text.size();
    if (std::memchr(bytes, int(quoteChar), n))
        return false;
    const char d = char(delimiter);
    size_t delimiters = 0;
    for (size_t p = 0;;) {
        const size_t start = p;
        while (p < n && bytes[p] != d)
            ++p;
        AppendSlice(start, p - start);
        if (p == n)
            break;
        ++delimiters;
        if (++p == n) {
            AppendSlice(n, 0);
            break;
        }
    }
    // every byte but the delimiters is an entry's
    FList.CountLineBytes(n - delimiters);
    return true;
}

void TStringList::AddSlice(TStrView text, size_t start, size_t length) {
    if (!FSplitBlock) {
        TStrings::AddSlice(text, start, length);
        return;
    }
    (void)text;
    AppendSlice(start, length);
    FList.CountLineBytes(length);
}

void TStringList::SplitEnd() {
    FSplitBlock = false;
    FSplitWords = 0;
    ChargeRetained();
}

void TStringList::Materialize() {
    if (!FList.Block().P)
        return;
    FCharge.Add(FList.MaterializeBytes());
    const int64_t block = int64_t(FList.Block().N);
    FList.Materialize();
    FCharge.Add(-block);
    ChargeRetained();
}

void TStringList::Put(int index, TStrView s) {
    if (FSorted)
        throw EStringListError("Operation not allowed on sorted list");
    if (index < 0 || index >= Count())
        IndexError(index);
    FCharge.Add(EntryBytes(s) - ItemBytes(size_t(index)));
    FList.Replace(size_t(index), s);
    ChargeRetained();
}

void TStringList::Insert(int index, TStrView s) {
    if (FSorted)
        throw EStringListError("Operation not allowed on sorted list");
    if (index < 0 || index > Count())
        IndexError(index);
    if (index == Count() && AppendBlockLine(s))
        return;
    FCharge.Add(EntryBytes(s));
    FList.Insert(size_t(index), s);
    ChargeRetained();
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count())
        IndexError(index);
    const size_t i = size_t(index);
    if (FList.IsLine(i)) {
        FCharge.Add(-ItemBytes(i));
        FList.Erase(i);
        if (FList.Size() == 0)
            FCharge.Set(0); // the block went with the last entry
        ChargeRetained();
        return;
    }
    TStringCell* c = FList.Cell(i);
    if (c->Indexed) {
        // the next entry, when equal, is now the first of the run
        TStringCell* next = i + 1 < FList.Size() ? FList.Cell(i + 1) : nullptr;
        if (next && SameEntry(next->S, c->S))
            IndexReplace(c, next);
        else
            IndexUnlink(c);
    }
    FCharge.Add(-EntryBytes(c->S));
    FList.Erase(i);
    if (FList.Size() == 0)
        FCharge.Set(0); // and a block, if the list had one
    ChargeRetained();
}

void TStringList::Clear() {
    DropIndex();
    FUnordered = false;
    FList.Clear();
    FCharge.Set(0);
    FRetainedCharge.Set(0);
}

bool TStringList::AppendBlockLine(TStrView s) {
    // While a text is split into the block, its places there must stay as they are (no compaction).
    // A short list without a block keeps cells: it is more often a table searched again and again
    // (IndexOfName, IndexOf), whose lines would be decoded at every search, and its cells cost little.
    if (FSplitBlock || s.size() > TStringCells::MaxLine || (!FList.Block().P && FList.Size() < CellEntries))
        return false;
    return StoreBlockLine(s.size(), 0, [&] { return FList.AppendText(s); });
}

bool TStringList::CellToBlockLine(size_t i) {
    const TStrView s = FList[i];
    if (s.size() > TStringCells::MaxLine)
        return false;
    return StoreBlockLine(s.size(), EntryBytes(s), [&] { return FList.CellToLine(i); });
}

template <class TStore> bool TStringList::StoreBlockLine(size_t length, int64_t freed, TStore store) {
    const int64_t bytes = int64_t(sizeof(uintptr_t) + length);
    const size_t before = FList.Block().N;
    FCharge.Add(bytes);
    bool stored = false;
    struct TUncap {
        TStringCells& L;
        ~TUncap() { L.CapGrowth(SIZE_MAX); }
    } uncap{FList};
    try {
        // the words' next room: twice the old, or near the limit what the run has left for words
        // and the block bytes of their lines (at least a sixteenth more). The words grow in place
        // (TSlotVector): only the new room is taken.
        if (const size_t room = FList.WordRoom(); FList.Size() == room) {
            const size_t lineBytes = room ? (FList.Block().N + room - 1) / room : 0;
            const int64_t fit = script::MemoryRoomLeft() / int64_t(sizeof(uintptr_t) + lineBytes);
            const size_t more =
                size_t(std::max<int64_t>(int64_t(std::max<size_t>(1, room / 16)),
                                         std::min<int64_t>(int64_t(std::max<size_t>(room, 16)), fit)));
            FRetainedCharge.Add(int64_t(more * sizeof(uintptr_t)));
            FList.Reserve(room + more);
        }
        // the new room (beside the old block while the lines are compacted into it, else grown in
        // place); near the limit no more than the run has left, so that a list fills its room
        // before it is refused
        FList.CapGrowth(size_t(std::min<int64_t>(script::MemoryRoomLeft(), int64_t(TStringCells::MaxBlock))));
        if (const size_t room = FList.BlockRoomFor(length))
            FRetainedCharge.Add(int64_t(FList.BlockGrowthBytes(room)));
        stored = store();
    } catch (...) {
        FCharge.Add(-bytes);
        ChargeRetained();
        throw;
    }
    // what the entry held before, and the dead lines' bytes a compaction gave back
    if (const int64_t back = stored ? freed + int64_t(before + length - FList.Block().N) : bytes)
        FCharge.Add(-back);
    ChargeRetained();
    return stored;
}

int TStringList::Add(TStrView s) {
    if (!FSorted) {
        if (AppendBlockLine(s))
            return Count() - 1;
        FCharge.Add(EntryBytes(s));
        FList.Insert(FList.Size(), s);
        ChargeRetained();
        return Count() - 1;
    }
    int index;
    const bool found = Find(s, index);
    if (found) {
        if (FDuplicates == dupIgnore)
            return index;
        if (FDuplicates == dupError)
            throw EStringListError("String list does not allow duplicates");
    }
    FCharge.Add(EntryBytes(s));
    TStringCell* c = FList.Insert(size_t(index), s);
    if (!FBuckets.empty()) {
        // an equal entry is inserted before the run it joins, so it becomes the run's first
        if (found)
            IndexReplace(FList.Cell(size_t(index) + 1), c);
        else
            IndexLink(c, HashOf(s));
    }
    ChargeRetained();
    return index;
}

void TStringList::Exchange(int index1, int index2) {
    if (index1 < 0 || index1 >= Count())
        IndexError(index1);
    if (index2 < 0 || index2 >= Count())
        IndexError(index2);
    // the order of a sorted list may be broken now: the index is built again only if it is not
    DropIndex();
    FList.Swap(size_t(index1), size_t(index2));
}

int TStringList::IndexOf(TStrView s) const {
    if (FSorted) {
        int index;
        return Find(s, index) ? index : -1;
    }
    // Lines are compared on their bytes with s's, encoded once: exact when every unit of s has a
    // byte (a unit without one may still equal a line's without case, so s then reads every line).
    std::string key;
    if (!FList.Block().P || !EncodeKey(s, key))
        return TStrings::IndexOf(s);
    for (size_t i = 0, n = FList.Size(); i < n; ++i) {
        if (!FList.IsLine(i)) {
            if (CompareStrings(FList[i], s) == 0)
                return int(i);
            continue;
        }
        // equal texts have equal lengths under either comparison
        const std::string_view line = FList.LineBytes(i);
        if (line.size() == key.size() && CompareLines(line, key) == 0)
            return int(i);
    }
    return -1;
}

bool TStringList::EncodeKey(TStrView s, std::string& key) {
    if (s.size() > TStringCells::MaxLine)
        return false;
    key.resize(s.size());
    return EncodeExactInto(s, key.data());
}

int TStringList::IndexOfName(TStrView name) const {
    if (!FSorted) {
        // TStrings::IndexOfName on the entries themselves, without a virtual call an entry; lines
        // on their bytes, as IndexOf compares them, when the name and the separator have bytes
        const size_t len = name.size();
        const char16_t separator = NameValueSeparator();
        if (FList.Block().P) {
            std::string key;
            if (EncodeKey(NameValue(name, separator, {}), key))
                return IndexOfNameInLines(name, key);
        }
        TStr scratch;
        // Names often share their first characters ("C10", "C11", ...): two ASCII last characters
        // that differ even with the case bit set tell most of them apart before a full comparison.
        const char16_t last = len > 0 ? name[len - 1] : 0;
        for (size_t i = 0, n = FList.Size(); i < n; ++i) {
            if (FList.Length(i) <= len)
                continue;
            const TStrView s = FList.View(i, scratch);
            if (s[len] != separator)
                continue;
            if (len > 0 && (s[len - 1] | last) < 0x80 && (s[len - 1] | 0x20) != (last | 0x20))
                continue;
            if (HasName(s, name, separator))
                return int(i);
        }
        return -1;
    }
    // Both orders compare the folded text first, so the entries that start with the name and
    // the separator (folded) stand in one run; a match is never before where name + separator
    // would be inserted (an entry of that length before it differs in case).
    const char16_t separator = NameValueSeparator();
    const TStr key = NameValue(name, separator, {});
    bool found;
    for (int i = BinarySearch(key, found), n = Count(); i < n; ++i) {
        const TStr& s = FList[size_t(i)];
        if (s.size() < key.size() || AnsiCompareText(TStrView(s).substr(0, key.size()), key) != 0)
            break;
        if (HasName(s, name, separator))
            return i;
    }
    return -1;
}

int TStringList::IndexOfNameInLines(TStrView name, std::string_view key) const {
    // key: the name and the separator, encoded
    const size_t len = name.size();
    const char16_t separator = NameValueSeparator();
    const char separatorByte = key[len];
    const std::string_view keyName = key.substr(0, len);
    for (size_t i = 0, n = FList.Size(); i < n; ++i) {
        if (!FList.IsLine(i)) {
            if (HasName(FList[i], name, separator))
                return int(i);
            continue;
        }
        const std::string_view line = FList.LineBytes(i);
        if (line.size() > len && line[len] == separatorByte &&
            CompareLines(line.substr(0, len), keyName) == 0 && line.find(separatorByte) == len)
            return int(i);
    }
    return -1;
}

bool TStringList::HasName(TStrView s, TStrView name, char16_t separator) const {
    const size_t len = name.size();
    return s.size() > len && s[len] == separator && CompareStrings(s.substr(0, len), name) == 0 &&
           s.find(separator) == len;
}

int TStringList::CompareStrings(TStrView a, TStrView b) const {
    return FCaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

int TStringList::CompareLines(std::string_view a, std::string_view b) const {
    const TCp1252Order& order = TCp1252Order::Get();
    return FCaseSensitive ? order.CompareStr(a, b) : order.CompareText(a, b);
}

int TStringList::BinarySearch(TStrView s, bool& found) const {
    int lo = 0, hi = Count() - 1;
    found = false;
    const bool caseSensitive = FCaseSensitive;
    TStr scratch; // an unsorted list may hold lines of a block
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        const TStrView e = FList.View(size_t(mid), scratch);
        int c = caseSensitive ? AnsiCompareStr(e, s) : AnsiCompareText(e, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0)
                found = true;
        }
    }
    return lo;
}

bool TStringList::Find(TStrView s, int& index) const {
    if (FSorted && IndexReady()) {
        const uint64_t hash = HashOf(s);
        TStringCell* c = IndexLookup(s, hash);
        if (!c) {
            // not in the list: the binary search says where it would go
            bool found;
            index = BinarySearch(s, found);
            return found;
        }
        size_t pos;
        if (FList.Locate(c, pos)) {
            index = int(pos);
            return true;
        }
        if (FCredit >= FList.Size() - FList.ValidBelow()) {
            FList.Renumber();
            FCredit = 0;
            index = int(c->Pos);
            return true;
        }
    }
    bool found;
    index = BinarySearch(s, found);
    Credit();
    return found;
}

void TStringList::Credit() const {
    // a binary search compares about log2(n) entries, each worth some dozen cells of hashing
    // or renumbering
    const size_t n = FList.Size();
    FCredit = std::min(FCredit + 12 * size_t(std::bit_width(n)), BuildCost * n);
}

bool TStringList::IndexReady() const {
    if (!FBuckets.empty())
        return true;
    // small lists search fast enough; an index is built once searches have paid for it
    if (FUnordered || FList.Size() < 16 || FCredit < BuildCost * FList.Size())
        return false;
    BuildIndex();
    return !FBuckets.empty();
}

uint64_t TStringList::HashOf(TStrView s) const {
    // Entries equal under either comparison have equal folded text (AnsiCompareText folds every
    // unit alone and keeps the length; AnsiCompareStr is equal only for equal units), so the
    // folded hash serves both. Four units are folded and mixed at a time (the last four of a text
    // of four or more units, which may overlap the group before them; a shorter text is read unit
    // by unit); ASCII folds without a table, a group with any other unit goes through
    // AnsiLowerChar unit by unit.
    constexpr uint64_t lanes = 0x0001000100010001ull;
    const size_t n = s.size();
    uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    const char16_t* p = s.data();
    const auto mix = [&](const char16_t* q, size_t k) {
        uint64_t u = 0;
        if (k == 4)
            std::memcpy(&u, q, sizeof u);
        else
            for (size_t j = 0; j < k; ++j)
                u |= uint64_t(q[j]) << (16 * j);
        if ((u & (0xff80 * lanes)) == 0) [[likely]] {
            // bit 7 of a lane is set for 'A'..'Z': at least 'A' and not past 'Z'
            const uint64_t upper =
                (u + (0x80 - 'A') * lanes) & ~(u + (0x80 - 'Z' - 1) * lanes) & (0x80 * lanes);
            u |= upper >> 2;
        } else {
            u = 0;
            for (size_t j = 0; j < k; ++j)
                u |= uint64_t(AnsiLowerChar(q[j])) << (16 * j);
        }
        h = (h ^ u) * 0x100000001b3ull;
        h ^= h >> 32;
    };
    if (n < 4) {
        if (n > 0)
            mix(p, n);
    } else {
        size_t i = 0;
        for (; i + 4 < n; i += 4)
            mix(p + i, 4);
        mix(p + n - 4, 4);
    }
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 29);
}

[[gnu::always_inline]] inline bool TStringList::SameEntry(TStrView a, TStrView b) const {
    if (a.size() != b.size())
        return false;
    // the same units are the common case under either comparison: compared here, eight bytes at
    // a time, without a call for the short entries lists mostly hold
    const char16_t *x = a.data(), *y = b.data();
    const size_t n = a.size();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t u, v;
        std::memcpy(&u, x + i, sizeof u);
        std::memcpy(&v, y + i, sizeof v);
        if (u != v)
            return !FCaseSensitive && AnsiCompareText(a, b) == 0;
    }
    for (; i < n; ++i)
        if (x[i] != y[i])
            return !FCaseSensitive && AnsiCompareText(a, b) == 0;
    return true;
}

TStringCell* TStringList::IndexLookup(TStrView s, uint64_t hash) const {
    for (TStringCell* c = FBuckets[hash & (FBuckets.size() - 1)]; c; c = c->Next)
        if (c->Hash == hash && SameEntry(c->S, s))
            return c;
    return nullptr;
}

void TStringList::IndexLink(TStringCell* c, uint64_t hash) const {
    if (FIndexed + 1 > FBuckets.size()) {
        // twice the buckets: every cell moves to its new chain
        std::vector<TStringCell*> grown;
        const size_t size = FBuckets.size() * 2;
        FIndexCharge.Set(int64_t(size * sizeof(TStringCell*)));
        grown.assign(size, nullptr);
        for (TStringCell* head : FBuckets)
            while (head) {
                TStringCell* next = head->Next;
                TStringCell*& slot = grown[head->Hash & (size - 1)];
                head->Next = slot;
                slot = head;
                head = next;
            }
        FBuckets.swap(grown);
    }
    TStringCell*& slot = FBuckets[hash & (FBuckets.size() - 1)];
    c->Hash = hash;
    c->Indexed = true;
    c->Next = slot;
    slot = c;
    ++FIndexed;
}

void TStringList::IndexReplace(TStringCell* old, TStringCell* by) const {
    for (TStringCell** p = &FBuckets[old->Hash & (FBuckets.size() - 1)]; *p; p = &(*p)->Next)
        if (*p == old) {
            by->Hash = old->Hash;
            by->Next = old->Next;
            by->Indexed = true;
            *p = by;
            old->Indexed = false;
            old->Next = nullptr;
            return;
        }
}

void TStringList::IndexUnlink(TStringCell* c) const {
    for (TStringCell** p = &FBuckets[c->Hash & (FBuckets.size() - 1)]; *p; p = &(*p)->Next)
        if (*p == c) {
            *p = c->Next;
            c->Indexed = false;
            c->Next = nullptr;
            --FIndexed;
            return;
        }
}

void TStringList::BuildIndex() const {
    const size_t n = FList.Size();
    // the first entry of every run of equal ones is what a binary search finds, as long as the
    // list is in order: check that on the way
    for (size_t i = 1; i < n; ++i)
        if (CompareStrings(FList[i - 1], FList[i]) > 0) {
            FUnordered = true;
            return;
        }
    size_t size = 16;
    while (size < n)
        size *= 2;
    FIndexCharge.Set(int64_t(size * sizeof(TStringCell*)));
    FBuckets.assign(size, nullptr);
    FIndexed = 0;
    for (size_t i = 0; i < n; ++i) {
        TStringCell* c = FList.Cell(i);
        c->Indexed = false;
        c->Next = nullptr;
        // equal entries stand together: only the first of a run goes in
        if (i > 0 && SameEntry(FList[i - 1], c->S))
            continue;
        IndexLink(c, HashOf(c->S));
    }
    FList.Renumber();
    FCredit = 0;
}

void TStringList::DropIndex() const {
    FCredit = 0;
    if (FBuckets.empty())
        return;
    for (size_t i = 0, n = FList.Size(); i < n; ++i) {
        TStringCell* c = FList.Cell(i);
        c->Indexed = false;
        c->Next = nullptr;
    }
    std::vector<TStringCell*>().swap(FBuckets);
    FIndexed = 0;
    FIndexCharge.Set(0);
}

void TStringList::Sort() {
    if (FSorted || FList.Size() < 2)
        return;
    // A list of lines (a loaded file, entries added one by one; a few cells, such as the first
    // entries of a list built one by one, join the block first) is sorted on its bytes, in the
    // order the cells would take: each byte is one unit.
    if (FList.Block().P && FList.CellCount() <= FList.Size() / 2) {
        bool lines = true;
        for (size_t i = 0, n = FList.Size(); i < n && lines; ++i)
            lines = FList.IsLine(i) || CellToBlockLine(i);
        if (lines) {
            const TCp1252Order& order = TCp1252Order::Get();
            if (FCaseSensitive)
                FList.StableSortLines(
                    [&](std::string_view a, std::string_view b) { return order.CompareStr(a, b) < 0; });
            else
                FList.StableSortLines(
                    [&](std::string_view a, std::string_view b) { return order.CompareText(a, b) < 0; });
            return;
        }
    }
    Materialize();
    if (FCaseSensitive)
        FList.StableSort([](const TStr& a, const TStr& b) { return AnsiCompareStr(a, b) < 0; });
    else
        FList.StableSort([](const TStr& a, const TStr& b) { return AnsiCompareText(a, b) < 0; });
}

void TStringList::SetSorted(bool value) {
    if (value == FSorted)
        return;
    DropIndex();
    FUnordered = false;
    if (value) {
        Materialize();
        Sort();
    }
    FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (value == FCaseSensitive)
        return;
    DropIndex();
    FUnordered = false;
    FCaseSensitive = value;
    if (FSorted) {
        FSorted = false;
        Sort();
        FSorted = true;
    }
}

} // namespace hv::rtl
