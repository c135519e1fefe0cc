// The preload runner both texture pack kinds share: calls a per-image
// function once for every index on a few threads (the caller's included),
// handing indexes out one at a time, and counts the calls that threw.
#pragma once

#include <stdint.h>

#include <atomic>
#include <thread>
#include <vector>

namespace psx_texpreload {

// The thread count for a request: `threads` raised to 1 and capped by the
// hardware concurrency; 1 when the platform reports none.
inline uint32_t thread_count(uint32_t threads, uint32_t hardware) {
    if (hardware == 0) return 1;
    uint32_t t = threads == 0 ? 1 : threads;
    return t > hardware ? hardware : t;
}

// Takes `need` bytes of the shared reservation when they fit under limit
// beside what the other threads reserved; false (nothing taken) otherwise.
inline bool reserve(std::atomic<uint64_t>& reserved, uint64_t limit, uint64_t need) {
    uint64_t r = reserved.load();
    for (;;) {
        if (limit < need || limit - need < r) return false;
        if (reserved.compare_exchange_weak(r, r + need)) return true;
    }
}

// run() with the hardware concurrency given (tests pretend other machines).
// `started` (may be null) receives the number of extra threads started.
template <class Fn>
uint64_t run_with(uint64_t count, uint32_t threads, uint32_t hardware, Fn&& fn, uint32_t* started = nullptr) {
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> failures{0};
    auto work = [&]() {
        for (;;) {
            const uint64_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                fn(i);
            } catch (...) {
                failures.fetch_add(1);
            }
        }
    };
    const uint32_t t = thread_count(threads, hardware);
    std::vector<std::thread> extra;
    try {
        extra.reserve(t);
        for (uint32_t n = 1; n < t && n < count; ++n) extra.emplace_back(work);
    } catch (...) {
        // No more threads: those already running and the caller finish the work.
    }
    if (started) *started = uint32_t(extra.size());
    work();
    for (std::thread& th : extra) th.join();
    return failures.load();
}

// Calls fn(i) exactly once for every i below count on up to `threads`
// threads and returns how many calls ended with an exception.
template <class Fn>
uint64_t run(uint64_t count, uint32_t threads, Fn&& fn) {
    return run_with(count, threads, std::thread::hardware_concurrency(), fn);
}

}  // namespace psx_texpreload
