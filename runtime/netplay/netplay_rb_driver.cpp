// The rollback driver's state, binding, start, shutdown and cold reset, the
// host operations handed to the rollback controller, the choice of a safe
// resume PC, the confirmed-input frontier and the read-only accessors.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "gpu/core/gpu_vram_dirty.h"
#include "net/znet_sched.h"
#include "netplay/netplay_digest.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_snap_glue.h"
#include "netplay/netplay_state.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"
#include "psx_traps.h"

// One instance holds the whole rollback state. The host hooks are kept outside it, so reset_state,
// which overwrites g_rb, leaves them in place.
NetplayRbState g_rb;
PsxNetplayRbHostHooks g_rb_host;

namespace {

constexpr uint32_t kRingDepth = 40;

// Reads a decimal setting once; outside lo..hi (or not a whole number) the
// default holds.
uint32_t env_u32(const char* name, uint32_t def, uint32_t lo, uint32_t hi) {
    const char* v = getenv(name);
    if (!v || !*v) return def;
    uint64_t n = 0;
    for (const char* p = v; *p; ++p) {
        if (*p < '0' || *p > '9') return def;
        n = n * 10 + uint64_t(*p - '0');
        // Checking the limit after every digit ends a long string early, before n could overflow.
        // With hi = 32, "40" reaches 40 at its second digit and yields the default; it is not
        // clamped to 32.
        if (n > hi) return def;
    }
    return n < lo ? def : uint32_t(n);
}

// Starts every field afresh but carries the binding across, so a start after a shutdown needs no
// new bind. The marks set to -1 hold ticks or epochs for which 0 can be a real value, so zero
// could not stand for "none yet". Pointers in g_rb are overwritten without being freed; their
// owners must be released first.
void reset_state() {
    const bool bound = g_rb.bound;
    const PsxNetplayRbBinding b = g_rb.b;
    g_rb = NetplayRbState{};
    g_rb.bound = bound;
    g_rb.b = b;
    g_rb.last_begin_mismatch = -1;
    g_rb.abort_wire_class = 1;
    g_rb.refused_mismatch = -1;
    g_rb.refuse_epoch = g_rb.stash_logged_epoch = -1;
    g_rb.seal_stash_logged_epoch = g_rb.bl_stash_logged_epoch = g_rb.post_ignore_logged_tip = -1;
    g_rb.arm_wait_logged_sim = -1;
    g_rb.pin_skew_logged_tick = g_rb.tip_extend_refused_sim = g_rb.tip_hold_note_tick = -1;
    g_rb.cooldown_logged_sim = -1;
    g_rb.accepted_fork_logged_mismatch = g_rb.heal_bypass_logged_cap = -1;
    g_rb.nack_floor_refuse_logged_load = -1;
    g_rb.fork_cap_refuse_logged_cap = g_rb.fork_cap_bisect_logged_load = -1;
    g_rb.choose_raise_logged_load = g_rb.choose_holdoff_logged_load = g_rb.choose_resolved_logged_load = -1;
    g_rb.media_raise_logged_tick = -1;
    g_rb.last_commit_epoch = g_rb.peer_commit_epoch = g_rb.peer_abort_last_epoch = -1;
    g_rb.aborted_begin_logged_epoch = -1;
}

}  // namespace

