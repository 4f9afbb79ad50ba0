// Run time: frames, values, errors, host calls, exceptions and the intrinsic routines.
#include "foundation/io/Stream.h"
#include "script/ScriptCompoundNodes.h"
#include "script/ScriptMemoryRoom.h"
#include "script/rtl/SysNumbers.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <new>

#include <cerrno>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace hv::script {

std::u16string BindingUtf8ToUtf16(const std::string& s);
std::string BindingUtf16ToUtf8(std::u16string_view s);

// ---- memory --------------------------------------------------------------------------------

namespace {
constinit thread_local TMemoryAccount* ThreadAccount = nullptr;
}

TMemoryAccount*& CurrentAccount() {
    return ThreadAccount;
}

static constexpr const char* MemoryLimitMessage = "Script run exceeds its memory limit";

void TMemoryAccount::Refuse(int64_t bytes) {
    Live -= bytes;
    throw EScriptAbort{MemoryLimitMessage};
}

void CheckMemoryRoom(int64_t bytes) {
    if (const TMemoryAccount* a = CurrentAccount(); a && a->Limit > 0 && bytes > a->Limit - a->Live)
        throw EScriptAbort{MemoryLimitMessage};
}

int64_t MemoryRoomLeft() {
    const TMemoryAccount* a = CurrentAccount();
    return a && a->Limit > 0 ? std::max<int64_t>(0, a->Limit - a->Live) : INT64_MAX;
}

void CheckStringRoom(int64_t units) {
    const TMemoryAccount* a = CurrentAccount();
    if (!a)
        return;
    if (a->MaxStringLength > 0 && units > a->MaxStringLength)
        throw EScriptAbort{"String exceeds the length limit of the script run"};
    CheckMemoryRoom(2 * THeapString::Bytes(size_t(std::max<int64_t>(units, 0))));
}

namespace {
// File streams open in all runs of the process: several profiles at once, each within its own
// bound, must still leave descriptors for the client's connections and listeners.
std::atomic<int32_t> ProcessOpenStreams{0};
} // namespace

int32_t ProcessStreamsBound() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return INT32_MAX;
    return int32_t(std::clamp<rlim_t>(files.rlim_cur / 2, 16, INT32_MAX));
}

void CheckNativeCallRoom(int64_t copiedBytes, int64_t resultUnits) {
    if (!CurrentAccount() || (copiedBytes <= 0 && resultUnits <= 0))
        return;
    CheckMemoryRoom(copiedBytes + (resultUnits > 0 ? 2 * THeapString::Bytes(size_t(resultUnits)) : 0));
}

TStreamPlace::TStreamPlace(const std::string& fileName) {
    TMemoryAccount* a = CurrentAccount();
    if (!a)
        return;
    if (a->MaxOpenStreams > 0 && a->OpenStreams >= a->MaxOpenStreams)
        throw EFOpenError("Cannot open file \"" + fileName + "\". The script run already holds " +
                              std::to_string(a->MaxOpenStreams) + " open file streams, its limit",
                          EMFILE);
    const int32_t total = ProcessStreamsBound();
    if (ProcessOpenStreams.fetch_add(1) >= total) {
        ProcessOpenStreams.fetch_sub(1);
        throw EFOpenError("Cannot open file \"" + fileName +
                              "\". The script runs of the process already hold " + std::to_string(total) +
                              " open file streams, their limit",
                          EMFILE);
    }
    ++a->OpenStreams;
    FAccount = a->Serial;
}

TStreamPlace::~TStreamPlace() {
    if (!FAccount)
        return;
    ProcessOpenStreams.fetch_sub(1); // wherever the stream is freed
    if (TMemoryAccount* a = CurrentAccount(); a && a->Serial == FAccount)
        --a->OpenStreams;
}

void CheckTextFileRoom(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        CheckMemoryRoom(int64_t(st.st_size) * int64_t(sizeof(char16_t)));
}

TAccounted::~TAccounted() {
    if (FAccount)
        if (TMemoryAccount* a = ThreadAccount; a && a->Serial == FAccount)
            a->Sub(FBytes);
}

void TAccounted::Account(int64_t bytes) {
    TMemoryAccount* a = ThreadAccount;
    if (a && FAccount == a->Serial) {
        // the same run: only the difference changes hands (Add throws before anything is recorded)
        if (bytes > FBytes)
            a->Add(bytes - FBytes);
        else
            a->Sub(FBytes - bytes);
        FBytes = bytes;
        return;
    }
    // another run (or none) was charged before: this run answers for the whole cell
    if (a)
        a->Add(bytes);
    FAccount = a ? a->Serial : 0;
    FBytes = bytes;
}

TMemoryCharge::~TMemoryCharge() {
    if (FCharged)
        if (TMemoryAccount* a = CurrentAccount(); a && a->Serial == FSerial)
            a->Sub(FCharged);
}

