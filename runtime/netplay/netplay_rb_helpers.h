// Small helpers the rollback driver's files share: the kinds of its sync
// messages, the running epoch, a time stamp that is never 0, hash
// confirmation through a tick and raising the rewind cooldown.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <algorithm>

#include "net/znet_hash_confirm.h"
#include "net/znet_rollback.h"
#include "netplay/netplay_rb_state.h"

namespace netplay_rb_helpers {

// The kind byte of a rollback sync message.
inline constexpr uint8_t kKindNack = 0, kKindBegin = 1, kKindAbort = 2, kKindCommit = 3;

inline uint32_t epoch_now() { return znet_rb_get_epoch_id(g_rb.rb); }

inline uint64_t stamp_now() {
    const uint64_t n = rb_now_ms();
    return n ? n : 1;
}

inline bool hc_confirms(uint32_t t) { return g_rb.b.hc && znet_hc_confirm_through(g_rb.b.hc, t); }

inline void raise_cooldown(uint32_t until, const char* why) {
    g_rb.rewind_cooldown_until = std::max(g_rb.rewind_cooldown_until, until);
    g_rb.promote_sweep = true;
    fprintf(stderr, "tessary: rb rewind cooldown until sim=%u (%s)\n", g_rb.rewind_cooldown_until, why);
}

}  // namespace netplay_rb_helpers
