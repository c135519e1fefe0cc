// The agreed watermark (the newest tick every seat agrees on and can load
// again) and the peers' resolved marks: advertising our own, taking the
// peers', moving the watermark forward with the hash confirmation and
// healing it when its snapshot aged out of the ring.

#include <stdio.h>

#include <algorithm>

#include "netplay/netplay_rb_helpers.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_session.h"

namespace {

constexpr uint64_t kHoldoffMs = 300;
constexpr uint64_t kGateWaitMs = 500;

using netplay_rb_helpers::stamp_now;

bool on_grid(uint32_t t) {
    const uint32_t i = psx_netplay_rb_snap_interval();
    return i < 2 || t % i == 0;
}

using netplay_rb_helpers::hc_confirms;

void reset_gate() {
    g_rb.peer_resolved_gate_expired = false;
    g_rb.peer_resolved_wait_t0_ms = 0;
}

// The newest interval snapshot becomes the watermark (no confirmation and
// no advertisement: the ring simply has nothing older that is usable).
void raise_to_newest_interval_snap(uint32_t oldest, uint32_t newest, const char* label, uint32_t hc) {
    uint32_t pick = 0;
    bool found = false;
    for (uint32_t t = newest + 1; t-- > oldest;) {
        if (rbe_snap_ring_has(g_rb.snaps, t) && on_grid(t)) {
            pick = t;
            found = true;
            break;
        }
        if (t == 0) break;
    }
    if (!found) return;
    if (g_rb.agreed_valid && g_rb.agreed_through >= pick) return;
    const uint32_t prev = g_rb.agreed_valid ? g_rb.agreed_through : 0;
    g_rb.agreed_valid = true;
    g_rb.agreed_through = g_rb.agreed_low = pick;
    fprintf(stderr, "tessary: rb agreed %s %u→%u (hc=%u oldest=%u)\n", label, prev, pick, hc, oldest);
}

}  // namespace

void rb_set_agreed(uint32_t through, uint32_t low) {
    g_rb.agreed_valid = true;
    g_rb.agreed_through = through;
    g_rb.agreed_low = std::min(low, through);
    if (g_rb.b.hc) znet_hc_prime_after(g_rb.b.hc, through);
}

bool rb_in_tip_holdoff(void) {
    const uint64_t h = g_rb.post_tip_hold_holdoff_t0_ms;
    if (!h) return false;
    const uint64_t now = rb_now_ms();
    return now < h || now - h < kHoldoffMs;
}

void rb_advertise_agreed_resolved(uint32_t t) {
    if (t == 0 || !g_rb.rb) return;
    znet_rb_set_peer_convergence(g_rb.rb, t);
    const uint32_t prev = g_rb.local_advertised_through;
    if (ZNetSession* s = rb_session()) {
        for (int i = 0; i < 3; ++i) znet_session_send_rb_resolved(s, t);
        g_rb.local_advertised_through = t;
        g_rb.peer_resolved_hb_last_ms = stamp_now();
    }
    if (t > prev && t > g_rb.peer_resolved_through) reset_gate();
}

void rb_apply_peer_resolved(int seat, uint32_t t) {
    if (t == 0 || !g_rb.rb) return;
    const uint32_t p = psx_netplay_peer_seats();
    uint32_t low = t;
    if (p != 0) {
        int idx = -1;
        if (seat >= 0 && seat <= 15 && (p & (1u << seat)))
            idx = seat;
        else if ((p & (p - 1)) == 0)
            idx = __builtin_ctz(p);
        if (idx < 0) return;
        g_rb.peer_frontier[idx] = std::max(g_rb.peer_frontier[idx], t);
        low = UINT32_MAX;
        for (int i = 0; i < 16; ++i)
            if (p & (1u << i)) low = std::min(low, g_rb.peer_frontier[i]);
        if (low == 0) return;
    }
    if (low > g_rb.peer_resolved_through) {
        g_rb.peer_resolved_through = low;
        reset_gate();
        g_rb.past_frontier_sticky = false;
    }
    znet_rb_set_peer_convergence(g_rb.rb, low);
    // The peer's POST may have been lost while its tip was resolved. A POST
    // already waiting in the queue is compared first: the mark must not
    // stand in for a digest that is there to check.
    auto recover = [&] {
        return znet_rb_is_active(g_rb.rb) && znet_rb_get_phase(g_rb.rb) == kZNetRbVerify &&
               g_rb.local_post_sent && g_rb.post_target >= 1 && g_rb.post_target <= low;
    };
    if (recover() && !g_rb.peer_post_ok) {
        rb_take_posts();
        rb_settle_post();
    }
    if (recover()) {
        fprintf(stderr,
                "tessary: rb verify accept peer RESOLVED tip=%u (local_post=%u — POST may have been lost)\n",
                g_rb.post_target, g_rb.local_post_sent ? 1u : 0u);
        rb_enter_tip_hold(g_rb.post_target);
    }
}