void TMemoryCharge::Set(int64_t bytes) {
    // nothing changes hands (a list's retained bytes after most changes)
    if (bytes == FBytes)
        return;
    TMemoryAccount* a = CurrentAccount();
    if (a && a->Serial != FSerial) {
        // another run (or none) was charged before: this run answers for what it adds
        FSerial = a->Serial;
        FCharged = 0;
    }
    const int64_t delta = bytes - FBytes;
    if (a && delta > 0) {
        a->Add(delta); // past the limit: throws, nothing recorded
        FCharged += delta;
    } else if (a && delta < 0) {
        const int64_t back = std::min(-delta, FCharged);
        a->Sub(back);
        FCharged -= back;
    }
    FBytes = bytes;
}

static uint32_t NextAccountSerial() {
    static std::atomic<uint32_t> last{0};
    uint32_t s = ++last;
    return s ? s : ++last; // 0 stands for no account
}

TMemoryAccount::TMemoryAccount() : Serial(NextAccountSerial()) {}

static_assert(sizeof(THeapString) == 3 * sizeof(void*), "the string header should stay three words");

namespace {

// Freed string cells of small sizes, kept by each thread for its next strings of the same room: a
// script makes and drops a string for nearly every value it reads (an entry of a list, a part of a
// line), and the heap's allocation and release of each cost more than the rest of the work. The
// cache is bounded (Depth cells of each of Classes sizes, some 45 KB a thread at the most) and
// given back to the heap when the thread ends. In the sanitizer build the cells it keeps are
// poisoned, so that a string used after its release is still reported.
struct TCellCache {
    static constexpr size_t Classes = 16; // room of 4, 8, ... 64 code units
    static constexpr uint32_t Depth = 32;
    void* Head[Classes];
    uint32_t Count[Classes];
    bool Registered; // the thread's drain is set up
    bool Closed;     // the thread's cache was given back: cells go to the heap
};
constinit thread_local TCellCache Cache{};

size_t CellBytes(size_t cap) {
    return sizeof(THeapString) + cap * sizeof(char16_t);
}

void PoisonCell(void* p, size_t cap) {
#if defined(__SANITIZE_ADDRESS__)
    __asan_poison_memory_region(p, CellBytes(cap));
#else
    (void)p;
    (void)cap;
#endif
}

void UnpoisonCell(void* p, size_t cap) {
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(p, CellBytes(cap));
#else
    (void)p;
    (void)cap;
#endif
}

struct TCellCacheDrain {
    TCellCacheDrain() = default;
    TCellCacheDrain(const TCellCacheDrain&) = delete;
    TCellCacheDrain& operator=(const TCellCacheDrain&) = delete;
    ~TCellCacheDrain() {
        for (size_t c = 0; c < TCellCache::Classes; ++c) {
            const size_t cap = (c + 1) * 4;
            while (void* p = Cache.Head[c]) {
                UnpoisonCell(p, cap);
                Cache.Head[c] = *static_cast<void**>(p);
                ::operator delete(p);
            }
            Cache.Count[c] = 0;
        }
        // strings dropped later in the thread's end (other thread-local objects) go to the heap
        Cache.Closed = true;
    }
};

// A cell of room cap from the cache, or nullptr.
void* TakeCachedCell(size_t cap) {
    const size_t c = cap / 4 - 1;
    if (cap == 0 || c >= TCellCache::Classes || !Cache.Head[c])
        return nullptr;
    void* p = Cache.Head[c];
    UnpoisonCell(p, cap);
    Cache.Head[c] = *static_cast<void**>(p);
    --Cache.Count[c];
    return p;
}

// Keeps a cell of room cap in the cache; false when it is full (or the size is not cached).
bool KeepCachedCell(void* p, size_t cap) {
    const size_t c = cap / 4 - 1;
    if (cap == 0 || c >= TCellCache::Classes || Cache.Count[c] >= TCellCache::Depth || Cache.Closed)
        return false;
    if (!Cache.Registered) {
        // the drain's destructor runs at the thread's end and gives the cells back
        thread_local TCellCacheDrain drain;
        (void)drain;
        Cache.Registered = true;
    }
    *static_cast<void**>(p) = Cache.Head[c];
    Cache.Head[c] = p;
    ++Cache.Count[c];
    PoisonCell(p, cap);
    return true;
}

} // namespace

THeapString* THeapString::New(size_t len, size_t cap) {
    // room rounded up to whole 8-byte words (the allocator hands them out anyway)
    cap = (cap + 3) & ~size_t(3);
    if (cap > UINT32_MAX / 2)
        throw std::bad_alloc();
    TMemoryAccount* a = ThreadAccount;
    if (a)
        a->Add(Bytes(cap));
    void* mem = TakeCachedCell(cap);
    if (!mem) {
        try {
            mem = ::operator new(CellBytes(cap));
        } catch (...) {
            if (a)
                a->Sub(Bytes(cap));
            throw;
        }
    }
    return new (mem) THeapString(uint32_t(len), uint32_t(cap), a ? a->Serial : 0);
}

void THeapString::operator delete(THeapString* p, std::destroying_delete_t) {
    const size_t cap = p->Cap;
    if (p->FAccount)
        if (TMemoryAccount* a = ThreadAccount; a && a->Serial == p->FAccount)
            a->Sub(Bytes(cap));
    p->~THeapString();
    if (!KeepCachedCell(p, cap))
        ::operator delete(p);
}

