// Counts the program's heap allocations (malloc, calloc and realloc, and so
// every operator new) and the bytes asked for, so that a benchmark can show
// that its timed loop allocates nothing. Include it from the one source
// file of a benchmark program: it replaces the C library's allocation
// entry points for the whole program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace bench_alloc {

inline std::atomic<std::uint64_t> calls{0};
inline std::atomic<std::uint64_t> bytes{0};

inline void note(std::size_t n) {
    calls.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(n, std::memory_order_relaxed);
}

}  // namespace bench_alloc

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);

extern "C" void* malloc(std::size_t n) {
    bench_alloc::note(n);
    return __libc_malloc(n);
}
extern "C" void* realloc(void* p, std::size_t n) {
    bench_alloc::note(n);
    return __libc_realloc(p, n);
}
extern "C" void* calloc(std::size_t a, std::size_t b) {
    bench_alloc::note(a * b);
    return __libc_calloc(a, b);
}
