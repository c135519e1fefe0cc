// The frame scheduler's state and decisions: wire-tick mapping, time-sync
// pacing with its debt, the remote-miss decision (boot tip, prediction cap,
// cushion rebuild, invention grace), the automatic input delay and the
// diagnostic lines that explain them (admission statistics, runway, phase
// control, scorecard, cross-platform pacing, wire holes).

#include "net/znet_sched.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

// Decides, tick by tick, whether the simulation waits or goes on with an invented remote input; a
// 1 from the admission functions means wait. znet_sched_pre_admit can hold a tick for the host or
// for pacing, znet_sched_on_remote_miss judges one whose remote input is absent, and the hit,
// post-admit and mispredict notes feed the outcome back. They share g_s, which is wiped for a new
// session, and these hooks, through which clock, delay and emulator state are read. A held tick is
// asked about again later, so counters guard against counting it twice. No lock protects the
// state, so calls have to be serialised.
ZNetSchedHooks g_hooks;

// Cleared per session.
struct SessionState {
    char stall[80];
    // Time the local side still has to give up because it runs ahead. Mispredicts and a negative
    // remote lead add to it, and each new wire tick pays off at most 6 ms.
    uint32_t ts_debt_ms;
    uint32_t ts_tick_ema_ms;
    uint32_t ts_last_wire;
    // A separate flag, because any number, 0 included, can be a real wire tick. The other "have"
    // flags exist for the same reason.
    bool ts_have_wire;
    uint64_t ts_last_wire_ms;
    uint64_t ts_stall_until;
    // Set by the first pacing line and cleared when media is active, so in between only the
    // payment that brings the debt to zero is printed.
    bool ts_stall_logged;
    uint32_t ts_ahead_streak;
    uint32_t ts_pegged_streak;
    uint64_t ts_off_until_ms;
    uint32_t ts_debt_added_ms;
    uint32_t ts_mispredicts;
    uint32_t ts_mispredict_age_sum, ts_mispredict_age_max;
    uint32_t ts_note_late_applied, ts_note_late_suppressed_rb, ts_note_late_suppressed_off;
    // The lead window of the phase-control line.
    bool ts_lead_have;
    int32_t ts_lead_sum, ts_lead_min, ts_lead_max;
    uint32_t ts_lead_n;
    bool tip_have_advance;
    uint32_t tip_last_highest;
    uint64_t tip_last_advance_ms;
    uint32_t tip_arrival_ema_ms;
    bool cushion_rebuild;
    uint64_t cushion_since_ms;
    // End of the catch-up period in which a lead far above the cushion does not block invention; 0
    // means not armed.
    uint64_t absurd_until_ms;
    bool pcap_frozen;
    uint32_t pcap_enters, pcap_stalls;
    uint64_t pcap_last_enter_ms;
    uint64_t pcap_window_t0_ms;
    uint32_t pcap_window_enters;
    uint64_t adapt_last_bump_ms;
    uint32_t ad_ticks;
    int32_t ad_lead_sum;
    // Meaningful only while ad_ticks is above 0, since the first counted tick overwrites it. That
    // is why the evaluation can restart its window without touching this field.
    int32_t ad_lead_min;
    uint32_t ad_miss;
    // A counted miss still waits for its outcome: an arrival turns it into a lateness sample, an
    // invention takes it back out of ad_miss.
    bool ad_miss_pending;
    uint64_t ad_miss_t0_ms;
    uint32_t ad_late_n, ad_late_sum_ms, ad_late_max_ms;
    // Estimated transit in sixteenths of a tick, so integer arithmetic keeps fractions: 40 stands
    // for 2.5 ticks.
    uint32_t transit_x16;
    bool transit_have;
    uint32_t gap1_expire_streak;
    uint64_t gap1_shrink_until_ms;
    bool boot_tip_logged;
    // Admission statistics.
    uint32_t invent_gap1, invent_gap2, invent_gap3p;
    uint32_t gap1_grace, gap1_case_a, gap1_case_b;
    uint32_t invent_runway_empty, invent_tip_stale, invent_gap1_legacy, cushion_wait;
    uint64_t stats_last_log_ms;
    // The scorecard window.
    uint64_t sc_t0_ms;
    uint32_t sc_ep0;
    uint64_t sc_rt0;
    uint32_t sc_gap1_0, sc_tip_stale0, sc_miss_at_need;
    int64_t sc_lead_sum;
    uint32_t sc_lead_n;
    int32_t sc_lead_min, sc_lead_max;
    uint64_t sc_slack_sum;
    uint32_t sc_slack_n, sc_slack_min, sc_slack_max;
    // Tick numbers of this session: the wire tick whose input is missing
    // (and since when), and the last sim tick counted in the lead windows.
    // A new session counts from its own start, whatever numbers the last
    // one ended on.
    bool miss_have;
    uint32_t miss_wire;
    uint64_t miss_start_ms;
    bool last_sim_have;
    uint32_t last_sim_seen;
};
SessionState g_s;

// Kept for the life of the process.
struct Grace {
    // One wait for a missing input, kept by seat. The expired and logged flags make the expiry
    // count and the budget line happen once per wait, although the wait is polled many times.
    uint32_t wire;
    uint64_t start_ms;
    bool active, expired, logged;
};
Grace g_grace[8];
uint32_t g_grace_ema_ms = 0;
uint32_t g_grace_expiry_streak = 0;
uint64_t g_grace_off_until = 0;
uint64_t g_ad_last_eval_ms = 0;
// Target of the previous evaluation, or -1 before there was one; g_ad_streak counts how many
// evaluations in a row supported it.
int g_ad_last_target = -1;
uint32_t g_ad_streak = 0;
uint64_t g_ad_last_change_ms = 0;
bool g_ad_announced = false;
uint64_t g_invent_last_ms = 0;
uint32_t g_invent_burst = 0;
// Wire ticks already counted by the gap-1 grace and cushion-wait statistics.
uint32_t g_gap1_grace_wire = 0, g_cushion_wait_wire = 0;
bool g_gap1_grace_have = false, g_cushion_wait_have = false;
// Rate limits of the diagnostic lines.
uint64_t g_runway_log_ms = 0, g_cross_os_log_ms = 0, g_cushion_log_ms = 0;
uint64_t g_hole_log_ms = 0;
uint32_t g_hole_need = 0, g_hole_tip = 0;
bool g_hole_have = false;
// The cross-platform line's counters at its previous print.
struct CrossOsBase {
    uint32_t debt_added, gap1, gap2, gap3p, grace, tip_stale, runway, cushion_wait;
};
CrossOsBase g_cross_os_base{};

// An unset or empty first name falls through to the second, then to the default. The value goes
// through atoi, so a word such as "yes" reads as 0 and turns a switch off.
int env_switch(const char* rbe, const char* psx, int def) {
    const char* v = getenv(rbe);
    if (!v || !*v) v = getenv(psx);
    if (!v || !*v) return def;
    return atoi(v);
}

// A switch that is on only when its value is exactly "1".
bool env_exact_one(const char* rbe, const char* psx) {
    const char* v = getenv(rbe);
    if (!v || !*v) v = getenv(psx);
    return v && strcmp(v, "1") == 0;
}