THeapString* ResizeStringCell(TValue* v, size_t n) {
    std::u16string_view old = StrOf(*v);
    THeapString* h = THeapString::New(n, n > old.size() ? std::max(n, old.size() * 2) : n);
    if (!old.empty())
        std::memcpy(h->Data(), old.data(), std::min(n, old.size()) * sizeof(char16_t));
    v->P = TRef<THeap>(h);
    return h;
}

// ---- stack ---------------------------------------------------------------------------------

TValue* TStack::PushNewBlock(size_t n) {
    size_t next = FCur + 1; // 0 when there is no block yet
    while (next < FBlocks.size() && FSizes[next] < n)
        ++next;
    if (next >= FBlocks.size()) {
        size_t size = std::max<size_t>(n, 4096);
        FBlocks.push_back(std::make_unique<TValue[]>(size));
        FSizes.push_back(size);
        next = FBlocks.size() - 1;
    }
    FOuter.push_back({FStart, FTop, FEnd, FCur});
    FCur = next;
    FStart = FBlocks[next].get();
    FTop = FStart + n;
    FEnd = FStart + FSizes[next];
    return FStart;
}

void TStack::PopBlock() {
    if (FOuter.empty() || !FOuter.back().Start) {
        // the first block stays for the frames that follow (calls from the main block would
        // otherwise open it again every time)
        if (!FOuter.empty())
            FOuter.pop_back();
        FTop = FStart;
        return;
    }
    const TBlockState& o = FOuter.back();
    FStart = o.Start;
    FTop = o.Top;
    FEnd = o.End;
    FCur = o.Cur;
    FOuter.pop_back();
}

// ---- run -----------------------------------------------------------------------------------

TRun::~TRun() {
    FreeOwned();
}

void TRun::FreeOwned() {
    for (auto& r : Owned)
        static_cast<THeapObject*>(r.Get())->Destroy();
    Owned.clear();
    Handling.clear();
}

void TRun::KeepOwned(const TRef<THeap>& object) {
    // Objects the script freed itself are dropped before the vector grows (and before the count
    // is checked), so a loop that makes and frees objects holds neither their cells nor slots.
    if (Owned.size() == Owned.capacity() || int64_t(Owned.size()) >= Limits.MaxOwnedObjects)
        std::erase_if(Owned, [](const TRef<THeap>& r) { return !static_cast<THeapObject*>(r.Get())->Alive; });
    if (int64_t(Owned.size()) >= Limits.MaxOwnedObjects)
        throw EScriptAbort{"Too many objects created in one script run"};
    Owned.push_back(object);
}

THeapObject::~THeapObject() {
    Destroy();
}

void THeapObject::Destroy() {
    if (Alive && Deleter && Ptr)
        Deleter(Ptr);
    if (Deleter) {
        Alive = false;
        if (FNativeBytes) {
            FCharge.Add(-FNativeBytes);
            FNativeBytes = 0;
        }
    }
}

int64_t THeapObject::CellBytes() {
    // the run's slot for it counts twice: the vector of them doubles as it grows
    return HeapBlockBytes(sizeof(THeapObject)) + 2 * int64_t(sizeof(TRef<THeap>));
}

void THeapObject::Charge(int64_t nativeBytes) {
    FCharge.Set(CellBytes() + nativeBytes); // throws past the limit, having charged nothing
    FNativeBytes = nativeBytes;
}

TRef<THeap> TRun::NewException(TScriptClass* cls, std::u16string msg) {
    auto* o = new THeapObject;
    TRef<THeap> r(o);
    o->Class = cls;
    o->Charge(TScriptException::Bytes(msg.size())); // the cell and the instance, before it is made
    o->Ptr = new TScriptException{std::move(msg)};
    o->Deleter = [](void* p) { delete static_cast<TScriptException*>(p); };
    return r;
}

void TRun::Raise(TScriptClass* cls, std::u16string msg) {
    throw EScriptRaise{NewException(cls, std::move(msg))};
}

void TRun::SetPending(TScriptClass* cls, std::u16string msg) {
    Pending = EScriptRaise{NewException(cls, std::move(msg))};
}

void TRun::Raise(TScriptClass* cls, const std::string& msg) {
    Raise(cls, BindingUtf8ToUtf16(msg));
}

void TRun::RangeError() {
    Raise(Sys.RangeError, "Range check error");
}

void TRun::SlowTick() {
    if (Cancelled->load(std::memory_order_relaxed))
        throw EScriptAbort{"Script run cancelled"};
    if (HasHook)
        (*Hook)();
}

void TRun::TooDeep() {
    --Depth;
    throw EScriptAbort{"Too many nested calls (limit " + std::to_string(MaxDepth) + ")"};
}

void TRun::StackUsedUp() {
    std::string depth = std::to_string(Depth);
    throw EScriptAbort{"Too many nested calls (the stack is used up at depth " + depth + ")"};
}