void rb_advance_agreed_watermark_from_hc(void) {
    ZNetHashConfirm* hc = g_rb.b.hc;
    if (!g_rb.agreed_valid || !g_rb.snaps || !hc || !g_rb.rb) return;
    if (znet_rb_is_active(g_rb.rb) || znet_rb_is_tip_holding(g_rb.rb)) return;
    if (g_rb.pending_load_valid || g_rb.pending_resume_valid || g_rb.live_realign_pending) return;
    if (rb_in_tip_holdoff() || rbe_snap_ring_count(g_rb.snaps) == 0) return;
    const uint32_t r = znet_hc_resolved_through(hc);
    if (r <= g_rb.agreed_through || !hc_confirms(r)) return;
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_rb.snaps);
    const uint32_t newest = rbe_snap_ring_newest_tick(g_rb.snaps);
    const uint32_t floor = std::max(oldest, g_rb.agreed_through + 1);
    for (uint32_t t = std::min(newest, r); t >= floor && t > 0; --t) {
        if (!rbe_snap_ring_has(g_rb.snaps, t) || !on_grid(t) || !hc_confirms(t)) continue;
        fprintf(stderr, "tessary: rb agreed ADVANCE %u→%u (hc=%u live confirm)\n", g_rb.agreed_through, t, r);
        if (!g_rb.agreed_hc_to || g_rb.agreed_through != g_rb.agreed_hc_to)
            g_rb.agreed_hc_from = g_rb.agreed_through;
        g_rb.agreed_hc_to = t;
        g_rb.agreed_through = g_rb.agreed_low = t;
        if (g_rb.bl_fork_cap && t >= g_rb.bl_fork_cap) {
            fprintf(stderr, "tessary: rb fork cap %u retired (agreed %u live confirm)\n", g_rb.bl_fork_cap,
                    t);
            g_rb.bl_fork_cap = 0;
        }
        rb_advertise_agreed_resolved(t);
        return;
    }
}

uint32_t rb_follow_floor(int leader_seat) {
    if (!g_rb.agreed_valid) return 0;
    const uint32_t through = g_rb.agreed_through;
    if (!g_rb.agreed_hc_to || through != g_rb.agreed_hc_to) return through;
    // Equal digests through a tick do not make the leader's inputs below it
    // final: the leader may have run a tick on a wrong guess whose effect
    // has not shown in a digest yet, and learn the real input before it
    // holds this seat's digests. Its correction then loads below this
    // watermark and must be followed, or the copies part when the effect
    // shows. Only what the leader announced resolved holds it.
    uint32_t announced = g_rb.peer_resolved_through;
    if (leader_seat >= 0 && leader_seat < 16) announced = std::max(announced, g_rb.peer_frontier[leader_seat]);
    return std::max(g_rb.agreed_hc_from, std::min(through, announced));
}

void rb_heal_agreed_watermark_if_aged_out(void) {
    ZNetHashConfirm* hc = g_rb.b.hc;
    if (!g_rb.snaps || rbe_snap_ring_count(g_rb.snaps) == 0 || !hc) return;
    znet_hc_heal_stale_gap(hc);
    const uint32_t r = znet_hc_resolved_through(hc);
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_rb.snaps);
    const uint32_t newest = rbe_snap_ring_newest_tick(g_rb.snaps);
    if (g_rb.agreed_valid) {
        for (uint32_t t = oldest; t <= std::min(g_rb.agreed_through, newest); ++t)
            if (rbe_snap_ring_has(g_rb.snaps, t)) return;
        if (hc_confirms(r) && r > g_rb.agreed_through) {
            for (uint32_t t = std::min(r, newest) + 1; t-- > 0;) {
                if (!rbe_snap_ring_has(g_rb.snaps, t) || !on_grid(t) || !hc_confirms(t)) continue;
                fprintf(stderr, "tessary: rb agreed HEAL %u→%u (aged out of ring; hc=%u oldest=%u)\n",
                        g_rb.agreed_through, t, r, oldest);
                g_rb.agreed_through = g_rb.agreed_low = t;
                rb_advertise_agreed_resolved(t);
                return;
            }
        }
        raise_to_newest_interval_snap(oldest, newest, "HEAL-FORCE", r);
        return;
    }
    if (r != 0 && hc_confirms(r) && r >= oldest) return;
    raise_to_newest_interval_snap(oldest, newest, "BOOTSTRAP", r);
}

bool rb_peer_resolved_gate_blocks(uint32_t t) {
    const uint32_t pr = g_rb.peer_resolved_through;
    if (pr == 0) return false;
    if (pr >= t) {
        g_rb.past_frontier_sticky = false;
        return false;
    }
    if (g_rb.past_frontier_sticky) return true;
    if (g_rb.peer_resolved_gate_expired) return false;
    const uint64_t now = rb_now_ms();
    if (!g_rb.peer_resolved_wait_t0_ms) g_rb.peer_resolved_wait_t0_ms = now ? now : 1;
    const uint64_t waited = now - g_rb.peer_resolved_wait_t0_ms;
    if (waited >= kGateWaitMs) {
        fprintf(stderr,
                "tessary: rb peer RESOLVED stall force — waited %u ms want=%u peer=%u (open begin; NACK "
                "recoverable)\n",
                unsigned(kGateWaitMs), t, pr);
        g_rb.peer_resolved_gate_expired = true;
        g_rb.peer_resolved_wait_t0_ms = 0;
        return false;
    }
    return true;
}