struct Switches {
    int zero_delay, timesync, auto_delay, adapt_delay, gap1_invent, gap1_cap, invent_floor;
    bool cross_os;
};
const Switches& switches() {
    // The environment is read once, at the first use, so changing a variable later in the process
    // has no effect.
    static const Switches s = [] {
        Switches w{};
        w.zero_delay = env_switch("RBE_RB_ZERO_DELAY", "PSX_RB_ZERO_DELAY", 0);
        w.timesync = env_switch("RBE_RB_TIMESYNC", "PSX_RB_TIMESYNC", 1);
        w.auto_delay = env_switch("RBE_RB_AUTO_DELAY", "PSX_RB_AUTO_DELAY", 1);
        w.adapt_delay = env_switch("RBE_RB_ADAPT_DELAY", "PSX_RB_ADAPT_DELAY", 1);
        w.gap1_invent = env_switch("RBE_RB_GAP1_INVENT", "PSX_RB_GAP1_INVENT", 1);
        w.gap1_cap = env_switch("RBE_RB_GAP1_GRACE_MS", "PSX_RB_GAP1_GRACE_MS", -1);
        // -1 has to survive the clamp because it selects the adaptive grace. Other values land in
        // 0 to 40: 100 becomes 40, and -5 becomes 0.
        if (w.gap1_cap != -1) w.gap1_cap = std::clamp(w.gap1_cap, 0, 40);
        w.invent_floor =
            std::clamp(env_switch("RBE_RB_INVENT_GRACE_MS", "PSX_RB_INVENT_GRACE_MS", 8), 0, 200);
        w.cross_os = env_exact_one("RBE_CROSS_OS_PACING_DIAG", "PSX_NETPLAY_CROSS_OS_PACING_DIAG");
        return w;
    }();
    return s;
}

// Reads 0 when no clock is bound. Several stored times use 0 for "not yet", which is why they are
// written as t ? t : 1.
uint64_t now() { return g_hooks.now_ms ? g_hooks.now_ms(g_hooks.user) : 0; }
bool pred(int (*fn)(void*)) { return fn && fn(g_hooks.user) != 0; }
ZNetSession* session() { return g_hooks.session ? *g_hooks.session : nullptr; }
int delay() { return g_hooks.delay ? *g_hooks.delay : 0; }
uint32_t rtt() { return g_hooks.rtt_ms ? g_hooks.rtt_ms(g_hooks.user) : 0; }
bool media() { return pred(g_hooks.media_active); }
bool episode() { return pred(g_hooks.episode_active); }

void set_tag(const char* t) { znet_sched_set_admit_stall(t); }

// Gap-1 invention, its grace cap and the invention grace floor, each
// announced the first time a decision needs it.
bool gap1_invent_on() {
    static const bool on = [] {
        const bool v = switches().gap1_invent != 0;
        fprintf(stderr, "rbe: gap1 invent %s (short grace then invent while remote_lead healthy%s)\n",
                v ? "ON" : "OFF", v ? "" : "; RBE_RB_GAP1_INVENT=0");
        return v;
    }();
    return on;
}

int gap1_flat_cap() {
    static const int cap = [] {
        const int c = switches().gap1_cap;
        if (c >= 0)
            fprintf(stderr,
                    "rbe: gap1 invent grace cap=%d ms (RBE_RB_GAP1_GRACE_MS override; §28 adaptive split "
                    "disabled)\n",
                    c);
        else
            fputs(
                "rbe: gap1 invent grace: adaptive §28 split (healthy/advancing tip waits a few ms; stale tip "
                "invents now; RBE_RB_GAP1_GRACE_MS forces a flat cap)\n",
                stderr);
        return c;
    }();
    return cap;
}

int invent_floor_ms() {
    static const int floor = [] {
        const int f = switches().invent_floor;
        fprintf(
            stderr,
            "rbe: invent grace floor=%d ms (minimum stall before hold-last invent; RBE_RB_INVENT_GRACE_MS "
            "— actual per-stall budget scales up from measured/synth RTT, see 'rb invent grace budget' "
            "lines; gap=1 uses a short cap, see §23)\n",
            f);
        return f;
    }();
    return floor;
}

int prediction() { return g_hooks.prediction ? *g_hooks.prediction : 0; }
int local_seat() { return g_hooks.local_seat ? *g_hooks.local_seat : -1; }
uint32_t trusted_rtt() { return std::max<uint32_t>(rtt(), 8u); }

// The delay floor in milliseconds used by the stale window and the grace.
uint32_t delay_floor_ms(int d) { return d >= 1 ? std::min<uint32_t>(17u * uint32_t(d) / 4u, 24u) : 17u; }

// 1 keeps waiting, 0 invents.
int invent_grace(int seat, uint32_t wire, uint32_t cap, bool count_expiry) {
    const int floor = invent_floor_ms();
    const uint64_t t = now();
    // A floor of 0 switches this grace off altogether. The seat check also guards the index into
    // g_grace.
    if (floor == 0 || seat < 0 || seat >= 8 || t < g_grace_off_until) return 0;
    Grace& g = g_grace[seat];
    // The first call for a seat and wire tick just starts its timer and waits, so the budget runs
    // from the first time the input was found missing and at least one retry is granted.
    if (!g.active || g.wire != wire) {
        // The previous wait ended before its budget ran out, which breaks the run of expiries that
        // would switch the grace off.
        if (g.active && !g.expired) g_grace_expiry_streak = 0;
        // Waits on neighbouring wire ticks start about one tick apart, so their distance estimates
        // the tick length. The newest sample weighs a quarter: an average of 16 and a sample of 20
        // give 68 / 4 = 17. Distances above 250 ms are taken as pauses and left out.
        if (g.active && wire == g.wire + 1) {
            const uint64_t dt = t - g.start_ms;
            if (dt >= 1 && dt <= 250)
                g_grace_ema_ms = g_grace_ema_ms ? uint32_t((dt + 3u * g_grace_ema_ms) / 4u) : uint32_t(dt);
        }
        g.active = true;
        g.wire = wire;
        g.start_ms = t;
        g.expired = g.logged = false;
        return 1;
    }
    const int d = delay();
    const uint32_t tick = g_grace_ema_ms ? g_grace_ema_ms : 17u;
    const uint32_t half = d >= 1 ? std::clamp<uint32_t>(uint32_t(d) * tick / 2u, 20u, 80u) : 20u;
    const uint32_t r = std::max(std::max<uint32_t>(rtt(), 8u), delay_floor_ms(d));
    // The smallest term wins, so the floor lifts the RTT term only and a smaller cap still goes
    // below it. With delay 3, no tick average and RTT 30 the terms are 25, the cap and 45, so a
    // cap of 12 decides. With RTT 0 the last term is 12 * 3 / 2 = 18.
    const uint32_t budget = std::min({half, cap, std::max<uint32_t>(r * 3u / 2u, uint32_t(floor))});
    if (!g.logged) {
        g.logged = true;
        fprintf(stderr,
                "rbe: invent grace budget=%u ms (floor=%d rtt=%u rtt_raw=%u tick_ema=%u delay_ms=%u cap=%u) "
                "slot=%d wire=%u\n",
                budget, floor, r, rtt(), g_grace_ema_ms, half, cap, seat, wire);
    }
    if (t - g.start_ms < budget) return 1;
    if (!g.expired) {
        g.expired = true;
        // The fifteenth counted expiry in a row suspends the grace for 5 seconds: if waiting keeps
        // ending in invention anyway, it costs time and gains nothing. Gap-1 waits pass
        // count_expiry as false and do not add to the run.
        if (count_expiry && ++g_grace_expiry_streak > 14) {
            g_grace_off_until = t + 5000;
            g_grace_expiry_streak = 0;
            fprintf(stderr, "rbe: invent grace OFF 5s (remote input consistently later than %u ms)\n",
                    budget);
        }
    }
    return 0;
}

void note_arrival_miss(uint32_t wire) {
    // The same missing tick is reported again on each retry. Returning here counts it once and
    // leaves miss_start_ms at the first report, from which the stale-tip and depth waits measure
    // their age.
    if (g_s.miss_have && g_s.miss_wire == wire) return;
    g_s.miss_have = true;
    g_s.miss_wire = wire;
    g_s.miss_start_ms = now();
    ++g_s.ad_miss;
    ++g_s.sc_miss_at_need;
    g_s.ad_miss_pending = true;
    g_s.ad_miss_t0_ms = g_s.miss_start_ms;
}