uintptr_t NativeStackFloor() {
    // once per thread: the stack of a thread does not move
    thread_local const uintptr_t floor = [] {
        pthread_attr_t attr;
        if (::pthread_getattr_np(::pthread_self(), &attr) != 0)
            return uintptr_t(0);
        void* low = nullptr;
        size_t size = 0;
        const bool known = ::pthread_attr_getstack(&attr, &low, &size) == 0;
        ::pthread_attr_destroy(&attr);
        if (!known)
            return uintptr_t(0);
        // one call's statements and expressions are bounded by the compiler's nesting bound: a
        // quarter of the stack, at most 1 MiB, holds them and what natives take, also with the
        // sanitizers' larger frames
        const size_t keep = std::min(size / 4, size_t(1) << 20);
        return reinterpret_cast<uintptr_t>(low) + keep;
    }();
    return floor;
}

// A host exception whose class the script knows keeps its class.
static TScriptClass* NativeClass(const TRun& run, const hv::Exception& e) {
    if (TScriptClass* k = run.Host ? run.Host->FindClass(e.ClassName()) : nullptr; k && k->IsException)
        return k;
    return run.Sys.Exception;
}

void TRun::SetPendingNative(const hv::Exception& e) {
    SetPending(NativeClass(*this, e), BindingUtf8ToUtf16(e.Message()));
}

std::u16string ExceptionMessage(const TValue& obj, size_t most) {
    auto* o = static_cast<THeapObject*>(obj.P.Get());
    if (!o)
        return u"";
    if (o->Class->IsException && o->Alive && o->Ptr) {
        const std::u16string& m = static_cast<TScriptException*>(o->Ptr)->Message;
        if (m.size() <= most)
            return m;
        size_t cut = most;
        if (cut > 0 && m[cut - 1] >= 0xD800 && m[cut - 1] <= 0xDBFF)
            --cut; // never half a surrogate pair
        return m.substr(0, cut) +
               BindingUtf8ToUtf16("... (" + std::to_string(m.size() - cut) + " more characters)");
    }
    return BindingUtf8ToUtf16("Exception of class " + o->Class->Name());
}

// ---- values --------------------------------------------------------------------------------

TValue ZeroValue(const TType* t) {
    TValue v;
    if (t->Kind == TKind::Record) {
        auto* a = new THeapArray(t->Fields.size());
        v.P = TRef<THeap>(a);
        for (size_t i = 0; i < t->Fields.size(); ++i)
            if (t->Fields[i].Type->IsValueAggregate())
                a->F[i] = ZeroValue(t->Fields[i].Type);
    } else if (t->Kind == TKind::StaticArray) {
        auto* a = new THeapArray(size_t(t->Count()));
        v.P = TRef<THeap>(a);
        if (t->Elem->IsValueAggregate())
            for (auto& e : a->F)
                e = ZeroValue(t->Elem);
    }
    return v;
}

void ClearOut(TValue& v, const TType* t) {
    switch (t->Kind) {
    case TKind::String:
    case TKind::DynArray:
        v.P = {};
        break;
    case TKind::Record:
    case TKind::StaticArray:
        if (auto* a = static_cast<THeapArray*>(v.P.Get()))
            for (size_t i = 0; i < a->F.size(); ++i)
                ClearOut(a->F[i], t->Kind == TKind::Record ? t->Fields[i].Type : t->Elem);
        break;
    default:
        break;
    }
}

TValue CopyAggregate(const TValue& v, const TType* t) {
    TValue r;
    r.I = v.I;
    if (!v.P || !t->IsValueAggregate()) {
        r.P = v.P;
        return r;
    }
    const auto* src = static_cast<const THeapArray*>(v.P.Get());
    auto* a = new THeapArray(src->F.size());
    r.P = TRef<THeap>(a);
    for (size_t i = 0; i < src->F.size(); ++i) {
        const TType* ft = t->Kind == TKind::Record ? t->Fields[i].Type : t->Elem;
        if (ft->IsValueAggregate())
            a->F[i] = CopyAggregate(src->F[i], ft);
        else {
            a->F[i].I = src->F[i].I;
            a->F[i].P = src->F[i].P;
        }
    }
    return r;
}

TValue CloneDeep(const TValue& v, const TType* t) {
    TValue r;
    r.I = v.I;
    if (!v.P)
        return r;
    switch (t->Kind) {
    case TKind::String:
        return MakeString(StrOf(v));
    case TKind::Set: {
        auto* s = new THeapSet;
        s->B = static_cast<const THeapSet*>(v.P.Get())->B;
        r.P = TRef<THeap>(s);
        return r;
    }
    case TKind::Record:
    case TKind::StaticArray:
    case TKind::DynArray: {
        const auto* src = static_cast<const THeapArray*>(v.P.Get());
        auto* a = new THeapArray(src->F.size());
        r.P = TRef<THeap>(a);
        for (size_t i = 0; i < src->F.size(); ++i)
            a->F[i] = CloneDeep(src->F[i], t->Kind == TKind::Record ? t->Fields[i].Type : t->Elem);
        return r;
    }
    default:
        return r; // objects are never constants
    }
}

double StoreReal(double v, const TType* t) {
    if (t->SinglePrec)
        return double(float(v));
    if (t->Currency) {
        double r = std::nearbyint(v * 10000.0) / 10000.0;
        return r;
    }
    return v;
}

