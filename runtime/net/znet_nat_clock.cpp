// The NAT-traversal objects' clock: monotonic unless a test installed one.

#include "net/znet_nat_clock.h"

#include "net/znet_os.h"

namespace {
ZNetNatClockFn g_fn = nullptr;
void* g_user = nullptr;
}  // namespace

uint64_t znet_nat_now_ms() { return g_fn ? g_fn(g_user) : znet_os_monotonic_ms(); }

void znet_nat_set_clock(ZNetNatClockFn fn, void* user) {
    g_fn = fn;
    g_user = fn ? user : nullptr;
}
