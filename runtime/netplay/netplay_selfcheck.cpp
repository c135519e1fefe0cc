// The rollback determinism self-check's windows: arm at a frame boundary,
// save at a safe resume point, record span frames, then reload and replay
// them (warm-up replays, then three counted ones) and report whether the
// second and third replays agree (PASS/FAIL), how the first drifted from
// the live recording and how the second differed from the first.

#include "netplay/netplay_selfcheck.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "psx_memory.h"

namespace {

// Phases: 0 off, 1 waiting for the next window, 2 armed and looking for a save point, 3 recording,
// 4 waiting to load, 5 replaying. psx_selfcheck_finish_frame drives the changes once a frame,
// while psx_selfcheck_poll moves 2 to 3 and do_load moves 4 to 5. Phases 2 to 5 fall back to 1
// when a window ends or aborts.
struct SelfcheckState {
    int phase = 0;
    // boundary counts finished frames, replayed ones included, so it measures frames run and not
    // game time. arm_deadline serves both waiting phases, 2 and 4.
    uint32_t boundary = 0, next_window = kSelfcheckFirstWindow, arm_deadline = 0;
    uint32_t window_no = 0, windows_pass = 0, windows_fail = 0, windows_aborted = 0;
    SelfcheckSettings set{};
    CPUState *cpu = nullptr;
    uint32_t bios_word = 0, entry_word = 0;
    // Set once a save succeeds and cleared with the matching discard(); do_load refuses to run
    // without it.
    bool have_blob = false;
    uint32_t snap_boundary = 0, snap_csv = 0;
    uint64_t snap_host_frame = 0;
    // The latest pad noted for each seat in the current frame. An entry with valid 0 means that no
    // pad was noted, and a replay then leaves that seat alone.
    PsxNetPad staged[8]{};
    uint32_t replay_idx = 0;
    // pass is 0 until the first counted load and then 1 to 3; warming is the number of warm-up
    // replays still to finish.
    uint32_t pass = 0, warming = 0;
    bool load_after_present = false;
    uint32_t drift = 0, drift_first = 0;
    char drift_parts[128] = "";
    uint32_t cold = 0, cold_first = 0, warm = 0, warm_first = 0;
    uint32_t last_cold = 0, last_cold_first = 0, last_warm = 0, last_drift = 0;
    // Replay 1 just after its load: digests, registers, PC, cycles, frame.
    SelfcheckRecord post_load{};
    uint32_t post_load_gpr[32]{};
    uint32_t post_load_pc = 0;
    uint64_t post_load_cyc = 0, post_load_host_frame = 0;
    uint32_t mash_rng = 1, mash_hold = 0, mash_edges = 0;
    uint16_t mash_word = 0xFFFF;
    // Wider than boundary so that -1 equals no frame number, and the first call therefore draws a
    // word even at boundary 0.
    int64_t mash_latched = -1;
};

SelfcheckState sc;
// s_rec holds the live frames and s_r1 the replay that the next one is compared with. Both are
// indexed by frame within the window, from 0 to span - 1.
SelfcheckRecord s_rec[kSelfcheckMaxSpan];
SelfcheckRecord s_r1[kSelfcheckMaxSpan];
uint32_t s_r1_gpr[kSelfcheckMaxSpan][32];
uint32_t s_r1_pc[kSelfcheckMaxSpan];
uint64_t s_r1_cyc[kSelfcheckMaxSpan];
uint32_t s_r1_csv[kSelfcheckMaxSpan];
const uint32_t kNoGpr[32] = {};

SelfcheckMachine s_test_machine;
bool s_use_test_machine = false;

// Picks the machine at each call, so a change made by selfcheck_set_machine applies from the next
// access on.
const SelfcheckMachine &M() { return s_use_test_machine ? s_test_machine : g_selfcheck_real_machine; }

// A decimal setting, kept whole so that a value past 32 bits is clamped as
// the large number it is rather than as its low word.
uint64_t env_num(const char *name, uint64_t fallback) {
    const char *v = getenv(name);
    // Unset and empty both give the fallback, but text without leading digits is parsed as 0.
    if (!v || !v[0]) return fallback;
    return uint64_t(strtoull(v, nullptr, 10));
}

uint32_t env_clamped(const char *name, uint64_t fallback, uint64_t lo, uint64_t hi) {
    // Clamps while still 64 bits wide, then narrows. An interval of 50 becomes 120, and a span of
    // 4294967296 becomes kSelfcheckMaxSpan, where narrowing first would have made it 0 and then 4.
    return uint32_t(std::clamp<uint64_t>(env_num(name, fallback), lo, hi));
}

void clear_staged() {
    // A neutral pad: the button bits are active low, so 0xFFFF is nothing pressed, and 0x80
    // centres the sticks.
    for (PsxNetPad &p : sc.staged) p = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};
}

