#pragma once
// TStrings and TStringList of the script class library. These are the native objects that
// scripts and plug-ins share: a plug-in that fills a script's list works on this object.
//
// Text written uses CR LF after every line; text read accepts CR LF, LF and CR. Files and streams
// hold single-byte Windows-1252 text, so every byte 0x00-0xFF survives a load and save.
#include "script/ScriptValue.h"
#include "script/rtl/SysStrings.h"
#include "script/rtl/TPersistent.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace hv {
class TStream;
}

namespace hv::rtl {

HV_DECLARE_EXCEPTION(EStringListError, Exception);

enum TDuplicates { dupIgnore = 0, dupAccept = 1, dupError = 2 };

// The largest file or stream a list loads (the text is held whole in memory).
constexpr int64_t MaxStringListBytes = int64_t(1) << 30;

class TStrings : public TPersistent {
public:
    const char* ClassName() const override { return "TStrings"; }

    // The list proper, as a descendant keeps it. Indexes are 0-based; a bad one raises.
    virtual int Count() const = 0;
    virtual const TStr& Get(int index) const = 0;
    virtual void Put(int index, TStrView s) = 0;
    virtual void Insert(int index, TStrView s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual int Add(TStrView s);
    virtual void Exchange(int index1, int index2);
    virtual int IndexOf(TStrView s) const;
    // How two entries compare (Find, IndexOf, IndexOfName, Sort).
    virtual int CompareStrings(TStrView a, TStrView b) const { return AnsiCompareText(a, b); }

    void Append(TStrView s) { Add(s); }
    void AddStrings(const TStrings& strings);
    // Copies the entries and the delimiter settings of another list.
    void Assign(const TPersistent& source) override;
    void Move(int curIndex, int newIndex);
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() {
        if (FUpdateCount > 0)
            --FUpdateCount;
    }
    int UpdateCount() const { return FUpdateCount; }

    // "name=value" entries.
    virtual int IndexOfName(TStrView name) const;
    TStr Names(int index) const;
    TStr Values(TStrView name) const;
    // An empty value deletes the entry; a new name adds one.
    void SetValues(TStrView name, TStrView value);
    TStr ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, TStrView value);

    TStr Text() const;
    void SetText(const TStr& text);
    TStr CommaText() const;
    void SetCommaText(const TStr& text);
    TStr DelimitedText() const;
    void SetDelimitedText(const TStr& text);

    char16_t Delimiter() const { return FDelimiter; }
    void SetDelimiter(char16_t c) { FDelimiter = c; }
    char16_t QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(char16_t c) { FQuoteChar = c; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool b) { FStrictDelimiter = b; }
    char16_t NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(char16_t c) { FNameValueSeparator = c; }

    // fileName is UTF-8. Raise the foundation's EFOpenError / EFCreateError on failure.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;
    // From the stream's position to its end; SaveToStream writes at the position.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

    // Our own UTF-8 strings, for plug-ins.
    int AddUtf8(const std::string& s) { return Add(Str(s)); }
    std::vector<std::string> ToUtf8() const;

protected:
    [[noreturn]] static void IndexError(int index);
    // Room for count entries, before a load adds them one by one.
    virtual void Reserve(int count) { (void)count; }

private:
    TStr JoinDelimited(char16_t delimiter, char16_t quoteChar) const;
    void SplitDelimited(const TStr& text, char16_t delimiter, char16_t quoteChar);
    char16_t FDelimiter = u',';
    char16_t FQuoteChar = u'"';
    char16_t FNameValueSeparator = u'=';
    bool FStrictDelimiter = false;
    int FUpdateCount = 0;
};

// One entry of a string list in a cell of its own: inserting into or deleting from the middle of
// a long sorted list then moves pointers with one memmove, not every string after it. The other
// fields serve the index of a sorted list.
struct TStringCell {
    explicit TStringCell(TStrView s) : S(s) {}
    TStr S;
    uint64_t Hash = 0;           // of the folded text, set while the cell is in the index
    TStringCell* Next = nullptr; // the next cell in the same index bucket
    uint32_t Pos = 0;            // the cell's place, when below TStringCells::ValidBelow()
    bool Indexed = false;        // the first of its equal entries, which the index holds
};

class TStringCells {
public:
    TStringCells() = default;
    TStringCells(const TStringCells&) = delete;
    TStringCells& operator=(const TStringCells&) = delete;
    ~TStringCells() { Clear(); }

