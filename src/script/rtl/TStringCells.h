#pragma once
// The storage of a string list: its entries as words, its block of Windows-1252 lines and its
// cells, with what they hold from the heap.
//
// Contract: TStringCells keeps entries in order and answers their text; it never charges a run
// (it only answers what it holds: NativeSize, RetainedBytes, BlockRoomFor), so the list that owns
// it charges the run's account before each change that takes memory (TStringList). Entries keep
// their text exactly: a unit that has no Windows-1252 byte keeps its entry in a cell. Views into
// the block hold until the block grows or is given back. Not thread-safe: one list, one thread.
#include "foundation/text/Codec.h"
#include "script/ScriptHost.h"
#include "script/rtl/SysStrings.h"
#include "script/rtl/TSlotVector.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace hv::rtl {

// Bytes held whole in an allocation of their own, read or encoded straight into it (never
// zero-filled first). Taken from malloc, so that a block that grows is remapped, not copied
// (TStringCells).
struct TTextBlock {
    struct TFree {
        void operator()(char* p) const { std::free(p); }
    };
    using TBytes = std::unique_ptr<char[], TFree>;
    TBytes P;
    size_t N = 0;
    std::string_view View() const { return {P.get(), N}; }
    static TBytes Take(size_t n) {
        char* p = static_cast<char*>(std::malloc(std::max<size_t>(n, 1)));
        if (!p)
            throw std::bad_alloc();
        return TBytes(p);
    }
};

// text as Windows-1252 bytes, one a unit, into dst (text.size() bytes); false when a unit has no
// byte of its own (the text then cannot be kept as bytes and read back the same).
inline bool EncodeExactInto(TStrView text, char* dst) {
    const size_t n = text.size();
    const char16_t* src = text.data();
    // a short entry (a word, a field) in one pass, checked as it is copied
    if (n <= 16) {
        char16_t any = 0;
        for (size_t k = 0; k < n; ++k) {
            any |= src[k];
            dst[k] = char(src[k]);
        }
        if (any < 0x80)
            return true;
    }
    // ASCII text (the common case) in two passes the compiler can vectorise: a check, then a copy
    char16_t any = 0;
    for (size_t k = 0; k < n; ++k)
        any |= src[k];
    if (any < 0x80) {
        for (size_t k = 0; k < n; ++k)
            dst[k] = char(src[k]);
        return true;
    }
    size_t i = 0;
    // four units at a time while they are ASCII
    for (; i + 4 <= n; i += 4) {
        uint64_t u;
        std::memcpy(&u, src + i, sizeof u);
        if ((u & 0xff80ff80ff80ff80ull) != 0)
            break;
        dst[i] = char(u);
        dst[i + 1] = char(u >> 16);
        dst[i + 2] = char(u >> 32);
        dst[i + 3] = char(u >> 48);
    }
    for (; i < n; ++i) {
        const char16_t u = src[i];
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            dst[i] = char(u);
            continue;
        }
        const char c = CodePointToCp1252(u);
        if (c == '?') // u is past ASCII, so '?' means it has no byte
            return false;
        dst[i] = c;
    }
    return true;
}

// Windows-1252 bytes into units (one a byte): a short line in one pass as ASCII, checked as it is
// copied, and through the code page only when it has a high byte.
inline void DecodeInto(std::string_view bytes, char16_t* out) {
    const size_t n = bytes.size();
    if (n <= 16) {
        unsigned char any = 0;
        for (size_t k = 0; k < n; ++k) {
            const auto b = static_cast<unsigned char>(bytes[k]);
            any |= b;
            out[k] = b;
        }
        if (any < 0x80)
            return;
    }
    Cp1252ToUtf16Into(bytes, out);
}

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