// Every way out of a window ends here (or switches the check off).
void release_window() {
    // Must run before have_blob is cleared, as that flag is the only note that a save is held.
    if (sc.have_blob) M().discard();
    sc.have_blob = false;
    M().overlay_freeze(0);
    sc.load_after_present = false;
    sc.warming = 0;
    sc.phase = 1;
    // The interval runs from the end of this window, not from its start, so long windows cannot
    // overlap the next one.
    sc.next_window = sc.boundary + sc.set.interval;
}

// Aborted windows have their own counter. They change neither the pass and fail counts nor the
// last_ figures of the previous report.
void abort_window(const char *why) {
    fprintf(stderr, "tessary: selfcheck win#%u aborted (%s)\n", sc.window_no, why);
    ++sc.windows_aborted;
    release_window();
}

void arm_load() {
    sc.phase = 4;
    sc.load_after_present = true;
    // The load gets its own deadline; finish_frame aborts the window once boundary has gone past
    // it.
    sc.arm_deadline = sc.boundary + kSelfcheckArmFrames;
}

// Filters resume addresses before the machine's own safe_pc test. Zero, unaligned addresses and
// the exception vectors are refused, since a restart there would not continue ordinary code.
bool address_safe(uint32_t pc) {
    if (!pc || (pc & 3) || pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u) return false;
    // BIOS ROM is accepted here because the RAM bound below would be applied to its physical
    // address.
    if (pc >= 0xBFC00000u && pc <= 0xBFCFFFFFu) return true;
    // Dropping the top three bits makes the cached, uncached and user views of one RAM address
    // equal.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    // The first 4 KB of RAM are refused as well: 0x80000F00 gives 0xF00 and fails, while
    // 0x80010000 gives 0x10000 and passes if it is below the RAM size.
    return (phys & 0x1FFFF000u) != 0 && phys < g_psx_ram_size;
}

// Without a CPU the registers read as zeros, so callers can compare and copy 32 words with no null
// check.
const uint32_t *gpr_now() { return sc.cpu ? sc.cpu->gpr : kNoGpr; }

// One line naming the general registers that differ between a and b (the
// first 12 of them).
void dump_gpr_diff(const char *tag, const uint32_t *a, const uint32_t *b) {
    enum { kListed = 12 };
    // The longest entry, a space with "r31=" and two 8-digit values around a slash, takes 22
    // characters, so 24 for each of the 12 leaves room for the terminator.
    char list[kListed * 24];
    size_t used = 0;
    int n = 0, listed = 0;
    list[0] = '\0';
    for (int r = 0; r < 32; ++r) {
        if (a[r] == b[r]) continue;
        ++n;
        // Keeps counting after the list is full, so n is the total number of differing registers.
        if (listed == kListed) continue;
        const int w =
            snprintf(list + used, sizeof list - used, "%sr%d=%08x/%08x", listed ? " " : "", r, a[r], b[r]);
        // snprintf returns the length it wanted to write, so the offset is capped to stay inside
        // the buffer.
        if (w > 0) used = std::min(sizeof list - 1, used + size_t(w));
        ++listed;
    }
    fprintf(stderr, "tessary: selfcheck %s gpr_diff n=%d %s%s\n", tag, n, n ? list : "(none)",
            listed == kListed ? " ..." : "");
}

