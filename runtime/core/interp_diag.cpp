// Interpreter dispatch diagnostics: the PC table and dispatch bitmaps, the
// last refusal, the pending-pc-zero latch, re-entry statistics, the
// call/return watch ring and the instruction-log marker.

#include "core/interp_diag.h"

#include "core/core_native_hooks.h"

#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/dispatch_neighbours.h"
#include "core/fntrace.h"
#include "core/interpreter.h"
#include "core/text_appender.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

// The cur_frame value 0xFFFFFFFF marks a site with no note yet, so the first dirty_ram_site_note
// opens a frame without pushing an empty one into the ring.
DirtyRamSiteStats s_reentry_954 = {{}, 0, 0, 0xFFFFFFFFu, 0};
DirtyRamSiteStats s_dispatch_954 = {{}, 0, 0, 0xFFFFFFFFu, 0};
DirtyRamSiteStats s_dispatch_6264 = {{}, 0, 0, 0xFFFFFFFFu, 0};

// The entry being interpreted at each dispatch depth and the instruction
// count when it began.
struct RunMark {
    DirtyRamPcEntry *entry;
    uint32_t addr, ra, sp;
    uint64_t start;
};
RunMark s_run_marks[64];

// Start, guard and end of a run find the same mark only if g_psx_dispatch_depth is equal at all
// three calls. The mask keeps the index within the 64 slots.
RunMark &run_mark() { return s_run_marks[uint32_t(g_psx_dispatch_depth) & 63u]; }

// Open addressing with linear probing from a multiplicative hash; wrapping by the mask needs a
// power-of-two table length. A free slot ends the search, so clearing a single entry would hide
// those placed after it. Null means absent or, with insert, that each probed slot belongs to
// another address.
DirtyRamPcEntry *pc_slot(uint32_t phys, bool insert) {
    uint32_t start = phys * 0x9E3779B1u;
    for (uint32_t k = 0; k < DIRTY_RAM_PC_TABLE_PROBES; ++k) {
        DirtyRamPcEntry &e = g_dirty_ram_pc_table[(start + k) & (DIRTY_RAM_PC_TABLE_LEN - 1)];
        if (e.addr == phys) return &e;
        if (e.addr == 0) {
            if (!insert) return nullptr;
            e.addr = phys;
            return &e;
        }
    }
    return nullptr;
}

// One bit stands for one instruction word, so a bitmap word spans 128 bytes and the 0xFFFF mask
// folds addresses 8 MB apart together. For 0x8001A954 the physical address is 0x1A954, giving word
// 850 and bit 21, and the top three bits are 4, so segment bitmap 1 is marked as well.
void mark_bitmaps(uint32_t addr) {
    uint32_t phys = addr & 0x1FFFFFFFu;
    uint32_t word = (phys >> 7) & 0xFFFFu, bit = 1u << ((phys >> 2) & 31u);
    g_dirty_ram_dispatch_pc_bitmap[word] |= bit;
    uint32_t seg = addr >> 29;
    int idx = seg < 4 ? 0 : seg == 4 ? 1 : seg == 5 ? 2 : -1;
    if (idx >= 0) g_dirty_ram_dispatch_seg_bitmap[idx][word] |= bit;
}

}  // namespace

extern "C" {

DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_LEN];
uint64_t g_dirty_ram_blocks_run;
uint64_t g_dirty_window_dispatches;
uint64_t g_pczero_count;
uint32_t g_pczero_first_entry, g_pczero_first_ra, g_pczero_first_exc, g_pczero_first_safe_pc;
uint32_t g_pczero_first_async_rfe;

const char *g_dirty_ram_last_unsupported_reason;
uint32_t g_dirty_ram_last_unsupported_insn, g_dirty_ram_last_unsupported_pc;
uint32_t g_dirty_ram_last_unsupported_insns, g_dirty_ram_last_unsupported_entry_sp;
uint32_t g_dirty_ram_last_unsupported_entry_ra, g_dirty_ram_last_unsupported_entry;
uint64_t g_dirty_ram_unsupported_midblock;

uint32_t g_callret_lo, g_callret_hi;
uint64_t g_callret_seq;
CallRetRecord g_callret_ring[64];

