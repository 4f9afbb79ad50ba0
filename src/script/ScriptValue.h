#pragma once
// Run-time values of the script language. One slot (TValue) holds an ordinal or a real in a
// union and, for strings, records, arrays, sets and objects, a reference to a counted heap cell.
// Reference counts are not atomic: a value never leaves the engine that made it.
#include <bitset>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::script {

class TMemoryAccount;

// Base of every heap cell. The count is intrusive so a slot stays two words wide.
class THeap {
public:
    THeap() = default;
    THeap(const THeap&) = delete;
    THeap& operator=(const THeap&) = delete;
    virtual ~THeap() = default;
    int32_t RefCount = 0;
};

template <class T> class TRef {
public:
    TRef() = default;
    TRef(T* p) : FP(p) { Acquire(); }
    TRef(const TRef& o) : FP(o.FP) { Acquire(); }
    TRef(TRef&& o) noexcept : FP(o.FP) { o.FP = nullptr; }
    template <class U> TRef(const TRef<U>& o) : FP(o.Get()) { Acquire(); }
    ~TRef() { Release(); }
    TRef& operator=(const TRef& o) {
        if (o.FP != FP) {
            T* old = FP;
            FP = o.FP;
            Acquire();
            if (old && --old->RefCount == 0)
                delete old;
        }
        return *this;
    }
    TRef& operator=(TRef&& o) noexcept {
        if (this != &o) {
            T* old = FP;
            FP = o.FP;
            o.FP = nullptr;
            if (old && --old->RefCount == 0)
                delete old;
        }
        return *this;
    }
    T* Get() const { return FP; }
    T* operator->() const { return FP; }
    T& operator*() const { return *FP; }
    explicit operator bool() const { return FP != nullptr; }
    void Reset() {
        Release();
        FP = nullptr;
    }

private:
    void Acquire() {
        if (FP)
            ++FP->RefCount;
    }
    void Release() {
        if (FP && --FP->RefCount == 0)
            delete FP;
    }
    T* FP = nullptr;
};

// One storage slot. Ordinals (integers, Boolean, Char, enumerations) use I, reals use R,
// everything else uses P. A var parameter slot keeps the target's address in I and a
// reference that keeps the target's container alive in P.
struct TValue {
    union {
        int64_t I;
        double R;
    };
    TRef<THeap> P;
    TValue() : I(0) {}
    void Clear() {
        I = 0;
        P.Reset();
    }
};

// Counts the heap bytes that the current run holds, so one run cannot exhaust the process.
class TMemoryAccount {
public:
    TMemoryAccount();
    TMemoryAccount(const TMemoryAccount&) = delete;
    TMemoryAccount& operator=(const TMemoryAccount&) = delete;
    // Names this account among all that the process made (never 0), so a cell can tell whether
    // the account it was charged to is the current one without keeping a pointer.
    const uint32_t Serial;
    int64_t Live = 0;
    int64_t Peak = 0;  // the most Live has been
    int64_t Limit = 0; // 0: no limit
    // Bounds of the run that natives ask before they take (see ScriptMemoryRoom.h); 0: none.
    int64_t MaxStringLength = 0; // UTF-16 code units of one string
    int32_t MaxOpenStreams = 0;  // file streams open at once
    int32_t OpenStreams = 0;
    void Add(int64_t bytes) {
        Live += bytes;
        if (Limit > 0 && Live > Limit) [[unlikely]]
            Refuse(bytes);
        if (Live > Peak)
            Peak = Live;
    }
    void Sub(int64_t bytes) { Live -= bytes; }

private:
    // Takes back what Add counted and ends the run with the limit's error.
    [[noreturn]] void Refuse(int64_t bytes);
};

// What a native object of the class library (a string list, a list, a memory stream) holds,
// charged to the account of the run that made it grow, so that a script cannot reach past its
// memory limit through them. Growing past the limit ends the run before the memory is taken;
// what the object gives back (or its destruction) returns to that run's account only.
class TMemoryCharge {
public:
    TMemoryCharge() = default;
    TMemoryCharge(const TMemoryCharge&) = delete;
    TMemoryCharge& operator=(const TMemoryCharge&) = delete;
    ~TMemoryCharge();
    // The object now holds `bytes`: the difference is charged to (or given back to) the run.
    void Set(int64_t bytes);
    void Add(int64_t delta) { Set(FBytes + delta); }
    int64_t Bytes() const { return FBytes; }

private:
    int64_t FBytes = 0;   // what the object holds, as last set
    int64_t FCharged = 0; // of which charged to the account FSerial names
    uint32_t FSerial = 0; // 0: none
};

