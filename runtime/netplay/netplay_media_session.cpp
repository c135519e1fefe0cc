// The session behind the media bookkeeping: the live tick, whether media
// runs (24-bit display, recent MDEC decoding, XA streaming), the hash
// confirmation, the tip hold, the rewind cooldown and promote sweep of the
// rollback driver, and the keyframe pin and snapshot ring it installs into.

#include <stdlib.h>
#include <string.h>

#include "devices/mdec.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_vblank.h"
#include "net/rbe_snap_ring.h"
#include "net/znet_rollback.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

namespace {

uint32_t live() { return g_np.session ? znet_session_sim_tick(g_np.session) : 0; }

int media_active() {
    return gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active() ? 1 : 0;
}

// The hash confirmation compares digests whenever the match has a peer; its
// own seat mask is set only for three seats or more (two seats compare with
// the one peer directly), so it does not say whether confirmation runs.
int hc_available() { return g_np.session && g_np.peer_mask ? 1 : 0; }

int hc_mismatch() {
    uint32_t tick = 0, local = 0, peer = 0;
    return znet_hc_peek_mismatch(&g_np.hc, &tick, &local, &peer) ? 1 : 0;
}

int hc_confirmed(uint32_t tick) { return znet_hc_confirm_through(&g_np.hc, tick) ? 1 : 0; }
uint32_t hc_resolved_through() { return znet_hc_resolved_through(&g_np.hc); }
void hc_prime_after(uint32_t tick) { znet_hc_prime_after(&g_np.hc, tick); }
int tip_holding() { return psx_netplay_rb_tip_holding() ? 1 : 0; }
int session_bound() { return g_np.session ? 1 : 0; }

int remote_leads() {
    ZNetSessionStats st{};
    znet_session_get_stats(g_np.session, &st);
    return st.highest_remote_tip > st.sim_tick ? 1 : 0;
}

uint32_t cooldown() { return g_rb.rewind_cooldown_until; }
void set_cooldown(uint32_t until) { g_rb.rewind_cooldown_until = until; }
int promote_sweep() { return g_rb.promote_sweep ? 1 : 0; }
void set_promote_sweep(int on) { g_rb.promote_sweep = on != 0; }
uint32_t load_tick() { return g_rb.rb ? znet_rb_get_load_tick(g_rb.rb) : 0; }

const uint8_t *ring_snapshot(uint32_t tick, uint64_t *size) {
    *size = 0;
    return g_rb.snaps ? rbe_snap_ring_peek(g_rb.snaps, tick, size) : nullptr;
}

// The keyframe becomes the pinned baseline of its tick, and a second copy
// goes to the ring (which owns it).
int install(uint32_t tick, const uint8_t *blob, uint64_t size) {
    uint8_t *copy = static_cast<uint8_t *>(malloc(size_t(size)));
    if (!copy) return 0;
    memcpy(copy, blob, size_t(size));
    if (g_rb.pin_cap < size) {
        uint8_t *grown = static_cast<uint8_t *>(realloc(g_rb.pin_data, size_t(size)));
        if (!grown) {
            free(copy);
            return 0;
        }
        g_rb.pin_data = grown;
        g_rb.pin_cap = size;
    }
    if (blob != g_rb.pin_data) memmove(g_rb.pin_data, blob, size_t(size));
    g_rb.pin_size = size;
    g_rb.pin_tick = tick;
    g_rb.pin_valid = true;
    // The ring frees a copy it cannot take.
    if (g_rb.snaps)
        rbe_snap_ring_store(g_rb.snaps, tick, copy, size);
    else
        free(copy);
    return 1;
}

int check_blob(const uint8_t *blob, uint64_t size, char *reason, size_t reason_size) {
    const uint32_t bios = g_rb.b.bios_word ? *g_rb.b.bios_word : 0;
    const uint32_t entry = g_rb.b.entry_word ? *g_rb.b.entry_word : 0;
    return g_netplay_host_services.boot_state_check_buffer(blob, size_t(size), bios, entry, reason,
                                                           reason_size);
}

void abort_episode(const char *reason) { psx_netplay_rb_abort(reason, 1); }

// A hold at the tip that media finds running ends there (a deferred replay
// of it runs first).
void tip_hold_commit() {
    if (znet_rb_is_tip_holding(g_rb.rb)) rb_tip_hold_commit();
}

void beat(NetplayMediaBeat *out) {
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    out->depth24 = gpu_display_is_depth24() ? 1 : 0;
    out->mdec = mdec_recently_active(8) ? 1 : 0;
    out->xa = cdrom_xa_stream_active() ? 1 : 0;
    out->fmv_pend = cdrom_fmv_stream_pending() ? 1 : 0;
    out->cd_reading = cd.reading ? 1 : 0;
    out->mode = cd.mode_reg;
    out->present_pend = gpu_vblank_present_pending() ? 1 : 0;
}

}  // namespace

extern "C" const NetplayMediaEnv g_netplay_media_session_env = {
    live,           media_active,  hc_available,
    hc_mismatch,    hc_confirmed,  hc_resolved_through,
    hc_prime_after, tip_holding,   tip_hold_commit,
    session_bound,  remote_leads,  cooldown,
    set_cooldown,   promote_sweep, set_promote_sweep,
    load_tick,      ring_snapshot, install,
    check_blob,     abort_episode, beat,
    psx_netplay_hc_fork_recovery_clear,
};
