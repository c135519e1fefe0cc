// Netplay's diagnostic switches (each read once from the environment and
// announced once when on), the NAT class of an ICE path and the CD-ROM
// crumb window that brackets a suspected desync by tick.

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "devices/mdec.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_digest.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"

namespace {

// -1 unread, else the cached 0/1.
struct Switches {
    int delay_sync = -1, pad_trace = -1, pad_log = -1, start_bisect = -1, no_gc = -1, no_tiphold = -1,
        no_catchup = -1, no_replay = -1, spin = -1, consumer = -1;
} s_sw;

// Only the first character counts, so "yes" and "no" both switch on, while "0" and "01" do not.
bool env_on_first_char(const char *name) {
    const char *v = getenv(name);
    return v && v[0] && v[0] != '0';
}

// Stricter than env_on_first_char: "true", "2" and "11" all leave the switch off.
bool env_exactly_one(const char *name) {
    const char *v = getenv(name);
    return v && strcmp(v, "1") == 0;
}

// The slot is taken by reference so that the answer is kept: the environment is read and the
// announcement printed on the first call only. A null announce keeps the switch silent.
int cached(int &slot, const char *name, const char *announce) {
    if (slot < 0) {
        slot = env_exactly_one(name) ? 1 : 0;
        if (slot && announce) fputs(announce, stderr);
    }
    return slot;
}

}  // namespace

extern "C" {

// A non-empty PSX_NET_DELAY_SYNC_DIAG decides alone, so "0" there keeps this off even with
// PSX_NET_STARVATION_DIAG set to 1. The second variable is consulted only when the first is unset
// or empty.
int np_delay_sync_diag_enabled(void) {
    if (s_sw.delay_sync < 0) {
        const char *v = getenv("PSX_NET_DELAY_SYNC_DIAG");
        if (v && v[0])
            s_sw.delay_sync = v[0] != '0' ? 1 : 0;
        else
            s_sw.delay_sync = env_on_first_char("PSX_NET_STARVATION_DIAG") ? 1 : 0;
    }
    return s_sw.delay_sync;
}

int np_pad_trace_enabled(void) {
    return cached(s_sw.pad_trace, "PSX_RB_PAD_TRACE",
                  "tessary: rb pad-trace ON (PSX_RB_PAD_TRACE=1 — dev/stage/tip/sio + VERDICT tags for Start "
                  "doubles)\n");
}

// True when either pad switch is on. If the log switch is on, the trace switch is not read here,
// so its announcement waits for the first direct query.
int np_pad_diag_enabled(void) {
    const int log =
        cached(s_sw.pad_log, "PSX_RB_PAD_LOG",
               "tessary: rb pad-log ON (PSX_RB_PAD_LOG=1 — local edges + SIO apply; Start = bit3 → "
               "buttons=fff7)\n");
    return log || np_pad_trace_enabled();
}

int psx_start_bisect_enabled(void) {
    return cached(s_sw.start_bisect, "PSX_START_BISECT",
                  "tessary: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start sample; hold "
                  "Start 1s offline + online; compare streams)\n");
}

int psx_start_bisect_no_gc_update_in_admit(void) {
    return cached(s_sw.no_gc, "PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
                  "tessary: start-bisect NO GameControllerUpdate in admit spin\n");
}

int psx_start_bisect_no_tiphold_capture(void) {
    return cached(s_sw.no_tiphold, "PSX_START_BISECT_NO_TIPHOLD_CAPTURE",
                  "tessary: start-bisect NO TipHold capture refresh\n");
}

int psx_start_bisect_no_catchup(void) {
    return cached(s_sw.no_catchup, "PSX_START_BISECT_NO_CATCHUP",
                  "tessary: start-bisect NO catch-up budget\n");
}

int psx_start_bisect_no_replay_produce(void) {
    return cached(s_sw.no_replay, "PSX_START_BISECT_NO_REPLAY_PRODUCE",
                  "tessary: start-bisect NO Replay tip produce\n");
}

int psx_start_bisect_spin_log(void) { return cached(s_sw.spin, "PSX_START_BISECT_SPIN", nullptr); }

int psx_start_consumer_enabled(void) {
    return cached(s_sw.consumer, "PSX_START_CONSUMER",
                  "tessary: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start bit at SIO apply; hold "
                  "Start offline + online; compare game-visible timelines)\n");
}

// The next query of each switch reads the environment again and may announce again. The CD window
// and the file settings have resets of their own.
void np_diag_switches_reload(void) { s_sw = Switches{}; }

// Called for the side effects: each query fills its cache and prints its announcement now, not in
// the middle of a session. The answers themselves are dropped.
void np_diag_read_switches(void) {
    np_delay_sync_diag_enabled();
    np_pad_diag_enabled();
    psx_start_bisect_enabled();
    psx_start_bisect_no_gc_update_in_admit();
    psx_start_bisect_no_tiphold_capture();
    psx_start_bisect_no_catchup();
    psx_start_bisect_no_replay_produce();
    psx_start_bisect_spin_log();
    psx_start_consumer_enabled();
    np_cd_bisect_init();
    np_diag_file_settings(nullptr, nullptr);
}

// Takes the path names that ice_path_of produces. Both reflexive kinds, srflx and prflx, count as
// "stun", and a relayed path counts as "turn".
const char *np_diag_ice_nat(const char *kind, int ice) {
    if (!ice) return "lan";
    if (!kind || !kind[0] || strcmp(kind, "pending") == 0) return "pending";
    if (strcmp(kind, "failed") == 0) return "failed";
    if (strcmp(kind, "relay") == 0) return "turn";
    if (strcmp(kind, "srflx") == 0 || strcmp(kind, "prflx") == 0) return "stun";
    if (strcmp(kind, "host") == 0) return "host";
    return "unknown";
}

}  // extern "C"

