// The frame scheduler's state and decisions: wire-tick mapping, time-sync
// pacing with its debt, the remote-miss decision (boot tip, prediction cap,
// cushion rebuild, invention grace) and the automatic input delay.

#include "net/znet_sched.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

ZNetSchedHooks g_hooks;

// Cleared per session.
struct SessionState {
    char stall[80];
    uint32_t ts_debt_ms;
    uint32_t ts_tick_ema_ms;
    uint32_t ts_last_wire;
    bool ts_have_wire;
    uint64_t ts_last_wire_ms;
    uint64_t ts_stall_until;
    bool ts_stall_logged;
    uint32_t ts_ahead_streak;
    uint32_t ts_pegged_streak;
    uint64_t ts_off_until_ms;
    uint32_t ts_debt_added_ms;
    uint32_t ts_mispredicts;
    bool tip_have_advance;
    uint32_t tip_last_highest;
    uint64_t tip_last_advance_ms;
    uint32_t tip_arrival_ema_ms;
    bool cushion_rebuild;
    uint64_t cushion_since_ms;
    uint64_t absurd_until_ms;
    bool pcap_frozen;
    uint32_t pcap_enters, pcap_stalls;
    uint64_t pcap_last_enter_ms;
    uint64_t pcap_window_t0_ms;
    uint32_t pcap_window_enters;
    uint64_t adapt_last_bump_ms;
    uint32_t ad_ticks;
    int32_t ad_lead_sum;
    int32_t ad_lead_min;
    uint32_t ad_miss;
    bool ad_miss_pending;
    uint64_t ad_miss_t0_ms;
    uint32_t ad_late_n, ad_late_sum_ms, ad_late_max_ms;
    uint32_t transit_x16;
    bool transit_have;
    uint32_t gap1_expire_streak;
    uint64_t gap1_shrink_until_ms;
    bool boot_tip_logged;
};
SessionState g_s;

// Kept for the life of the process.
struct Grace {
    uint32_t wire;
    uint64_t start_ms;
    bool active, expired, logged;
};
Grace g_grace[8];
uint32_t g_grace_ema_ms = 0;
uint32_t g_grace_expiry_streak = 0;
uint64_t g_grace_off_until = 0;
uint64_t g_ad_last_eval_ms = 0;
int g_ad_last_target = -1;
uint32_t g_ad_streak = 0;
uint64_t g_ad_last_change_ms = 0;
bool g_ad_announced = false;
uint32_t g_miss_wire = 0;
bool g_miss_have = false;
uint64_t g_miss_start_ms = 0;
uint32_t g_last_sim_seen = 0;
bool g_last_sim_have = false;
uint64_t g_invent_last_ms = 0;
uint32_t g_invent_burst = 0;

int env_switch(const char* rbe, const char* psx, int def) {
    const char* v = getenv(rbe);
    if (!v || !*v) v = getenv(psx);
    if (!v || !*v) return def;
    return atoi(v);
}

struct Switches {
    int zero_delay, timesync, auto_delay, adapt_delay, gap1_invent, gap1_cap, invent_floor;
};
const Switches& switches() {
    static const Switches s = [] {
        Switches w{};
        w.zero_delay = env_switch("RBE_RB_ZERO_DELAY", "PSX_RB_ZERO_DELAY", 0);
        w.timesync = env_switch("RBE_RB_TIMESYNC", "PSX_RB_TIMESYNC", 1);
        w.auto_delay = env_switch("RBE_RB_AUTO_DELAY", "PSX_RB_AUTO_DELAY", 1);
        w.adapt_delay = env_switch("RBE_RB_ADAPT_DELAY", "PSX_RB_ADAPT_DELAY", 1);
        w.gap1_invent = env_switch("RBE_RB_GAP1_INVENT", "PSX_RB_GAP1_INVENT", 1);
        w.gap1_cap = env_switch("RBE_RB_GAP1_GRACE_MS", "PSX_RB_GAP1_GRACE_MS", -1);
        if (w.gap1_cap != -1) w.gap1_cap = std::clamp(w.gap1_cap, 0, 40);
        w.invent_floor =
            std::clamp(env_switch("RBE_RB_INVENT_GRACE_MS", "PSX_RB_INVENT_GRACE_MS", 8), 0, 200);
        return w;
    }();
    return s;
}

