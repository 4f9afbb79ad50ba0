// The process's operator new and delete, which charge the thread's THeapCharge account when one is
// in place (see ScriptHeapCharge.h). They are defined here, beside the charge that uses them, so
// that every program that compiles scripts has them.
#include "script/ScriptHeapCharge.h"
#include "script/ScriptHost.h"

#include <cstddef>
#include <cstdlib>
#include <malloc.h>

namespace hv::script {

namespace {

// The account this thread's blocks are charged to, or null when no charge is in place; being
// thread_local, a charge on one thread never counts another thread's blocks, and constinit makes
// it usable from the very first allocation.
constinit thread_local TMemoryAccount* ChargedAccount = nullptr;

// What a block takes from the heap: its room and the allocator's word before it.
int64_t BlockBytes(void* p) {
    // Counts the room malloc_usable_size reports, which may be more than was asked, so Live
    // follows what the heap really gave; delete takes off the same figure, so a block's charge and
    // its refund match.
    return int64_t(::malloc_usable_size(p) + sizeof(size_t));
}

void* Take(size_t n, size_t align) {
    // A request for zero bytes still gets a distinct non-null block, as operator new must return
    // one.
    if (n == 0)
        n = 1;
    // Keeps operator new's rule: on failure the installed new-handler runs and the allocation is
    // tried again; only with no handler is std::bad_alloc thrown.
    while (true) {
        void* p = nullptr;
        if (align <= alignof(std::max_align_t))
            p = std::malloc(n);
        else if (::posix_memalign(&p, align, n) != 0)
            p = nullptr;
        if (p)
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

// Kept out of line so that the uncharged path of New stays small.
[[gnu::noinline]] void* TakeCharged(TMemoryAccount* a, size_t n, size_t align) {
    // refused before the heap is asked: the room asked for, as the allocator rounds it
    const int64_t asked = HeapBlockBytes(n) + int64_t(align > alignof(std::max_align_t) ? align : 0);
    // A limit of zero or less means no limit. With Limit 1000 and Live 900 a request estimated at
    // 120 is refused (120 > 100) without calling the heap.
    if (a->Limit > 0 && asked > a->Limit - a->Live)
        throw EHeapChargeRefused(a->Limit);
    void* p = Take(n, align);
    // Live grows by the block's real size rather than the estimate, and Peak keeps the highest
    // Live seen.
    a->Live += BlockBytes(p);
    if (a->Live > a->Peak)
        a->Peak = a->Live;
    return p;
}

inline void* New(size_t n, size_t align) {
    if (TMemoryAccount* a = ChargedAccount) [[unlikely]]
        return TakeCharged(a, n, align);
    return Take(n, align);
}

inline void Delete(void* p) noexcept {
    // Live is taken off only while a charge is in place on the freeing thread; a null pointer is
    // neither counted nor a problem for free.
    if (TMemoryAccount* a = ChargedAccount; a && p) [[unlikely]]
        a->Live -= BlockBytes(p);
    std::free(p);
}

} // namespace

// The previous account is saved so charges nest: each destructor puts back what was in place
// before it, so charges must end in reverse order of beginning.
THeapCharge::THeapCharge(TMemoryAccount& account) : FPrevious(ChargedAccount) {
    ChargedAccount = &account;
}

THeapCharge::~THeapCharge() {
    ChargedAccount = FPrevious;
}

// Same save-and-restore as THeapCharge, but with no account in place, so blocks taken meanwhile
// are neither charged nor refused.
THeapCharge::TPause::TPause() : FHeld(ChargedAccount) {
    ChargedAccount = nullptr;
}

THeapCharge::TPause::~TPause() {
    ChargedAccount = FHeld;
}

} // namespace hv::script

using hv::script::Delete;
using hv::script::New;

// Every replaceable form of operator new goes through New; an alignment of 0 means the default
// alignment.
void* operator new(std::size_t n) {
    return New(n, 0);
}
void* operator new[](std::size_t n) {
    return New(n, 0);
}
void* operator new(std::size_t n, std::align_val_t al) {
    return New(n, size_t(al));
}
void* operator new[](std::size_t n, std::align_val_t al) {
    return New(n, size_t(al));
}
// The nothrow forms turn both a heap failure and a limit refusal into a null result.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return New(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return New(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    try {
        return New(n, size_t(al));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    try {
        return New(n, size_t(al));
    } catch (...) {
        return nullptr;
    }
}
// Every form of delete goes to Delete; the given size and alignment are not needed, since
// BlockBytes reads the size from the block itself.
void operator delete(void* p) noexcept {
    Delete(p);
}
void operator delete[](void* p) noexcept {
    Delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Delete(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    Delete(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    Delete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    Delete(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    Delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Delete(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    Delete(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    Delete(p);
}