int invent(uint32_t sim, uint32_t wire, const ZNetSessionStats* st, const char* reason, const char** out) {
    const uint64_t t = now();
    // A wire tick at or below the tip is a hole in what arrived; its gap is set to 0, as the
    // unsigned difference would wrap to a huge number.
    const uint32_t gap = wire > st->highest_remote_tip ? wire - st->highest_remote_tip : 0u;
    if (gap <= 1)
        ++g_s.invent_gap1;
    else if (gap == 2)
        ++g_s.invent_gap2;
    else
        ++g_s.invent_gap3p;
    if (strcmp(reason, "RUNWAY_EMPTY") == 0) ++g_s.invent_runway_empty;
    if (strcmp(reason, "TIP_STALE") == 0) ++g_s.invent_tip_stale;
    if (strcmp(reason, "GAP1_LEGACY") == 0) ++g_s.invent_gap1_legacy;
    // Inventions less than 50 ms apart form a burst. The first one is printed, then those whose
    // burst count is a multiple of 16, so a long run does not flood the log.
    const bool burst = g_invent_last_ms && t - g_invent_last_ms < 50;
    g_invent_burst = burst ? g_invent_burst + 1 : 0;
    if (!burst || g_invent_burst % 16 == 0)
        fprintf(stderr,
                "rbe: invent sim=%u wire=%u remote_tip=%u D=%d pred_depth=%u remote_lead=%d reason=%s%s\n",
                sim, wire, st->highest_remote_tip, delay(),
                wire > st->highest_remote_tip ? wire - st->highest_remote_tip : 0u, st->remote_lead, reason,
                burst ? " (burst)" : "");
    g_invent_last_ms = t;
    // The wait ended without an arrival, so the miss is withdrawn from the automatic delay's
    // window. The delay evaluation may have zeroed ad_miss while this one was pending, hence the
    // test before the decrement.
    if (g_s.ad_miss_pending) {
        g_s.ad_miss_pending = false;
        if (g_s.ad_miss) --g_s.ad_miss;
    }
    if (out) *out = reason;
    znet_sched_clear_admit_stall();
    return 0;
}

int stall(const char* reason, const char** out) {
    if (out) *out = reason;
    set_tag(reason);
    return 1;
}

// The admission statistics, at most every 5 seconds.
void admit_maybe_log_stats() {
    const uint64_t t = now();
    if (g_s.stats_last_log_ms && t - g_s.stats_last_log_ms < 5000) return;
    g_s.stats_last_log_ms = t ? t : 1;
    fprintf(stderr,
            "rbe: admit stats invent_gap1=%u gap2=%u gap3+=%u gap1_grace=%u gap1_case_a=%u gap1_case_b=%u "
            "tip_ema=%u invent_runway_empty=%u invent_tip_stale=%u invent_gap1_legacy=%u cushion_wait=%u "
            "pcap_stalls=%u pcap_enters=%u freeze=%d D=%d P=%d cushion=%d mispredict=%u note_late=%u "
            "suppressed_rb=%u suppressed_off=%u debt_ms=%u debt_added=%u\n",
            g_s.invent_gap1, g_s.invent_gap2, g_s.invent_gap3p, g_s.gap1_grace, g_s.gap1_case_a,
            g_s.gap1_case_b, g_s.tip_arrival_ema_ms, g_s.invent_runway_empty, g_s.invent_tip_stale,
            g_s.invent_gap1_legacy, g_s.cushion_wait, g_s.pcap_stalls, g_s.pcap_enters,
            g_s.pcap_frozen ? 1 : 0, delay(), prediction(), g_s.cushion_rebuild ? 1 : 0, g_s.ts_mispredicts,
            g_s.ts_note_late_applied, g_s.ts_note_late_suppressed_rb, g_s.ts_note_late_suppressed_off,
            g_s.ts_debt_ms, g_s.ts_debt_added_ms);
}

// The runway and phase-control lines, at most once a second; the second
// restarts the lead window it reports.
void runway_lines(uint32_t sim, uint32_t wire, const ZNetSessionStats* st) {
    const uint64_t t = now();
    if (g_runway_log_ms && t - g_runway_log_ms < 1000) return;
    g_runway_log_ms = t ? t : 1;
    const uint32_t tip = st->highest_remote_tip;
    fprintf(stderr,
            "rbe: runway sim=%u wire=%u remote_tip=%u D=%d P=%d pred_depth=%u remote_lead=%d runway_rem=%d "
            "cushion=%d rtt=%u rtt_raw=%u\n",
            sim, wire, tip, delay(), prediction(), wire > tip ? wire - tip : 0u, st->remote_lead,
            int32_t(tip - wire), g_s.cushion_rebuild ? 1 : 0, trusted_rtt(), rtt());
    const uint32_t n = g_s.ts_lead_n;
    const int32_t lead = st->remote_lead;
    fprintf(stderr,
            "rbe: phase ctrl slot=%d sim=%u lead=%d lead_avg=%d lead_min=%d lead_max=%d debt_ms=%u "
            "debt_added=%u mispredict=%u mispredict_age_avg=%u mispredict_age_max=%u note_late=%u "
            "suppressed_rb=%u suppressed_off=%u D=%d\n",
            local_seat(), sim, lead, n ? int32_t(g_s.ts_lead_sum / int32_t(n)) : lead,
            g_s.ts_lead_have ? g_s.ts_lead_min : lead, g_s.ts_lead_have ? g_s.ts_lead_max : lead,
            g_s.ts_debt_ms, g_s.ts_debt_added_ms, g_s.ts_mispredicts,
            g_s.ts_mispredicts ? g_s.ts_mispredict_age_sum / g_s.ts_mispredicts : 0u,
            g_s.ts_mispredict_age_max, g_s.ts_note_late_applied, g_s.ts_note_late_suppressed_rb,
            g_s.ts_note_late_suppressed_off, delay());
    // Only the phase-control window restarts here. The automatic delay and the scorecard keep lead
    // windows of their own with different lengths.
    g_s.ts_lead_have = false;
    g_s.ts_lead_sum = g_s.ts_lead_min = g_s.ts_lead_max = 0;
    g_s.ts_lead_n = 0;
}

// The cross-platform pacing line (when switched on), at most once a second,
// with the counters as differences since the previous line.
void cross_os_maybe_log(const ZNetSessionStats* st) {
    if (!switches().cross_os || !st) return;
    const uint64_t t = now();
    if (g_cross_os_log_ms && t - g_cross_os_log_ms < 1000) return;
    g_cross_os_log_ms = t ? t : 1;
    // Filled by position, so the order has to follow the fields of CrossOsBase. Two counters
    // swapped here would compile and print under each other's label.
    const CrossOsBase cur{g_s.ts_debt_added_ms,    g_s.invent_gap1, g_s.invent_gap2,
                          g_s.invent_gap3p,        g_s.gap1_grace,  g_s.invent_tip_stale,
                          g_s.invent_runway_empty, g_s.cushion_wait};
    const CrossOsBase& b = g_cross_os_base;
    const char* tag = znet_sched_admit_stall_tag();
    fprintf(stderr,
            "rbe: cross_os_pacing platform=%s slot=%d sim=%u hr=%u remote_lead=%d D=%d P=%d tip_ema=%u "
            "tip_age=%u debt_ms=%u d_debt_added=%u d_invent_gap1=%u gap2=%u gap3+=%u grace=%u tip_stale=%u "
            "runway=%u cushion_wait=%u stall=%s freeze=%d cushion=%d\n",
            "linux", local_seat(), st->sim_tick, st->highest_remote_tip, st->remote_lead, delay(),
            prediction(), g_s.tip_arrival_ema_ms,
            g_s.tip_have_advance ? unsigned(t - g_s.tip_last_advance_ms) : 0u, g_s.ts_debt_ms,
            cur.debt_added - b.debt_added, cur.gap1 - b.gap1, cur.gap2 - b.gap2, cur.gap3p - b.gap3p,
            cur.grace - b.grace, cur.tip_stale - b.tip_stale, cur.runway - b.runway,
            cur.cushion_wait - b.cushion_wait, *tag ? tag : "-", g_s.pcap_frozen ? 1 : 0,
            g_s.cushion_rebuild ? 1 : 0);
    g_cross_os_base = cur;
}