uint64_t now() { return g_hooks.now_ms ? g_hooks.now_ms(g_hooks.user) : 0; }
bool pred(int (*fn)(void*)) { return fn && fn(g_hooks.user) != 0; }
ZNetSession* session() { return g_hooks.session ? *g_hooks.session : nullptr; }
int delay() { return g_hooks.delay ? *g_hooks.delay : 0; }
uint32_t rtt() { return g_hooks.rtt_ms ? g_hooks.rtt_ms(g_hooks.user) : 0; }
bool media() { return pred(g_hooks.media_active); }
bool episode() { return pred(g_hooks.episode_active); }

void set_tag(const char* t) { znet_sched_set_admit_stall(t); }

// The delay floor in milliseconds used by the stale window and the grace.
uint32_t delay_floor_ms(int d) { return d >= 1 ? std::min<uint32_t>(17u * uint32_t(d) / 4u, 24u) : 17u; }

// 1 keeps waiting, 0 invents.
int invent_grace(int seat, uint32_t wire, uint32_t cap, bool count_expiry) {
    const int floor = switches().invent_floor;
    const uint64_t t = now();
    if (floor == 0 || seat < 0 || seat >= 8 || t < g_grace_off_until) return 0;
    Grace& g = g_grace[seat];
    if (!g.active || g.wire != wire) {
        if (g.active && !g.expired) g_grace_expiry_streak = 0;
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
    if (g_miss_have && g_miss_wire == wire) return;
    g_miss_have = true;
    g_miss_wire = wire;
    g_miss_start_ms = now();
    ++g_s.ad_miss;
    g_s.ad_miss_pending = true;
    g_s.ad_miss_t0_ms = g_miss_start_ms;
}

int invent(uint32_t sim, uint32_t wire, const ZNetSessionStats* st, const char* reason, const char** out) {
    const uint64_t t = now();
    const bool burst = g_invent_last_ms && t - g_invent_last_ms < 50;
    g_invent_burst = burst ? g_invent_burst + 1 : 0;
    if (!burst || g_invent_burst % 16 == 0)
        fprintf(stderr,
                "rbe: invent sim=%u wire=%u remote_tip=%u D=%d pred_depth=%u remote_lead=%d reason=%s%s\n",
                sim, wire, st->highest_remote_tip, delay(),
                wire > st->highest_remote_tip ? wire - st->highest_remote_tip : 0u, st->remote_lead, reason,
                burst ? " (burst)" : "");
    g_invent_last_ms = t;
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

void cushion_check(int32_t lead) {
    if (!g_s.cushion_rebuild || episode()) return;
    const int d = delay();
    const int p = g_hooks.prediction ? *g_hooks.prediction : 0;
    const int k = std::max(d, 0);
    int m = p > 0 ? d + p : d + 4;
    if (k + 1 >= m) m = k + 2;
    int ach = d - 1;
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
    }
}

}  // namespace

const ZNetSchedHooks* znet_sched_bind(const ZNetSchedHooks* hooks) {
    znet_sched_reset_session();
    if (hooks) {
        g_hooks = *hooks;

    } else {
        g_hooks = ZNetSchedHooks{};
    }
    return hooks;
}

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
                ? "rbe: consumption REAL-DELAY (guest tick T plays wire T; local sample stored at T+D — D is "
                  "a "
                  "real cushion; RBE_RB_ZERO_DELAY=1 restores legacy)\n"
                : "rbe: consumption ZERO-DELAY (legacy: guest tick T plays wire T+D sampled the same admit — "
                  "no cushion, permanent pred_depth 1)\n",
            stderr);
    }
    return real ? 1 : 0;
}

uint32_t znet_sched_wire_for_sim(uint32_t sim) {
    if (znet_sched_real_delay_enabled()) return sim;
    const int d = delay();
    return d < 0 ? sim : sim + uint32_t(std::min(d, 255));
}

