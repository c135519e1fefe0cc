// Local pad staging (one latched sample per tick), the session's local
// input sampler, the publication of every seat's settled pad to the pad
// ports with its per-seat cache, and the published local view.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "devices/sio.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_snap_glue.h"
#include "netplay/netplay_state.h"

NetplaySeatCache g_np_seat_cache[3];
NetplayLocalView g_np_view;

namespace {

// A peer running behind shows the shared frame instead of its own view
// until it has caught up.
struct LocalViewShed {
    bool read, enabled, shed;
    uint32_t hold_until;
    unsigned long long shed_checks;
};
LocalViewShed g_shed;

uint32_t current_tick() { return g_np.session ? znet_session_sim_tick(g_np.session) : 0; }

PsxNetPad pad_from_frame(const ZNetWireFrame &f) {
    PsxNetPad p = kPsxNetPadNeutralRemote;
    if (f.valid && f.len >= 8) {
        p.buttons = uint16_t(f.payload[0] | (f.payload[1] << 8));
        p.lx = f.payload[2];
        p.ly = f.payload[3];
        p.rx = f.payload[4];
        p.ry = f.payload[5];
        p.type = f.payload[6] > 3 ? 0 : f.payload[6];
        psx_netplay_normalize_pad(&p);
    }
    return p;
}

}  // namespace

void np_pads_reset(void) {
    g_np.staged = g_np.live = PsxNetPad{};
    g_np.staged_set = g_np.live_set = g_np.latched = g_np.admitted = false;
    g_np.latched_tick = 0;
    memset(g_np_seat_cache, 0, sizeof g_np_seat_cache);
    g_np_view = NetplayLocalView{};
    g_shed.shed = false;
    g_shed.hold_until = 0;
    g_shed.shed_checks = 0;
}

void np_sample_local(uint32_t tick, ZNetWireFrame *frame, void *) {
    if (!frame) return;
    PsxNetPad p = g_np.staged_set ? g_np.staged : PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
    psx_netplay_normalize_pad(&p);
    memset(frame, 0, sizeof *frame);
    frame->tick = tick;
    frame->len = 8;
    frame->payload[0] = uint8_t(p.buttons & 0xFF);
    frame->payload[1] = uint8_t(p.buttons >> 8);
    frame->payload[2] = p.lx;
    frame->payload[3] = p.ly;
    frame->payload[4] = p.rx;
    frame->payload[5] = p.ry;
    frame->payload[6] = p.type;
    frame->payload[7] = p.valid;
    frame->valid = 1;
}

namespace {
// Remembers the pad a seat played at a tick.
void remember_seat(int seat, uint32_t tick, const PsxNetPad &p) {
    NetplaySeatCache &c = g_np_seat_cache[seat];
    c.buttons = p.buttons;
    c.sticks[0] = p.lx;
    c.sticks[1] = p.ly;
    c.sticks[2] = p.rx;
    c.sticks[3] = p.ry;
    c.type = p.type;
    c.tick = tick;
    c.present = true;
}

// Applies one seat's settled pad to its port and remembers it.
void publish_seat(int seat, uint32_t tick, const PsxNetPad &p) {
    psx_netplay_apply_seat_pad(&g_np.ports, seat, &p);
    remember_seat(seat, tick, p);
}
}  // namespace

PsxNetPad np_pad_from_wire(const ZNetWireFrame *frame) {
    return frame ? pad_from_frame(*frame) : kPsxNetPadNeutralRemote;
}

void np_publish_inputs(uint32_t tick, const ZNetWireFrame *frames, int count, void *) {
    psx_netplay_reassert_ports();
    int n = g_np.seat_count < count ? g_np.seat_count : count;
    if (n > 3) n = 3;
    for (int i = 0; i < n; ++i)
        publish_seat(i, tick, frames ? pad_from_frame(frames[i]) : kPsxNetPadNeutralRemote);
}

void np_publish_hist(uint32_t tick) {
    psx_netplay_reassert_ports();
    const int n = g_np.seat_count < 3 ? g_np.seat_count : 3;
    for (int i = 0; i < n; ++i) {
        ZNetInputFrame f{};
        if (!znet_ih_get(&g_np.history, i, tick, &f) || !f.valid) continue;
        PsxNetPad p;
        netplay_ih_frame_to_pad(&f, &p);
        publish_seat(i, tick, p);
    }
}

void np_rb_produce_local_tip_for_sim(uint32_t tick) {
    if (psx_start_bisect_no_replay_produce()) return;
    if (!psx_netplay_is_running() || tick != current_tick()) return;
    // In rollback mode the latest sample of the tick is the one sent.
    if (g_np.live_set) {
        g_np.staged = g_np.live;
        psx_netplay_normalize_pad(&g_np.staged);
        g_np.staged_set = true;
    }
    g_np.latched = false;
    znet_session_prepare_local_tip(g_np.session, tick);
    g_np.latched = true;
    g_np.latched_tick = tick;
}

void np_apply_hist_frame(int seat, const ZNetInputFrame *frame) {
    if (!frame) return;
    PsxNetPad p;
    netplay_ih_frame_to_pad(frame, &p);
    p.valid = 1;
    psx_netplay_reassert_ports();
    if (seat < 0 || seat > 2) return;
    if (seat < g_np.seat_count) psx_netplay_apply_seat_pad(&g_np.ports, seat, &p);
    remember_seat(seat, frame->tick, p);
}