// The register diff of a replay frame against its reference, then the
// newest vblank interrupt context.
void dump_frame_diff(bool cold, uint32_t k) {
    char tag[48];
    snprintf(tag, sizeof tag, cold ? "win#%u cold idx=%u" : "win#%u idx=%u", sc.window_no, k);
    // Reads s_r1_gpr[k] as the old side, so in replay 2 this has to run before keep_reference
    // overwrites that row.
    dump_gpr_diff(tag, s_r1_gpr[k], gpr_now());
    M().log_vblank_irqctx(tag);
}

// Replay frame k becomes the reference of the next replay.
void keep_reference(uint32_t k, const SelfcheckRecord &r, uint64_t cyc, uint32_t csv) {
    s_r1[k] = r;
    // Registers, PC and the cycle figures are kept beside the digests only for the log; they do
    // not count as a mismatch.
    memcpy(s_r1_gpr[k], gpr_now(), sizeof s_r1_gpr[k]);
    s_r1_pc[k] = sc.cpu ? sc.cpu->pc : 0;
    s_r1_cyc[k] = cyc;
    s_r1_csv[k] = csv;
}

// The verdict rests on warm alone. Drift and cold mismatches are printed but do not fail a window,
// since the first replay may differ through state that the load does not settle.
void report() {
    char drift[200];
    if (sc.drift)
        snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", sc.drift, sc.set.span,
                 sc.drift_first, sc.drift_parts);
    else
        snprintf(drift, sizeof drift, "restore-drift 0/%u", sc.set.span);
    // The counter is raised before printing, so the totals in the line include this window.
    if (sc.warm) {
        ++sc.windows_fail;
        fprintf(stderr,
                "tessary: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                "cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                sc.window_no, sc.warm, sc.set.span, sc.warm_first, sc.cold, sc.set.span, sc.cold_first, drift,
                sc.windows_pass, sc.windows_fail);
    } else {
        ++sc.windows_pass;
        fprintf(stderr,
                "tessary: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                "(pass=%u fail=%u)",
                sc.window_no, sc.set.span, sc.set.span, sc.cold, sc.set.span, drift, sc.windows_pass,
                sc.windows_fail);
    }
    if (sc.set.mash) fprintf(stderr, " mash_edges=%u", sc.mash_edges);
    fputc('\n', stderr);
    // Copied out for selfcheck_status, because the working counters go back to zero at the first
    // counted load of the next window.
    sc.last_cold = sc.cold, sc.last_cold_first = sc.cold_first, sc.last_warm = sc.warm,
    sc.last_drift = sc.drift;
    release_window();
}