TValue TExpr::TryEval(TCtx& c, bool&) {
    if (Type && Type->IsOrdinal()) {
        TValue v;
        v.I = EvalI(c);
        return v;
    }
    if (Type && Type->Kind == TKind::Real) {
        TValue v;
        v.R = EvalR(c);
        return v;
    }
    return EvalV(c);
}

TValue TExpr::EvalV(TCtx& c) {
    TValue v;
    if (Type && Type->Kind == TKind::Real)
        v.R = EvalR(c);
    else
        v.I = EvalI(c);
    return v;
}

// ---- objects -------------------------------------------------------------------------------

THeapObject* LiveObject(TCtx& c, const TValue& v) {
    auto* o = static_cast<THeapObject*>(v.P.Get());
    if (!o)
        c.Run->Raise(c.Run->Sys.AccessViolation, "Access violation: the object is nil");
    if (!o->Alive)
        c.Run->Raise(c.Run->Sys.AccessViolation,
                     "Access violation: the object of class " + o->Class->Name() + " was freed");
    return o;
}

TValue TFreeNode::EvalV(TCtx& c) {
    TRef<THeap> keep;
    TValue* slot = nullptr;
    TValue v;
    if (AndNil) {
        slot = E->Ref(c, keep);
        v = *slot;
    } else {
        v = E->EvalV(c);
    }
    auto* o = static_cast<THeapObject*>(v.P.Get());
    if (o) {
        if (!o->Deleter)
            c.Run->Raise(c.Run->Sys.InvalidOp, "The object of class " + o->Class->Name() +
                                                   " belongs to the host and cannot be freed");
        if (!o->Alive)
            c.Run->Raise(c.Run->Sys.AccessViolation,
                         "Access violation: the object of class " + o->Class->Name() + " was freed");
        o->Destroy();
    }
    if (slot)
        slot->P.Reset();
    return TValue();
}

TValue TClassNameNode::EvalV(TCtx& c) {
    TValue v = E->EvalV(c);
    THeapObject* o = LiveObject(c, v);
    return MakeString(BindingUtf8ToUtf16(o->Class->Name()));
}

TArgStore ArgStoreOf(TParamMode mode, const TType* t) {
    if (mode == TParamMode::Var || mode == TParamMode::Out)
        return TArgStore::Bind;
    if (t->IsOrdinal()) {
        // in the order of TNarrow
        static constexpr TArgStore byWidth[] = {TArgStore::I64, TArgStore::S8,  TArgStore::U8,
                                                TArgStore::S16, TArgStore::U16, TArgStore::S32,
                                                TArgStore::U32, TArgStore::Bool};
        return byWidth[size_t(NarrowOf(t))];
    }
    if (t->Kind == TKind::Real)
        return t->SinglePrec || t->Currency ? TArgStore::RealRounded : TArgStore::Real;
    return TArgStore::Bind;
}

void BindArgOutOfLine(TCtx& c, const TArgSpec& a, TValue& slot) {
    BindArg(c, a, slot);
}

namespace {

// The arguments and the result of a host call live only for the call: a few of them on the native
// stack, a longer list on the run's stack.
struct THostCallSlots {
    static constexpr size_t Local = 4;
    alignas(TValue) unsigned char Buf[Local * sizeof(TValue)];
    TValue* Slots;
    size_t N;
    TRun* OnStack = nullptr;
    THostCallSlots(TRun& run, size_t n) : N(n) {
        if (n <= Local) [[likely]] {
            Slots = reinterpret_cast<TValue*>(Buf);
            for (size_t i = 0; i < n; ++i)
                new (&Slots[i]) TValue();
        } else {
            Slots = run.Stack.Push(n);
            OnStack = &run;
        }
    }
    ~THostCallSlots() {
        if (OnStack) [[unlikely]] {
            OnStack->Stack.Pop(Slots, N);
            return;
        }
        for (size_t i = 0; i < N; ++i)
            Slots[i].~TValue();
    }
    THostCallSlots(const THostCallSlots&) = delete;
    THostCallSlots& operator=(const THostCallSlots&) = delete;
};

} // namespace

