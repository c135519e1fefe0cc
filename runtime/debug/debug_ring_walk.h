#pragma once
// The walk that every ring-dump command shares: sequence numbers from a
// range in either direction, a slot check that drops overwritten records,
// the command's own filter, a count limit and a stop mark past which
// nothing more is printed, so the closing text of the reply always fits.

#include <stddef.h>
#include <stdint.h>

#include "debug/debug_reply_text.h"

// Walks seq over [lo, hi) oldest first (or newest first), calling
// print(out, seq, comma) for each; print returns true when it printed an
// entry (false for an overwritten slot or a filtered record). Stops after
// limit printed entries or once out.len reaches stop. Returns the number
// printed.
template <class Print>
uint64_t debug_ring_walk(DebugReplyText &out, uint64_t lo, uint64_t hi, bool newest_first, uint64_t limit,
                         size_t stop, Print print) {
    uint64_t printed = 0;
    for (uint64_t i = 0; lo + i < hi && printed < limit && out.len < stop; ++i) {
        const uint64_t seq = newest_first ? hi - 1 - i : lo + i;
        if (print(out, seq, printed > 0)) ++printed;
    }
    return printed;
}

// The oldest sequence number a ring of size slots still holds.
inline uint64_t debug_ring_oldest(uint64_t total, uint64_t size) { return total > size ? total - size : 0; }

// count clamped to lo..hi.
inline int debug_clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