DirtyRamInsnLog g_dirty_ram_insn_log;
uint64_t g_dirty_ram_insn_log_seq;
uint32_t g_insn_freeze_addr;
uint64_t g_insn_freeze_count, g_insn_freeze_nth;

void dirty_ram_note_window_dispatch(uint32_t addr) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys < 0x10000u || (phys < g_psx_ram_size && phys >= g_overlay_region_floor) ||
        dirty_ram_is_dirty(addr))
        ++g_dirty_window_dispatches;
}

uint64_t g_dirty_pump_count;
uint64_t g_dirty_pump_max_gap_insns;

void dirty_ram_diag_note_dispatch_site(uint32_t addr) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys == 0x0001A954u)
        dirty_ram_site_note(&s_dispatch_954);
    else if (phys == 0x00046264u)
        dirty_ram_site_note(&s_dispatch_6264);
}

DirtyRamPcEntry *dirty_ram_diag_note_entry(CPUState *cpu, uint32_t addr) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    mark_bitmaps(addr);
    DirtyRamPcEntry *e = pc_slot(phys, true);
    if (e) {
        ++e->dispatches;
        // A dispatch to the chain target counts only in dispatches. The CRC lookup and the return
        // address are taken just for the other entries, so they describe the last of those.
        if (addr != g_dirty_interp_chain_target) {
            ++e->not_chained;
            uint32_t resident = 0;
            e->resident_crc = g_core_native_hooks.psx_overlay_resident_crc_at(phys, &resident);
            e->resident = resident ? 1 : 0;
            e->last_ra = cpu->gpr[31];
        }
    }
    dirty_ram_note_window_dispatch(addr);
    // Zero in g_insn_freeze_nth disarms the freeze. The count moves only on matching dispatches
    // while the log is not frozen; with nth at 3 the third match freezes it.
    if (g_insn_freeze_nth && phys == (g_insn_freeze_addr & 0x1FFFFFFFu) && !g_insn_log_frozen &&
        ++g_insn_freeze_count == g_insn_freeze_nth)
        g_insn_log_frozen = 1;
    return e;
}

// Return address and stack pointer are saved now because the run may change both registers before
// a refusal is recorded.
void dirty_ram_diag_note_run_start(CPUState *cpu, uint32_t addr, DirtyRamPcEntry *entry) {
    run_mark() = RunMark{entry, addr, cpu->gpr[31], cpu->gpr[29], g_dirty_ram_insns_run};
}

void dirty_ram_diag_note_guard(uint32_t pc, uint32_t word) {
    const RunMark &m = run_mark();
    g_dirty_ram_last_unsupported_entry = m.addr;
    g_dirty_ram_last_unsupported_entry_ra = m.ra;
    g_dirty_ram_last_unsupported_entry_sp = m.sp;
    g_dirty_ram_last_unsupported_insns = uint32_t(g_dirty_ram_insns_run - m.start);
    g_dirty_ram_last_unsupported_pc = pc;
    g_dirty_ram_last_unsupported_insn = word;
    g_dirty_ram_last_unsupported_reason = "instruction guard";
}

void dirty_ram_diag_note_run_end(CPUState *cpu) {
    ++g_dirty_ram_blocks_run;
    RunMark &m = run_mark();
    const uint64_t insns = g_dirty_ram_insns_run - m.start;
    if (m.entry) m.entry->insns += insns;
    if (g_unsupported_seen) {
        g_dirty_ram_last_unsupported_entry = m.addr;
        g_dirty_ram_last_unsupported_entry_ra = m.ra;
        g_dirty_ram_last_unsupported_entry_sp = m.sp;
        g_dirty_ram_last_unsupported_insns = uint32_t(insns);
        g_dirty_ram_last_unsupported_pc = g_unsupported_pc;
        g_dirty_ram_last_unsupported_insn = g_unsupported_insn;
        g_dirty_ram_last_unsupported_reason = g_unsupported_reason;
        if (insns > 1) ++g_dirty_ram_unsupported_midblock;
    }
    if (cpu->pc == 0 && !g_psx_call_bail) {
        // Only the first pending zero latches its details; later ones just raise the count. The
        // return address is the one at the end of the run, while m.addr is from its start.
        if (g_pczero_count++ == 0) {
            g_pczero_first_entry = m.addr;
            g_pczero_first_ra = cpu->gpr[31];
            g_pczero_first_exc = uint32_t(psx_get_in_exception());
            g_pczero_first_safe_pc = g_dirty_safe_resume_pc;
            g_pczero_first_async_rfe = g_async_rfe_resume_pc;
        }
    }
    // With the entry cleared and the start moved up, another end at this depth without a new start
    // adds no instructions to a table entry.
    m.entry = nullptr;
    m.start = g_dirty_ram_insns_run;
}