extern "C" {

void psx_netplay_stage_local(const PsxNetPad *pad) {
    if (!pad) {
        g_np.staged_set = g_np.live_set = false;
        return;
    }
    PsxNetPad p = g_np.ports.host_spectates && g_np.local_seat == 0 ? kPsxNetPadQuiet : *pad;
    psx_netplay_normalize_pad(&p);
    g_np.live = p;
    g_np.live_set = true;
    if (psx_netplay_is_running()) {
        const uint32_t t = current_tick();
        if (g_np.latched && g_np.latched_tick == t) return;
        g_np.staged = p;
        g_np.staged_set = true;
        g_np.latched = true;
        g_np.latched_tick = t;
        return;
    }
    g_np.staged = p;
    g_np.staged_set = true;
}

int psx_netplay_needs_local_sample(void) {
    if (!g_np.session) return 0;
    if (!psx_netplay_is_running()) return 1;
    return g_np.latched && g_np.latched_tick == current_tick() ? 0 : 1;
}

int psx_netplay_live_pad_buttons(uint16_t *buttons) {
    const bool have = g_np.live_set;
    if (buttons) *buttons = have ? g_np.live.buttons : 0xFFFF;
    return have ? 1 : 0;
}

int psx_netplay_sim_pad(int seat, uint64_t *out) {
    if (seat < 0 || seat > 2 || !g_np.session) return 0;
    const NetplaySeatCache &c = g_np_seat_cache[seat];
    if (!c.present || c.tick != current_tick()) return 0;
    if (out)
        *out = uint64_t(c.buttons) | uint64_t(c.sticks[0]) << 16 | uint64_t(c.sticks[1]) << 24 |
               uint64_t(c.sticks[2]) << 32 | uint64_t(c.sticks[3]) << 40 | uint64_t(c.type) << 48;
    return 1;
}

void psx_netplay_present_local_view(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (x >= 1024 || y >= 512 || w == 0 || h == 0 || x + w > 1024 || y + h > 512) return;
    const uint32_t now = current_tick();
    uint32_t tick = now;
    if (g_np_view.present && g_np_view.tick > now && g_np_view.tick - now <= 64) tick = g_np_view.tick;
    g_np_view = NetplayLocalView{x, y, w, h, tick, true};
}

void psx_netplay_local_view_clear(void) { g_np_view = NetplayLocalView{}; }

int psx_netplay_local_view(uint32_t fw, uint32_t fh, uint32_t *x, uint32_t *y, uint32_t *w, uint32_t *h) {
    if (!g_np_view.present) return 0;
    const int64_t d = int64_t(current_tick()) - int64_t(g_np_view.tick);
    if (d > 8 || d < -64) return 0;
    if (g_np_view.x + g_np_view.w > fw || g_np_view.y + g_np_view.h > fh) return 0;
    if (x) *x = g_np_view.x;
    if (y) *y = g_np_view.y;
    if (w) *w = g_np_view.w;
    if (h) *h = g_np_view.h;
    return 1;
}
}

int psx_netplay_local_view_shed(void) {
    if (!g_shed.read) {
        const char *v = getenv("PSX_NET_LOCAL_VIEW_SHED");
        g_shed.enabled = !(v && strcmp(v, "0") == 0);
        g_shed.read = true;
    }
    if (!g_shed.enabled || !g_np.session) return 0;
    const uint32_t sim = current_tick();
    const int lead = psx_netplay_remote_lead(), d = psx_netplay_input_delay();
    const int behind = lead - d;
    if (!g_shed.shed) {
        if (behind < 4) return 0;
        g_shed.shed = true;
        g_shed.hold_until = sim + 60;
        ++g_shed.shed_checks;
        fprintf(stderr, "tessary: netplay own view %s (sim=%u remote_lead=%d D=%d; %llu checks shed)\n",
                "SHED: this peer is behind, presenting the shared frame", sim, lead, d, g_shed.shed_checks);
        return 1;
    }
    // A rollback can move the tick back under the hold: never more than the
    // minimum hold ahead of it.
    if (g_shed.hold_until > sim + 120) g_shed.hold_until = sim + 60;
    if (sim >= g_shed.hold_until && behind < 2) {
        g_shed.shed = false;
        fprintf(stderr, "tessary: netplay own view %s (sim=%u remote_lead=%d D=%d; %llu checks shed)\n",
                "restored: caught up", sim, lead, d, g_shed.shed_checks);
        return 0;
    }
    ++g_shed.shed_checks;
    return 1;
}

// After a rollback load the restored port may show a button released that
// the player still holds: the local seat's port keeps every button pressed
// in either (active-low words AND together).
void psx_netplay_on_rb_snap_loaded(void) {
    const int seat = g_np.local_seat;
    if (!g_np.session || (seat != 0 && seat != 1)) return;
    const int port = psx_netplay_seat_port(&g_np.ports, seat);
    const int32_t restored = sio_get_pad_buttons_slot(port);
    if (restored < 0) return;
    const uint16_t word = uint16_t(restored);
    const uint16_t sample = g_np.staged_set ? g_np.staged.buttons : g_np.live_set ? g_np.live.buttons : word;
    const uint16_t merged = uint16_t(sample & word);
    if (merged != word) sio_set_pad_state_slot(port, merged);
}
