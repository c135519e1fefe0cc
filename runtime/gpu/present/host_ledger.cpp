// The host-cost ledger's totals.
#include "gpu/present/host_ledger.h"

#include <atomic>

#include "gpu/gl/gl_dynres.h"

namespace {

std::atomic<uint64_t> s_ledger[6];

}  // namespace

void host_ledger_add(int slot, uint64_t amount) {
    // Only dynamic resolution reads the ledger: it is kept while that is on.
    if (!gl_detail::s_dyn_on) return;
    if (slot >= 0 && slot < 6) s_ledger[slot].fetch_add(amount, std::memory_order_relaxed);
}

extern "C" void gl_renderer_host_ledger(uint64_t out[6]) {
    if (!out) return;
    for (int i = 0; i < 6; ++i) out[i] = s_ledger[i].load(std::memory_order_relaxed);
}