void dirty_ram_diag_note_reentry(uint32_t addr) {
    if ((addr & 0x1FFFFFFFu) == 0x0001A954u) dirty_ram_site_note(&s_reentry_954);
}

const DirtyRamPcEntry *dirty_ram_pc_table_find(uint32_t phys) { return pc_slot(phys & 0x1FFFFFFFu, false); }

// A frame is closed only when a note arrives in a different frame, so frames without notes leave
// no ring entry and max_count leaves out the open frame. Notes in frames 10, 10 and 12 store frame
// 10 with count 2 and leave frame 12 open with count 1.
void dirty_ram_site_note(DirtyRamSiteStats *site) {
    const uint32_t frame = uint32_t(s_frame_count);
    if (site->cur_frame == frame) {
        ++site->cur_count;
        return;
    }
    if (site->cur_frame != 0xFFFFFFFFu) {
        site->ring[site->closed % 32] =
            DirtyRamSiteFrame{site->cur_frame, site->cur_count, psx_get_cycle_count()};
        ++site->closed;
        if (site->cur_count > site->max_count) site->max_count = site->cur_count;
    }
    site->cur_frame = frame;
    site->cur_count = 1;
}

int site_json(char *buf, int size, const char *name, const DirtyRamSiteStats *site) {
    if (!buf || size <= 0 || !site) return 0;
    TextAppender o{buf, size};
    o.add("  \"%s\": {\"max_per_frame\": %u, \"cur_frame\": %u, \"cur_count\": %u, \"history\": [", name,
          site->max_count, site->cur_frame, site->cur_count);
    uint64_t n = site->closed < 32 ? site->closed : 32;
    // Oldest first: with 40 frames closed, n is 32 and the first index is 8, the oldest still
    // held. Requiring 96 free bytes drops whole entries in a small buffer instead of cutting one.
    for (uint64_t k = 0; k < n && o.left() >= 96; ++k) {
        const DirtyRamSiteFrame &f = site->ring[(site->closed - n + k) % 32];
        o.add("%s{\"f\": %u, \"n\": %u, \"cyc\": %llu}", k ? ", " : "", f.frame, f.count,
              (unsigned long long)f.cycle);
    }
    o.add("]},\n");
    return o.len;
}

int dirty_ram_re954_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    // Each part ends in a comma and a newline, so the result is a fragment that needs another
    // member after it. A part given no remaining space adds 0.
    int len = site_json(buf, size, "reentry_interp_8001A954", &s_reentry_954);
    len += site_json(buf + len, size - len, "dispatch_8001A954", &s_dispatch_954);
    len += site_json(buf + len, size - len, "dispatch_80046264", &s_dispatch_6264);
    return len;
}

int callret_armed(void) { return g_callret_lo < g_callret_hi; }

void dirty_ram_log_marker(uint32_t pc, uint32_t value, uint32_t kind) {
    if (g_insn_log_frozen) return;
    g_dirty_ram_insn_log = DirtyRamInsnLog{};
    g_dirty_ram_insn_log.seq = g_dirty_ram_insn_log_seq;
    g_dirty_ram_insn_log.pc = pc;
    g_dirty_ram_insn_log.value = value;
    g_dirty_ram_insn_log.kind = uint8_t(kind - 56);
    g_dirty_ram_insn_log.frame = uint32_t(s_frame_count);
    ++g_dirty_ram_insn_log_seq;
}

}  // extern "C"
