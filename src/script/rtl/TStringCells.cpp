#include "script/rtl/TStringCells.h"

namespace hv::rtl {

void TStringCells::DecodeLine(uintptr_t w, TStr& out) const {
    const std::string_view bytes(FBlock.P.get() + (w >> 32), LineLength(w));
    out.resize(bytes.size());
    DecodeInto(bytes, out.data());
}

size_t TStringCells::BlockRoomFor(size_t n) const {
    if (FBlock.P && FBlock.N + n <= FBlockRoom)
        return 0;
    const size_t need = (CompactsOnGrowth() ? FLineBytes : FBlock.N) + n;
    // doubled while small; a large block (a loaded file) grows by a quarter, so that a line added
    // to it does not ask for twice the file while the old block is still held
    const size_t step = std::max<size_t>(need < (size_t(4) << 20) ? need : need / 4, 64);
    // the cap is on what growing takes: the new room, or what is added to a block grown in place
    const size_t held = CompactsOnGrowth() || !FBlock.P ? 0 : FBlockRoom;
    const size_t cap = FGrowthCap > SIZE_MAX - held ? SIZE_MAX : FGrowthCap + held;
    return std::min({need + step, std::max(need, cap), MaxBlock - 1});
}

bool TStringCells::EncodeInto(TStrView s, char* dst) {
    return EncodeExactInto(s, dst);
}

void TStringCells::Materialize() {
    if (!FBlock.P)
        return;
    // each line decoded straight into its cell's string (a short one through units)
    char16_t units[256];
    for (size_t i = 0, n = FItems.size(); i < n; ++i) {
        const uintptr_t w = FItems[i];
        if ((w & 1) == 0)
            continue;
        const std::string_view bytes = LineBytes(i);
        TStringCell* cell;
        if (bytes.size() <= std::size(units)) {
            Cp1252ToUtf16Into(bytes, units);
            cell = NewCell(TStrView(units, bytes.size()));
        } else {
            cell = NewCellWith(bytes.size(), [bytes](TStringCell* slot) {
                TStringCell* c = new (slot) TStringCell(TStrView());
                try {
                    c->S.resize(bytes.size());
                } catch (...) {
                    c->~TStringCell();
                    throw;
                }
                Cp1252ToUtf16Into(bytes, c->S.data());
                return c;
            });
        }
        cell->Pos = uint32_t(i);
        FLineBytes -= std::min(FLineBytes, bytes.size());
        FItems[i] = reinterpret_cast<uintptr_t>(cell);
    }
    FBlock = {};
    FBlockRoom = 0;
    FLineBytes = 0;
}

bool TStringCells::Grow(size_t n) {
    // a line starts below MaxBlock (its start has 32 bits)
    if (n > MaxLine || (CompactsOnGrowth() ? FLineBytes : FBlock.N) + n >= MaxBlock)
        return false;
    if (const size_t room = BlockRoomFor(n)) {
        if (!CompactsOnGrowth() && FBlock.P) {
            // in place: a large block is remapped, never held twice
            char* q = static_cast<char*>(std::realloc(FBlock.P.get(), room));
            if (!q)
                throw std::bad_alloc();
            (void)FBlock.P.release();
            FBlock.P.reset(q);
            FBlockRoom = room;
            return true;
        }
        TTextBlock::TBytes p = TTextBlock::Take(room);
        const char* old = FBlock.P.get();
        if (CompactsOnGrowth()) {
            // only the bytes entries read, in the entries' order
            size_t at = 0;
            for (uintptr_t& w : FItems)
                if (w & 1) {
                    const size_t length = LineLength(w);
                    std::memcpy(p.get() + at, old + (w >> 32), length);
                    w = uintptr_t(at) << 32 | (w & 0xFFFFFFFFu);
                    at += length;
                }
            FBlock.N = at;
        } else if (FBlock.N > 0) {
            std::memcpy(p.get(), old, FBlock.N);
        }
        FBlock.P = std::move(p);
        FBlockRoom = room;
    }
    return true;
}

} // namespace hv::rtl
