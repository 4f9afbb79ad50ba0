#pragma once
// Internal: the state of one run and the base classes of the compiled tree. Every name is
// resolved when compiling; running only follows slots and pointers.
#include "script/ScriptHost.h"
#include "script/ScriptValue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hv::script {

struct TScriptLimits {
    int MaxDepth = 400;                           // nested calls of script routines
    int64_t MaxMemory = 256ll * 1024 * 1024;      // heap bytes held by one run
    int64_t MaxStringLength = 64ll * 1024 * 1024; // UTF-16 code units
    int64_t MaxOwnedObjects = 1'000'000;          // objects created and not freed in one run
    int32_t MaxOpenStreams = 256;                 // file streams a run holds open at once
};

// Native side of script exception objects.
struct TScriptException {
    std::u16string Message;
    // What an instance with a message of `len` code units takes from the heap (the run's account
    // is charged this, before the instance is made or its message changed).
    static int64_t Bytes(size_t len) {
        return HeapBlockBytes(sizeof(TScriptException)) +
               (len > 7 ? HeapBlockBytes((len + 1) * sizeof(char16_t)) : 0); // beyond the short-string room
    }
};

// A script exception in flight: catchable by try..except.
struct EScriptRaise {
    TRef<THeap> Obj; // THeapObject of an exception class
    int Row = 0, Col = 0;
};

// Ends the run and cannot be caught by the script (cancel, limits).
struct EScriptAbort {
    std::string Message;
    int Row = 0, Col = 0;
};

struct TFrame {
    TValue* Slots = nullptr;
    TFrame* Outer = nullptr;
};

class TRun;

struct TCtx {
    TFrame* F;
    TValue* G;
    TRun* Run;
};

// Chunked stack of frames: frames never move while in use. A frame is popped by its first slot:
// a frame that opened a block (the only one that starts at the block's start) also leaves it.
class TStack {
public:
    // Frames come from the current block while it has room (the common case, inline).
    TValue* Push(size_t n) {
        if (size_t(FEnd - FTop) >= n) {
            TValue* p = FTop;
            FTop += n;
            return p;
        }
        return PushNewBlock(n);
    }
    // Releases what the frame's slots hold, so that the next frame finds them zeroed.
    void Pop(TValue* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            p[i].I = 0;
            if (p[i].P)
                p[i].P.Reset();
        }
        Release(p);
    }
    // The same for a frame whose slots never hold a heap reference (ordinals and reals only).
    void PopPlain(TValue* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            p[i].I = 0;
        Release(p);
    }

private:
    void Release(TValue* p) {
        if (p != FStart) [[likely]]
            FTop = p;
        else
            PopBlock();
    }
    TValue* PushNewBlock(size_t n);
    void PopBlock();
    struct TBlockState {
        TValue *Start, *Top, *End;
        size_t Cur;
    };
    std::vector<std::unique_ptr<TValue[]>> FBlocks;
    std::vector<size_t> FSizes;
    std::vector<TBlockState> FOuter; // the blocks below the current one, as they were left
    TValue* FStart = nullptr;        // the current block, and its free part
    TValue* FTop = nullptr;
    TValue* FEnd = nullptr;
    size_t FCur = size_t(-1); // index of the current block; -1: none yet
};

struct TSystemClasses {
    TScriptClass* Object = nullptr;
    TScriptClass* Exception = nullptr;
    TScriptClass* DivByZero = nullptr;
    TScriptClass* RangeError = nullptr;
    TScriptClass* IntOverflow = nullptr;
    TScriptClass* ZeroDivide = nullptr;
    TScriptClass* InvalidOp = nullptr;
    TScriptClass* ConvertError = nullptr;
    TScriptClass* InvalidCast = nullptr;
    TScriptClass* AccessViolation = nullptr;
};

// The cancel flag of a run that nobody can cancel (constant folding while compiling), and the
// flag a statement tests when a line hook runs at every statement.
inline constexpr std::atomic<bool> NeverCancelled{false};
inline constexpr std::atomic<bool> AlwaysPoll{true};