    size_t Size() const { return FCells.size(); }
    void Reserve(size_t n) { FCells.reserve(n); }
    TStr& operator[](size_t i) { return FCells[i]->S; }
    const TStr& operator[](size_t i) const { return FCells[i]->S; }
    TStringCell* Cell(size_t i) const { return FCells[i]; }
    TStringCell* Insert(size_t i, TStrView s) {
        TStringCell* cell = NewCell(s);
        try {
            FCells.insert(FCells.begin() + ptrdiff_t(i), cell);
        } catch (...) {
            FreeCell(cell);
            throw;
        }
        cell->Pos = uint32_t(i);
        // an append keeps every place known; anything else leaves the places from i on stale
        if (i == FCells.size() - 1 && FValidBelow == i) {
            FValidBelow = i + 1;
        } else {
            FValidBelow = std::min(FValidBelow, i);
            ++FDrift;
        }
        return cell;
    }
    void Erase(size_t i) {
        FreeCell(FCells[i]);
        FCells.erase(FCells.begin() + ptrdiff_t(i));
        FValidBelow = std::min(FValidBelow, i);
        ++FDrift;
    }
    void Swap(size_t i, size_t j) {
        std::swap(FCells[i], FCells[j]);
        FValidBelow = std::min(FValidBelow, std::min(i, j));
        FDrift = MaxDrift + 1;
    }
    void Clear() {
        for (TStringCell* p : FCells)
            p->~TStringCell();
        FCells.clear();
        FValidBelow = 0;
        FDrift = 0;
        FFree.clear();
        FChunkUsed = 0;
        for (const TChunk& c : FChunks)
            std::allocator<TStringCell>().deallocate(c.P, c.N);
        FChunks.clear();
    }
    template <class TLess> void StableSort(TLess less) {
        std::stable_sort(FCells.begin(), FCells.end(),
                         [&](const TStringCell* a, const TStringCell* b) { return less(a->S, b->S); });
        FValidBelow = 0;
        FDrift = MaxDrift + 1;
    }
    // Cells below ValidBelow know their place (Pos). Past it, a cell's Pos was its place after the
    // last renumbering or when it was inserted, and every insert or delete since moved it by at
    // most one: while those are few, the cell is looked for in that small window of pointers.
    size_t ValidBelow() const { return FValidBelow; }
    bool Locate(TStringCell* c, size_t& pos) const {
        if (c->Pos < FValidBelow) {
            pos = c->Pos;
            return true;
        }
        if (FDrift > MaxDrift)
            return false;
        const size_t from = std::max(FValidBelow, c->Pos > FDrift ? c->Pos - FDrift : 0);
        const size_t to = std::min(FCells.size(), size_t(c->Pos) + FDrift + 1);
        for (size_t j = from; j < to; ++j)
            if (FCells[j] == c) {
                c->Pos = uint32_t(j);
                pos = j;
                return true;
            }
        return false;
    }
    void Renumber() const {
        for (size_t i = FValidBelow, n = FCells.size(); i < n; ++i)
            FCells[i]->Pos = uint32_t(i);
        FValidBelow = FCells.size();
        FDrift = 0;
    }

private:
    // Cells come from chunks of growing size and go back to a free list, so that a list of many short entries
    // does not allocate and free every cell on its own; the chunks are given back by Clear and with the list.
    struct TChunk {
        TStringCell* P;
        size_t N;
    };
    TStringCell* NewCell(TStrView s) {
        const bool reused = !FFree.empty();
        TStringCell* slot;
        if (reused) {
            slot = FFree.back();
            FFree.pop_back();
        } else {
            if (FChunks.empty() || FChunkUsed == FChunks.back().N) {
                // a first chunk of a few cells: a script may make a great many lists of one entry
                const size_t n = FChunks.empty() ? 4 : std::min<size_t>(FChunks.back().N * 2, 4096);
                FChunks.reserve(FChunks.size() + 1);
                FChunks.push_back({std::allocator<TStringCell>().allocate(n), n});
                FChunkUsed = 0;
            }
            slot = FChunks.back().P + FChunkUsed++;
        }
        try {
            return new (slot) TStringCell(s);
        } catch (...) {
            // the slot goes back where it came from (the free list keeps its room)
            if (reused)
                FFree.push_back(slot);
            else
                --FChunkUsed;
            throw;
        }
    }
    void FreeCell(TStringCell* c) {
        c->~TStringCell();
        try {
            FFree.push_back(c);
        } catch (...) {
            // without room to list it, the slot stays unused until Clear gives its chunk back
        }
    }