// Builds the pad the wire carries for a seat and tick into the history as
// confirmed; 1 with the frame when the wire had it.
bool rb_promote_wire_input(int seat, uint32_t tick, ZNetInputFrame* out) {
    ZNetSession* s = rb_session();
    if (!g_rb.bound || !s || seat < 0 || !g_rb.b.history) return false;
    // The wire numbers its ticks differently from the simulation, so the tick is translated for
    // the lookup, while the history entry below keeps the simulation's number.
    const uint32_t wire = znet_sched_wire_for_sim(tick);
    ZNetWireFrame w{};
    const int got = seat == rb_local_seat() ? znet_session_peek_input(s, seat, wire, &w)
                                            : znet_session_peek_remote_input(s, seat, wire, &w);
    // The decoding below reads payload bytes 0 to 6, so a shorter frame must be turned away first.
    if (!got || !w.valid || w.len < 8) return false;
    PsxNetPad pad{};
    // The low byte comes first: payload bytes 34 12 (hex) become 1234.
    pad.buttons = uint16_t(w.payload[0] | (w.payload[1] << 8));
    pad.lx = w.payload[2];
    pad.ly = w.payload[3];
    pad.rx = w.payload[4];
    pad.ry = w.payload[5];
    // The type comes from the peer, so a value of 4 or more is replaced by 0 before it reaches the
    // history.
    pad.type = w.payload[6] >= 4 ? 0 : w.payload[6];
    pad.valid = 1;
    ZNetInputFrame f{};
    netplay_ih_pad_to_frame(&pad, tick, 0, &f);
    // When the history refuses the frame, out stays unwritten and callers turn to their next
    // source.
    if (!znet_ih_promote(g_rb.b.history, seat, &f)) return false;
    if (out) *out = f;
    return true;
}

namespace {

// Saves a copy of the CPU whose pc is replaced by a PC the game can resume from; the running CPU
// keeps its own. Returns 0 on success and -1 when something is unbound, no usable PC exists or the
// ring refuses the snapshot.
int host_save_state(void*, uint32_t tick) {
    CPUState* cpu = rb_cpu();
    if (!g_rb.bound || !cpu || !g_rb.snaps || !g_rb.b.bios_word || !g_rb.b.entry_word) return -1;
    const uint32_t pc = psx_netplay_rb_pick_resume_pc(cpu, 0);
    if (!pc) return -1;
    CPUState copy = *cpu;
    copy.pc = pc;
    return netplay_snap_ring_save(g_rb.snaps, tick, &copy, *g_rb.b.bios_word, *g_rb.b.entry_word) ? 0 : -1;
}

// Only records the request and reports success; the state is not loaded here. Until the pending
// flags are cleared, psx_netplay_rb_load_pending reports true.
int host_load_state(void*, uint32_t tick) {
    g_rb.pending_load_tick = tick;
    g_rb.pending_load_valid = true;
    return 0;
}

int host_advance_sim(void*) { return 0; }

uint32_t host_state_digest(void*) {
    CPUState* cpu = rb_cpu();
    return g_rb.bound && cpu ? netplay_core_digest(cpu) : 0;
}

bool host_hash_confirm_through(void*, uint32_t tick) {
    return g_rb.b.hc && znet_hc_confirm_through(g_rb.b.hc, tick);
}

// Here the user pointer is read as the address of the tick to confirm, unlike in the other
// operations, which ignore it.
bool host_hash_confirm_promote(void* user) {
    const uint32_t* tick = static_cast<const uint32_t*>(user);
    return tick && g_rb.b.hc && znet_hc_confirm_through(g_rb.b.hc, *tick);
}

// Tries the sources from most to least certain: the wire, this seat's own input fixed on the spot,
// the history and at last an invented idle frame. The order matters, since a history entry may be
// a prediction that must not win over input that has already arrived.
bool host_get_input_row(void*, int seat, uint32_t tick, ZNetInputFrame* out) {
    if (!g_rb.b.history || !out) return false;
    if (rb_promote_wire_input(seat, tick, out)) return true;
    // This seat's own input of a tick it has not sampled yet is fixed now
    // (what it holds), never guessed: the replay, its later live frames and
    // what the peers receive then agree.
    if (seat == rb_local_seat() && rb_session() &&
        znet_session_fix_local_input(rb_session(), znet_sched_wire_for_sim(tick)) &&
        rb_promote_wire_input(seat, tick, out))
        return true;
    // Whatever the history returns is accepted here, predicted or not.
    if (znet_ih_get(g_rb.b.history, seat, tick, out)) return true;
    return znet_ih_invent_idle(g_rb.b.history, seat, tick, out) != 0;
}

}  // namespace