TValue TCallHost::Call(TCtx& c, bool& raised) {
    TRun& run = *c.Run;
    if (!R)
        run.Raise(run.Sys.InvalidOp, "The property cannot be read");
    // the object is held for the call (the routine may drop the variable's reference)
    TRef<THeap> selfKeep;
    THeapObject* self = nullptr;
    if (Self) {
        if (SelfSlot.Global >= 0)
            selfKeep = c.G[SelfSlot.Global].P;
        else if (SelfSlot.Local >= 0)
            selfKeep = c.F->Slots[SelfSlot.Local].P;
        else
            selfKeep = Self->EvalV(c).P;
        self = static_cast<THeapObject*>(selfKeep.Get());
        if (!self || !self->Alive) [[unlikely]] {
            TValue v;
            v.P = selfKeep;
            LiveObject(c, v); // raises
        }
    }
    const size_t n = Args.size();
    THostCallSlots g(run, n + 1);
    TValue* slots = g.Slots;
    for (size_t i = 0; i < n; ++i)
        BindArg(c, Args[i], slots[i]);
    TValue& result = slots[n];
    if (R->Sig.Result && R->Sig.Result->IsValueAggregate())
        result = ZeroValue(R->Sig.Result);
    TScriptCall call(&run, &R->Sig, slots, &result, self);
    call.CalledClass = CtorClass;
    call.DeclaringClass = R->Owner;
    call.NativeOwner = R->NativeOwner;
    try {
        R->Proc(call);
    } catch (EScriptRaise&) {
        throw;
    } catch (EScriptAbort&) {
        throw;
    } catch (std::bad_alloc&) {
        throw EScriptAbort{"Out of memory"};
    } catch (hv::Exception& e) {
        run.SetPendingNative(e);
        raised = true;
    } catch (std::exception& e) {
        run.SetPending(run.Sys.Exception, BindingUtf8ToUtf16(e.what()));
        raised = true;
    }
    return std::move(result);
}

// ---- intrinsics ----------------------------------------------------------------------------

// The run-time library routines that can fail, in their Try form: the exception they would raise
// (the class it maps to, its message) is made here and left pending, with no native throw and
// catch on the way. Each gives true with the value, or false with the exception pending.
[[gnu::cold, gnu::noinline]] static void PendInvalidInteger(TCtx& c, std::u16string_view s) {
    c.Run->SetPending(c.Run->Sys.ConvertError, rtl::InvalidIntegerText(s));
}

// What Copy(s, i, n) would give, as a view of s (kept alive by `keep`): the operands evaluated
// in the order Copy evaluates them, and no string made.
static std::u16string_view CopyInPlace(TCtx& c, TIntrinsic& copy, TValue& keep) {
    keep = copy.A[0]->EvalV(c);
    const int64_t idx = copy.A[1]->EvalI(c), cnt = copy.A[2]->EvalI(c);
    return rtl::CopyView(StrOf(keep), idx, cnt);
}

TFlow TAssignCopy::Exec(TCtx& c) {
    // as every assignment: the value first, then the target's place
    TValue keep;
    const std::u16string_view part = CopyInPlace(c, *V, keep);
    TValue* p = Target->Addr(c);
    auto* h = static_cast<THeapString*>(p->P.Get());
    // (a cell much larger than the part is let go rather than kept for it)
    if (!part.empty() && h && h->RefCount == 1 && part.size() <= h->Cap && h->Cap <= 2 * part.size() + 16) {
        std::memmove(h->Data(), part.data(), part.size() * sizeof(char16_t));
        h->Len = uint32_t(part.size());
    } else {
        p->P = MakeString(part).P;
    }
    return TFlow::Normal;
}

// The string operand of StrToInt and StrToIntDef: a Copy is read in place.
[[gnu::always_inline]] static inline std::u16string_view StrOperand(TCtx& c, TIntrinsic& n, TValue& keep) {
    if (n.CopyArg)
        return CopyInPlace(c, static_cast<TIntrinsic&>(*n.A[0]), keep);
    keep = n.A[0]->EvalV(c);
    return StrOf(keep);
}

[[gnu::always_inline]] static inline bool StrToIntOf(TCtx& c, TIntrinsic& n, int64_t& out) {
    TValue keep;
    const std::u16string_view s = StrOperand(c, n, keep);
    int32_t r;
    if (rtl::TryStrToInt(s, r)) [[likely]] {
        out = r;
        return true;
    }
    PendInvalidInteger(c, s);
    return false;
}

[[gnu::cold, gnu::noinline]] static bool PendInvalidOp(TCtx& c) {
    c.Run->SetPending(c.Run->Sys.InvalidOp, rtl::InvalidOpText);
    return false;
}

[[gnu::always_inline]] static inline bool TruncRoundOf(TCtx& c, TExpr* a, bool trunc, int64_t& out) {
    double v = a->EvalR(c);
    if (trunc ? rtl::TryTrunc(v, out) : rtl::TryRound(v, out)) [[likely]]
        return true;
    return PendInvalidOp(c);
}

[[gnu::always_inline]] static inline bool SqrtOf(TCtx& c, TExpr* a, double& out) {
    if (rtl::TrySqrt(a->EvalR(c), out)) [[likely]]
        return true;
    return PendInvalidOp(c);
}

TValue TIntrinsic::TryEval(TCtx& c, bool& raised) {
    TValue v;
    switch (Id) {
    case TIntr::StrToInt:
        raised = !StrToIntOf(c, *this, v.I);
        return v;
    case TIntr::Trunc:
    case TIntr::Round:
        raised = !TruncRoundOf(c, A[0].get(), Id == TIntr::Trunc, v.I);
        return v;
    case TIntr::Sqrt:
        raised = !SqrtOf(c, A[0].get(), v.R);
        return v;
    default:
        return TExpr::TryEval(c, raised);
    }
}

