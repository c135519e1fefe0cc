// The host-cost ledger of the OpenGL present: running totals of the host
// time spent around presenting (performance-counter ticks and counts) that
// dynamic resolution subtracts from the emulation thread's busy time.
#pragma once

#include <stdint.h>

enum HostLedgerSlot {
    kLedgerInterpWaitTicks = 0,  // interpolation pacing's source-interval waits
    kLedgerPassTicks = 1,        // render passes
    kLedgerInterpPairTicks = 2,  // interpolated presents
    kLedgerSwapTicks = 3,        // buffer swaps
    kLedgerInterpPairs = 4,      // interpolated presents made
    kLedgerSwaps = 5,            // buffer swaps made
};

// Adds to one total while dynamic resolution is on (any thread).
void host_ledger_add(int slot, uint64_t amount);

extern "C" {
// Copies the six totals in slot order; nothing with a null pointer.
void gl_renderer_host_ledger(uint64_t out[6]);
}