// The account of the run on this thread (set by the runner for the time of a run). Engines on
// different threads therefore never share one.
TMemoryAccount*& CurrentAccount();

// Heap cell that reports its size to the run's account. The charge comes first: a cell past
// the limit ends the run before its memory is taken (or zeroed).
class TAccounted : public THeap {
public:
    TAccounted() = default;
    explicit TAccounted(int64_t bytes) { Account(bytes); }
    ~TAccounted() override;
    // The cell now holds `bytes`: the run is charged the difference (throws past the limit,
    // keeping the earlier charge).
    void Account(int64_t bytes);

private:
    int64_t FBytes = 0;
    uint32_t FAccount = 0; // serial of the account charged, 0: none
};

// A string: the header and the UTF-16 code units in one allocation, so reading the characters
// costs one load past the slot. Cap exceeds Len where appends in place need room. The empty
// string has no cell (a null P). The header is three words: the length shares the count's word.
class THeapString final : public THeap {
public:
    // A cell of len code units, left uninitialised, with room for at least cap (>= len).
    static THeapString* New(size_t len, size_t cap);
    static THeapString* New(std::u16string_view s) {
        THeapString* h = New(s.size(), s.size());
        if (!s.empty())
            std::memcpy(h->Data(), s.data(), s.size() * sizeof(char16_t));
        return h;
    }
    // A string is given back through its own delete (the run's account, then the thread's cache
    // of freed cells or the heap), wherever the last reference to it is dropped.
    static void operator delete(THeapString* p, std::destroying_delete_t);
    char16_t* Data() { return reinterpret_cast<char16_t*>(this + 1); }
    const char16_t* Data() const { return reinterpret_cast<const char16_t*>(this + 1); }
    std::u16string_view View() const { return {Data(), Len}; }
    // What the run's account is charged for a cell: the room for the characters and a fixed part.
    static int64_t Bytes(size_t cap) { return int64_t(cap) * 2 + 32; }
    uint32_t Len = 0;
    uint32_t Cap = 0;

private:
    THeapString(uint32_t len, uint32_t cap, uint32_t account) : Len(len), Cap(cap), FAccount(account) {}
    uint32_t FAccount; // serial of the account charged, 0: none
};

// Records, static arrays and dynamic arrays: a vector of slots.
class THeapArray final : public TAccounted {
public:
    // Charged before the slots are made.
    explicit THeapArray(size_t n) : TAccounted(Bytes(n)), F(n) {}
    // Grows or shrinks to n slots; growth is charged before it is taken (exactly n slots).
    void Resize(size_t n) {
        if (n > F.capacity()) {
            Account(Bytes(n));
            F.reserve(n);
        }
        F.resize(n);
    }
    static int64_t Bytes(size_t n) { return int64_t(n) * int64_t(sizeof(TValue)) + 32; }
    std::vector<TValue> F;
};

class THeapSet final : public THeap {
public:
    std::bitset<256> B;
};

// Elements of an "array of const" argument: each carries the kind of its value.
enum class TVarKind : uint8_t { Integer, Int64, Boolean, Char, Real, String, Object, Nil };
class THeapConstArray final : public THeap {
public:
    std::vector<TValue> V;
    std::vector<TVarKind> K;
};

inline std::u16string_view StrOf(const TValue& v) {
    return v.P ? static_cast<const THeapString*>(v.P.Get())->View() : std::u16string_view();
}

inline TValue MakeString(std::u16string_view s) {
    TValue v;
    if (!s.empty())
        v.P = TRef<THeap>(THeapString::New(s));
    return v;
}

// A new string of len code units (len > 0) for the caller to fill: the slot and the characters.
inline char16_t* NewString(TValue& v, size_t len) {
    THeapString* h = THeapString::New(len, len);
    v.P = TRef<THeap>(h);
    return h->Data();
}

THeapString* ResizeStringCell(TValue* v, size_t n);
// Makes the string in a slot unshared and n code units long (n > 0), so it can be changed in
// place: the first characters are kept, the ones past the old length are left for the caller to
// set. A cell that must move for growth gets twice the room, so a loop of appends stays linear.
inline THeapString* ResizeString(TValue* v, size_t n) {
    auto* h = static_cast<THeapString*>(v->P.Get());
    if (h && h->RefCount == 1 && n <= h->Cap) {
        h->Len = uint32_t(n);
        return h;
    }
    return ResizeStringCell(v, n);
}

} // namespace hv::script