void scorecard_window_reset() {
    const uint64_t t = now();
    g_s.sc_t0_ms = t ? t : 1;
    // Counters that run on for the whole session, or belong to the host, are remembered as a base
    // and later subtracted; values that belong to this window alone are zeroed.
    g_s.sc_ep0 = g_hooks.episode_count ? g_hooks.episode_count(g_hooks.user) : 0;
    g_s.sc_rt0 = g_hooks.replayed_ticks ? g_hooks.replayed_ticks(g_hooks.user) : 0;
    g_s.sc_gap1_0 = g_s.invent_gap1;
    g_s.sc_tip_stale0 = g_s.invent_tip_stale;
    g_s.sc_miss_at_need = 0;
    g_s.sc_lead_sum = 0;
    g_s.sc_lead_n = 0;
    g_s.sc_lead_min = g_s.sc_lead_max = 0;
    g_s.sc_slack_sum = 0;
    g_s.sc_slack_n = g_s.sc_slack_min = g_s.sc_slack_max = 0;
}

// The scorecard every 30 seconds; its window then starts again.
void scorecard_maybe_log() {
    const uint64_t t = now();
    // The first call opens the window and prints nothing, since there is no base to subtract yet.
    if (!g_s.sc_t0_ms) return scorecard_window_reset();
    if (t - g_s.sc_t0_ms < 30000) return;
    const uint32_t ep = (g_hooks.episode_count ? g_hooks.episode_count(g_hooks.user) : 0) - g_s.sc_ep0;
    const uint64_t rt = (g_hooks.replayed_ticks ? g_hooks.replayed_ticks(g_hooks.user) : 0) - g_s.sc_rt0;
    fprintf(stderr,
            "rbe: scorecard dt=%.1fs ep=+%u depth_avg=%.1f gap1=+%u tip_stale=+%u miss_need=%u lead avg=%.2f "
            "min=%d max=%d slack avg=%.0fms min=%u max=%u n=%u transit_est=%.2f D=%d cushion=%d\n",
            (t - g_s.sc_t0_ms) / 1000.0, ep, ep ? double(rt) / ep : 0.0, g_s.invent_gap1 - g_s.sc_gap1_0,
            g_s.invent_tip_stale - g_s.sc_tip_stale0, g_s.sc_miss_at_need,
            g_s.sc_lead_n ? double(g_s.sc_lead_sum) / g_s.sc_lead_n : 0.0, g_s.sc_lead_min, g_s.sc_lead_max,
            g_s.sc_slack_n ? double(g_s.sc_slack_sum) / g_s.sc_slack_n : 0.0, g_s.sc_slack_min,
            g_s.sc_slack_max, g_s.sc_slack_n, g_s.transit_x16 / 16.0, delay(), g_s.cushion_rebuild ? 1 : 0);
    scorecard_window_reset();
}

// A needed wire tick below the remote tip: the inputs after it arrived but
// it did not. Names the hole (new need or tip at once, the same at most
// once a second) and tags the stall "wire_hole".
void wire_hole(int seat, uint32_t sim, uint32_t wire, const ZNetSessionStats* st, const char* reason) {
    const uint32_t tip = st->highest_remote_tip;
    ZNetSession* s = session();
    int first_present = -1;
    uint32_t hole_end = tip;
    // Looks for the next input that did arrive, at most 256 ticks on, to size the hole. With 10
    // needed, tip 14, 11 absent and 12 present, first_present is 12 and hole_end 11, a span of 2.
    // If nothing is found, the hole is taken to reach the tip.
    for (uint32_t t = wire + 1; t <= tip && t - wire <= 256; ++t) {
        if (s && znet_session_peek_remote_input(s, seat, t, nullptr)) {
            first_present = int(t);
            hole_end = t - 1;
            break;
        }
    }
    const uint64_t now_t = now();
    const bool same = g_hole_have && g_hole_need == wire && g_hole_tip == tip;
    if (!same || now_t - g_hole_log_ms >= 1000) {
        g_hole_have = true;
        g_hole_need = wire;
        g_hole_tip = tip;
        g_hole_log_ms = now_t;
        // Covers the newest max(D + 1, 3) ticks up to the tip. With D = 3 and tip 14 it starts at
        // 11, so a needed tick 10 is outside and need_in_red_win prints 0.
        const uint32_t win = uint32_t(std::max(delay() + 1, 3));
        const uint32_t lo = tip + 1 >= win ? tip + 1 - win : 0u;
        fprintf(
            stderr,
            "rbe: WIRE_HOLE slot=%d sim=%u need=%u tip=%u hole_end=%u hole_span=%u first_present=%d lead=%d "
            "red_win_lo≈%u need_in_red_win=%d stall=%s (tip-window retransmit may no longer cover need)\n",
            seat, sim, wire, tip, hole_end, hole_end >= wire ? hole_end - wire + 1 : 0u, first_present,
            st->remote_lead, lo, wire >= lo ? 1 : 0, reason);
    }
    // Replaces the tag just set by stall(), while the reason handed back to the caller stays the
    // original one. Calling the two in the other order would lose the hole from the tag.
    set_tag("wire_hole");
}

// A stall whose reason may stand for a hole in the received inputs.
int stall_or_hole(const char* reason, int seat, uint32_t sim, uint32_t wire, const ZNetSessionStats* st,
                  const char** out) {
    stall(reason, out);
    if (wire < st->highest_remote_tip) wire_hole(seat, sim, wire, st, reason);
    return 1;
}

void cushion_check(int32_t lead) {
    if (!g_s.cushion_rebuild || episode()) return;
    const int d = delay();
    const int p = g_hooks.prediction ? *g_hooks.prediction : 0;
    // A lead from k to m counts as a full cushion. With delay 3 and prediction 4 that is 3 to 7;
    // with prediction 1 the upper end would be 4 and is widened to 5, so the range spans at least
    // two ticks.
    const int k = std::max(d, 0);
    int m = p > 0 ? d + p : d + 4;
    if (k + 1 >= m) m = k + 2;
    int ach = d - 1;
    // Transit eats part of the delay, so a lead of D may be out of reach. With D = 5 and a transit
    // of 24 sixteenths, rounded to 2 ticks, a lead of 2 is accepted instead, but only 400 ms or
    // more after the rebuild began. Without this second way out the rebuild could block invention
    // for good on a slow path.
    if (g_s.transit_have) {
        const int tr = int((g_s.transit_x16 + 8) / 16);
        const int a = std::max(d - tr - 1, 1);
        if (a < d) ach = a;
    }
    const uint64_t t = now();
    if (lead >= k && lead <= m) {
        g_s.cushion_rebuild = false;
        g_s.absurd_until_ms = 0;
        fprintf(stderr, "rbe: cushion rebuilt FULL remote_lead=%d D=%d\n", lead, d);
    } else if (lead >= ach && lead < k && t - g_s.cushion_since_ms > 399) {
        g_s.cushion_rebuild = false;
        g_s.absurd_until_ms = 0;
        fprintf(stderr,
                "rbe: cushion rebuilt ACH remote_lead=%d achievable=%d D=%d transit_est=%.2f held=%ums\n",
                lead, ach, d, g_s.transit_x16 / 16.0, unsigned(t - g_s.cushion_since_ms));
    } else if (lead > m) {
        // An absurd lead is no rebuilt cushion; invention waits unless a
        // catch-up was armed.
        const bool catchup = g_s.absurd_until_ms && t < g_s.absurd_until_ms;
        if (!catchup) g_s.absurd_until_ms = 0;
        if (!g_cushion_log_ms || t - g_cushion_log_ms >= 1000) {
            g_cushion_log_ms = t ? t : 1;
            if (catchup)
                fprintf(stderr,
                        "rbe: cushion CATCHUP (absurd lead=%d > %d — invent allowed until catchup expires)\n",
                        lead, m);
            else
                fprintf(stderr,
                        "rbe: cushion KEEP (absurd lead=%d > %d — not a rebuilt cushion; refuse invent)\n",
                        lead, m);
        }
    }
}

}  // namespace

