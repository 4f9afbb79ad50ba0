#pragma once
// The slots of a list (item pointers, entry words) in one block that grows by realloc.
//
// Contract: like std::vector for trivially copyable T, but the room is exactly what reserve asks
// (the owner decides the growth and charges it to the run first), and growing does not hold the
// old block beside the new one: a block of the allocator's mapped size (1 MiB and more, see
// PrepareProcessForScripts) is remapped, not copied, so a list can fill its run's memory limit
// and hold no more than it was charged for. Not thread-safe.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace hv::rtl {

template <class T> class TSlotVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    TSlotVector() = default;
    TSlotVector(TSlotVector&& o) noexcept : P(o.P), N(o.N), Cap(o.Cap) { o.P = nullptr, o.N = o.Cap = 0; }
    TSlotVector& operator=(TSlotVector o) noexcept {
        swap(o);
        return *this;
    }
    ~TSlotVector() { std::free(P); }

    size_t size() const { return N; }
    size_t capacity() const { return Cap; }
    bool empty() const { return N == 0; }
    T& operator[](size_t i) { return P[i]; }
    const T& operator[](size_t i) const { return P[i]; }
    T* begin() { return P; }
    T* end() { return P + N; }
    const T* begin() const { return P; }
    const T* end() const { return P + N; }
    void swap(TSlotVector& o) noexcept {
        std::swap(P, o.P);
        std::swap(N, o.N);
        std::swap(Cap, o.Cap);
    }

    // Room for exactly n slots (nothing when there is room already).
    void reserve(size_t n) {
        if (n > Cap)
            Realloc(n);
    }
    void shrink_to_fit() {
        if (N < Cap)
            Realloc(N);
    }
    // New slots are zero.
    void resize(size_t n) {
        reserve(n);
        if (n > N)
            std::memset(static_cast<void*>(P + N), 0, (n - N) * sizeof(T));
        N = n;
    }
    void clear() { N = 0; }
    // Appending moves nothing: the common way a list grows, kept to a store and a count (read
    // once: a slot of an integer type may alias them).
    void push_back(T v) {
        const size_t n = N;
        if (n == Cap) [[unlikely]]
            Realloc(std::max<size_t>(16, 2 * Cap));
        P[n] = v;
        N = n + 1;
    }
    T* insert(T* at, T v) {
        const size_t i = size_t(at - P);
        if (N == Cap)
            Realloc(std::max<size_t>(16, 2 * Cap)); // the owner reserves first where it counts
        if (i == N) {
            P[N++] = v;
            return P + i;
        }
        std::memmove(static_cast<void*>(P + i + 1), P + i, (N - i) * sizeof(T));
        P[i] = v;
        ++N;
        return P + i;
    }
    T* erase(T* at) {
        const size_t i = size_t(at - P);
        std::memmove(static_cast<void*>(P + i), P + i + 1, (N - i - 1) * sizeof(T));
        --N;
        return P + i;
    }
    T* erase(T* first, T* last) {
        const size_t i = size_t(first - P), k = size_t(last - first);
        std::memmove(static_cast<void*>(P + i), P + i + k, (N - i - k) * sizeof(T));
        N -= k;
        return P + i;
    }

private:
    void Realloc(size_t n) {
        if (n == 0) {
            std::free(P);
            P = nullptr;
            Cap = 0;
            return;
        }
        void* q = std::realloc(static_cast<void*>(P), n * sizeof(T));
        if (!q)
            throw std::bad_alloc();
        P = static_cast<T*>(q);
        Cap = n;
    }
    T* P = nullptr;
    size_t N = 0, Cap = 0;
};

} // namespace hv::rtl