// The entries of a string list. An entry is one word: either a cell of its own (a pointer, low bit
// clear) or a line of the list's block (low bit set, the line's start in the block in the high 32
// bits, its length in bits 1 to 31). A loaded file or text is kept as one block of Windows-1252
// bytes with a word per line, and a line is decoded when it is read. An entry appended one by one
// to an unsorted list that has a block or some hundred entries is appended to the block as well
// (AppendText, the block grows as it needs);
// a line that is changed, an entry inserted before the end and one with a unit that has no byte
// get a cell. A sorted list holds cells only (Materialize); Sort of an unsorted list of lines
// (its few cells made lines first) orders the words on their bytes, without decoding them.
//
// The bytes of a deleted or changed line stay in the block until the list is emptied, or until
// the block next grows: it is then compacted when those dead bytes are more than the live ones
// and a byte per entry, so they never hold much more than the list does.
class TStringCells {
public:
    TStringCells() = default;
    TStringCells(const TStringCells&) = delete;
    TStringCells& operator=(const TStringCells&) = delete;
    ~TStringCells() { Clear(); }

    size_t Size() const { return FItems.size(); }
    void Reserve(size_t n) { FItems.reserve(n); }
    bool IsLine(size_t i) const { return (FItems[i] & 1) != 0; }
    // Only for an entry that is a cell (every entry of a sorted list).
    TStr& operator[](size_t i) { return Cell(i)->S; }
    const TStr& operator[](size_t i) const { return Cell(i)->S; }
    TStringCell* Cell(size_t i) const { return reinterpret_cast<TStringCell*>(FItems[i]); }
    size_t Length(size_t i) const { return IsLine(i) ? LineLength(FItems[i]) : Cell(i)->S.size(); }
    TStrView View(size_t i, TStr& scratch) const {
        const uintptr_t w = FItems[i];
        if ((w & 1) == 0)
            return reinterpret_cast<const TStringCell*>(w)->S;
        DecodeLine(w, scratch);
        return scratch;
    }
    // The block's lines: the words appended in order, after Adopt on an empty list.
    void Adopt(TTextBlock&& block) {
        FBlock = std::move(block);
        FBlockRoom = FBlock.N;
        FLineBytes = 0;
    }
    // Empties a list that holds lines of its block only (no cells) for a new block of `bytes` and
    // some `lines` lines, and answers where the new bytes go. The block's room and the words'
    // capacity are kept while they are enough and not more than twice what can be needed, so that
    // a list split again and again (a line at a time) does not allocate each time.
    char* Refill(size_t bytes, size_t lines) {
        FItems.clear();
        FValidBelow = 0;
        FDrift = 0;
        FLineBytes = 0;
        // a text of n bytes has at most n + 1 entries
        if (FItems.capacity() > 2 * (bytes + 1) + 16)
            TSlotVector<uintptr_t>().swap(FItems);
        FItems.reserve(lines);
        if (!FBlock.P || FBlockRoom < bytes || FBlockRoom > 2 * bytes + 256) {
            FBlock = {};
            FBlockRoom = 0;
            FBlock.P = TTextBlock::Take(bytes);
            FBlockRoom = bytes;
        }
        FBlock.N = bytes;
        return FBlock.P.get();
    }
    size_t WordRoom() const { return FItems.capacity(); }
    // True when no entry is a cell of its own (Refill may then reuse the list's room).
    bool LinesOnly() const { return FChunks.empty(); }
    // The block and views into it hold until the block grows (AppendText) or is given back.
    const TTextBlock& Block() const { return FBlock; }
    // The bytes of a line of the block.
    std::string_view LineBytes(size_t i) const {
        return {FBlock.P.get() + (FItems[i] >> 32), LineLength(FItems[i])};
    }
    static constexpr size_t MaxLine = (size_t(1) << 31) - 1;
    static constexpr size_t MaxBlock = size_t(1) << 32;
    // A line of the block as the new last entry; its bytes are counted by the caller
    // (CountLineBytes), once for a whole text of lines.
    void AppendLine(size_t start, size_t length) {
        const size_t n = FItems.size();
        FItems.push_back(uintptr_t(start) << 32 | uintptr_t(length) << 1 | 1);
        if (FValidBelow == n)
            FValidBelow = n + 1;
    }
    void CountLineBytes(size_t n) { FLineBytes += n; }
    // The room the block is given when n more bytes are appended to it, 0 while it has room for
    // them (a caller charges the new room before it is taken).
    size_t BlockRoomFor(size_t n) const;
    // What growing to that room takes beside what the block holds: the whole room when the block
    // is compacted into a new one, else only the bytes added (the block grows in place).
    size_t BlockGrowthBytes(size_t room) const {
        return CompactsOnGrowth() || !FBlock.P ? room : room - FBlockRoom;
    }
    // The most the block's next room may exceed what it needs (what the run has left, near its
    // memory limit); SIZE_MAX: no cap.
    void CapGrowth(size_t cap) { FGrowthCap = cap; }
    // s appended to the block as a new last line: false, with nothing changed but maybe the
    // block's room, when s is too long for a line or the block, or has a unit with no byte
    // (Windows-1252). The block may move (views into it are then stale) and be compacted.
    bool AppendText(TStrView s) {
        const size_t n = s.size();
        if ((!FBlock.P || FBlock.N + n > FBlockRoom) && !Grow(n))
            return false;
        if (!EncodeInto(s, FBlock.P.get() + FBlock.N))
            return false;
        AppendLine(FBlock.N, n);
        FLineBytes += n;
        FBlock.N += n;
        return true;
    }
    // The cell of entry i becomes a new line of the block in its place (as AppendText, false with
    // nothing changed but maybe the block's room when it cannot).
    bool CellToLine(size_t i) {
        TStringCell* c = Cell(i);
        const size_t n = c->S.size();
        if ((!FBlock.P || FBlock.N + n > FBlockRoom) && !Grow(n))
            return false;
        if (!EncodeInto(c->S, FBlock.P.get() + FBlock.N))
            return false;
        FItems[i] = uintptr_t(FBlock.N) << 32 | uintptr_t(n) << 1 | 1;
        FLineBytes += n;
        FBlock.N += n;
        FValidBelow = std::min(FValidBelow, i);
        FreeCell(c);
        return true;
    }
    size_t CellCount() const {
        return size_t(std::count_if(FItems.begin(), FItems.end(), [](uintptr_t w) { return (w & 1) == 0; }));
    }
    TStringCell* Insert(size_t i, TStrView s) {
        TStringCell* cell = NewCell(s);
        try {
            FItems.insert(FItems.begin() + ptrdiff_t(i), reinterpret_cast<uintptr_t>(cell));
        } catch (...) {
            FreeCell(cell);
            throw;
        }
        cell->Pos = uint32_t(i);
        // an append keeps every place known; anything else leaves the places from i on stale
        if (i == FItems.size() - 1 && FValidBelow == i) {
            FValidBelow = i + 1;
        } else {
            FValidBelow = std::min(FValidBelow, i);
            ++FDrift;
        }
        return cell;
    }
    // A changed entry: a line of the block is copied out into a cell of its own.
    void Replace(size_t i, TStrView s) {
        if (!IsLine(i)) {
            TStringCell* c = Cell(i);
            FCellChars = FCellChars - std::min(FCellChars, c->S.size() * sizeof(char16_t)) +
                         s.size() * sizeof(char16_t);
            FCellHeap =
                FCellHeap - std::min(FCellHeap, StringHeapBytes(c->S.size())) + StringHeapBytes(s.size());
            c->S = s;
            return;
        }
        TStringCell* cell = NewCell(s);
        cell->Pos = uint32_t(i);
        FLineBytes -= std::min(FLineBytes, LineLength(FItems[i]));
        FItems[i] = reinterpret_cast<uintptr_t>(cell);
    }
    void Erase(size_t i) {
        if (!IsLine(i))
            FreeCell(Cell(i));
        else
            FLineBytes -= std::min(FLineBytes, LineLength(FItems[i]));
        FItems.erase(FItems.begin() + ptrdiff_t(i));
        FValidBelow = std::min(FValidBelow, i);
        ++FDrift;
        ++FDeletes;
        if (FItems.empty()) {
            FBlock = {};
            FBlockRoom = 0;
            FLineBytes = 0;
        }
    }
    void Swap(size_t i, size_t j) {
        std::swap(FItems[i], FItems[j]);
        FValidBelow = std::min(FValidBelow, std::min(i, j));
        FDrift = MaxDrift + 1;
    }
    void Clear() {
        for (uintptr_t w : FItems)
            if ((w & 1) == 0)
                reinterpret_cast<TStringCell*>(w)->~TStringCell();
        FItems.clear();
        FValidBelow = 0;
        FDrift = 0;
        FDeletes = 0;
        FFree.clear();
        FChunkUsed = 0;
        for (const TChunk& c : FChunks)
            std::allocator<TStringCell>().deallocate(c.P, c.N);
        FChunks.clear();
        FChunks.shrink_to_fit();
        FItems.shrink_to_fit();
        FFree.shrink_to_fit();
        FChunkBytes = 0;
        FBlock = {};
        FBlockRoom = 0;
        FLineBytes = 0;
        FCellChars = 0;
        FCellHeap = 0;
    }
    // Every line of the block into a cell of its own, and the block given back. A failure part
    // way leaves the lines not yet copied where they were.
    void Materialize();
    // What the cells of the block's lines would hold (Materialize charges it before).
    int64_t MaterializeBytes() const {
        int64_t bytes = 0;
        for (uintptr_t w : FItems)
            if (w & 1)
                bytes += int64_t(sizeof(TStringCell) + LineLength(w) * sizeof(char16_t));
        return bytes;
    }
    template <class TLess> void StableSort(TLess less) {
        Materialize();
        std::stable_sort(FItems.begin(), FItems.end(), [&](uintptr_t a, uintptr_t b) {
            return less(reinterpret_cast<const TStringCell*>(a)->S,
                        reinterpret_cast<const TStringCell*>(b)->S);
        });
        FValidBelow = 0;
        FDrift = MaxDrift + 1;
    }
    // Sorts a list of lines only by their bytes, as StableSort would sort them decoded.
    template <class TLess> void StableSortLines(TLess less) {
        const char* base = FBlock.P.get();
        std::stable_sort(FItems.begin(), FItems.end(), [&](uintptr_t a, uintptr_t b) {
            return less(std::string_view(base + (a >> 32), LineLength(a)),
                        std::string_view(base + (b >> 32), LineLength(b)));
        });
        FValidBelow = 0;
        FDrift = MaxDrift + 1;
    }
    // Cells below ValidBelow know their place (Pos). Past it, a cell's Pos was its place after the
    // last renumbering or when it was inserted, and every insert or delete since moved it by at
    // most one (an insert to the right, a delete to the left): while those are few, the cell is
    // looked for in that small window of pointers.
    size_t ValidBelow() const { return FValidBelow; }
    bool Locate(TStringCell* c, size_t& pos) const {
        if (c->Pos < FValidBelow) {
            pos = c->Pos;
            return true;
        }
        if (FDrift > MaxDrift)
            return false;
        const size_t from = std::max(FValidBelow, c->Pos > FDeletes ? c->Pos - FDeletes : 0);
        const size_t to = std::min(FItems.size(), size_t(c->Pos) + (FDrift - FDeletes) + 1);
        for (size_t j = from; j < to; ++j)
            if (FItems[j] == reinterpret_cast<uintptr_t>(c)) {
                c->Pos = uint32_t(j);
                pos = j;
                return true;
            }
        return false;
    }
    void Renumber() const {
        for (size_t i = FValidBelow, n = FItems.size(); i < n; ++i)
            if (!IsLine(i))
                Cell(i)->Pos = uint32_t(i);
        FValidBelow = FItems.size();
        FDrift = 0;
        FDeletes = 0;
    }
    // The bytes the entries hold in the process: words, block, cells and their characters.
    size_t NativeSize() const {
        size_t chunks = 0;
        for (const TChunk& c : FChunks)
            chunks += c.N * sizeof(TStringCell);
        return FItems.capacity() * sizeof(uintptr_t) + FBlockRoom + chunks +
               FChunks.capacity() * sizeof(TChunk) + FFree.capacity() * sizeof(TStringCell*) + FCellChars;
    }
    // What the entries keep from the heap, as the allocator hands it out: the cell chunks (also
    // the slots of deleted entries, which stay for new ones until Clear), the vectors' capacity,
    // the block, and the characters of entries too long to live in their cell.
    int64_t RetainedBytes() const {
        const auto vec = [](size_t bytes) { return bytes ? script::HeapBlockBytes(bytes) : int64_t(0); };
        return int64_t(FChunkBytes) + vec(FItems.capacity() * sizeof(uintptr_t)) +
               vec(FChunks.capacity() * sizeof(TChunk)) + vec(FFree.capacity() * sizeof(TStringCell*)) +
               int64_t(FBlockRoom) + int64_t(FCellHeap);
    }

private:
    static size_t LineLength(uintptr_t w) { return size_t(uint32_t(w) >> 1); }
    // Whether the next growth of the block keeps only the live lines' bytes.
    bool CompactsOnGrowth() const {
        return FBlock.N - std::min(FBlock.N, FLineBytes) > FLineBytes + FItems.size();
    }
    // Room in the block for n more bytes, when it has none: false when they are too many for a
    // line or the block. The block may move and be compacted.
    bool Grow(size_t n);
    // s as Windows-1252 bytes into dst; false when a unit has none.
    static bool EncodeInto(TStrView s, char* dst);
    void DecodeLine(uintptr_t w, TStr& out) const;
    // Cells come from chunks of growing size and go back to a free list, so that a list of many short entries
    // does not allocate and free every cell on its own; the chunks are given back by Clear and with the list.
    struct TChunk {
        TStringCell* P;
        size_t N;
    };
    TStringCell* NewCell(TStrView s) {
        return NewCellWith(s.size(), [s](TStringCell* slot) { return new (slot) TStringCell(s); });
    }
    // A cell of `units` units, made in a slot by make.
    template <class TMake> TStringCell* NewCellWith(size_t units, TMake make) {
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
                FChunkBytes += size_t(script::HeapBlockBytes(n * sizeof(TStringCell)));
                FChunkUsed = 0;
            }
            slot = FChunks.back().P + FChunkUsed++;
        }
        try {
            TStringCell* c = make(slot);
            FCellChars += units * sizeof(char16_t);
            FCellHeap += StringHeapBytes(units);
            return c;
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
        FCellChars -= std::min(FCellChars, c->S.size() * sizeof(char16_t));
        FCellHeap -= std::min(FCellHeap, StringHeapBytes(c->S.size()));
        c->~TStringCell();
        try {
            FFree.push_back(c);
        } catch (...) {
            // without room to list it, the slot stays unused until Clear gives its chunk back
        }
    }

    static constexpr size_t MaxDrift = 32;
    TSlotVector<uintptr_t> FItems; // cells from the chunks below, or lines of the block
    TTextBlock FBlock;
    size_t FBlockRoom = 0; // bytes allocated for the block (at least FBlock.N)
    size_t FGrowthCap = SIZE_MAX;
    size_t FLineBytes = 0; // bytes of the block that entries read (the rest: line breaks, dead lines)
    std::vector<TChunk> FChunks;
    size_t FChunkUsed = 0;           // cells taken from the last chunk
    std::vector<TStringCell*> FFree; // slots of cells given back
    size_t FCellChars = 0;           // bytes of the cells' characters, about
    size_t FChunkBytes = 0;          // heap blocks of the chunks
    size_t FCellHeap = 0;            // heap blocks of the characters that do not fit in a cell
    // The heap block of a string of n code units, none while it fits in the string itself.
    static size_t StringHeapBytes(size_t n) {
        return n < 8 ? 0 : size_t(script::HeapBlockBytes((n + 1) * sizeof(char16_t)));
    }
    // places are a cache: a const search may renumber
    mutable size_t FValidBelow = 0;
    mutable size_t FDrift = 0;   // inserts and deletes since the last renumbering
    mutable size_t FDeletes = 0; // the deletes among them
};

} // namespace hv::rtl