// The old session state is wiped before the hooks change, and the scorecard base is taken after,
// so that it reads the new host's counters. The table is copied and need not outlive the call, but
// the variables its pointers lead to are read later and have to stay alive. Null unbinds.
const ZNetSchedHooks* znet_sched_bind(const ZNetSchedHooks* hooks) {
    znet_sched_reset_session();
    if (hooks) {
        g_hooks = *hooks;
        scorecard_window_reset();
    } else {
        g_hooks = ZNetSchedHooks{};
    }
    return hooks;
}

// ad_lead_min is carried over; with ad_ticks back at 0 the next counted tick replaces it. Graces,
// log rate limits and the history of delay changes live outside g_s and survive the reset.
void znet_sched_reset_session() {
    const int32_t lead_min = g_s.ad_lead_min;
    g_s = SessionState{};
    g_s.ad_lead_min = lead_min;
}

int znet_sched_real_delay_enabled() {
    static bool printed = false;
    const bool real = switches().zero_delay == 0;
    if (!printed) {
        printed = true;
        fputs(
            real
                ? "rbe: consumption REAL-DELAY (§44: guest tick T plays wire T; local sample stored at T+D — "
                  "D is a real cushion; RBE_RB_ZERO_DELAY=1 restores legacy)\n"
                : "rbe: consumption ZERO-DELAY (legacy: guest tick T plays wire T+D sampled the same admit — "
                  "no cushion, permanent pred_depth 1)\n",
            stderr);
    }
    return real ? 1 : 0;
}

// With real delay the numbers are equal. In zero-delay mode sim 100 with a delay of 3 maps to wire
// 103; the delay counted here is capped at 255, and a negative one adds nothing.
uint32_t znet_sched_wire_for_sim(uint32_t sim) {
    if (znet_sched_real_delay_enabled()) return sim;
    const int d = delay();
    return d < 0 ? sim : sim + uint32_t(std::min(d, 255));
}

void znet_sched_sync_delay_from_session() {
    ZNetSession* s = session();
    if (!s || !g_hooks.delay) return;
    // Values below 2 are ignored, so the host's delay stays as it was. A committed 2 becomes 3
    // only when the host asks for it and real delay is on.
    int c = znet_session_committed_delay(s) & 0xFF;
    if (c < 2) return;
    if (c == 2 && g_hooks.raise_committed_two && *g_hooks.raise_committed_two &&
        znet_sched_real_delay_enabled()) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            fprintf(stderr, "rbe: delay floor %u → %u (rollback min D; lobby seed was undersized)\n", 2u, 3u);
        }
        c = 3;
    }
    if (c != *g_hooks.delay) {
        fprintf(stderr, "rbe: delay committed %d → %u (session)\n", *g_hooks.delay, unsigned(c));
        *g_hooks.delay = c;
    }
}

// The checks run from hold to bookkeeping: host hold first, then pacing, and a tick held by either
// returns before the lead windows, the diagnostic lines and the cushion check. Those therefore see
// only calls that were let through, while the tip average above the holds is updated on held calls
// too.
int znet_sched_pre_admit(uint32_t sim, uint32_t wire, const ZNetSessionStats* st) {
    if (!st) return 0;
    const uint64_t t = now();
    // Tip arrival EMA.
    if (st->highest_remote_tip != g_s.tip_last_highest) {
        if (g_s.tip_have_advance) {
            // Measures the time between changes of the tip, not per tick: a tip that jumps by
            // three counts as one arrival. Changes more than 250 ms apart are left out so that a
            // pause does not distort the average.
            const uint64_t dt = t - g_s.tip_last_advance_ms;
            if (dt >= 1 && dt <= 250)
                g_s.tip_arrival_ema_ms =
                    g_s.tip_arrival_ema_ms ? uint32_t((3u * g_s.tip_arrival_ema_ms + dt) / 4u) : uint32_t(dt);
        }
        g_s.tip_have_advance = true;
        g_s.tip_last_highest = st->highest_remote_tip;
        g_s.tip_last_advance_ms = t;
    }
    // Host hold.
    if (g_hooks.host_hold) {
        const char* text = nullptr;
        if (g_hooks.host_hold(g_hooks.user, sim, wire, &text)) {
            set_tag(text && *text ? text : "pre_admit_hold");
            return 1;
        }
    }
    // Time-sync pacing.
    const bool pacing = switches().timesync != 0 && t >= g_s.ts_off_until_ms;
    if (pacing && !episode()) {
        if (media()) {
            // Active media drops the debt rather than postponing it, so play does not slow down
            // afterwards for a phase error from before.
            g_s.ts_debt_ms = 0;
            g_s.ts_stall_until = 0;
            g_s.ts_stall_logged = false;
        } else {
            // The debt is charged once per new wire tick; retries of the same tick only check the
            // deadline. Without this test each retry would charge another slice and push the
            // deadline on until the debt was gone.
            if (!g_s.ts_have_wire || wire != g_s.ts_last_wire) {
                if (g_s.ts_have_wire && wire == g_s.ts_last_wire + 1) {
                    const uint64_t dt = t - g_s.ts_last_wire_ms;
                    if (dt >= 1 && dt <= 250)
                        g_s.ts_tick_ema_ms =
                            g_s.ts_tick_ema_ms ? uint32_t((dt + 7u * g_s.ts_tick_ema_ms) / 8u) : uint32_t(dt);
                }
                g_s.ts_have_wire = true;
                g_s.ts_last_wire = wire;
                g_s.ts_last_wire_ms = t;
                if (g_s.ts_debt_ms > 0) {
                    const uint32_t before = g_s.ts_debt_ms;
                    // A debt of 20 ms is paid as 6, 6, 6 and 2 over four ticks, so the slowdown is
                    // spread out instead of being one visible stop.
                    const uint32_t shave = std::min<uint32_t>(before, 6);
                    g_s.ts_debt_ms = before - shave;
                    g_s.ts_stall_until = t + shave;
                    if (!g_s.ts_stall_logged || g_s.ts_debt_ms == 0) {
                        g_s.ts_stall_logged = true;
                        fprintf(stderr,
                                "rbe: timesync pacing (debt=%u ms tick=%u ms — shaving <=6 ms/tick)\n",
                                before, g_s.ts_tick_ema_ms);
                    }
                }
            }
            if (t < g_s.ts_stall_until) {
                set_tag("timesync_pace");
                return 1;
            }
        }
    }
    // Ahead streak.
    if (pacing && !media() && !episode() && !pred(g_hooks.tip_held) && !pred(g_hooks.lockstep_no_invent) &&
        st->remote_lead < 0) {
        // A negative lead adds debt on the 8th call in a row and on each 4th after that, so a
        // brief dip costs nothing. With a tick average of 16 ms the step is 8 ms and the cap 48.
        // The new debt takes effect at the next new wire tick, because pacing was already handled
        // above.
        if (++g_s.ts_ahead_streak >= 8 && (g_s.ts_ahead_streak - 8) % 4 == 0) {
            const uint32_t ema = g_s.ts_tick_ema_ms;
            const uint32_t add = ema ? std::clamp<uint32_t>(ema / 2, 4, 12) : 8u;
            const uint32_t cap = ema ? 3u * ema : 50u;
            g_s.ts_debt_ms = std::min(g_s.ts_debt_ms + add, cap);
        }
    } else {
        g_s.ts_ahead_streak = 0;
    }
    // Diagnostic lines.
    runway_lines(sim, wire, st);
    cross_os_maybe_log(st);
    // Automatic delay at most every 5 seconds.
    if (t - g_ad_last_eval_ms > 4999) znet_sched_auto_delay_evaluate();
    // Lead windows, once per new sim tick.
    if ((!g_s.last_sim_have || sim != g_s.last_sim_seen) && !episode() && !pred(g_hooks.tip_held)) {
        // Remembering the tick keeps retries out of the windows; a tick that is polled ten times
        // would otherwise weigh ten times as much in the averages.
        g_s.last_sim_have = true;
        g_s.last_sim_seen = sim;
        const int32_t lead = st->remote_lead;
        // Leads beyond 31 either way stay out of the automatic delay's window, where a single
        // outlier would spoil the minimum and the transit estimate. The diagnostic windows below
        // still include them.
        if (lead >= -31 && lead <= 31) {
            if (g_s.ad_ticks == 0 || lead < g_s.ad_lead_min) g_s.ad_lead_min = lead;
            ++g_s.ad_ticks;
            g_s.ad_lead_sum += lead;
        }
        if (!g_s.ts_lead_have || lead < g_s.ts_lead_min) g_s.ts_lead_min = lead;
        if (!g_s.ts_lead_have || lead > g_s.ts_lead_max) g_s.ts_lead_max = lead;
        g_s.ts_lead_have = true;
        g_s.ts_lead_sum += lead;
        ++g_s.ts_lead_n;
        if (g_s.sc_lead_n == 0 || lead < g_s.sc_lead_min) g_s.sc_lead_min = lead;
        if (g_s.sc_lead_n == 0 || lead > g_s.sc_lead_max) g_s.sc_lead_max = lead;
        g_s.sc_lead_sum += lead;
        ++g_s.sc_lead_n;
        if (ZNetSession* s = session()) {
            for (int seat = 0; seat < 8; ++seat) {
                const int64_t age = znet_session_remote_arrival_age_ms(s, seat, wire);
                // A negative age gives no sample. Each seat that has one adds its own, so
                // sc_slack_n can grow faster than the tick count.
                if (age < 0) continue;
                const uint32_t a = uint32_t(std::min<int64_t>(age, 0xFFFFFFFF));
                if (g_s.sc_slack_n == 0 || a < g_s.sc_slack_min) g_s.sc_slack_min = a;
                if (g_s.sc_slack_n == 0 || a > g_s.sc_slack_max) g_s.sc_slack_max = a;
                g_s.sc_slack_sum += a;
                ++g_s.sc_slack_n;
            }
        }
    }
    scorecard_maybe_log();
    // Runs last, on a tick that was not held, and may clear the rebuild flag that
    // znet_sched_on_remote_miss tests for this same tick.
    cushion_check(st->remote_lead);
    return 0;
}

