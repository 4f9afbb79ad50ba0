#pragma once
// Division by a constant through a multiplication and a shift (Granlund and Montgomery, "Division by
// invariant integers using multiplication"): a hardware division costs several times as much, and
// "i mod 13" in a loop is common in scripts.
#include <cstdint>

namespace hv::script {

class TMagicDivisor {
public:
    int64_t D = 1;

    TMagicDivisor() = default;
    explicit TMagicDivisor(int64_t d) { Set(d); }

    // d must not be 0.
    void Set(int64_t d) {
        D = d;
        uint64_t ad = Abs(d);
        if (ad < 2) {
            FM = 0;
            FShift = 0;
            return;
        }
        // l = ceil(log2 ad); M = ceil(2^(63+l) / ad) fits in 64 bits, and then
        // floor(n * M / 2^(63+l)) = floor(n / ad) for every 0 <= n < 2^63.
        int l = 64 - __builtin_clzll(ad - 1);
        unsigned __int128 num = static_cast<unsigned __int128>(1) << (63 + l);
        FM = static_cast<uint64_t>((num + ad - 1) / ad);
        FShift = l - 1;
    }

    // a / D, truncated toward zero as Pascal's div does.
    int64_t Quotient(int64_t a) const {
        uint64_t n = Abs(a);
        if (FM == 0 || (n >> 63)) [[unlikely]]
            return Slow(a);
        uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(n) * FM) >> 64) >> FShift;
        return (a < 0) != (D < 0) ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
    }

private:
    static uint64_t Abs(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }
    // Divisors 1 and -1, and the one dividend (the lowest Int64) whose magnitude needs 64 bits.
    [[gnu::noinline]] int64_t Slow(int64_t a) const {
        if (D == -1)
            return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
        return a / D;
    }
    uint64_t FM = 0;
    int FShift = 0;
};

} // namespace hv::script