// ---- CD-ROM crumb window ----

namespace {

// Two windows share this state: the configured lo..hi, with both ends included, and an armed one
// that ends before arm_until, where 0 means never armed.
struct CdBisect {
    bool inited = false, enabled = false;
    uint32_t lo = 150, hi = 250, arm_span = 48, arm_until = 0;
    // The start value stands for no crumb printed yet.
    uint32_t last_crumb = 0xFFFFFFFFu;
} s_cd;

}  // namespace

extern "C" {

// Runs once until np_cd_bisect_reload; the other entry points that need the settings call it
// first, so no separate setup call is required.
void np_cd_bisect_init(void) {
    if (s_cd.inited) return;
    s_cd.inited = true;
    const char *v = getenv("PSX_RB_CD_BISECT");
    s_cd.enabled = v && v[0] && v[0] != '0';
    // The dash is looked for after the first character, so a leading minus sign is not taken as a
    // separator. "1" enables the default 150..250, and "300-420" replaces it.
    if (v && v[0] && strchr(v + 1, '-')) {
        unsigned lo = 0, hi = 0;
        // Parsing goes into locals, so a half-read or reversed range such as "300-200" leaves the
        // defaults in place.
        if (sscanf(v, "%u-%u", &lo, &hi) == 2 && hi >= lo) s_cd.lo = lo, s_cd.hi = hi;
    }
    const char *arm = getenv("PSX_RB_CD_BISECT_ARM");
    if (arm && arm[0]) {
        char *end = nullptr;
        const unsigned long n = strtoul(arm, &end, 10);
        // The value must parse to its very end and lie in 1..4095: "96" is taken, while "96x", "0"
        // and "5000" keep the span of 48.
        if (end != arm && *end == '\0' && n >= 1 && n <= 4095) s_cd.arm_span = uint32_t(n);
    }
    if (s_cd.enabled)
        fprintf(stderr,
                "tessary: rb CD bisect ON sim=%u..%u +arm=%u after media flush_resume (per-tick crumbs + "
                "cd-cmd ISSUE/QUEUE/DONE; diff peer lines by cyc, ignore resim=1)\n",
                s_cd.lo, s_cd.hi, s_cd.arm_span);
}

// Also forgets an armed window and the last printed tick.
void np_cd_bisect_reload(void) { s_cd = CdBisect{}; }

void np_cd_bisect_range(uint32_t *lo, uint32_t *hi, uint32_t *arm_span) {
    np_cd_bisect_init();
    if (lo) *lo = s_cd.lo;
    if (hi) *hi = s_cd.hi;
    if (arm_span) *arm_span = s_cd.arm_span;
}

void psx_netplay_cd_bisect_arm(uint32_t tick, uint32_t span) {
    np_cd_bisect_init();
    // Summed in 64 bits so that a tick near the top clamps instead of wrapping to a small end.
    // Tick 1000 with span 0 uses the default 48, giving an end of 1048 and a printed range of
    // 1000..1047. A new arm replaces the previous end.
    const uint64_t until = uint64_t(tick) + (span ? span : s_cd.arm_span);
    s_cd.arm_until = until > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(until);
    fprintf(stderr, "tessary: rb CD bisect arm sim=%u..%u (media flush_resume)\n", tick, s_cd.arm_until - 1);
}

uint32_t np_cd_bisect_armed_until(void) { return s_cd.arm_until; }

int psx_netplay_cd_bisect_active(void) {
    np_cd_bisect_init();
    if (!s_cd.enabled) return 0;
    if (g_np.session) {
        const uint32_t t = psx_netplay_sim_tick();
        if (t >= s_cd.lo && t <= s_cd.hi) return 1;
        // The armed window has only an upper end, so any tick below arm_until matches; when it is
        // 0, no unsigned tick can.
        return t < s_cd.arm_until ? 1 : 0;
    }
    // Without a session no tick is compared: a range starting at 0 counts as active, and so does
    // any earlier arming, until a reload.
    return (s_cd.lo == 0 || s_cd.arm_until != 0) ? 1 : 0;
}

void np_cd_bisect_tick(uint32_t tick) {
    np_cd_bisect_init();
    // g_np_cpu is dereferenced below for the program counter and handed to the digest, so there is
    // nothing to print without it.
    if (!s_cd.enabled || !g_np_cpu) return;
    const bool in_range = (tick >= s_cd.lo && tick <= s_cd.hi) || tick < s_cd.arm_until;
    // Only the latest tick is remembered: 200, 200 prints one crumb, but 200, 201, 200 prints
    // three, so a tick run again after others shows up again.
    if (!in_range || tick == s_cd.last_crumb) return;
    s_cd.last_crumb = tick;
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    MdecDebugState md{};
    mdec_debug_get_state(&md);
    NetplayCoreDigestParts core{};
    netplay_core_digest_parts(g_np_cpu, &core);
    const uint64_t age = psx_cycle_count - mdec_last_color_decode_cycle;
    fprintf(stderr,
            "tessary: rb cd-bisect sim=%u cyc=%llu csv=%u pc=%08x i_stat=%08x clk=%08x cd=%08x rd=%d "
            "reading=%d present_d=%d pend=%d/%d pend_cmd=%02x div=%d lba=%d rMSF=%02d:%02d:%02d mode=%02x "
            "irq_f=%02x irq_e=%02x sec_av=%d sec_pos=%d mdec_age=%llu mdec_busy=%u in=%u out=%u/%u "
            "depth24=%d xa=%d fmv_pend=%d\n",
            tick, (unsigned long long)psx_cycle_count, interrupts_get_cycles_since_vblank(), g_np_cpu->pc,
            cd.i_stat, core.clock, netplay_cdrom_digest(), int(cd.read_delay), int(cd.reading),
            int(cd.irq_present_in), int(cd.pending_active), int(cd.pending_stage), cd.pending_cmd,
            int(cd.disc_speed_divisor), int(cd.last_sector_lba), int(cd.read_min), int(cd.read_sec),
            int(cd.read_sect), cd.mode_reg, cd.irq_flag, cd.irq_enable, int(cd.data_avail), int(cd.data_pos),
            (unsigned long long)age, md.busy, md.input_count, md.output_pos, md.output_size,
            gpu_display_is_depth24(), cdrom_xa_stream_active(), cdrom_fmv_stream_pending() ? 1 : 0);
}

}  // extern "C"