// Works from its arguments alone. Take D = 4 with 9 misses in 300 ticks, which is 30 per thousand,
// and an average lateness of 20 ms at a 17 ms tick: this rounds up to 2 ticks and gives 6. A
// lowest lead of -2 raises the step to 3, so the target is 7.
int znet_sched_auto_delay_target(int d, uint32_t ticks, uint32_t misses, uint32_t late_n,
                                 uint32_t late_sum_ms, uint32_t tick_ms, int lead_min, int forced_relay) {
    if (ticks < 120) return d;
    // Integer division, so fewer than one miss in a thousand ticks counts as none and still
    // permits a lower delay.
    const uint32_t permille = misses * 1000u / ticks;
    int target = d;
    if (permille > 20 && late_n > 0) {
        const uint32_t tick = tick_ms ? tick_ms : 17u;
        const uint32_t avg = late_sum_ms / late_n;
        int bump = int((avg + tick - 1) / tick);
        bump = std::min(bump, 2);
        // Adds enough delay to bring the lowest lead seen up to 1. This may exceed the limit of 2
        // set for lateness, but the final limit of 4 per step still holds.
        bump = std::max(bump, 1 - lead_min);
        bump = std::max(bump, 1);
        bump = std::min(bump, 4);
        target = d + bump;
    } else if (permille == 0 && lead_min > 2) {
        // With no misses and a lowest lead of 5, the delay drops by 3, which leaves a lead of
        // about 2 in reserve.
        target = d - (lead_min - 2);
    }
    // The range applies to an unchanged delay too: on a forced relay a D of 4 becomes 6 even
    // without a miss.
    return std::clamp(target, forced_relay ? 6 : 3, 16);
}

int znet_sched_auto_delay_evaluate() {
    ZNetSession* s = session();
    if (switches().auto_delay == 0 || !s || !znet_sched_real_delay_enabled()) return -1;
    const uint64_t t = now();
    if (!g_ad_announced) {
        g_ad_announced = true;
        fputs(
            "rbe: auto delay ON (§57: D provisioned from arrival misses/lateness, host-proposed; "
            "RBE_RB_AUTO_DELAY=0 off)\n",
            stderr);
    }
    const uint32_t ticks = g_s.ad_ticks, misses = g_s.ad_miss, late_n = g_s.ad_late_n,
                   late_sum = g_s.ad_late_sum_ms, late_max = g_s.ad_late_max_ms;
    const int32_t lead_sum = g_s.ad_lead_sum, lead_min = g_s.ad_lead_min;
    // The window is emptied before the media check, so samples gathered up to a media phase are
    // thrown away instead of being judged after it.
    g_s.ad_ticks = g_s.ad_miss = g_s.ad_late_n = g_s.ad_late_sum_ms = g_s.ad_late_max_ms = 0;
    g_s.ad_lead_sum = 0;
    g_ad_last_eval_ms = t;
    if (media()) return -1;
    const int d = delay();
    if (ticks < 120) {
        g_ad_streak = 0;
        return d;
    }
    // A lead falls short of D - 1 by the transit time. With D = 4 and an average lead of 1.5 ticks
    // this is 48 - 24 = 24 sixteenths, or 1.5 ticks. The result is held to 0 through 12 ticks and
    // smoothed with a weight of one eighth.
    const int32_t avg16 = lead_sum * 16 / int32_t(ticks);
    const int32_t tr = std::clamp<int32_t>((d - 1) * 16 - avg16, 0, 192);
    g_s.transit_x16 = g_s.transit_have ? uint32_t((tr + 7 * int32_t(g_s.transit_x16)) / 8) : uint32_t(tr);
    g_s.transit_have = true;
    // Only seat 0 proposes a delay, so two peers cannot pull it in opposite directions. The others
    // stop here but keep the transit estimate, which the cushion check uses.
    if (!g_hooks.local_seat || *g_hooks.local_seat != 0) return d;
    int target = znet_sched_auto_delay_target(d, ticks, misses, late_n, late_sum, g_s.ts_tick_ema_ms,
                                              lead_min, g_hooks.forced_relay != 0);
    if (target == d) {
        g_ad_streak = 0;
        g_ad_last_target = d;
        return d;
    }
    bool go = false;
    if (target > d) {
        if (target != g_ad_last_target) {
            g_ad_last_target = target;
            g_ad_streak = 1;
        } else {
            ++g_ad_streak;
        }
        // The first change of the process goes through at once. Later raises need the same target
        // in two evaluations running, so one bad window does not move the delay.
        go = g_ad_last_change_ms == 0 || g_ad_streak >= 2;
    } else {
        // While the wish to go lower persists, the more cautious of the two targets is kept and
        // the streak grows even though they differ. With D = 8, a target of 5 followed by 6
        // becomes 6 with a streak of 2.
        if (g_ad_last_target >= 0 && g_ad_last_target < d) {
            target = std::max(target, g_ad_last_target);
            g_ad_last_target = target;
            ++g_ad_streak;
        } else if (target == g_ad_last_target) {
            ++g_ad_streak;
        } else {
            g_ad_last_target = target;
            g_ad_streak = 1;
        }
        // Lowering is slower than raising: apart from the first change it also needs 30 seconds
        // since the last one, and in either case 30 seconds since the prediction cap last froze.
        // This keeps the delay from swinging back into misses.
        const uint32_t need = g_ad_last_change_ms == 0 ? 1u : 2u;
        go = g_ad_streak >= need && (g_ad_last_change_ms == 0 || t - g_ad_last_change_ms > 29999) &&
             (g_s.pcap_last_enter_ms == 0 || t - g_s.pcap_last_enter_ms > 29999);
    }
    // A refused request leaves the streak and the change time alone, so the next evaluation can
    // ask again. The local delay is not written here; znet_sched_sync_delay_from_session takes it
    // over once the session has committed it.
    if (go && znet_session_request_delay_change(s, target) == 0) {
        g_ad_last_change_ms = t ? t : 1;
        g_ad_streak = 0;
        fprintf(
            stderr,
            "rbe: auto delay %d → %d (arrival: miss=%u/%u (%u‰) late avg=%ums max=%ums n=%u lead_avg=%.2f "
            "lead_min=%d transit_est=%.2f ticks)\n",
            d, target, misses, ticks, misses * 1000u / ticks, late_n ? late_sum / late_n : 0u, late_max,
            late_n, avg16 / 16.0, lead_min, g_s.transit_x16 / 16.0);
    }
    return target;
}