// The binding holds the address of the owner's session pointer, not the pointer itself, so a
// session created or closed later is seen without binding again. The CPU, the seat count and the
// local seat are reached in the same way.
ZNetSession* rb_session(void) { return g_rb.bound && g_rb.b.session ? *g_rb.b.session : nullptr; }
CPUState* rb_cpu(void) { return g_rb.bound && g_rb.b.cpu ? *g_rb.b.cpu : nullptr; }
// Falls back to two seats when nothing is bound or the bound count is not positive.
int rb_seat_count(void) { return g_rb.b.seat_count && *g_rb.b.seat_count > 0 ? *g_rb.b.seat_count : 2; }
int rb_local_seat(void) { return g_rb.b.local_seat ? *g_rb.b.local_seat : -1; }
uint32_t rb_sim_tick(void) { return znet_session_sim_tick(rb_session()); }
uint64_t rb_now_ms(void) { return np_now_ms(); }

// Digests a copy with pc set to zero, so two states that differ only in pc give the same value. A
// null cpu gives 0.
uint32_t rb_state_core_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    CPUState copy;
    psx_netplay_rb_cpu_for_present_digest(&copy, cpu);
    return netplay_core_digest(&copy);
}

void psx_netplay_rb_set_host_hooks(const PsxNetplayRbHostHooks* hooks) {
    g_rb_host = hooks ? *hooks : PsxNetplayRbHostHooks{};
}

// The struct is copied, but the pointers in it are not followed: what they point to must outlive
// the binding. Null unbinds.
void psx_netplay_rb_bind(const PsxNetplayRbBinding* binding) {
    g_rb.b = binding ? *binding : PsxNetplayRbBinding{};
    g_rb.bound = binding != nullptr;
}

// The environment is read on the first call only; later changes have no effect. Zero is below the
// lower bound and gives the default of 16.
uint32_t psx_netplay_rb_snap_interval(void) {
    static const uint32_t v = env_u32("PSX_NET_SNAP_INTERVAL", 16, 1, 32);
    return v;
}

// Unlike the interval, 0 is accepted here.
uint32_t psx_netplay_rb_snap_dense(void) {
    static const uint32_t v = env_u32("PSX_NET_SNAP_DENSE", 8, 0, 24);
    return v;
}

// VRAM dirty-row tracking on or off, and the state blob's VRAM mirror
// forgotten either way.
static void set_vram_tracking(int on) {
    gpu_vram_dirty_set_tracking(on);
    g_netplay_host_services.boot_state_vram_mirror_reset();
}

