// Cost of one fiber switch round trip: the thread's own fiber switches to a
// second fiber, which switches straight back.
#include "platform/fiber.h"
#include "platform/nonlocal_jump.h"

#include <benchmark/benchmark.h>

namespace {

PlatFiber *g_main = nullptr;

void bounce(void *) {
    for (;;) plat_fiber_switch(g_main);
}

void BM_FiberSwitchRoundTrip(benchmark::State &state) {
    g_main = plat_fiber_convert_thread();
    PlatFiber *other = plat_fiber_create(64 * 1024, bounce, nullptr);
    for (auto _ : state) plat_fiber_switch(other);
    plat_fiber_delete(other);
}
BENCHMARK(BM_FiberSwitchRoundTrip);

// One set and one jump back to it, as an exception delivery and its
// unwinding pay.
void BM_NonlocalJumpSetAndJump(benchmark::State &state) {
    PlatJumpBuf buf;
    for (auto _ : state) {
        if (plat_jump_set(&buf) == 0) plat_jump_to(&buf, 1);
    }
}
BENCHMARK(BM_NonlocalJumpSetAndJump);

}  // namespace