// The checks go from the hard stops to the negotiable ones: lockstep, boot, prediction cap,
// cushion rebuild, and then the graces that end in an invention. Moving a grace ahead of the cap
// would let the simulation run further past the remote tip than P allows.
int znet_sched_on_remote_miss(int seat, uint32_t sim, uint32_t wire, const ZNetSessionStats* st, int p,
                              const char** reason) {
    if (reason) *reason = nullptr;
    if (!st) return 1;
    const uint64_t t = now();
    const int d = delay();
    // Comes before the checks, so the age of a miss also includes time spent in stalls that do not
    // look at it.
    note_arrival_miss(wire);
    // Lockstep without invention.
    if (pred(g_hooks.lockstep_no_invent)) {
        const char* r = nullptr;
        if (g_hooks.lockstep_reason) {
            // A null or empty text from the host is replaced by a fixed one, so that the stall tag
            // and the reason are not blank.
            r = g_hooks.lockstep_reason(g_hooks.user);
            if (!r || !*r) r = "lockstep_no_invent";
        } else {
            r = media() ? "media" : pred(g_hooks.desync_hold) ? "desync_hold" : "lockstep_no_invent";
        }
        return stall_or_hole(r, seat, sim, wire, st, reason);
    }
    // Boot tip.
    const uint32_t tip = st->highest_remote_tip;
    // With a delay of 3, ticks wait until the tip reaches 4. A delay below 2 is treated as 2, so a
    // tip of 0, 1 or 2 does not open the way for invention.
    if (uint32_t(std::max(d, 2)) >= tip) {
        if (!g_s.boot_tip_logged) {
            g_s.boot_tip_logged = true;
            fprintf(stderr,
                    "rbe: boot tip wait sim=%u wire=%u remote_tip=%u D=%d (no invent until peer past "
                    "delay-prefix "
                    "— rematch dig asymmetry)\n",
                    sim, wire, tip, d);
        }
        return stall("boot_tip_wait", reason);
    }
    // Prediction cap.
    if (p > 0 && wire > tip && wire - tip > uint32_t(p)) {
        // Reached when the gap exceeds P: with P = 8 and tip 100, wire 108 passes and 109 freezes.
        // Stalls count each retry, while pcap_frozen makes the entry count once until
        // znet_sched_post_admit clears it. P of 0 or less turns the cap off.
        ++g_s.pcap_stalls;
        g_s.pcap_last_enter_ms = t ? t : 1;
        if (!g_s.pcap_frozen) {
            g_s.pcap_frozen = true;
            ++g_s.pcap_enters;
            fprintf(stderr, "rbe: pcap FREEZE enter wire=%u remote=%u P=%d gap=%u D=%d\n", wire, tip, p,
                    wire - tip, d);
            ZNetSession* s = session();
            if (g_hooks.local_seat && *g_hooks.local_seat == 0 && s && switches().adapt_delay && !media()) {
                if (g_s.pcap_window_t0_ms == 0 || t - g_s.pcap_window_t0_ms > 5000) {
                    g_s.pcap_window_t0_ms = t ? t : 1;
                    g_s.pcap_window_enters = 0;
                }
                // The third freeze in a window of about 5 seconds asks for one more tick of delay,
                // at most once in 10 seconds and up to 16. The increment comes first so that each
                // freeze counts, and the request comes last so that it is sent only when the other
                // conditions hold.
                if (++g_s.pcap_window_enters >= 3 &&
                    (g_s.adapt_last_bump_ms == 0 || t - g_s.adapt_last_bump_ms >= 10000) && d <= 15 &&
                    znet_session_request_delay_change(s, d + 1) == 0) {
                    fprintf(stderr, "rbe: adaptive delay bump %d → %d (pcap freezes in window; P stays %d)\n",
                            d, d + 1, p);
                    g_s.adapt_last_bump_ms = t ? t : 1;
                    g_s.pcap_window_t0_ms = 0;
                }
            }
        }
        return stall("pcap_freeze", reason);
    }
    // Cushion rebuild.
    if (g_s.cushion_rebuild && !episode()) {
        // For a delay of 0 or more this is the upper end used by cushion_check. A lead beyond it
        // with the catch-up armed falls through to the invention rules below; otherwise the tick
        // waits for the cushion.
        const int limit = p == 1 ? d + 2 : p > 1 ? d + p : d + 4;
        if (st->remote_lead > limit && g_s.absurd_until_ms && t < g_s.absurd_until_ms) {
            set_tag("absurd_catchup");
        } else {
            if (g_s.absurd_until_ms && t >= g_s.absurd_until_ms) g_s.absurd_until_ms = 0;
            if (!g_cushion_wait_have || g_cushion_wait_wire != wire) {
                g_cushion_wait_have = true;
                g_cushion_wait_wire = wire;
                ++g_s.cushion_wait;
            }
            return stall_or_hole("cushion_rebuild", seat, sim, wire, st, reason);
        }
    }
    const uint32_t gap = wire > tip ? wire - tip : 0;
    const uint64_t age = g_s.miss_have && g_s.miss_wire == wire ? t - g_s.miss_start_ms : 0;
    // Gap-1 invention off: wait for a stale tip.
    if (!gap1_invent_on() && st->remote_lead > 0) {
        // An RTT of 60 ms gives a window of 240 ms; the limits are 150 and 400. The tick waits
        // that long for its input before it is invented.
        const uint32_t window =
            std::clamp<uint32_t>(4u * std::max(trusted_rtt(), delay_floor_ms(d)), 150u, 400u);
        if (age > window) return invent(sim, wire, st, "TIP_STALE", reason);
        return stall_or_hole("tip_stale_wait", seat, sim, wire, st, reason);
    }
    // A gap of 0 also comes here: the needed tick lies at or below the tip, but its own input is
    // absent.
    if (gap <= 1 && gap1_invent_on()) {
        uint32_t cap;
        const char* kind = "GAP1_LEGACY";
        const int flat = gap1_flat_cap();
        if (flat >= 0) {
            if (flat == 0) return invent(sim, wire, st, "GAP1_LEGACY", reason);
            cap = uint32_t(flat);
            if (g_s.gap1_shrink_until_ms && t < g_s.gap1_shrink_until_ms && rtt() > 3) cap = 6;
        } else {
            const uint32_t ema = g_s.tip_arrival_ema_ms ? g_s.tip_arrival_ema_ms : 17u;
            // The tip counts as advancing when its last change is less than one and a half average
            // intervals old, which is under 24 ms at an average of 16. The outcome selects the
            // reported reason and the counter; the grace cap below is the same for both.
            const bool case_a =
                g_s.tip_have_advance && st->remote_lead > 0 && 2u * (t - g_s.tip_last_advance_ms) < 3u * ema;
            if (case_a) {
                kind = "GAP1_PHASE";
                ++g_s.gap1_case_a;
            } else {
                ++g_s.gap1_case_b;
            }
            if (media()) return invent(sim, wire, st, kind, reason);
            // Half the RTT plus 4 ms, up to 20: an RTT of 20 gives 14 and one of 40 gives 20.
            // Without a measured RTT the wait is capped at 4 ms.
            cap = rtt() ? std::min<uint32_t>(rtt() / 2 + 4, 20) : 4u;
        }
        if (invent_grace(seat, wire, cap, false)) {
            // The grace is polled repeatedly for one tick, so the wire number is remembered to
            // count it once.
            if (!g_gap1_grace_have || g_gap1_grace_wire != wire) {
                g_gap1_grace_have = true;
                g_gap1_grace_wire = wire;
                ++g_s.gap1_grace;
                admit_maybe_log_stats();
            }
            return stall("gap1_grace", reason);
        }
        if (rtt() > 3) {
            // The test for exactly 10 starts the shrink period once per run; the run ends with a
            // remote hit or with an RTT of 3 ms or less.
            if (++g_s.gap1_expire_streak == 10) {
                g_s.gap1_shrink_until_ms = t + 1000;
                fprintf(stderr,
                        "rbe: gap1 invent grace SHRINK %ums for %ums (stall expired into invent repeatedly; "
                        "trusted RTT only)\n",
                        6u, 1000u);
            }
        } else {
            g_s.gap1_expire_streak = 0;
        }
        return invent(sim, wire, st, kind, reason);
    }
    // Two or more ticks behind, the input gets at least 40 ms, or a full RTT if that is longer.
    // The wire tick lies above the tip here, so there is no hole to look for.
    if (gap > 1 && age < std::max<uint64_t>(rtt(), 40)) return stall("depth_stale_wait", reason);
    // After the depth wait, the grace timer starts only now, so its budget of up to 12 ms comes on
    // top. Expiries count here, and a long run of them switches the grace off.
    if (invent_grace(seat, wire, 12, true)) return stall_or_hole("runway_grace", seat, sim, wire, st, reason);
    return invent(sim, wire, st, "RUNWAY_EMPTY", reason);
}