// May be called while a rollback session is running, as the old one is shut down first. Without a
// binding or a session it does nothing beyond that shutdown.
void psx_netplay_rb_start(void) {
    if (!g_rb.bound || !rb_session()) {
        psx_netplay_rb_shutdown();
        return;
    }
    // This must come before the setup below, because the shutdown turns VRAM tracking off and
    // clears g_rb, including the ring and controller pointers.
    psx_netplay_rb_shutdown();
    psx_irq_clear_resume_latches();
    // Snapshots then store only the VRAM rows drawn since the last one.
    set_vram_tracking(1);
    g_rb.snaps = rbe_snap_ring_create(kRingDepth);
    if (!g_rb.snaps) {
        fprintf(stderr, "tessary: rb snap ring create FAILED — rewind disabled\n");
        set_vram_tracking(0);
        return;
    }
    ZNetRollbackConfig cfg{};
    // Bound values are forced into range and unbound ones get defaults: a negative seat or delay
    // becomes 0, a missing delay becomes 2, and a seat count of 1 becomes 2 while 12 becomes 8.
    cfg.local_seat = g_rb.b.local_seat ? uint32_t(std::max(*g_rb.b.local_seat, 0)) : 0;
    cfg.input_delay = g_rb.b.input_delay ? uint32_t(std::max(*g_rb.b.input_delay, 0)) : 2;
    cfg.seal_span = 0;
    cfg.seat_count = g_rb.b.seat_count ? uint32_t(std::clamp(*g_rb.b.seat_count, 2, 8)) : 2;
    cfg.tip_runway = 24;
    cfg.tip_seal_slack = 0;
    cfg.light_tip_max_depth = 24;
    cfg.peer_mask = 0;
    ZNetRollbackHostOps ops{};
    ops.save_state = host_save_state;
    ops.load_state = host_load_state;
    ops.advance_sim = host_advance_sim;
    ops.state_digest = host_state_digest;
    ops.hash_confirm_through = host_hash_confirm_through;
    ops.get_input_row = host_get_input_row;
    ops.stick.on_accept_predicted = host_hash_confirm_promote;
    g_rb.rb = znet_rb_create(&cfg, &ops);
    if (!g_rb.rb) {
        fprintf(stderr, "tessary: rb session create FAILED\n");
        // Without a controller the ring has no use. Clearing the pointer matters, because other
        // code takes a non-null ring as usable.
        rbe_snap_ring_destroy(g_rb.snaps);
        g_rb.snaps = nullptr;
        return;
    }
    fprintf(stderr, "tessary: rb snap ring ready depth=%u snap_interval=%u tip_dense=%u\n", kRingDepth,
            psx_netplay_rb_snap_interval(), psx_netplay_rb_snap_dense());
    fflush(stderr);
}

// The controller, the ring and the pin are released before reset_state, which would otherwise
// overwrite the only pointers to them. The binding survives, so a later start can reuse it.
int psx_netplay_rb_shutdown(void) {
    znet_rb_destroy(g_rb.rb);
    g_rb.rb = nullptr;
    rbe_snap_ring_destroy(g_rb.snaps);
    g_rb.snaps = nullptr;
    psx_irq_clear_resume_latches();
    set_vram_tracking(0);
    rb_pin_release();
    reset_state();
    // Media spans, holds and keyframe marks belong to the match that saw them.
    netplay_media_reset();
    return 0;
}

// Clears leftovers in place, without going through shutdown or reset_state, so fields touched
// neither here nor by the helpers keep their values. The stashes lose only their valid flags;
// their contents stay but no longer count.
void psx_netplay_rb_cold_reset(void) {
    for (auto& b : g_rb.stash_bl) b.valid = false;
    for (auto& x : g_rb.stash_seal) x.valid = false;
    g_rb.stash_begin.valid = g_rb.join.valid = false;
    g_rb.nack_pending = false;
    for (uint32_t& t : g_rb.peer_progress_tip) t = 0;
    rb_clear_episode_wire_state();
    rb_reset_handshake();
    g_rb.replay_ticks = g_rb.replay_ticks_total = 0;
    rb_clear_pending();
    g_rb.last_good_bb_pc = 0;
    rb_tip_dense_reset();
    rb_pin_free();
    g_rb.live_realign_pending = g_rb.live_resume_pending = false;
    g_rb.dig0_local_valid = g_rb.dig0_peer_valid = g_rb.dig0_synced = false;
    g_rb.dig0_mismatch_logged = g_rb.dig0_wait_logged = false;
    g_rb.dig0_local = g_rb.dig0_peer = 0;
    g_rb.dig0_last_rexmit_ms = g_rb.dig0_mismatch_since_ms = 0;
    g_rb.dig0_mismatch_local = g_rb.dig0_mismatch_peer = 0;
}

// The valid flags decide whether a request exists, since tick 0 is a real tick to save.
void rb_clear_pending(void) {
    g_rb.pending_save_valid = g_rb.pending_load_valid = g_rb.pending_resume_valid = false;
    g_rb.pending_save_tick = g_rb.pending_load_tick = g_rb.pending_resume_pc = 0;
}

// ---- safe resume PCs ----

