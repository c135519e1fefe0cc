// The post-load present probe: baselines, per-vblank deltas, stall
// tracking with two small address tables, the print rule and the lines;
// and the machine's sampler that reads the counters it traces.

#include "gpu/present/post_load_probe.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/messages.h"
#include "core/core_debug_hooks.h"
#include "core/idle_skip.h"
#include "core/interp_diag.h"
#include "core/interpreter.h"
#include "core/io_registers.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu_diag.h"
#include "gpu/core/gpu_display.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/host_time.h"
#include "include/psx_cycles.h"
#include "include/psx_dispatch.h"
#include "include/psx_interrupts.h"
#include "include/psx_memory.h"
#include "include/psx_scheduler.h"
#include "native/overlay_loader.h"
#include "native/vsync_query_hle.h"

namespace {

// Arming clears the totals and address tables and takes a baseline sample; each vblank then takes
// a new sample, subtracts the baseline, updates the totals and stall state, prints if due, and
// makes the new sample the baseline. Samples come through a replaceable function pointer, so the
// delta and stall logic doesn't depend on the machine. All state is file-wide and unlocked, which
// is why arming, vblanks and dumps belong on one thread. When the countdown reaches zero the probe
// goes idle, but its tables stay readable until it is armed again.
constexpr int kProbeVblanks = 300;
constexpr int kTableSlots = 8;

// Only the first `used` slots are meaningful, in the order the addresses were first seen. A zeroed
// table is an empty one, which is how the tables are reset.
struct PcTable {
    std::uint32_t pc[kTableSlots];
    int n[kTableSlots];
    int used;
};

void machine_sample(PostLoadProbeSample* s);

// Never null: the setter replaces null with machine_sample, so callers use it without a test.
void (*s_sampler)(PostLoadProbeSample*) = machine_sample;
int s_post_load_probe_left = 0;
int s_post_load_probe_i = 0;
PostLoadProbeSample s_base{};  // the previous vblank's reading
std::uint64_t s_post_load_probe_swap_tot = 0, s_post_load_probe_skip_tot = 0, s_post_load_probe_dirty_tot = 0,
              s_post_load_probe_gp0_tot = 0;
int s_post_load_probe_in_stall = 0, s_post_load_probe_stall_run = 0;
// s_stall collects interrupt-check (or resume) and function addresses, s_live the CPU's pc values.
// Both cover only the stall in progress.
PcTable s_stall{}, s_live{};

// Counts an address: its slot grows by one, or it takes the next free
// slot; with all slots used it is dropped. A count that would overflow
// becomes -1 and stays there.
void table_count(PcTable& t, std::uint32_t pc) {
    for (int i = 0; i < t.used; ++i) {
        if (t.pc[i] != pc) continue;
        if (t.n[i] >= 0) t.n[i] = t.n[i] == INT_MAX ? -1 : t.n[i] + 1;
        return;
    }
    if (t.used >= kTableSlots) return;
    t.pc[t.used] = pc;
    t.n[t.used] = 1;
    ++t.used;
}

// The entries of a table on the line its caller began: " 0x%08X×%u" each.
void table_entries(const PcTable& t) {
    // The two escaped bytes are the UTF-8 multiplication sign. A count that has overflowed to -1
    // prints as 4294967295.
    for (int i = 0; i < t.used; ++i) std::fprintf(stderr, " 0x%08X\xC3\x97%u", t.pc[i], unsigned(t.n[i]));
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Unsigned subtraction stays right across a wrap: from 2^64-3 to 2 gives 5. A total that goes down
// would give a huge number instead, so counters passed here must only grow.
std::uint64_t d(std::uint64_t now, std::uint64_t base) { return now - base; }
using ull = unsigned long long;

// Clearing the record first matters because some fields are filled conditionally: without a CPU
// the register fields stay 0, and rect_dirty stays 0 while the display has no size.
void machine_sample(PostLoadProbeSample* s) {
    *s = PostLoadProbeSample{};
    // The presenter hands out what it counted since the last take; the
    // sample carries running totals.
    static std::uint64_t swaps = 0, skips = 0, marks = 0;
    std::uint64_t d_skips = 0, d_swaps = 0, d_marks = 0;
    int forced = 0;
    gl_renderer_present_probe_take(&d_skips, &d_swaps, &d_marks, &forced);
    // Takes of 3 and then 2 swaps give totals of 3 and then 5. Arming does not rewind these
    // totals, which does no harm since the probe uses only their differences.
    s->swaps = swaps += d_swaps;
    s->skips = skips += d_skips;
    s->dirty_marks = marks += d_marks;
    s->force = forced > 0 ? 1 : 0;
    s->gp0 = gpu_get_gp0_count();
    std::uint64_t deliveries[6] = {};
    psx_interrupt_delivery_diag(deliveries);
    s->vb_delivered = deliveries[1];
    std::uint64_t source_deliveries[12] = {}, source_cycles[12] = {};
    // Only the raised-vblank count is kept from this call; the two arrays receive values the
    // sample doesn't carry.
    psx_interrupt_source_diag(source_deliveries, source_cycles, &s->vb_raised);
    s->vb_acked = g_vblank_ack_count;
    s->dirty_blocks = g_dirty_ram_blocks_run;
    s->dirty_insns = g_dirty_ram_insns_run;
    s->dirty_pumps = g_dirty_pump_count;
    s->stores = g_guest_store_count;
    s->cycles = psx_get_cycle_count();
    psx_interrupt_check_path_diag(s->chk);
    overlay_loader_get_ci_skip_diag(&s->ci[0], &s->ci[1], &s->ci[2], &s->ci[3], &s->ci[4], &s->ci[5]);
    s->idle_n = g_idle_skip_count;
    s->idle_cyc = g_idle_skip_cycles;
    psx_vsync_query_hle_horizon_totals(&s->hz_n, &s->hz_cyc);
    s->host_counter = psx_host_counter();
    s->host_frequency = psx_host_frequency();
    // The CPU pointer may be null, and its read32 callback is tested separately before guest
    // memory is read. In MIPS numbering, cop0 12 and 13 are status and cause, gpr 28 is the global
    // pointer and gpr 31 the return address.
    if (CPUState* cpu = debug_cpu_ptr) {
        s->sr = cpu->cop0[12];
        s->cause = cpu->cop0[13];
        s->tcb = psx_sched_current_tcb(cpu);
        if (cpu->read32) {
            s->gp9f8 = std::int32_t(cpu->read32(cpu->gpr[28] + 0x9F8));
            s->gpa48 = std::int32_t(cpu->read32(cpu->gpr[28] + 0xA48));
        }
        s->live_pc = cpu->pc;
        s->ra = cpu->gpr[31];
    }
    s->irq_pc = psx_last_irq_check_pc();
    s->resume_pc = psx_compiled_irq_resume_pc();
    s->func = g_debug_current_func_addr;
    s->store_pc = g_debug_last_store_pc;
    s->idle_pc = g_idle_skip_last_pc;
    s->unit = int(overlay_loader_call_unit_depth());
    s->disp = int(g_psx_dispatch_depth);
    std::uint64_t checks = 0, cool = 0, entries = 0, blocks = 0;
    std::uint32_t dispatches = 0, exc = 0;
    // Of the six values filled in here, only exc and cool go into the sample, narrowed to int.
    psx_get_freeze_diag(&checks, &dispatches, &exc, &cool, &entries, &blocks);
    s->exc = int(exc);
    s->cool = int(cool);
    s->istat = i_stat;
    s->imask = i_mask;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    s->disp_w = info.width;
    s->disp_h = info.height;
    s->disp_x = info.display_x;
    s->disp_y = info.display_y;
    s->disp_off = info.disabled ? 1 : 0;
    s->disp_d24 = info.depth24 ? 1 : 0;
    if (info.width > 0 && info.height > 0)
        s->rect_dirty =
            gl_renderer_present_rect_dirty(info.display_x, info.display_y, info.width, info.height);
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    s->cd_pend = cd.pending_active ? 1 : 0;
    s->cd_cmd = cd.pending_cmd;
    s->cd_dly = int(cd.pending_due_in);
    s->cd_read = cd.reading ? 1 : 0;
    s->cd_rdly = cd.read_delay;
    s->cd_xa = cdrom_xa_stream_active() ? 1 : 0;
    s->cd_wait = cdrom_savestate_cd_wait_active() ? 1 : 0;
    s->cd_boost = cdrom_savestate_boost_vblanks_remaining();
}

}  // namespace

void post_load_probe_set_sampler(void (*sample)(PostLoadProbeSample* out)) {
    // Changing the sampler takes no new baseline. Set it before arming, or the first deltas mix
    // readings from two sources.
    s_sampler = sample ? sample : machine_sample;
}

void post_load_probe_arm() {
    s_post_load_probe_left = kProbeVblanks;
    s_post_load_probe_i = 0;
    s_post_load_probe_swap_tot = s_post_load_probe_skip_tot = s_post_load_probe_dirty_tot = 0;
    s_post_load_probe_gp0_tot = 0;
    s_post_load_probe_in_stall = s_post_load_probe_stall_run = 0;
    s_stall = PcTable{};
    s_live = PcTable{};
    // The presenter's counts are reset before the baseline is sampled, so presents from before
    // arming don't show up in the first vblank's delta.
    gl_renderer_present_probe_reset();
    s_sampler(&s_base);
}

void post_load_probe_arm_from_env() {
    const char* v = std::getenv("PSX_POST_LOAD_PROBE");
    // Only the first character is looked at, so "1" and "10" both arm the probe. Stopping just
    // zeroes the countdown and prints no summary.
    if (!v || v[0] != '1') {
        s_post_load_probe_left = 0;
        return;
    }
    post_load_probe_arm();
    std::fprintf(
        stderr,
        "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
    std::fflush(stderr);
}

int post_load_probe_left() { return s_post_load_probe_left; }

extern "C" {

void post_load_probe_stall_pc_dump(const char* label) {
    std::fprintf(stderr, "post_load_probe stall_pcs (%s):", label ? label : "");
    table_entries(s_stall);
}
void post_load_probe_live_pc_dump(const char* label) {
    std::fprintf(stderr, "post_load_probe live_pcs (%s):", label ? label : "");
    table_entries(s_live);
}

void post_load_probe_on_vblank(int turbo, int reached) {
    if (s_post_load_probe_left <= 0) return;
    // Both counters move before anything is printed, so the numbers run from 1 to 300 and the
    // countdown is already 0 while vblank 300 is handled.
    ++s_post_load_probe_i;
    --s_post_load_probe_left;
    PostLoadProbeSample now{};
    s_sampler(&now);
    // This is a reference, not a copy, so s_base must not be overwritten until the deltas have
    // been printed.
    const PostLoadProbeSample& b = s_base;
    const std::uint64_t swap = d(now.swaps, b.swaps), skip = d(now.skips, b.skips),
                        dirty = d(now.dirty_marks, b.dirty_marks), gp0 = d(now.gp0, b.gp0);
    s_post_load_probe_swap_tot += swap;
    s_post_load_probe_skip_tot += skip;
    s_post_load_probe_dirty_tot += dirty;
    s_post_load_probe_gp0_tot += gp0;
    // A frequency of 0 becomes 1 to keep the division defined. At 10,000,000 ticks per second, a
    // change of 166,667 ticks gives 16.67 ms.
    const std::uint64_t freq = now.host_frequency ? now.host_frequency : 1;
    const double host_ms = double(d(now.host_counter, b.host_counter)) * 1000.0 / double(freq);
    const int i = s_post_load_probe_i;

    // A vblank in which the guest sent the GPU nothing is a stall vblank.
    const bool stall = gp0 == 0;
    if (stall) {
        ++s_post_load_probe_stall_run;
        s_post_load_probe_in_stall = 1;
        // The resume address stands in when no interrupt-check address is known. If func is the
        // same address it is counted again below, so a 10-vblank stall can show a count of 20.
        table_count(s_stall, now.irq_pc ? now.irq_pc : now.resume_pc);
        if (now.func) table_count(s_stall, now.func);
        if (now.live_pc) table_count(s_live, now.live_pc);
    } else if (s_post_load_probe_in_stall) {
        // Reached on the first vblank with GP0 words after a stall. The addresses in this line are
        // from this vblank; those from the stall itself are in the tables dumped next.
        std::fprintf(
            stderr,
            "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
            "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
            i, s_post_load_probe_stall_run, now.irq_pc, now.resume_pc, now.func, now.live_pc, now.ra,
            now.unit, now.disp);
        if (s_stall.used || s_live.used) {
            post_load_probe_stall_pc_dump("end");
            post_load_probe_live_pc_dump("end");
        }
        s_post_load_probe_in_stall = 0;
        s_post_load_probe_stall_run = 0;
        // Emptied so that the next stall reports only its own addresses and gets all the slots.
        s_stall = PcTable{};
        s_live = PcTable{};
    }

    const bool last = s_post_load_probe_left == 0;
    // Without stalls this prints vblanks 1 to 32, then 45, 60 and so on up to 300, 50 lines in
    // all.
    if (stall || i <= 32 || i % 15 == 0 || last) {
        // Arguments must keep the order of the format's fields, and 64-bit values go through ull
        // because %llu needs unsigned long long. iec is bit 0 of the status register, the current
        // interrupt enable, and im2 is bit 10, a mask bit.
        std::fprintf(
            stderr,
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
            "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
            "rect_dirty=%d fb=%ux%u@(%d,%d) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d "
            "rdly=%d "
            "xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) "
            "tcb=0x%08X "
            "gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
            "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
            "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u "
            "svc=%llu) idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
            i, now.live_pc, now.ra, now.irq_pc, now.resume_pc, now.func, now.store_pc, now.idle_pc, now.unit,
            now.disp, turbo, reached, ull(swap), ull(skip), ull(dirty), now.force, now.rect_dirty,
            unsigned(now.disp_w), unsigned(now.disp_h), now.disp_x, now.disp_y, now.disp_off, now.disp_d24,
            ull(gp0), now.cd_pend, now.cd_cmd, now.cd_dly, now.cd_read, now.cd_rdly, now.cd_xa, now.cd_wait,
            now.cd_boost, now.exc, now.cool, now.istat, now.imask, ull(d(now.vb_raised, b.vb_raised)),
            ull(d(now.vb_delivered, b.vb_delivered)), ull(d(now.vb_acked, b.vb_acked)), now.tcb, now.gp9f8,
            now.gpa48, ull(d(now.dirty_blocks, b.dirty_blocks)), ull(d(now.dirty_insns, b.dirty_insns)),
            ull(d(now.dirty_pumps, b.dirty_pumps)), ull(d(now.stores, b.stores)), now.sr, int(now.sr & 1u),
            int((now.sr >> 10) & 1u), now.cause, ull(d(now.cycles, b.cycles)), host_ms,
            ull(d(now.chk[0], b.chk[0])), ull(d(now.chk[1], b.chk[1])), ull(d(now.chk[2], b.chk[2])),
            ull(d(now.chk[3], b.chk[3])), ull(d(now.chk[4], b.chk[4])), ull(d(now.chk[5], b.chk[5])),
            ull(d(now.ci[0], b.ci[0])), ull(d(now.ci[1], b.ci[1])), ull(d(now.ci[2], b.ci[2])),
            ull(d(now.ci[3], b.ci[3])), ull(d(now.ci[4], b.ci[4])), ull(d(now.ci[5], b.ci[5])),
            ull(d(now.adv_n, b.adv_n)), ull(d(now.adv_sum, b.adv_sum)), now.adv_max,
            ull(d(now.adv_svc, b.adv_svc)), ull(d(now.idle_n, b.idle_n)), ull(d(now.idle_cyc, b.idle_cyc)),
            ull(d(now.hz_n, b.hz_n)), ull(d(now.hz_cyc, b.hz_cyc)));
    }
    // Moves on every probed vblank, printed or not, so a line's deltas cover one vblank and not
    // the gap since the last line.
    s_base = now;
    if (last) {
        // A stall still running at the end gets no STALL_END line, so its addresses are dumped
        // here.
        if (s_post_load_probe_in_stall) {
            post_load_probe_stall_pc_dump("done-still-stalled");
            post_load_probe_live_pc_dump("done-still-stalled");
        }
        std::fprintf(stderr,
                     "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                     i, ull(s_post_load_probe_swap_tot), ull(s_post_load_probe_skip_tot),
                     ull(s_post_load_probe_dirty_tot), ull(s_post_load_probe_gp0_tot));
    }
    std::fflush(stderr);
}

}  // extern "C"