// An arrival confirms the pending miss: it stays in ad_miss and its delay becomes a lateness
// sample. One that took 2 seconds or more still counts as a miss but stays out of the average,
// which sets the size of the next raise.
void znet_sched_note_remote_hit() {
    g_s.gap1_expire_streak = 0;
    if (g_s.ad_miss_pending) {
        const uint64_t late = now() - g_s.ad_miss_t0_ms;
        if (late < 2000) {
            g_s.ad_late_sum_ms += uint32_t(late);
            g_s.ad_late_max_ms = std::max(g_s.ad_late_max_ms, uint32_t(late));
            ++g_s.ad_late_n;
        }
    }
    g_s.ad_miss_pending = false;
}

// The tick went through, so the stall tag and the freeze end here; the next time the cap is
// exceeded counts as a new entry.
void znet_sched_post_admit(int invented) {
    znet_sched_clear_admit_stall();
    if (g_s.pcap_frozen) {
        g_s.pcap_frozen = false;
        fprintf(stderr, "rbe: pcap FREEZE exit (remote caught up / invent ok) D=%d enters=%u\n", delay(),
                g_s.pcap_enters);
    }
    if (invented) admit_maybe_log_stats();
    if (switches().cross_os && session()) {
        ZNetSessionStats st;
        znet_session_get_stats(session(), &st);
        cross_os_maybe_log(&st);
    }
}

// The three statistics are updated before the switches are checked, so they also cover mispredicts
// that add no debt.
void znet_sched_note_mispredict(uint32_t depth) {
    ++g_s.ts_mispredicts;
    g_s.ts_mispredict_age_sum += depth;
    g_s.ts_mispredict_age_max = std::max(g_s.ts_mispredict_age_max, depth);
    const uint64_t t = now();
    if (switches().timesync == 0) return;
    if (episode() || pred(g_hooks.tip_held) || media()) {
        ++g_s.ts_note_late_suppressed_rb;
        return;
    }
    if (t < g_s.ts_off_until_ms) {
        ++g_s.ts_note_late_suppressed_off;
        return;
    }
    const uint32_t ema = g_s.ts_tick_ema_ms;
    // With a tick average of 16 ms the amount is 20 ms. Each tick of depth beyond the delay adds a
    // quarter of that: depth 7 at delay 3 gives 20 + 20 * 4 / 4 = 40, below the cap of 48.
    uint32_t amount = ema ? ema * 5u / 4u : 20u;
    const uint32_t cap = ema ? 3u * ema : 50u;
    const int e = delay() < 1 ? 2 : delay();
    if (depth > uint32_t(e)) amount += amount * (depth - uint32_t(e)) / 4u;
    // Mispredicts that keep arriving while the debt is at its cap show that slowing down does not
    // help. The 18th in a row switches pacing off for 10 seconds; one that finds the debt below
    // the cap starts the run again.
    if (g_s.ts_debt_ms >= cap) {
        ++g_s.ts_pegged_streak;
    } else {
        g_s.ts_pegged_streak = 0;
    }
    if (g_s.ts_pegged_streak > 17) {
        g_s.ts_off_until_ms = t + 10000;
        g_s.ts_debt_ms = 0;
        g_s.ts_pegged_streak = 0;
        fputs(
            "rbe: timesync OFF 10s (mispredicts keep landing at the pacing cap — transit latency, not phase "
            "skew)\n",
            stderr);
        return;
    }
    ++g_s.ts_note_late_applied;
    // Counts the full amount, including any part the cap cuts off on the next line, so it can
    // exceed the time actually paced.
    g_s.ts_debt_added_ms += amount;
    g_s.ts_debt_ms = std::min(g_s.ts_debt_ms + amount, cap);
}

void znet_sched_note_episode_boundary() {
    g_s.ts_pegged_streak = 0;
    // The start time is taken only when no rebuild is running, so several boundaries in a row do
    // not keep restarting the 400 ms hold in cushion_check.
    if (!g_s.cushion_rebuild) {
        g_s.cushion_rebuild = true;
        g_s.cushion_since_ms = now();
    }
}

void znet_sched_timesync_on_episode_boundary() { znet_sched_note_episode_boundary(); }

// Has an effect only during a cushion rebuild, which otherwise refuses to invent while the lead is
// too large. The period ends after 2500 ms or as soon as the cushion counts as rebuilt.
void znet_sched_arm_absurd_invent_catchup() {
    g_s.absurd_until_ms = now() + 2500;
    fprintf(stderr,
            "rbe: absurd invent catchup armed %u ms (baseline-abort realign — invent allowed despite absurd "
            "lead)\n",
            2500u);
}

void znet_sched_set_admit_stall(const char* text) {
    if (!text || !*text) {
        g_s.stall[0] = '\0';
        return;
    }
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
    // A tag longer than 79 characters is cut.
    strncpy(g_s.stall, text, sizeof g_s.stall - 1);
    g_s.stall[sizeof g_s.stall - 1] = '\0';
}

void znet_sched_clear_admit_stall() { g_s.stall[0] = '\0'; }
// Points into the shared session state, so the text changes with the next tag or reset; a caller
// who wants to keep it has to copy it.
const char* znet_sched_admit_stall_tag() { return g_s.stall; }
uint32_t znet_sched_timesync_debt_ms() { return g_s.ts_debt_ms; }
void znet_sched_set_timesync_debt_ms(uint32_t ms) { g_s.ts_debt_ms = ms; }