uint32_t psx_netplay_rb_canon_pc(uint32_t pc) {
    // Callers here test the address before this mapping and do not test the result again, so a new
    // pair needs a target that is itself a usable resume PC.
    if (pc == 0x8006CD54u) return 0x8006CDA0u;
    if (pc == 0x800768C8u) return 0x80076880u;
    return pc;
}

namespace {
// The three excluded addresses are MIPS exception vectors. Code there expects an exception to have
// just been taken, so resuming at one would run a handler without its cause.
bool plain_resume_pc(uint32_t pc) {
    return psx_is_dispatchable(pc) && (pc & 3u) == 0 && pc != 0x80000000u && pc != 0x80000080u &&
           pc != 0xBFC00180u;
}
// Matches BFC00000 to BFCFFFFF, the uncached view of the boot ROM; the same ROM seen through
// another segment does not match.
bool in_rom(uint32_t pc) { return (pc >> 20) == 0xBFCu; }
}  // namespace

bool psx_netplay_rb_safe_resume_pc(uint32_t pc) {
    if (!plain_resume_pc(pc)) return false;
    if (in_rom(pc)) return true;
    // Dropping the top three bits maps every segment to one physical address: 80010000 becomes
    // 00010000, which is then held against the RAM size.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    // The mask also turns away the first 4 KB of RAM: 80000C80 masks to zero and is refused, while
    // 80001000 passes.
    return (pc & 0x1FFFF000u) != 0 && phys < g_psx_ram_size;
}

bool psx_netplay_rb_boot_resume_pc(uint32_t pc) { return plain_resume_pc(pc) && in_rom(pc); }

// An unusable PC leaves the earlier mark in place, so a good one is never replaced by a bad one.
void psx_netplay_rb_note_good_bb_pc(uint32_t pc) {
    if (psx_netplay_rb_safe_resume_pc(pc)) g_rb.last_good_bb_pc = psx_netplay_rb_canon_pc(pc);
}

// The candidates are listed by preference and the first acceptable one wins. The CPU's own pc
// comes last, after the return address in register 31 and the caller's hint. Returns 0 when none
// fits, which makes host_save_state fail rather than store a state that cannot be resumed.
uint32_t psx_netplay_rb_pick_resume_pc(const CPUState* cpu, uint32_t hint) {
    const uint32_t cands[6] = {psx_last_irq_check_pc(),
                               g_rb.last_good_bb_pc,
                               psx_compiled_irq_resume_pc(),
                               cpu ? cpu->gpr[31] : 0u,
                               hint,
                               cpu ? cpu->pc : 0u};
    ZNetSession* s = rb_session();
    // Counts as boot without a session, at tick 0 or while a save for tick 0 is pending. Only ROM
    // addresses are then accepted, so a RAM address left in a candidate cannot be chosen.
    const bool boot =
        !(s && znet_session_sim_tick(s) != 0) || (g_rb.pending_save_valid && g_rb.pending_save_tick == 0);
    for (uint32_t c : cands) {
        if (boot ? psx_netplay_rb_boot_resume_pc(c) : psx_netplay_rb_safe_resume_pc(c))
            return psx_netplay_rb_canon_pc(c);
    }
    return 0;
}

// ---- confirmed frontier ----

uint32_t psx_netplay_rb_confirmed_frontier(uint32_t start) {
    // Finds the last tick up to which every seat's input is confirmed without a gap. With start =
    // 50, ticks 50 to 52 confirmed and one seat predicted at 53, the result is 52; if 50 already
    // fails it is 49.
    uint32_t result = start ? start - 1 : 0;
    if (!g_rb.b.history) return result;
    const int seats = rb_seat_count();
    // The search is bounded: it ends at start + 127 even if more input is confirmed.
    for (uint32_t t = start; t < start + 128; ++t) {
        for (int s = 0; s < seats; ++s) {
            // Asking also changes the history: input that has arrived on the wire is promoted to
            // confirmed on the way. Only when that fails must the stored frame be valid and not
            // predicted.
            if (rb_promote_wire_input(s, t, nullptr)) continue;
            ZNetInputFrame f{};
            if (!znet_ih_get(g_rb.b.history, s, t, &f) || !f.valid || f.predicted) return result;
        }
        result = t;
    }
    return result;
}

