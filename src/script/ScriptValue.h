#pragma once
// Run-time values of the script language. One slot (TValue) holds an ordinal or a real in a
// union and, for strings, records, arrays, sets and objects, a reference to a counted heap cell.
// Reference counts are not atomic: a value never leaves the engine that made it.
#include <bitset>
#include <cstdint>
#include <string>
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
    int64_t Live = 0;
    int64_t Limit = 0; // 0: no limit
    void Add(int64_t bytes);
    void Sub(int64_t bytes) { Live -= bytes; }
};

// The account of the run on this thread (set by the runner for the time of a run). Engines on
// different threads therefore never share one.
TMemoryAccount*& CurrentAccount();

// Heap cell that reports its size to the run's account.
class TAccounted : public THeap {
public:
    ~TAccounted() override;
    void Account(int64_t bytes);

private:
    int64_t FBytes = 0;
    TMemoryAccount* FAccount = nullptr;
};

class THeapString final : public TAccounted {
public:
    explicit THeapString(std::u16string s) : S(std::move(s)) { Account(int64_t(S.capacity()) * 2 + 32); }
    void Reaccount() { Account(int64_t(S.capacity()) * 2 + 32); }
    std::u16string S;
};

// Records, static arrays and dynamic arrays: a vector of slots.
class THeapArray final : public TAccounted {
public:
    explicit THeapArray(size_t n) : F(n) { Account(int64_t(n) * sizeof(TValue) + 32); }
    void Reaccount() { Account(int64_t(F.capacity()) * sizeof(TValue) + 32); }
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

inline const std::u16string& EmptyString() {
    static const std::u16string e;
    return e;
}

inline const std::u16string& StrOf(const TValue& v) {
    return v.P ? static_cast<THeapString*>(v.P.Get())->S : EmptyString();
}

inline TValue MakeString(std::u16string s) {
    TValue v;
    if (!s.empty())
        v.P = TRef<THeap>(new THeapString(std::move(s)));
    return v;
}

} // namespace hv::script