int64_t TIntrinsic::EvalI(TCtx& c) {
    switch (Id) {
    case TIntr::Length: {
        TValue v = A[0]->EvalV(c);
        return int64_t(StrOf(v).size());
    }
    case TIntr::LengthArr:
    case TIntr::HighArr: {
        TValue v = A[0]->EvalV(c);
        int64_t n = v.P ? int64_t(static_cast<THeapArray*>(v.P.Get())->F.size()) : 0;
        return Id == TIntr::HighArr ? n - 1 : n;
    }
    case TIntr::Pos: {
        TValue sub = A[0]->EvalV(c), s = A[1]->EvalV(c);
        return rtl::Pos(StrOf(sub), StrOf(s));
    }
    case TIntr::Assigned: {
        TValue v = A[0]->EvalV(c);
        return v.P ? 1 : 0;
    }
    case TIntr::AbsI: {
        int64_t v = A[0]->EvalI(c);
        if (Bits64)
            return v < 0 ? int64_t(0 - uint64_t(v)) : v;
        return v < 0 ? int64_t(int32_t(0 - uint32_t(v))) : v;
    }
    case TIntr::SqrI: {
        uint64_t v = uint64_t(A[0]->EvalI(c));
        return Bits64 ? int64_t(v * v) : int64_t(int32_t(uint32_t(v * v)));
    }
    // (thrown with nothing to destroy in this frame on the way out)
    case TIntr::Trunc:
    case TIntr::Round: {
        int64_t r;
        if (!TruncRoundOf(c, A[0].get(), Id == TIntr::Trunc, r)) [[unlikely]]
            ThrowPending(*c.Run);
        return r;
    }
    case TIntr::StrToInt: {
        int64_t r;
        if (!StrToIntOf(c, *this, r)) [[unlikely]]
            ThrowPending(*c.Run);
        return r;
    }
    case TIntr::Odd:
        return A[0]->EvalI(c) & 1;
    case TIntr::StrToIntDef: {
        TValue keep;
        const std::u16string_view s = StrOperand(c, *this, keep);
        int32_t r;
        // the default is evaluated only when needed, as before
        return rtl::TryStrToInt(s, r) ? r : int32_t(A[1]->EvalI(c));
    }
    default:
        return EvalV(c).I;
    }
}

double TIntrinsic::EvalR(TCtx& c) {
    switch (Id) {
    case TIntr::AbsR:
        return std::fabs(A[0]->EvalR(c));
    case TIntr::SqrR: {
        double v = A[0]->EvalR(c);
        return v * v;
    }
    case TIntr::Sqrt: {
        double r;
        if (!SqrtOf(c, A[0].get(), r)) [[unlikely]]
            ThrowPending(*c.Run);
        return r;
    }
    case TIntr::Frac:
        return rtl::Frac(A[0]->EvalR(c));
    case TIntr::Int:
        return rtl::Int(A[0]->EvalR(c));
    default:
        return EvalV(c).R;
    }
}

