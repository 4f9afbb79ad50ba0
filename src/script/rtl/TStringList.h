#pragma once
// TStrings and TStringList of the script class library. These are the native objects that
// scripts and plug-ins share: a plug-in that fills a script's list works on this object.
//
// Contract: the operations of the lists (the platform's semantics: sorting, duplicates, names and
// values, text, loading and saving) over the storage of TStringCells.h. Every change that takes
// memory is charged to the account of the run on the thread (ScriptMemoryRoom.h) before the
// storage takes it, and what the storage gives back returns to that run; past the run's limit the
// change is refused and the list stays as it was.
//
// Text written uses CR LF after every line; text read accepts CR LF, LF and CR. Files and streams
// hold single-byte Windows-1252 text, so every byte 0x00-0xFF survives a load and save.
#include "script/ScriptHost.h"
#include "script/ScriptValue.h"
#include "script/rtl/SysStrings.h"
#include "script/rtl/TPersistent.h"
#include "script/rtl/TStringCells.h"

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
    // An entry's characters: in place, or decoded into scratch. Valid until the list or scratch changes.
    virtual TStrView View(int index, TStr& scratch) const = 0;
    // An entry's length, without its characters.
    virtual size_t Length(int index) const {
        TStr scratch;
        return View(index, scratch).size();
    }
    TStr Get(int index) const {
        TStr scratch;
        const TStrView v = View(index, scratch);
        if (v.data() != scratch.data())
            scratch.assign(v);
        return scratch;
    }
    // An entry through the list's own scratch: valid until the next At or a change of the list.
    TStrView At(int index) const { return View(index, FScratch); }
    // An entry as a script's string (Strings[i]): a descendant may decode it straight into it.
    virtual void ReadInto(int index, script::TScriptValueRef result) const { result.SetString(At(index)); }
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
    void SetText(TStrView text);
    TStr CommaText() const;
    void SetCommaText(TStrView text);
    TStr DelimitedText() const;
    void SetDelimitedText(TStrView text);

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
    // The list's entries become the lines of bytes (Windows-1252) or of text, on an emptied list. A
    // descendant may keep them in one block; by default every line is added on its own.
    virtual void LoadLines(TTextBlock&& bytes);
    // Entry index onto the end of a text (Text) or of its Windows-1252 bytes (SaveToStream),
    // through scratch when it must be decoded first; a descendant may copy it straight over.
    virtual void AppendEntry(int index, TStr& text, TStr& scratch) const { text += View(index, scratch); }
    virtual void AppendEntryBytes(int index, std::string& bytes, TStr& scratch) const;
    virtual void SetLines(TStrView text);
    // SetDelimitedText and CommaText: the list is emptied for the entries of text (SplitStart,
    // true when it took them all itself), an entry is taken from text[start, start + length)
    // (AddSlice), the last one was added (SplitEnd).
    virtual bool SplitStart(TStrView text, char16_t delimiter, char16_t quoteChar) {
        (void)text;
        (void)delimiter;
        (void)quoteChar;
        Clear();
        return false;
    }
    virtual void AddSlice(TStrView text, size_t start, size_t length) { Add(text.substr(start, length)); }
    virtual void SplitEnd() {}

private:
    TStr JoinDelimited(char16_t delimiter, char16_t quoteChar) const;
    void SplitDelimited(TStrView text, char16_t delimiter, char16_t quoteChar);
    mutable TStr FScratch;
    char16_t FDelimiter = u',';
    char16_t FQuoteChar = u'"';
    char16_t FNameValueSeparator = u'=';
    bool FStrictDelimiter = false;
    int FUpdateCount = 0;
};

class TStringList : public TStrings {
public:
    const char* ClassName() const override { return "TStringList"; }

    int Count() const override { return int(FList.Size()); }
    TStrView View(int index, TStr& scratch) const override;
    size_t Length(int index) const override;
    void ReadInto(int index, script::TScriptValueRef result) const override;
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

    // The bytes the list holds in the process (its entries, their block, cells and characters, the
    // index of a sorted list), for whoever reports or charges its memory.
    size_t NativeSize() const;

protected:
    void LoadLines(TTextBlock&& bytes) override;
    void AppendEntry(int index, TStr& text, TStr& scratch) const override;
    void AppendEntryBytes(int index, std::string& bytes, TStr& scratch) const override;
    void SetLines(TStrView text) override;
    bool SplitStart(TStrView text, char16_t delimiter, char16_t quoteChar) override;
    void AddSlice(TStrView text, size_t start, size_t length) override;
    void SplitEnd() override;
    // An entry of the split text, as a line of the list's block (its bytes not yet counted).
    void AppendSlice(size_t start, size_t length) {
        if (FSplitWords > 0)
            --FSplitWords;
        else
            FCharge.Add(int64_t(sizeof(uintptr_t)));
        FList.AppendLine(start, length);
    }

private:
    // s as Windows-1252 bytes, to compare with lines: false when a unit has no byte.
    static bool EncodeKey(TStrView s, std::string& key);
    // IndexOfName of an unsorted list with lines: key is the name and the separator, encoded.
    int IndexOfNameInLines(TStrView name, std::string_view key) const;
    // Whether the entry s is a value of that name: its first separator right after the name.
    bool HasName(TStrView s, TStrView name, char16_t separator) const;
    // CompareStrings of the texts two lines' bytes decode to, on the bytes themselves
    int CompareLines(std::string_view a, std::string_view b) const;
    // s as a new last line of the block (charged first); false when it takes a cell.
    bool AppendBlockLine(TStrView s);
    // The cell of entry i as a line of the block in its place (charged first); false when it stays a cell.
    bool CellToBlockLine(size_t i);
    // Stores a line of `length` bytes by store(), with the block's growth and the line charged first.
    template <class TStore> bool StoreBlockLine(size_t length, int64_t freed, TStore store);
    // Entries a list without a block keeps in cells before it appends to a block.
    static constexpr size_t CellEntries = 256;
    // What one entry holds: its slot in the list, its cell and its characters.
    static int64_t EntryBytes(TStrView s) {
        return int64_t(sizeof(TStringCell*) + sizeof(TStringCell) + s.size() * sizeof(char16_t));
    }
    // What entry i holds beyond the block: a cell's EntryBytes, or a line's word.
    int64_t ItemBytes(size_t i) const {
        return FList.IsLine(i) ? int64_t(sizeof(uintptr_t)) : EntryBytes(FList[i]);
    }
    // The block's lines into cells (charged first), before the list is sorted.
    void Materialize();
    // Lines found in a block (charged, then appended as words).
    template <class TLines> void AdoptLines(TTextBlock&& block, TLines lines);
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
    bool FSplitBlock = false;      // SetDelimitedText keeps its slices in a block
    size_t FSplitWords = 0;        // words charged by SplitStart, not yet taken
    script::TMemoryCharge FCharge; // charged before an entry is stored
    // What the list keeps beyond FCharge (cell chunks, slots of deleted entries, spare capacity,
    // heap blocks of long entries), charged once it is taken, so that a list emptied entry by
    // entry, or many lists of one short entry, do not hold memory the run is not charged for.
    script::TMemoryCharge FRetainedCharge;
    void ChargeRetained() {
        FRetainedCharge.Set(std::max<int64_t>(0, FList.RetainedBytes() - FCharge.Bytes()));
    }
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