// The lowest address of the calling thread's stack that a run may reach with its nested calls: what
// lies below is kept for one call's own statements and expressions and the natives they call. 0 when
// the thread's stack is not known.
uintptr_t NativeStackFloor();

class TRun {
public:
    TRun(const TSystemClasses& sys, const TScriptLimits& limits)
        : Sys(sys), Limits(limits), MaxDepth(limits.MaxDepth) {}
    ~TRun();
    const TSystemClasses& Sys;
    const TScriptLimits& Limits;
    TStack Stack;
    int Depth = 0;
    const int MaxDepth;                                   // Limits.MaxDepth, read at every call
    const uintptr_t StackFloor = NativeStackFloor();      // read at every call too
    const std::atomic<bool>* Cancelled = &NeverCancelled; // never null
    const std::function<void()>* Hook = nullptr;
    const TScriptHost* Host = nullptr;
    TMemoryAccount Account;
    std::vector<TRef<THeap>> Owned;     // objects the script created; freed at the end of the run
                                        // (those it freed itself leave when the vector would grow)
    std::vector<EScriptRaise> Handling; // exceptions being handled, innermost last (for "raise;")
    // The exception in flight while statements return TFlow::Raise (see RunStmt): a raise that is
    // caught in the same routine, or by a caller through a procedure call statement, needs no C++
    // throw, whose unwinding costs a hundred times the rest of a try block.
    EScriptRaise Pending;

    // The cancel flag and the line hook of the run (set before it starts).
    void SetPolling(const std::atomic<bool>* cancelled, const std::function<void()>* hook) {
        Cancelled = cancelled;
        Hook = hook;
        HasHook = hook && *hook;
        FPoll = HasHook ? &AlwaysPoll : Cancelled;
    }
    // At every statement: one flag to test (the cancel flag, or a set one when there is a line
    // hook), so that it is inlined; the rare work is out of line.
    void Tick() {
        if (FPoll->load(std::memory_order_relaxed)) [[unlikely]]
            SlowTick();
    }
    [[gnu::noinline]] void SlowTick();
    bool HasHook = false; // Hook set and not empty (fixed for the run)
    [[noreturn]] void Raise(TScriptClass* cls, std::u16string msg);
    [[noreturn]] void Raise(TScriptClass* cls, const std::string& msg);
    TRef<THeap> NewException(TScriptClass* cls, std::u16string msg);
    [[noreturn]] void RangeError();
    // One call too many (Depth already counts it): undoes the count and ends the run.
    [[noreturn, gnu::cold, gnu::noinline]] void TooDeep();
    // A call (counted in Depth, its frame in place) that finds the stack below StackFloor: ends the
    // run as one call too many, since the next ones could not be run.
    [[noreturn, gnu::cold, gnu::noinline]] void StackUsedUp();
    // A script exception made Pending instead of thrown, for a caller that returns TFlow::Raise
    // (or throws once its frame is gone); the position is left to the statement.
    [[gnu::cold, gnu::noinline]] void SetPending(TScriptClass* cls, std::u16string msg);
    // The same of a native exception (from a host routine or the run-time library).
    [[gnu::cold, gnu::noinline]] void SetPendingNative(const hv::Exception& e);
    void CheckString(size_t len) {
        if (int64_t(len) > Limits.MaxStringLength)
            throw EScriptAbort{"String exceeds the length limit of the script run"};
    }
    void FreeOwned();
    // Adds an object the script created to Owned, within MaxOwnedObjects of live ones.
    void KeepOwned(const TRef<THeap>& object);

private:
    const std::atomic<bool>* FPoll = &NeverCancelled; // what Tick tests (SetPolling)
};

// An exception's message, its first `most` characters and then how many more there are: a run's
// error is converted, kept and logged outside the run's memory, so a huge message is cut first.
std::u16string ExceptionMessage(const TValue& obj, size_t most);

enum class TFlow : uint8_t { Normal, Break, Continue, Exit, Raise }; // Raise: TRun::Pending is in flight