    static constexpr size_t MaxDrift = 32;
    std::vector<TStringCell*> FCells; // from the chunks below
    std::vector<TChunk> FChunks;
    size_t FChunkUsed = 0;           // cells taken from the last chunk
    std::vector<TStringCell*> FFree; // slots of cells given back
    // places are a cache: a const search may renumber
    mutable size_t FValidBelow = 0;
    mutable size_t FDrift = 0; // inserts and deletes since the last renumbering
};

class TStringList : public TStrings {
public:
    const char* ClassName() const override { return "TStringList"; }

    int Count() const override { return int(FList.Size()); }
    const TStr& Get(int index) const override;
    void Put(int index, TStrView s) override;
    void Insert(int index, TStrView s) override;
    void Delete(int index) override;
    void Clear() override;
    void Reserve(int count) override { FList.Reserve(size_t(std::max(count, 0))); }
    int Add(TStrView s) override;
    void Exchange(int index1, int index2) override;
    int IndexOf(TStrView s) const override;
    int IndexOfName(TStrView name) const override;
    int CompareStrings(TStrView a, TStrView b) const override;

    // Binary search of a sorted list: true when found, index then the first match, otherwise
    // where s would be inserted.
    bool Find(TStrView s, int& index) const;
    // Sorts an unsorted list (a sorted one already is). Equal entries keep their order.
    void Sort();

    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);

private:
    // What one entry holds: its slot in the list, its cell and its characters.
    static int64_t EntryBytes(TStrView s) {
        return int64_t(sizeof(TStringCell*) + sizeof(TStringCell) + s.size() * sizeof(char16_t));
    }
    // The index of a sorted list: a hash table of the first entry of every run of equal entries
    // (equal as the list compares), so that Find of an entry it holds costs one hash and one
    // comparison instead of a binary search. It is built once enough binary searches have paid
    // for it, kept up to date by Add and Delete, and dropped by anything that reorders the list;
    // the cells' places are renumbered lazily, also only once searches have paid for it. A const
    // search may therefore change these caches: a list is used by one thread at a time.
    bool IndexReady() const;
    void DropIndex() const;
    void BuildIndex() const;
    TStringCell* IndexLookup(TStrView s, uint64_t hash) const;
    void IndexLink(TStringCell* c, uint64_t hash) const;
    void IndexReplace(TStringCell* old, TStringCell* by) const;
    void IndexUnlink(TStringCell* c) const;
    uint64_t HashOf(TStrView s) const;
    bool SameEntry(TStrView a, TStrView b) const;
    int BinarySearch(TStrView s, bool& found) const;
    // What a binary search would have cost, in cells renumbered or hashed, added up since the
    // index or the places last needed work; that work is done only once this pays for it.
    void Credit() const;
    // Building costs some cells' worth per entry (hash, order check, link).
    static constexpr size_t BuildCost = 8;

    TStringCells FList;
    script::TMemoryCharge FCharge;              // charged before an entry is stored
    mutable std::vector<TStringCell*> FBuckets; // empty: no index
    mutable size_t FIndexed = 0;                // cells in the index
    mutable size_t FCredit = 0;
    mutable bool FUnordered = false; // a build found the sorted list out of order (Exchange)
    mutable script::TMemoryCharge FIndexCharge;
    bool FSorted = false;
    TDuplicates FDuplicates = dupIgnore;
    bool FCaseSensitive = false;
};

} // namespace hv::rtl