// Handles one finished replay frame: applies the recorded pads, takes the digests, compares them
// as the pass requires, and after the last frame arms the next load or reports.
void replay_step() {
    const uint32_t k = sc.replay_idx;
    SelfcheckRecord r{};
    for (unsigned seat = 0; seat < 8; ++seat) {
        PsxNetPad pad = s_rec[k].pads[seat];
        if (!pad.valid) continue;
        // Changes the local copy only; the recording keeps the type that was noted.
        if (pad.type >= 4) pad.type = 0;
        M().apply_pad(seat, &pad);
    }
    M().digests(sc.cpu, &r);
    // Carried along for completeness of the record; selfcheck_diff_parts does not compare pads.
    memcpy(r.pads, s_rec[k].pads, sizeof r.pads);
    const uint64_t cyc = M().cycle_count();
    const uint32_t csv = M().cycles_since_vblank();
    const uint32_t pc = sc.cpu ? sc.cpu->pc : 0;
    char parts[128];
    if (sc.warming) {
        // A warm-up replay only settles caches; nothing is compared.
    } else if (sc.pass == 1) {
        keep_reference(k, r, cyc, csv);
        // The && matters: the counter rises for each differing frame, but the body runs for the
        // first one only. With frames 5, 6 and 9 differing, drift ends at 3 and drift_first at 5.
        if (selfcheck_diff_parts(&s_rec[k], &r, parts, sizeof parts) && sc.drift++ == 0) {
            sc.drift_first = k;
            snprintf(sc.drift_parts, sizeof sc.drift_parts, "%s", parts);
        }
    } else if (sc.pass == 2) {
        // Compares with replay 1 first and only then stores this frame as the reference. In the
        // other order the frame would be compared with itself.
        if (selfcheck_diff_parts(&s_r1[k], &r, parts, sizeof parts) && sc.cold++ == 0) {
            sc.cold_first = k;
            fprintf(stderr, "tessary: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", sc.window_no,
                    k, parts, s_r1_pc[k], pc);
            dump_frame_diff(true, k);
        }
        keep_reference(k, r, cyc, csv);
    } else if (selfcheck_diff_parts(&s_r1[k], &r, parts, sizeof parts)) {
        fprintf(
            stderr,
            "tessary: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
            "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
            "host_f=%llu raw_pc=%08x/%08x\n",
            sc.window_no, k, parts, s_r1[k].core.core, r.core.core, s_r1[k].core.ram, r.core.ram,
            s_r1[k].core.cpu, r.core.cpu, s_r1[k].core.clock, r.core.clock, s_r1[k].av, r.av, s_r1[k].cd,
            r.cd, s_r1[k].sio.meta, r.sio.meta, (unsigned long long)s_r1_cyc[k], (unsigned long long)cyc,
            (long long)(cyc - s_r1_cyc[k]), s_r1_csv[k], csv, (unsigned long long)M().host_frame(),
            s_r1_pc[k], pc);
        // Each differing frame of the last replay gets its own line above, but the longer register
        // dump is limited to the first.
        if (sc.warm++ == 0) {
            sc.warm_first = k;
            dump_frame_diff(false, k);
        }
    }
    sc.replay_idx = k + 1;
    // More frames remain, so the game simply runs on; the steps below happen once per replay.
    if (sc.replay_idx < sc.set.span) return;
    if (sc.warming) {
        // With prime 2 the first warm-up leaves 1 and loads again uncounted; the second leaves 0,
        // so the following load starts replay 1.
        if (--sc.warming)
            fprintf(stderr, "tessary: selfcheck win#%u ambient-prime pass done (%u left)\n", sc.window_no,
                    sc.warming);
        else
            fprintf(stderr, "tessary: selfcheck win#%u ambient-prime done — starting counted resims\n",
                    sc.window_no);
        sc.pass = 0;
        arm_load();
    } else if (sc.pass == 1) {
        if (sc.set.fault) {
            const uint32_t idx = sc.set.span / 2;
            s_r1[idx].core.ram ^= 1u;
            fprintf(stderr, "tessary: selfcheck win#%u fault injected idx=%u\n", sc.window_no, idx);
        }
        arm_load();
    } else if (sc.pass == 2) {
        arm_load();
    } else {
        report();
    }
}

