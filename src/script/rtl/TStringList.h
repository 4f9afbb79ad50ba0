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
    virtual void Put(int index, const TStr& s) = 0;
    virtual void Insert(int index, const TStr& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual int Add(const TStr& s);
    virtual void Exchange(int index1, int index2);
    virtual int IndexOf(const TStr& s) const;
    // How two entries compare (Find, IndexOf, IndexOfName, Sort).
    virtual int CompareStrings(TStrView a, TStrView b) const { return AnsiCompareText(a, b); }

    void Append(const TStr& s) { Add(s); }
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
    virtual int IndexOfName(const TStr& name) const;
    TStr Names(int index) const;
    TStr Values(const TStr& name) const;
    // An empty value deletes the entry; a new name adds one.
    void SetValues(const TStr& name, const TStr& value);
    TStr ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, const TStr& value);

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

private:
    TStr JoinDelimited(char16_t delimiter, char16_t quoteChar) const;
    void SplitDelimited(const TStr& text, char16_t delimiter, char16_t quoteChar);
    char16_t FDelimiter = u',';
    char16_t FQuoteChar = u'"';
    char16_t FNameValueSeparator = u'=';
    bool FStrictDelimiter = false;
    int FUpdateCount = 0;
};

// The entries of a string list, each in a cell of its own: inserting into or deleting from the
// middle of a long sorted list then moves pointers with one memmove, not every string after it.
class TStringCells {
public:
    TStringCells() = default;
    TStringCells(const TStringCells&) = delete;
    TStringCells& operator=(const TStringCells&) = delete;
    ~TStringCells() { Clear(); }

    size_t Size() const { return FCells.size(); }
    TStr& operator[](size_t i) { return *FCells[i]; }
    const TStr& operator[](size_t i) const { return *FCells[i]; }
    void Insert(size_t i, const TStr& s) {
        auto cell = std::make_unique<TStr>(s);
        FCells.insert(FCells.begin() + ptrdiff_t(i), cell.get());
        cell.release();
    }
    void Erase(size_t i) {
        delete FCells[i];
        FCells.erase(FCells.begin() + ptrdiff_t(i));
    }
    void Swap(size_t i, size_t j) { std::swap(FCells[i], FCells[j]); }
    void Clear() {
        for (TStr* p : FCells)
            delete p;
        FCells.clear();
    }
    template <class TLess> void StableSort(TLess less) {
        std::stable_sort(FCells.begin(), FCells.end(),
                         [&](const TStr* a, const TStr* b) { return less(*a, *b); });
    }

private:
    std::vector<TStr*> FCells; // owned
};

class TStringList : public TStrings {
public:
    const char* ClassName() const override { return "TStringList"; }

    int Count() const override { return int(FList.Size()); }
    const TStr& Get(int index) const override;
    void Put(int index, const TStr& s) override;
    void Insert(int index, const TStr& s) override;
    void Delete(int index) override;
    void Clear() override {
        FList.Clear();
        FCharge.Set(0);
    }
    int Add(const TStr& s) override;
    void Exchange(int index1, int index2) override;
    int IndexOf(const TStr& s) const override;
    int IndexOfName(const TStr& name) const override;
    int CompareStrings(TStrView a, TStrView b) const override;

    // Binary search of a sorted list: true when found, index then the first match, otherwise
    // where s would be inserted.
    bool Find(const TStr& s, int& index) const;
    // Sorts an unsorted list (a sorted one already is). Equal entries keep their order.
    void Sort();

    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);

private:
    // What one entry holds: its slot in the list and its characters.
    static int64_t EntryBytes(const TStr& s) { return int64_t(sizeof(TStr) + s.size() * sizeof(char16_t)); }
    TStringCells FList;
    script::TMemoryCharge FCharge; // charged before an entry is stored
    bool FSorted = false;
    TDuplicates FDuplicates = dupIgnore;
    bool FCaseSensitive = false;
};

} // namespace hv::rtl