// Counts the confirmed ticks still ahead of the simulation, and during an episode never goes past
// its target. At tick 100 with input confirmed to 108 and the target at 105 the answer is 5. It is
// 0 when no episode or replay is running.
uint32_t psx_netplay_rb_confirmed_remaining(void) {
    if (!rb_session() || !(znet_rb_is_active(g_rb.rb) || znet_rb_is_resimulating(g_rb.rb))) return 0;
    const uint32_t s = rb_sim_tick();
    const uint32_t f = psx_netplay_rb_confirmed_frontier(s + 1);
    const uint32_t r = f > s ? f - s : 0;
    if (znet_rb_is_active(g_rb.rb)) {
        const uint32_t t = znet_rb_get_target_tick(g_rb.rb);
        return s >= t ? 0 : std::min(t - s, r);
    }
    return r;
}

// ---- accessors ----

bool psx_netplay_rb_active(void) { return znet_rb_is_active(g_rb.rb); }
bool psx_netplay_rb_tip_holding(void) { return znet_rb_is_tip_holding(g_rb.rb); }
uint32_t psx_netplay_rb_phase(void) { return znet_rb_get_phase(g_rb.rb); }
uint32_t psx_netplay_rb_episode_target(void) {
    return znet_rb_is_active(g_rb.rb) ? znet_rb_get_target_tick(g_rb.rb) : 0;
}
uint32_t psx_netplay_rb_tip_runway(void) { return znet_rb_get_tip_runway(g_rb.rb); }
uint32_t psx_netplay_rb_episode_count(void) { return g_rb.episode_count; }
// Reading resets this counter, so each tick is reported once; the running total is kept
// separately.
uint64_t psx_netplay_rb_take_replay_ticks(void) {
    const uint64_t n = g_rb.replay_ticks;
    g_rb.replay_ticks = 0;
    return n;
}
uint64_t psx_netplay_rb_replay_ticks_total(void) { return g_rb.replay_ticks_total; }
uint32_t psx_netplay_rb_rtt_estimate_ms(void) { return g_rb.rtt_ema_ms; }
void psx_netplay_rb_set_rtt_estimate_ms(uint32_t ms) { g_rb.rtt_ema_ms = ms; }
uint32_t psx_netplay_rb_snap_count(void) { return g_rb.snaps ? rbe_snap_ring_count(g_rb.snaps) : 0; }
bool psx_netplay_rb_load_pending(void) { return g_rb.pending_load_valid || g_rb.pending_resume_valid; }
// A pending second replay of the held tip allows no slack, and a negative slack from the
// controller counts as 0.
uint32_t psx_netplay_rb_tip_hold_invent_slack(void) {
    if (!g_rb.rb || g_rb.tip_hold_rereplay_pending) return 0;
    return uint32_t(std::max(znet_rb_get_tip_seal_slack(g_rb.rb), 0));
}
bool psx_netplay_rb_tip_hold_rereplay_pending(void) { return g_rb.tip_hold_rereplay_pending; }
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void) {
    return g_rb.tip_hold_rereplay_pending ? g_rb.tip_hold_rereplay_from : 0;
}
// Ignored outside a tip hold. Blocking also clears the quiet timer, so a quiet period begun
// earlier does not count once the block is lifted.
void psx_netplay_rb_tip_hold_block_quiet(int flag) {
    if (!znet_rb_is_tip_holding(g_rb.rb)) return;
    g_rb.tip_hold_block_quiet = flag != 0;
    if (flag) g_rb.tip_hold_quiet_t0_ms = 0;
}
bool psx_netplay_rb_ignore_peer_frame_commit(uint32_t sim, uint32_t digest) {
    ZNetRollback* rb = g_rb.rb;
    const uint32_t phase = znet_rb_get_phase(rb);
    if (!znet_rb_is_active(rb) || (phase != kZNetRbReplay && phase != kZNetRbVerify)) return false;
    // Commits up to the primed tick still count. With the mark at 100, a commit for 100 is not
    // ignored, while one for 101 is, unless a local digest exists and equals it. A mark of 0 means
    // none is set.
    if (!g_rb.tip_extend_prime_tick || g_rb.tip_extend_prime_tick >= sim) return false;
    uint32_t local = 0;
    return !(g_rb.b.hc && znet_hc_local_digest(g_rb.b.hc, sim, &local)) || local != digest;
}
uint32_t psx_netplay_rb_baseline_fork_cap(void) { return g_rb.bl_fork_cap; }
// Reading clears the request, so only one caller gets to act on it.
bool psx_netplay_rb_take_promote_sweep(void) {
    const bool sweep = g_rb.promote_sweep;
    g_rb.promote_sweep = false;
    return sweep;
}
bool psx_netplay_rb_rewind_suppressed(void) {
    // Without a session there is no tick to compare, so any cooldown that was set counts as still
    // running. With one, a cooldown until 120 suppresses tick 119 but not 120.
    if (!rb_session()) return g_rb.rewind_cooldown_until != 0;
    return rb_sim_tick() < g_rb.rewind_cooldown_until;
}
uint32_t psx_netplay_rb_auth_snap_through(void) { return g_rb.auth_snap_through; }
ZNetRollback* psx_netplay_rb_controller(void) { return g_rb.rb; }
RbeSnapRing* psx_netplay_rb_ring(void) { return g_rb.snaps; }
// A null cpu leaves dst as it was, so the caller must not digest it as though it had been filled.
CPUState* psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* cpu) {
    if (!dst || !cpu) return dst;
    *dst = *cpu;
    dst->pc = 0;
    return dst;
}