// Puts the machine back to the saved point and starts the next replay. Anything that fails aborts
// the window, so phase 5 is entered only after a successful load.
void do_load(const char *via) {
    if (!sc.cpu) return abort_window("load with null cpu");
    if (!sc.have_blob) return abort_window("no snap blob");
    sc.load_after_present = false;
    SelfcheckAmbient a{};
    // Read before the load, to log the state around the machine that the previous run left behind.
    M().ambient(&a);
    fprintf(stderr,
            "tessary: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
            "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu "
            "ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
            sc.window_no, int(sc.pass), via, a.dirty_resume, a.irq_resume, a.irq_chk_pc,
            (unsigned long long)a.irq_chk_cyc, (unsigned long long)a.tot_chk, unsigned(a.fast_m), a.code_gen,
            (unsigned long long)a.stores, (unsigned long long)a.irqctx, a.ls_sup, a.ls_mode, a.idle_skip,
            a.ovl, a.txt_div, (unsigned long long)a.kb_clean, (unsigned long long)a.kb_mism);
    if (!M().load(sc.cpu, sc.bios_word, sc.entry_word)) return abort_window("snap load failed");
    // Hands back the vblank offset and host frame noted at save time, so each replay starts from
    // the same two values.
    M().after_load(sc.cpu, sc.snap_csv, sc.snap_host_frame);
    sc.replay_idx = 0;
    const uint32_t pc = sc.cpu->pc;
    if (sc.warming) {
        sc.phase = 5;
        fprintf(stderr, "tessary: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n",
                sc.window_no, pc, sc.set.span, via);
    } else {
        // First counted load of a window: clears the results of the previous window, which
        // report() left in place.
        if (sc.pass == 0) {
            sc.drift = sc.drift_first = sc.cold = sc.cold_first = sc.warm = sc.warm_first = 0;
            sc.drift_parts[0] = '\0';
        }
        ++sc.pass;
        sc.phase = 5;
        SelfcheckRecord now{};
        // Digests taken before any frame has run. A mismatch here comes from the load itself and
        // not from the replayed frames.
        M().digests(sc.cpu, &now);
        const uint64_t cyc = M().cycle_count(), host_f = M().host_frame();
        M().ambient(&a);
        if (sc.pass == 1) {
            sc.post_load = now;
            memcpy(sc.post_load_gpr, sc.cpu->gpr, sizeof sc.post_load_gpr);
            sc.post_load_pc = pc;
            sc.post_load_cyc = cyc;
            sc.post_load_host_frame = host_f;
            fprintf(stderr,
                    "tessary: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x "
                    "cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                    sc.window_no, pc, sc.set.span, now.core.core, now.core.ram, now.core.cpu, now.core.clock,
                    (unsigned long long)cyc, (unsigned long long)host_f, a.ovl, a.freeze);
        } else {
            char parts[128];
            const int n = selfcheck_diff_parts(&sc.post_load, &now, parts, sizeof parts);
            fprintf(stderr,
                    "tessary: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s "
                    "core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu "
                    "ovl=%d freeze=%d\n",
                    sc.window_no, int(sc.pass), pc, sc.set.span, n ? "MISMATCH" : "MATCH", n ? parts : "-",
                    sc.post_load.core.core, now.core.core, sc.post_load.core.ram, now.core.ram,
                    sc.post_load.core.cpu, now.core.cpu, sc.post_load.core.clock, now.core.clock,
                    (unsigned long long)sc.post_load_cyc, (unsigned long long)cyc,
                    (unsigned long long)sc.post_load_host_frame, (unsigned long long)host_f, a.ovl, a.freeze);
            char tag[40];
            // Compared raw beside the digests, so a register difference is logged even when the
            // digests agree.
            const bool gpr_differ = memcmp(sc.post_load_gpr, sc.cpu->gpr, sizeof sc.post_load_gpr) != 0;
            if (n || gpr_differ) {
                snprintf(tag, sizeof tag, n ? "win#%u post_load" : "win#%u post_load_gpr", sc.window_no);
                dump_gpr_diff(tag, sc.post_load_gpr, sc.cpu->gpr);
            }
            if (sc.post_load_pc != pc)
                fprintf(stderr, "tessary: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", sc.window_no,
                        sc.post_load_pc, pc);
        }
    }
    fflush(stderr);
    // Comes last, after the phase is set and the log flushed, because execution may continue at pc
    // without returning here.
    M().resume_at(pc);
}

}  // namespace

