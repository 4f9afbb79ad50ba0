#pragma once
// What a compile takes from the heap, charged before it is taken. While a THeapCharge is in place
// on a thread, every block the thread takes through operator new (nodes, chains, names, symbol
// tables, constants, the token list: whatever the compiler makes, with no call per kind) is
// charged to the charge's account first, and every block the thread gives back is taken off it:
// the account's Live is what the thread holds more than when the charge began. A block past the
// account's limit is refused with EHeapChargeRefused (a std::bad_alloc) before the heap is asked.
// Without a charge in place operator new and delete are the heap's own.
#include "script/ScriptValue.h"

#include <new>

namespace hv::script {

struct EHeapChargeRefused : std::bad_alloc {
    explicit EHeapChargeRefused(int64_t limit) : Limit(limit) {}
    const char* what() const noexcept override { return "memory limit"; }
    int64_t Limit; // the account's limit, for the refusal's message
};

class THeapCharge {
public:
    explicit THeapCharge(TMemoryAccount& account);
    ~THeapCharge();
    THeapCharge(const THeapCharge&) = delete;
    THeapCharge& operator=(const THeapCharge&) = delete;

    // Lets the thread's blocks through uncharged while it lives (a refusal being reported).
    class TPause {
    public:
        TPause();
        ~TPause();
        TPause(const TPause&) = delete;
        TPause& operator=(const TPause&) = delete;

    private:
        TMemoryAccount* FHeld;
    };

private:
    TMemoryAccount* FPrevious;
};

} // namespace hv::script
