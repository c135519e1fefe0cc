// The C library's allocation entry points, counted for the benchmarks that
// show their timed loop allocates nothing.

#include "alloc_count.h"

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