extern "C" {

void selfcheck_read_settings(SelfcheckSettings *out) {
    const char *on = getenv("PSX_RB_SELFCHECK");
    // Any value that does not begin with '0' turns the check on, so "yes" works and "01" does not.
    out->enabled = on && on[0] && on[0] != '0';
    out->interval = env_clamped("PSX_RB_SELFCHECK_INTERVAL", 600, 120, 1000000);
    out->span = env_clamped("PSX_RB_SELFCHECK_SPAN", 32, 4, kSelfcheckMaxSpan);
    out->fault = env_num("PSX_RB_SELFCHECK_FAULT", 0) != 0;
    out->prime = env_clamped("PSX_RB_SELFCHECK_PRIME", 1, 0, 4);
    out->mash = env_num("PSX_RB_SELFCHECK_MASH", 0) != 0;
    out->mash_rate = env_clamped("PSX_RB_SELFCHECK_MASH_RATE", 75, 1, 100);
    // The seed is not clamped but cut to its low 32 bits: 4294967296 becomes 0 and then 1 on the
    // next line, since zero is no usable generator state.
    out->mash_seed = uint32_t(env_num("PSX_RB_SELFCHECK_MASH_SEED", 12648430));
    if (!out->mash_seed) out->mash_seed = 1;
}

void selfcheck_set_machine(const SelfcheckMachine *machine) {
    // The table is copied, so the caller's struct need not outlive the call. Null goes back to the
    // real machine.
    s_use_test_machine = machine != nullptr;
    if (machine) s_test_machine = *machine;
}

void selfcheck_reset(void) {
    // The save is discarded through the machine in force now, so reset before switching machines
    // while a save is held.
    if (sc.have_blob) M().discard();
    sc = SelfcheckState{};
}

void selfcheck_status(SelfcheckStatus *out) {
    *out = SelfcheckStatus{sc.phase,           sc.window_no, sc.windows_pass,    sc.windows_fail,
                           sc.windows_aborted, sc.last_cold, sc.last_cold_first, sc.last_warm,
                           sc.last_drift,      sc.set.span,  sc.set.interval};
}

// Returns how many parts differ and writes their names separated by commas: if only ram and cd
// differ, the result is 2 and "ram,cd". names may be null. A short buffer cuts the text but not
// the count.
int selfcheck_diff_parts(const SelfcheckRecord *a, const SelfcheckRecord *b, char *names, size_t n) {
    const struct {
        const char *name;
        uint32_t x, y;
    } parts[] = {{"cpu", a->core.cpu, b->core.cpu},
                 {"clk", a->core.clock, b->core.clock},
                 {"tim", a->core.timers, b->core.timers},
                 {"ram", a->core.ram, b->core.ram},
                 {"dirty", a->core.dirty, b->core.dirty},
                 {"av", a->av, b->av},
                 {"aux", a->aux, b->aux},
                 {"cd", a->cd, b->cd},
                 {"spad", a->spad, b->spad},
                 {"dma", a->dma, b->dma},
                 {"sioR", a->sio.pads, b->sio.pads},
                 {"sioP", a->sio.memcard, b->sio.memcard},
                 {"sioM", a->sio.pacing, b->sio.pacing},
                 {"sioT", a->sio.meta, b->sio.meta}};
    int count = 0;
    size_t used = 0;
    if (names && n) names[0] = '\0';
    for (const auto &p : parts) {
        if (p.x == p.y) continue;
        if (names && n > used) {
            const int w = snprintf(names + used, n - used, "%s%s", count ? "," : "", p.name);
            if (w > 0) used = std::min(n - 1, used + size_t(w));
        }
        ++count;
    }
    return count;
}

// A 32-bit xorshift step. From state 1 the shifts give 0x2001, the same again, then 0x42021, so
// the result is 270369.
uint32_t selfcheck_mash_step(uint32_t *state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Zero maps to itself under the shifts and would repeat for good; a nonzero state cannot reach
    // zero.
    if (!x) x = 0xA5A5A5A5u;
    *state = x;
    return x;
}

void psx_selfcheck_init(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    SelfcheckSettings set{};
    selfcheck_read_settings(&set);
    if (!set.enabled) return;
    // Refused before anything is reset, so the phase is left as it was.
    if (!M().hle_scheduler()) {
        fprintf(stderr, "tessary: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    // Has to come before the assignments below, as it replaces the whole state and would wipe
    // them.
    selfcheck_reset();
    sc.set = set;
    sc.cpu = cpu;
    sc.bios_word = bios_checksum;
    sc.entry_word = entry_pc;
    sc.mash_rng = set.mash_seed;
    sc.phase = 1;
    sc.next_window = kSelfcheckFirstWindow;
    clear_staged();
    fprintf(stderr, "tessary: selfcheck — idle_skip forced off\n");
    fprintf(stderr,
            "tessary: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
            set.interval, set.span, set.fault, set.prime, set.mash, set.mash_rate, set.mash_seed);
}

// Call once per finished frame. It advances the boundary count, then records, replays or checks a
// deadline according to the phase.
void psx_selfcheck_finish_frame(int hold) {
    if (sc.phase == 0) return;
    // Netplay ends the check for good: the save and the overlay freeze are given up and phase 0
    // stays until psx_selfcheck_init runs again.
    if (M().netplay_active()) {
        fprintf(stderr, "tessary: selfcheck off (netplay active)\n");
        if (sc.have_blob) M().discard();
        sc.have_blob = false;
        M().overlay_freeze(0);
        sc.phase = 0;
        return;
    }
    if (sc.phase == 5) M().clear_resume_latch();
    const uint32_t b = ++sc.boundary;
    switch (sc.phase) {
        case 1:
            // hold only delays the opening of a window. Boundaries still count, so an overdue
            // window opens on the first frame that meets all the conditions.
            if (b >= sc.next_window && !hold && M().game_started() && !M().display_24bit() &&
                !M().user_save_pending()) {
                ++sc.window_no;
                clear_staged();
                M().overlay_freeze(1);
                sc.phase = 2;
                sc.arm_deadline = b + kSelfcheckArmFrames;
            }
            break;
        case 2:
            // Pads noted while waiting are dropped at each boundary, so they do not reach the
            // recording.
            clear_staged();
            if (b > sc.arm_deadline) abort_window("no BB-edge save opportunity");
            break;
        case 3: {
            if (M().user_save_pending()) return abort_window("user savestate during record");
            // Frames since the save, counted from 1. Saved at boundary 700 with span 32, boundary
            // 701 fills s_rec[0] and boundary 732 fills s_rec[31] and ends the recording.
            const uint32_t i = b - sc.snap_boundary;
            if (i >= 1 && i <= sc.set.span) {
                SelfcheckRecord &r = s_rec[i - 1];
                r = SelfcheckRecord{};
                M().digests(sc.cpu, &r);
                memcpy(r.pads, sc.staged, sizeof r.pads);
            }
            // Cleared after the copy, so a seat that goes quiet is recorded as not valid instead
            // of repeating its last pad.
            clear_staged();
            if (i >= sc.set.span) {
                sc.pass = 0;
                // A prime of 0 skips the warm-ups, and the first load is then already replay 1.
                sc.warming = sc.set.prime;
                arm_load();
            }
            break;
        }
        case 4:
            if (b > sc.arm_deadline) abort_window("no BB-edge load opportunity");
            break;
        case 5:
            if (M().user_save_pending()) return abort_window("user savestate during replay");
            if (sc.replay_idx < sc.set.span)
                replay_step();
            else
                release_window();
            break;
        default:
            break;
    }
}

void psx_selfcheck_poll(CPUState *cpu, uint32_t hint) {
    if (sc.phase == 4 && !sc.load_after_present && !M().netplay_active()) return do_load("poll");
    if (sc.phase != 2 || !cpu || M().netplay_active()) return;
    // Candidates in order of preference; the first that passes both tests wins, and register 31 is
    // the usual return address.
    const uint32_t cands[5] = {hint, M().last_check_pc(), M().compiled_resume_pc(), cpu->gpr[31], cpu->pc};
    uint32_t pick = 0;
    for (uint32_t c : cands)
        if (address_safe(c) && M().safe_pc(c)) {
            pick = c;
            break;
        }
    // No usable address this time. The phase stays 2, so a later poll tries again until
    // finish_frame finds the deadline passed.
    if (!pick) return;
    // The save must carry the chosen PC, but the live CPU must run on undisturbed, so only a copy
    // is changed.
    CPUState copy = *cpu;
    copy.pc = pick;
    const size_t bytes = M().save(&copy, sc.bios_word, sc.entry_word);
    if (!bytes) return abort_window("snap save failed");
    sc.have_blob = true;
    // These three values anchor the window: the boundary numbers the recorded frames, and the
    // other two go to after_load at each load.
    sc.snap_boundary = sc.boundary;
    sc.snap_csv = M().cycles_since_vblank();
    sc.snap_host_frame = M().host_frame();
    sc.phase = 3;
    clear_staged();
    fprintf(stderr,
            "tessary: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
            sc.window_no, sc.boundary, pick, bytes, sc.set.span, sc.snap_csv,
            (unsigned long long)sc.snap_host_frame, pick != hint ? " (picked)" : "");
}

void psx_selfcheck_flush_load(void) {
    // Carries out the load that arm_load asked for; in other phases the call does nothing, so it
    // may be made every frame.
    if (sc.phase == 4 && sc.load_after_present && !M().netplay_active()) do_load("present");
}

int psx_selfcheck_enabled(void) { return sc.phase != 0; }
// Covers phase 2 as well, unlike the predicates below, so it is already true while the window
// looks for a save point.
int psx_selfcheck_defer_present(void) { return sc.phase >= 2 && sc.phase <= 5; }
int psx_selfcheck_resim_active(void) { return sc.phase >= 3 && sc.phase <= 5; }
int psx_selfcheck_input_locked(void) { return sc.phase >= 3 && sc.phase <= 5; }
// Leaves out recording, where input still comes from the players or the masher and not from s_rec.
int psx_selfcheck_replay_input(void) { return sc.phase >= 4 && sc.phase <= 5; }

void psx_selfcheck_note_pad(int seat, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                            uint8_t type) {
    // Replays must not alter the staged pads, so notes count only while armed or recording. A
    // second note for a seat in one frame replaces the first.
    if ((sc.phase != 2 && sc.phase != 3) || seat < 0 || seat > 7) return;
    sc.staged[seat] = PsxNetPad{buttons, lx, ly, rx, ry, type, 1};
}

// Returns 1 with a generated button word, or 0 with *word untouched. It stops at phase 3, since
// replays take their pads from the recording.
int psx_selfcheck_mash_override(uint16_t *word) {
    if (!sc.set.mash || sc.phase < 1 || sc.phase > 3 || !word) return 0;
    // Draws at most once per boundary, so several calls within one frame see the same word and do
    // not advance the generator.
    if (sc.mash_latched != int64_t(sc.boundary)) {
        sc.mash_latched = int64_t(sc.boundary);
        const uint16_t before = sc.mash_word;
        // The current word, pressed or released, is kept until the hold runs out.
        if (sc.mash_hold) {
            --sc.mash_hold;
        } else if (selfcheck_mash_step(&sc.mash_rng) % 100 < sc.set.mash_rate) {
            static const uint16_t kButtons[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                                  0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
            // One to three draws from the table. The same button may come up twice, so fewer
            // distinct ones can result. The order of the draws fixes the input that a seed
            // produces.
            const uint32_t k = selfcheck_mash_step(&sc.mash_rng) % 3;
            uint16_t pressed = 0;
            for (uint32_t i = 0; i <= k; ++i) pressed |= kButtons[selfcheck_mash_step(&sc.mash_rng) % 12];
            if (selfcheck_mash_step(&sc.mash_rng) % 100 < 8) pressed |= 0x0008;
            // Inverted to active low: pressed 0x0050 becomes 0xFFAF.
            sc.mash_word = uint16_t(~pressed);
            // One to three further frames, so a press lasts two to four in all; the released
            // branch below lasts one to three.
            sc.mash_hold = selfcheck_mash_step(&sc.mash_rng) % 3 + 1;
        } else {
            sc.mash_word = 0xFFFF;
            sc.mash_hold = selfcheck_mash_step(&sc.mash_rng) % 3;
        }
        // Counts changes of the word, not draws: drawing the same word again adds nothing. The
        // total runs on across windows.
        if (sc.mash_word != before) ++sc.mash_edges;
    }
    *word = sc.mash_word;
    return 1;
}

}  // extern "C"