extern "C" {
int psx_netplay_is_resimulating(void) { return znet_rb_is_resimulating(g_rb.rb) ? 1 : 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return g_rb.last_good_bb_pc; }
}

// ---- the session glue ----

namespace {
// Applies one seat's sealed input to the pad port it drives.
void apply_sealed_slot(int seat, uint32_t sim, uint16_t buttons, int8_t sx, int8_t sy, uint8_t type,
                       uint8_t a2, uint8_t a3) {
    // Fields not set below stay zero, so the frame counts as real input and not as predicted.
    ZNetInputFrame f{};
    f.tick = sim;
    f.buttons = buttons;
    f.stick_x = sx;
    f.stick_y = sy;
    f.pad_type = type;
    f.analog2 = a2;
    f.analog3 = a3;
    f.valid = 1;
    np_apply_hist_frame(seat, &f);
}
}  // namespace

void np_rb_attach(void) {
    PsxNetplayRbBinding b{};
    // The addresses of the g_np fields are bound, not their current values, so a seat count or
    // delay changed later is seen through the same binding.
    b.session = &g_np.session;
    b.cpu = &g_np_cpu;
    b.history = &g_np.history;
    b.hc = &g_np.hc;
    b.bios_word = &g_np.bios_word;
    b.entry_word = &g_np.entry_word;
    b.seat_count = &g_np.seat_count;
    b.local_seat = &g_np.local_seat_i32;
    b.input_delay = &g_np.delay;
    b.apply_slot = apply_sealed_slot;
    b.publish_hist = np_publish_hist;
    // The binding has to come first, because the start only shuts down when nothing is bound.
    psx_netplay_rb_bind(&b);
    psx_netplay_rb_start();
}

void np_rb_detach(void) {
    psx_netplay_rb_shutdown();
    // The shutdown keeps the binding on purpose, so it takes this second step to drop the pointers
    // into g_np.
    psx_netplay_rb_bind(nullptr);
}

int np_rb_begin_rewind(uint32_t t, int seat) { return psx_netplay_rb_begin_rewind(t, seat); }