void znet_sched_sync_delay_from_session() {
    ZNetSession* s = session();
    if (!s || !g_hooks.delay) return;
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

int znet_sched_pre_admit(uint32_t sim, uint32_t wire, const ZNetSessionStats* st) {
    if (!st) return 0;
    const uint64_t t = now();
    // Tip arrival EMA.
    if (st->highest_remote_tip != g_s.tip_last_highest) {
        if (g_s.tip_have_advance) {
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
            g_s.ts_debt_ms = 0;
            g_s.ts_stall_until = 0;
            g_s.ts_stall_logged = false;
        } else {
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
        if (++g_s.ts_ahead_streak >= 8 && (g_s.ts_ahead_streak - 8) % 4 == 0) {
            const uint32_t ema = g_s.ts_tick_ema_ms;
            const uint32_t add = ema ? std::clamp<uint32_t>(ema / 2, 4, 12) : 8u;
            const uint32_t cap = ema ? 3u * ema : 50u;
            g_s.ts_debt_ms = std::min(g_s.ts_debt_ms + add, cap);
        }
    } else {
        g_s.ts_ahead_streak = 0;
    }
    // Automatic delay at most every 5 seconds.
    if (t - g_ad_last_eval_ms > 4999) znet_sched_auto_delay_evaluate();
    // Lead window, once per new sim tick.
    if ((!g_last_sim_have || sim != g_last_sim_seen) && !episode() && !pred(g_hooks.tip_held)) {
        g_last_sim_have = true;
        g_last_sim_seen = sim;
        const int32_t lead = st->remote_lead;
        if (lead >= -31 && lead <= 31) {
            if (g_s.ad_ticks == 0 || lead < g_s.ad_lead_min) g_s.ad_lead_min = lead;
            ++g_s.ad_ticks;
            g_s.ad_lead_sum += lead;
        }
    }
    cushion_check(st->remote_lead);
    return 0;
}

int znet_sched_auto_delay_target(int d, uint32_t ticks, uint32_t misses, uint32_t late_n,
                                 uint32_t late_sum_ms, uint32_t tick_ms, int lead_min, int forced_relay) {
    if (ticks < 120) return d;
    const uint32_t permille = misses * 1000u / ticks;
    int target = d;
    if (permille > 20 && late_n > 0) {
        const uint32_t tick = tick_ms ? tick_ms : 17u;
        const uint32_t avg = late_sum_ms / late_n;
        int bump = int((avg + tick - 1) / tick);
        bump = std::min(bump, 2);
        bump = std::max(bump, 1 - lead_min);
        bump = std::max(bump, 1);
        bump = std::min(bump, 4);
        target = d + bump;
    } else if (permille == 0 && lead_min > 2) {
        target = d - (lead_min - 2);
    }
    return std::clamp(target, forced_relay ? 6 : 3, 16);
}

int znet_sched_auto_delay_evaluate() {
    ZNetSession* s = session();
    if (switches().auto_delay == 0 || !s || !znet_sched_real_delay_enabled()) return -1;
    const uint64_t t = now();
    if (!g_ad_announced) {
        g_ad_announced = true;
        fputs(
            "rbe: auto delay ON (D provisioned from arrival misses/lateness, host-proposed; "
            "RBE_RB_AUTO_DELAY=0 "
            "off)\n",
            stderr);
    }
    const uint32_t ticks = g_s.ad_ticks, misses = g_s.ad_miss, late_n = g_s.ad_late_n,
                   late_sum = g_s.ad_late_sum_ms, late_max = g_s.ad_late_max_ms;
    const int32_t lead_sum = g_s.ad_lead_sum, lead_min = g_s.ad_lead_min;
    g_s.ad_ticks = g_s.ad_miss = g_s.ad_late_n = g_s.ad_late_sum_ms = g_s.ad_late_max_ms = 0;
    g_s.ad_lead_sum = 0;
    g_ad_last_eval_ms = t;
    if (media()) return -1;
    const int d = delay();
    if (ticks < 120) {
        g_ad_streak = 0;
        return d;
    }
    const int32_t avg16 = lead_sum * 16 / int32_t(ticks);
    const int32_t tr = std::clamp<int32_t>((d - 1) * 16 - avg16, 0, 192);
    g_s.transit_x16 = g_s.transit_have ? uint32_t((tr + 7 * int32_t(g_s.transit_x16)) / 8) : uint32_t(tr);
    g_s.transit_have = true;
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
        go = g_ad_last_change_ms == 0 || g_ad_streak >= 2;
    } else {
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
        const uint32_t need = g_ad_last_change_ms == 0 ? 1u : 2u;
        go = g_ad_streak >= need && (g_ad_last_change_ms == 0 || t - g_ad_last_change_ms > 29999) &&
             (g_s.pcap_last_enter_ms == 0 || t - g_s.pcap_last_enter_ms > 29999);
    }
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

int znet_sched_on_remote_miss(int seat, uint32_t sim, uint32_t wire, const ZNetSessionStats* st, int p,
                              const char** reason) {
    if (reason) *reason = nullptr;
    if (!st) return 1;
    const uint64_t t = now();
    const int d = delay();
    note_arrival_miss(wire);
    // Lockstep without invention.
    if (pred(g_hooks.lockstep_no_invent)) {
        const char* r = nullptr;
        if (g_hooks.lockstep_reason) {
            r = g_hooks.lockstep_reason(g_hooks.user);
            if (!r || !*r) r = "lockstep_no_invent";
        } else {
            r = media() ? "media" : pred(g_hooks.desync_hold) ? "desync_hold" : "lockstep_no_invent";
        }
        return stall(r, reason);
    }
    // Boot tip.
    const uint32_t tip = st->highest_remote_tip;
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
        const int limit = p == 1 ? d + 2 : p > 1 ? d + p : d + 4;
        if (st->remote_lead > limit && g_s.absurd_until_ms && t < g_s.absurd_until_ms) {
            set_tag("absurd_catchup");
        } else {
            if (g_s.absurd_until_ms && t >= g_s.absurd_until_ms) g_s.absurd_until_ms = 0;
            return stall("cushion_rebuild", reason);
        }
    }
    const uint32_t gap = wire > tip ? wire - tip : 0;
    const uint64_t age = g_miss_have && g_miss_wire == wire ? t - g_miss_start_ms : 0;
    // Gap-1 invention off: wait for a stale tip.
    if (!switches().gap1_invent && st->remote_lead > 0) {
        const uint32_t window =
            std::clamp<uint32_t>(4u * std::max(std::max<uint32_t>(rtt(), 8u), delay_floor_ms(d)), 150u, 400u);
        if (age > window) return invent(sim, wire, st, "TIP_STALE", reason);
        return stall("tip_stale_wait", reason);
    }
    if (gap <= 1 && switches().gap1_invent) {
        uint32_t cap;
        const char* kind = "GAP1_LEGACY";
        if (switches().gap1_cap >= 0) {
            if (switches().gap1_cap == 0) return invent(sim, wire, st, "GAP1_LEGACY", reason);
            cap = uint32_t(switches().gap1_cap);
            if (g_s.gap1_shrink_until_ms && t < g_s.gap1_shrink_until_ms && rtt() > 3) cap = 6;
        } else {
            const uint32_t ema = g_s.tip_arrival_ema_ms ? g_s.tip_arrival_ema_ms : 17u;
            const bool case_a =
                g_s.tip_have_advance && st->remote_lead > 0 && 2u * (t - g_s.tip_last_advance_ms) < 3u * ema;
            if (case_a) kind = "GAP1_PHASE";
            if (media()) return invent(sim, wire, st, kind, reason);
            cap = rtt() ? std::min<uint32_t>(rtt() / 2 + 4, 20) : 4u;
        }
        if (invent_grace(seat, wire, cap, false)) return stall("gap1_grace", reason);
        if (rtt() > 3) {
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
    if (gap > 1 && age < std::max<uint64_t>(rtt(), 40)) return stall("depth_stale_wait", reason);
    if (invent_grace(seat, wire, 12, true)) return stall("runway_grace", reason);
    return invent(sim, wire, st, "RUNWAY_EMPTY", reason);
}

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

void znet_sched_post_admit(int) {
    znet_sched_clear_admit_stall();
    if (g_s.pcap_frozen) {
        g_s.pcap_frozen = false;
        fprintf(stderr, "rbe: pcap FREEZE exit (remote caught up / invent ok) D=%d enters=%u\n", delay(),
                g_s.pcap_enters);
    }
}

void znet_sched_note_mispredict(uint32_t depth) {
    ++g_s.ts_mispredicts;
    const uint64_t t = now();
    if (switches().timesync == 0 || episode() || pred(g_hooks.tip_held) || media() || t < g_s.ts_off_until_ms)
        return;
    const uint32_t ema = g_s.ts_tick_ema_ms;
    uint32_t amount = ema ? ema * 5u / 4u : 20u;
    const uint32_t cap = ema ? 3u * ema : 50u;
    const int e = delay() < 1 ? 2 : delay();
    if (depth > uint32_t(e)) amount += amount * (depth - uint32_t(e)) / 4u;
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
    g_s.ts_debt_added_ms += amount;
    g_s.ts_debt_ms = std::min(g_s.ts_debt_ms + amount, cap);
}

void znet_sched_note_episode_boundary() {
    g_s.ts_pegged_streak = 0;
    if (!g_s.cushion_rebuild) {
        g_s.cushion_rebuild = true;
        g_s.cushion_since_ms = now();
    }
}

void znet_sched_timesync_on_episode_boundary() { znet_sched_note_episode_boundary(); }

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
    strncpy(g_s.stall, text, sizeof g_s.stall - 1);
    g_s.stall[sizeof g_s.stall - 1] = '\0';
}

void znet_sched_clear_admit_stall() { g_s.stall[0] = '\0'; }
const char* znet_sched_admit_stall_tag() { return g_s.stall; }
uint32_t znet_sched_timesync_debt_ms() { return g_s.ts_debt_ms; }
void znet_sched_set_timesync_debt_ms(uint32_t ms) { g_s.ts_debt_ms = ms; }