// ---- Start-button traces ----

namespace {

// Memory shared by the Start traces below. np_pad_trace_reset clears it all, including the running
// line numbers and the offline frame count.
struct PadTrace {
    // Set by a release and used up by the next press, so one release leads to at most one verdict.
    bool up_valid = false;
    uint32_t up_sim = 0, stage_down_sim = 0;
    uint32_t bisect_n = 0, consumer_n = 0, offline_frames = 0;
    bool seat_seen[3] = {};
    uint32_t seat_sim[3] = {};
    bool seat_start[3] = {};
    bool dev_have = false;
    uint16_t dev_buttons = 0;
} s_pt;

// A negative sample means the caller had no value for that stage.
const char *sample_text(int v) { return v < 0 ? "na" : v ? "1" : "0"; }

const char *mode_text() { return g_np.session ? "online" : "offline"; }

// tip_hold is 1 in rollback phase 5, the phase np_diag_rb_phase_text prints as rb_commit.
void trace_context(char *out, size_t n) {
    snprintf(out, n, "tip_hold=%d resim=%d episode=%u D=%d", psx_netplay_rb_phase() == 5 ? 1 : 0,
             psx_netplay_is_resimulating(), g_rb.epoch, psx_netplay_input_delay());
}

}  // namespace

extern "C" {

void np_pad_trace_reset(void) { s_pt = PadTrace{}; }

void np_pad_trace_start_up(uint32_t sim) {
    s_pt.up_valid = true;
    s_pt.up_sim = sim;
}

void psx_start_bisect_log(const char *path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim) {
    // Leaving before the counter is raised keeps n consecutive over the printed lines.
    if (!psx_start_bisect_enabled()) return;
    fprintf(
        stderr,
        "tessary: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
        "tip_hold=%d resim=%d\n",
        ++s_pt.bisect_n, mode_text(), path ? path : "?", unsigned(np_now_ms()), sim, sample_text(sdl),
        sample_text(cap), sample_text(deb), sample_text(sio), latch, tip_hold, resim);
}

// Numbers frames from 1; 0 is returned only while the switch is off, until the counter wraps.
uint32_t psx_start_consumer_offline_frame(void) {
    if (!psx_start_consumer_enabled()) return 0;
    return ++s_pt.offline_frames;
}

void psx_start_consumer_note(int seat, uint32_t sim, uint16_t buttons) {
    if (!psx_start_consumer_enabled() || seat < 0 || seat > 2) return;
    // Buttons are active low and Start is bit 3: fff7 means held, ffff means released.
    const bool down = (buttons & 0x0008u) == 0;
    const bool first = !s_pt.seat_seen[seat];
    // Repeats within one tick are dropped, but a different Start state for the same tick is still
    // logged.
    if (!first && s_pt.seat_sim[seat] == sim && s_pt.seat_start[seat] == down) return;
    // The first sample of a seat has nothing to compare with, so it shows "-" even if Start is
    // already held.
    const char *edge = first || s_pt.seat_start[seat] == down ? "-" : down ? "↓" : "↑";
    s_pt.seat_seen[seat] = true;
    s_pt.seat_sim[seat] = sim;
    s_pt.seat_start[seat] = down;
    const int resim = g_np.session && g_np.rollback && psx_netplay_is_resimulating() ? 1 : 0;
    fprintf(stderr,
            "tessary: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
            "resim=%d\n",
            ++s_pt.consumer_n, mode_text(), sim, seat, down ? 1 : 0, edge, buttons, unsigned(np_now_ms()),
            resim);
}

// Returns 1 for a press under 3 ticks after the release, 2 for 3 to 60 ticks, else 0. After a
// release at 100, a press at 102 gives 1, at 140 gives 2 and at 161 gives 0. source must not be
// null.
int np_pad_trace_start_down(const char *source, uint32_t sim) {
    int verdict = 0;
    if (s_pt.up_valid) {
        // Unsigned on purpose of the range tests: a press numbered 98 after a release at 100 wraps
        // to a huge gap and gets no verdict.
        const uint32_t gap = sim - s_pt.up_sim;
        char ctx[96];
        trace_context(ctx, sizeof ctx);
        if (gap < 3) {
            verdict = 1;
            fprintf(stderr,
                    "tessary: rb pad-trace VERDICT pulse src=%s sim=%u gap_after_up=%u (bounce/debounce hole "
                    "≤2) %s\n",
                    source, sim, gap, ctx);
        } else if (gap <= 60) {
            verdict = 2;
            fprintf(stderr,
                    "tessary: rb pad-trace VERDICT multipress src=%s sim=%u gap_after_up=%u (capture saw "
                    "multiple Start periods) %s\n",
                    source, sim, gap, ctx);
        }
        s_pt.up_valid = false;
    }
    if (strcmp(source, "stage") == 0) s_pt.stage_down_sim = sim;
    return verdict;
}

void psx_netplay_pad_trace_dev(int card, int fallback, int sdl_start, uint16_t buttons) {
    if (!np_pad_trace_enabled() || !g_np.session) return;
    if (s_pt.dev_have && s_pt.dev_buttons == buttons) return;
    // The first sample is compared with ffff, nothing held, so a button already down is reported
    // as a press.
    const uint16_t old_b = s_pt.dev_have ? s_pt.dev_buttons : 0xFFFFu;
    s_pt.dev_have = true;
    s_pt.dev_buttons = buttons;
    // A press is a bit going from 1 to 0: ffff to fff7 gives press 0008 and release 0000. The
    // casts drop the high bits that ~ sets after promotion to int.
    const uint16_t press = uint16_t(old_b & ~buttons), release = uint16_t(~old_b & buttons);
    const uint32_t sim = znet_session_sim_tick(g_np.session);
    char ctx[96];
    trace_context(ctx, sizeof ctx);
    fprintf(stderr,
            "tessary: rb pad-trace dev sim=%u ms=%u card=%d fallback=%d sdl_start=%d start_bit=%d "
            "buttons=%04x→%04x%s%s %s\n",
            sim, unsigned(np_now_ms()), card, fallback, sdl_start, (buttons & 8u) ? 1 : 0, old_b, buttons,
            (press & 8) ? " START↓" : "", (release & 8) ? " START↑" : "", ctx);
    if (press & 8) np_pad_trace_start_down("dev", sim);
    if (release & 8) np_pad_trace_start_up(sim);
}

void np_pad_log_edge(const char *source, int seat, uint32_t sim, uint16_t old_b, uint16_t new_b) {
    if (!np_pad_diag_enabled() || old_b == new_b) return;
    const uint16_t press = uint16_t(old_b & ~new_b), release = uint16_t(~old_b & new_b);
    fprintf(stderr, "tessary: rb pad-edge %s slot=%d sim=%u buttons=%04x→%04x press=%04x release=%04x%s%s\n",
            source, seat, sim, old_b, new_b, press, release, (press & 8) ? " START↓" : "",
            (release & 8) ? " START↑" : "");
    // The release memory is a single slot shared by all sources, so edges of other seats must not
    // reach it; they would pair one player's release with another's press.
    if (!np_pad_trace_enabled() || seat != psx_netplay_local_slot()) return;
    if (strcmp(source, "local") != 0 && strcmp(source, "stage") != 0 && strcmp(source, "dev") != 0) return;
    if (press & 8) np_pad_trace_start_down(source, sim);
    if (release & 8) np_pad_trace_start_up(sim);
}

}  // extern "C"
