// The status texts the host and the debug server show: the link summary
// (ICE state, path, addresses, receive counters) and why frame admission
// waits (shared save/load barrier, content agreement, rollback phase or the
// scheduler's stall tag).

#include <stdio.h>
#include <string.h>

#include "net/znet_ice.h"
#include "net/znet_sched.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

namespace {

// Covers null and empty, so each key in the link text is followed by some value.
const char *or_dash(const char *s) { return s && s[0] ? s : "-"; }

// Leaves out empty when the barrier has nothing to report, which lets psx_netplay_admit_wait_info
// move on to other reasons. n must be at least 1, since out[0] is written unconditionally.
void barrier_text(char *out, size_t n, const ZNetSessionStats &st, const char *base) {
    const NetplayBarrier &b = g_np_barrier;
    // A transfer's progress is shown as done/size once its size is known.
    const bool sized = st.transfer_size != 0;
    const unsigned done = st.transfer_done, size = st.transfer_size;
    out[0] = '\0';
    switch (b.state) {
        case 1:
            if (sized)
                snprintf(out, n, "mc_upload_%u/%u", done, size);
            else
                snprintf(out, n, "mc_upload");
            break;
        case 2:
            snprintf(out, n, "mc_probe");
            break;
        case 3:
            if (sized)
                snprintf(out, n, "mc_xfer_%u/%u", done, size);
            else
                snprintf(out, n, "mc_xfer");
            break;
        case 4:
            snprintf(out, n, "save_coord");
            break;
        case 5:
            snprintf(out, n, "save_probe");
            break;
        case 6:
            if (sized)
                snprintf(out, n, "save_xfer_%u/%u", done, size);
            else
                snprintf(out, n, "save_xfer");
            break;
        case 7:
            snprintf(out, n, "load_probe");
            break;
        case 8:
            if (sized)
                snprintf(out, n, "load_xfer_%u/%u", done, size);
            else
                snprintf(out, n, "load_xfer");
            break;
        case 9:
            // Once the load is applied, starvation no longer matters for the text. States 9 and 10
            // append the admission stall name, because it tells what still holds the frame.
            if (b.applied)
                snprintf(out, n, "load_apply_done+%s", base);
            else if (g_np_starve.starving)
                snprintf(out, n, "load_applying+starv_%s", base);
            else
                snprintf(out, n, "load_applying+%s", base);
            break;
        case 10:
            // Tested from the furthest step back: committed hides ready_acked when both are set.
            if (b.committed)
                snprintf(out, n, "load_ready_admit+%s", base);
            else if (b.ready_acked)
                snprintf(out, n, "load_ready_wait_peer+%s", base);
            else
                snprintf(out, n, "load_ready+%s", base);
            break;
        // Seat 0 gets no text here, nor does a guest whose cards have settled or failed.
        default:
            // A guest waits for the host's memory cards.
            if (g_np.local_seat != 0 && !b.cards_settled && !b.cards_failed) {
                if (sized)
                    snprintf(out, n, "mc_guest_recv_%u/%u", done, size);
                else
                    snprintf(out, n, "mc_guest_wait");
            }
            break;
    }
}

}  // namespace

extern "C" {

// The bound 7 must match the number of names, since phase indexes the table directly. Phase 3
// gives rb_replay and phase 9 gives rb_phase_9.
void np_diag_rb_phase_text(uint32_t phase, char *out, size_t n) {
    static const char *const kNames[] = {"rb_live",   "rb_seal",   "rb_baseline", "rb_replay",
                                         "rb_verify", "rb_commit", "rb_abort"};
    if (phase < 7)
        snprintf(out, n, "%s", kNames[phase]);
    else
        snprintf(out, n, "rb_phase_%u", phase);
}

void psx_netplay_link_diag(char *out, size_t n) {
    if (!out || !n) return;
    if (!psx_netplay_active()) {
        snprintf(out, n, "inactive");
        return;
    }
    ZNetSessionStats st{};
    znet_session_get_stats(g_np.session, &st);
    // Only states 0 to 5 are looked up by name; a higher value prints "?".
    const char *state = st.ice_state < 6 ? znet_ice_state_name(st.ice_state) : "?";
    snprintf(out, n, "ice=%s path=%s local=%s remote=%s rx=%u recv_drops=%u rx_age_ms=%llu", state,
             or_dash(st.path_kind), or_dash(st.local_address), or_dash(st.remote_address),
             st.datagrams_accepted, st.ice_recv_drops, (unsigned long long)st.ms_since_last_recv);
}

// Each output pointer may be null. The reasons are ranked: content trouble replaces the barrier
// text, rollback is asked only if both left the text empty, and the plain stall name comes last.
void psx_netplay_admit_wait_info(char *stall, size_t n, int *tick, int *remote_lead) {
    if (!psx_netplay_active()) {
        if (stall && n) snprintf(stall, n, "inactive");
        if (tick) *tick = 0;
        if (remote_lead) *remote_lead = 0;
        return;
    }
    ZNetSessionStats st{};
    znet_session_get_stats(g_np.session, &st);
    const char *base = znet_admit_stall_name(st.admit_status);
    char text[128];
    barrier_text(text, sizeof text, st, base);
    const NetplayContentIdentity &c = g_np_content;
    if (c.valid) {
        // The own seat's bit is removed because only the other seats' agreement is tested. With
        // expected 0b0111 and local seat 1, others is 0b0101, so seats 0 and 2 must both be in
        // agreeing, and confirmed must equal 0b0111.
        const uint32_t others = c.expected & ~(1u << c.local_seat);
        if (c.mismatch)
            snprintf(text, sizeof text, "content_mismatch");
        else if (c.confirmed != c.expected || (c.agreeing & others) != others)
            snprintf(text, sizeof text, "content_agreement");
    }
    if (!text[0] && g_np.rollback) {
        const uint32_t phase = psx_netplay_rb_phase();
        // A phase other than 0 explains the wait by itself. The scheduler's tag is used only in
        // phase 0 with the barrier idle.
        if (phase != 0)
            np_diag_rb_phase_text(phase, text, sizeof text);
        else if (g_np_barrier.state == 0)
            snprintf(text, sizeof text, "%s", znet_sched_admit_stall_tag());
    }
    // An empty text, including an empty scheduler tag, falls back to the session's own stall name.
    if (stall && n) snprintf(stall, n, "%s", text[0] ? text : base);
    if (tick) *tick = int(st.sim_tick);
    if (remote_lead) *remote_lead = st.remote_lead;
}

}  // extern "C"