struct TNode {
    int Row = 0, Col = 0;
    virtual ~TNode() = default;
};

struct TExpr : TNode {
    TType* Type = nullptr;
    bool IsConst = false; // built only of constants: folded when compiling
    virtual int64_t EvalI(TCtx& c) { return EvalV(c).I; }
    virtual double EvalR(TCtx& c) { return EvalV(c).R; }
    virtual TValue EvalV(TCtx& c);
    // Evaluates as EvalI, EvalR or EvalV would for the node's type; where the node is a call that
    // fails (a run-time library or host routine raising, a script routine whose body ends by a
    // raise), the exception is left in TRun::Pending and `raised` set instead of a C++ throw.
    // What fails inside the arguments is still thrown.
    virtual TValue TryEval(TCtx& c, bool& raised);
    bool Simple = false; // a variable or constant, or a field or element of one with simple indices
    // Lvalues: the slot, and a reference that keeps its container alive.
    virtual TValue* Ref(TCtx&, TRef<THeap>&) { return nullptr; }
    // The slot for an immediate read or store, when nothing runs in between.
    virtual TValue* Addr(TCtx& c) {
        TRef<THeap> keep;
        return Ref(c, keep);
    }
    // The value in place, without a copy (nullptr when the node has no slot).
    virtual const TValue* Peek(TCtx& c) { return IsLValue() ? Addr(c) : nullptr; }
    virtual bool IsLValue() const { return false; }
};

struct TStmt : TNode {
    virtual TFlow Exec(TCtx& c) = 0;
};

using TExprP = std::unique_ptr<TExpr>;
using TStmtP = std::unique_ptr<TStmt>;

// Values of a type: zero value, deep copy (records and static arrays), narrowing of ordinals.
TValue ZeroValue(const TType* t);
TValue CopyAggregate(const TValue& v, const TType* t);
// Empties what an out parameter's target holds that is managed (strings, dynamic arrays, and
// those inside records and static arrays), as Delphi does on entry; ordinals, reals, sets and
// object references keep their value.
void ClearOut(TValue& v, const TType* t);
// Copy that shares nothing (strings too): for constants handed from a host to a program.
TValue CloneDeep(const TValue& v, const TType* t);
inline int64_t Narrow(int64_t v, const TType* t) {
    switch (t->Bits) {
    case 8:
        return t->Signed ? int64_t(int8_t(v)) : int64_t(uint8_t(v));
    case 16:
        return t->Signed ? int64_t(int16_t(v)) : int64_t(uint16_t(v));
    case 32:
        return t->Signed ? int64_t(int32_t(v)) : int64_t(uint32_t(v));
    case 1:
        return v != 0;
    default:
        return v;
    }
}

// The same with the width fixed when compiling (for the hottest assignments).
enum class TNarrow : uint8_t { None, S8, U8, S16, U16, S32, U32, Bool };
inline TNarrow NarrowOf(const TType* t) {
    switch (t->Bits) {
    case 8:
        return t->Signed ? TNarrow::S8 : TNarrow::U8;
    case 16:
        return t->Signed ? TNarrow::S16 : TNarrow::U16;
    case 32:
        return t->Signed ? TNarrow::S32 : TNarrow::U32;
    case 1:
        return TNarrow::Bool;
    default:
        return TNarrow::None;
    }
}
template <TNarrow N> inline int64_t NarrowTo(int64_t v) {
    if constexpr (N == TNarrow::S8)
        return int8_t(v);
    else if constexpr (N == TNarrow::U8)
        return uint8_t(v);
    else if constexpr (N == TNarrow::S16)
        return int16_t(v);
    else if constexpr (N == TNarrow::U16)
        return uint16_t(v);
    else if constexpr (N == TNarrow::S32)
        return int32_t(v);
    else if constexpr (N == TNarrow::U32)
        return uint32_t(v);
    else if constexpr (N == TNarrow::Bool)
        return v != 0;
    else
        return v;
}

} // namespace hv::script