TValue TIntrinsic::EvalV(TCtx& c) {
    TValue out;
    switch (Id) {
    case TIntr::Length:
    case TIntr::LengthArr:
    case TIntr::HighArr:
    case TIntr::Pos:
    case TIntr::Assigned:
    case TIntr::AbsI:
    case TIntr::SqrI:
    case TIntr::Trunc:
    case TIntr::Round:
    case TIntr::Odd:
    case TIntr::StrToInt:
    case TIntr::StrToIntDef:
        out.I = EvalI(c);
        return out;
    case TIntr::AbsR:
    case TIntr::SqrR:
    case TIntr::Sqrt:
    case TIntr::Frac:
    case TIntr::Int:
        out.R = EvalR(c);
        return out;
    case TIntr::SetLengthStr: {
        int64_t n = A[1]->EvalI(c);
        if (n < 0)
            n = 0;
        c.Run->CheckString(size_t(n));
        TRef<THeap> keep;
        TValue* p = A[0]->Ref(c, keep);
        if (n == 0) {
            p->P.Reset();
            return out;
        }
        size_t old = StrOf(*p).size();
        char16_t* w = ResizeString(p, size_t(n))->Data();
        if (size_t(n) > old)
            std::fill(w + old, w + n, u'\0');
        return out;
    }
    case TIntr::SetLengthArr: {
        int64_t n = A[1]->EvalI(c);
        if (n < 0)
            n = 0;
        if (n > 100'000'000)
            throw EScriptAbort{"Array exceeds the length limit of the script run"};
        TRef<THeap> keep;
        TValue* p = A[0]->Ref(c, keep);
        if (n == 0) {
            p->P.Reset();
            return out;
        }
        auto* old = static_cast<THeapArray*>(p->P.Get());
        THeapArray* a = old;
        size_t before = old ? std::min(old->F.size(), size_t(n)) : 0;
        if (!old || old->RefCount > 1) {
            a = new THeapArray(size_t(n)); // charged before its slots are made
            TRef<THeap> made(a);
            for (size_t i = 0; i < before; ++i)
                a->F[i] = ElemType->IsValueAggregate() ? CopyAggregate(old->F[i], ElemType) : old->F[i];
            p->P = std::move(made);
        } else {
            before = a->F.size();
            a->Resize(size_t(n));
        }
        if (ElemType->IsValueAggregate())
            for (size_t i = before; i < a->F.size(); ++i)
                a->F[i] = ZeroValue(ElemType);
        return out;
    }
    case TIntr::Copy: {
        TValue sv = A[0]->EvalV(c);
        int64_t idx = A[1]->EvalI(c), cnt = A[2]->EvalI(c);
        return MakeString(rtl::CopyView(StrOf(sv), idx, cnt));
    }
    case TIntr::Delete: {
        int64_t idx = A[1]->EvalI(c), cnt = A[2]->EvalI(c);
        TRef<THeap> keep;
        TValue* p = A[0]->Ref(c, keep);
        int64_t len = int64_t(StrOf(*p).size());
        if (idx < 1 || idx > len || cnt <= 0)
            return out; // nothing changes: leave a shared string shared
        cnt = std::min(cnt, len - idx + 1);
        if (cnt == len) {
            p->P.Reset();
            return out;
        }
        THeapString* h = ResizeString(p, size_t(len));
        char16_t* w = h->Data() + idx - 1;
        std::memmove(w, w + cnt, size_t(len - idx + 1 - cnt) * sizeof(char16_t));
        h->Len = uint32_t(len - cnt);
        return out;
    }
    case TIntr::Insert: {
        TValue sub = A[0]->EvalV(c);
        int64_t idx = A[2]->EvalI(c);
        TRef<THeap> keep;
        TValue* p = A[1]->Ref(c, keep);
        std::u16string_view x = StrOf(sub), s = StrOf(*p);
        if (x.empty())
            return out;
        c.Run->CheckString(s.size() + x.size());
        // into a new cell: x may be the same string as the target
        size_t at = size_t(std::clamp<int64_t>(idx, 1, int64_t(s.size()) + 1) - 1);
        TValue r;
        char16_t* w = NewString(r, s.size() + x.size());
        std::copy(s.begin(), s.begin() + at, w);
        std::copy(x.begin(), x.end(), w + at);
        std::copy(s.begin() + at, s.end(), w + at + x.size());
        p->P = std::move(r.P);
        return out;
    }
    case TIntr::IncDec: {
        int64_t by = A[1]->EvalI(c);
        TRef<THeap> keep;
        TValue* p = A[0]->Ref(c, keep);
        p->I = Narrow(int64_t(uint64_t(p->I) + uint64_t(by * Sign)), A[0]->Type);
        return out;
    }
    case TIntr::Include:
    case TIntr::Exclude: {
        int64_t e = A[1]->EvalI(c);
        TRef<THeap> keep;
        TValue* p = A[0]->Ref(c, keep);
        if (e < 0 || e > 255)
            c.Run->RangeError();
        auto* s = new THeapSet;
        if (p->P)
            s->B = static_cast<THeapSet*>(p->P.Get())->B;
        s->B.set(size_t(e), Id == TIntr::Include);
        p->P = TRef<THeap>(s);
        return out;
    }
    case TIntr::IntToStr:
        return MakeString(rtl::IntToChars(A[0]->EvalI(c)));
    // The string intrinsics build their result in the script's own cell, charged before it is
    // taken: no native copy is made first.
    case TIntr::UpperCase:
    case TIntr::LowerCase: {
        TValue v = A[0]->EvalV(c);
        const std::u16string_view s = StrOf(v);
        if (!s.empty()) {
            char16_t* w = NewString(out, s.size());
            const char16_t from = Id == TIntr::UpperCase ? u'a' : u'A';
            const int by = Id == TIntr::UpperCase ? -32 : 32;
            for (size_t k = 0; k < s.size(); ++k)
                w[k] = s[k] >= from && s[k] <= from + 25 ? char16_t(s[k] + by) : s[k];
        }
        return out;
    }
    case TIntr::Trim:
    case TIntr::TrimLeft:
    case TIntr::TrimRight: {
        TValue v = A[0]->EvalV(c);
        const std::u16string_view s = StrOf(v);
        // every character up to ' ' (controls included) goes from the ends
        size_t b = 0, e = s.size();
        if (Id != TIntr::TrimRight)
            while (b < e && s[b] <= u' ')
                ++b;
        if (Id != TIntr::TrimLeft)
            while (e > b && s[e - 1] <= u' ')
                --e;
        if (b == 0 && e == s.size())
            return v; // nothing to take away: the same string
        return MakeString(s.substr(b, e - b));
    }
    case TIntr::StringOfChar: {
        int64_t ch = A[0]->EvalI(c), n = A[1]->EvalI(c);
        if (n > 0) {
            c.Run->CheckString(size_t(n));
            std::fill_n(NewString(out, size_t(n)), size_t(n), char16_t(ch));
        }
        return out;
    }
    case TIntr::IntToHex: {
        int64_t v = A[0]->EvalI(c), digits = A[1]->EvalI(c);
        digits = std::clamp<int64_t>(digits, 0, 32);
        return MakeString(Bits64 ? rtl::IntToHex64(v, int(digits)) : rtl::IntToHex(int32_t(v), int(digits)));
    }
    default:
        break;
    }
    return out;
}

} // namespace hv::script
