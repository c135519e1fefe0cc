// The freeze check: one reply gathering the counters that tell whether the
// emulation thread still dispatches guest code, whether it is caught in an
// exception or interrupt loop, what the serial port and memory cards are
// doing, and which guest functions ran most in the recent past.

#include <cstdint>

#include "core/core_debug_hooks.h"
#include "core/dirty_ram_dispatch.h"
#include "core/fntrace.h"
#include "core/interp_diag.h"
#include "core/interpreter.h"
#include "core/precise_slices.h"
#include "core/text_appender.h"
#include "debug/debug_commands.h"
#include "debug/debug_instruments.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "devices/sio.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

// The count is a lower bound on the calls made in the window: a function that was evicted and
// shows up again starts over at 1.
struct HistEntry {
    uint32_t func;
    uint32_t count;
};

// Histogram of at most 16 distinct functions over the last `window` entry
// records, in order of first appearance. A newcomer replaces the entry with
// the smallest count (lowest index among equals) only while that count is
// at most 1. Returns the entry count; sorted by count, largest first, equal
// counts keeping their order.
int recent_histogram(const FnEntryRecord *ring, uint64_t total, uint32_t window, HistEntry hist[16],
                     uint32_t *recent_total, uint32_t *fmin, uint32_t *fmax) {
    *recent_total = 0;
    *fmin = *fmax = 0;
    // With no ring or no records the outputs stay at zero and no histogram entry is written, so
    // the reply carries an empty list and a zero address range.
    if (!ring || total == 0) return 0;
    // Taking the smaller of the two keeps total - n from wrapping below zero. With 100 records and
    // a window of 256, n is 100 and the scan starts at record 0; with 1000 records it is 256 and
    // the scan covers 744 to 999.
    const uint64_t n = total < window ? total : window;
    *recent_total = uint32_t(n);
    int used = 0;
    // s is a running record number, not a slot. The modulo maps it onto the ring, so the scan goes
    // from older to newer even where the window crosses the end of the array.
    for (uint64_t s = total - n; s < total; ++s) {
        const uint32_t f = ring[s % DEBUG_FN_RING_LEN].func;
        // The first record seeds both bounds. Without that, the zero already in *fmin would be
        // below every real address and would stay the minimum.
        if (s == total - n || f < *fmin) *fmin = f;
        if (s == total - n || f > *fmax) *fmax = f;
        int at = -1;
        for (int i = 0; i < used; ++i) {
            if (hist[i].func == f) {
                at = i;
                break;
            }
        }
        if (at >= 0) {
            ++hist[at].count;
        } else if (used < 16) {
            hist[used++] = HistEntry{f, 1};
        } else {
            int low = 0;
            for (int i = 1; i < 16; ++i) {
                if (hist[i].count < hist[low].count) low = i;
            }
            // The newcomer takes over the slot it evicts and does not go to the end. If 16
            // functions were each seen once, a 17th overwrites index 0. Once the smallest count is
            // 2 or more, newcomers are left out of the table but still count towards recent_total
            // and the address bounds.
            if (hist[low].count <= 1) hist[low] = HistEntry{f, 1};
        }
    }
    // Insertion sort keeps equal counts in their order.
    for (int i = 1; i < used; ++i) {
        const HistEntry e = hist[i];
        int j = i;
        // The strict comparison stops at an equal count, which keeps the sort stable. Counts 1, 3,
        // 2 become 3, 1, 2 and then 3, 2, 1.
        while (j > 0 && hist[j - 1].count < e.count) {
            hist[j] = hist[j - 1];
            --j;
        }
        hist[j] = e;
    }
    return used;
}

// Takes the exception, serial and histogram figures into locals first, then appends one JSON
// object piece by piece to a stack buffer and sends it as a single line. The pieces depend on
// their order, since each one ends with the comma that the next one needs.
void cmd_freeze_check(int id, const char *line) {
    int window = json_get_int(line, "window", 256);
    // Zero and negative requests become 1, so the later cast to uint32_t cannot turn a negative
    // number into a huge window.
    if (window < 1) window = 1;
    if (window > 65536) window = 65536;

    uint64_t total_checks = 0, cooldown = 0, exc_entries = 0, reentry_blocks = 0;
    uint32_t dispatch_count = 0, in_exc = 0;
    psx_get_freeze_diag(&total_checks, &dispatch_count, &in_exc, &cooldown, &exc_entries, &reentry_blocks);
    uint32_t sio_pending = 0;
    int32_t sio_countdown = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    int card_active = 0;
    sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &card_active);
    const SioIrqRecord *irq_ring = nullptr;
    uint32_t irq_index = 0;
    const uint32_t sio_irq_total = sio_get_irq_ring(&irq_ring, &irq_index);

    // The array is left uninitialised. Only the first hist_n entries hold values, so no reader may
    // go past that count.
    HistEntry hist[16];
    uint32_t recent_total = 0, fmin = 0, fmax = 0;
    const int hist_n = recent_histogram(debug_fn_entry_ring(), debug_fn_entry_total(), uint32_t(window), hist,
                                        &recent_total, &fmin, &fmax);
    // This is a reference to the live global and not a copy, so the slice fields are read only
    // when their piece of the reply is formatted.
    const PsxSliceDiag &sl = g_psx_slice_diag;

    char buf[8192];
    TextAppender out{buf, int(sizeof buf)};
    // The casts match each argument to its format specifier, because a variable argument list
    // converts nothing to fit: 64-bit counters go out as unsigned long long for %llu, and the flag
    // and the cooldown as int for %d.
    out.add(
        "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%"
        "llu,"
        "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
        "\"exception_reentry_blocks\":%llu,",
        id, g_debug_current_func_addr, g_debug_last_store_pc, (unsigned long long)total_checks,
        dispatch_count, int(in_exc), int(cooldown), (unsigned long long)exc_entries,
        (unsigned long long)reentry_blocks);
    out.add(
        "\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
        "\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",",
        int(sio_pending), int(sio_countdown), unsigned(sio_stat), unsigned(sio_ctrl), card_active, i_stat,
        i_mask);
    out.add(
        "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
        "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\",",
        g_async_rfe_resume_pc, g_dirty_safe_resume_pc, (unsigned long long)g_async_rfe_set_count,
        (unsigned long long)g_async_rfe_fire_count, (unsigned long long)g_sentinel_reach_dirty,
        (unsigned long long)g_sentinel_reach_traps, unsigned(g_sentinel_reach_async));
    out.add(
        "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,"
        "\"dirty_ram_guard_yields\":%llu,",
        (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run,
        (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_guard_yields);
    out.add(
        "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%"
        "08X\","
        "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\","
        "\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,",
        (unsigned long long)sl.fired, (unsigned long long)sl.irqs_taken, sl.last_block, sl.first_pc,
        sl.first_word, sl.exit_pc, sl.irq_i_stat, sl.irq_i_mask, sl.irq_sr, sl.entry_deliverable);
    out.add(
        "\"fn_entry_total\":%llu,\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%"
        "d,"
        "\"mc_read_done\":%d,\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":%d,"
        "\"step_count\":%d,\"run_to\":%u,\"client_connected\":%d,",
        (unsigned long long)debug_fn_entry_total(), sio_irq_total, sio_get_seq(), int(sio_get_mc_max_state()),
        int(sio_get_mc_abort_count()), int(sio_get_mc_read_done()), int(sio_get_tx_writes()),
        (unsigned long long)psx_get_cycle_count(), (unsigned long long)s_frame_count, 0, 0, 0u,
        debug_server_is_connected());
    out.add(
        "\"window\":%d,\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\",\"recent_total\":%u,",
        window, fmin, fmax, recent_total);
    // This piece ends inside the open hist array. The loop and the closing brackets after it must
    // follow, or the reply is not valid JSON.
    out.add(
        "\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
        "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
        "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
        (unsigned long long)g_pczero_count, g_pczero_first_entry, g_pczero_first_ra, g_pczero_first_exc,
        g_pczero_first_async_rfe, g_pczero_first_safe_pc, (unsigned long long)g_nestgate_depth,
        (unsigned long long)g_nestgate_rfepend, (unsigned long long)g_nestgate_escreason,
        (unsigned long long)g_nestgate_iec);
    // A record takes at most 41 characters with its comma. One that starts at the last permitted
    // length, 8127, therefore ends by 8168, inside the 8192 bytes.
    for (int i = 0; i < hist_n && out.len < 8128; ++i) {
        out.add("%s{\"func\":\"0x%08X\",\"count\":%u}", i ? "," : "", hist[i].func, hist[i].count);
    }
    // The closing brackets always fit: records stop 64 bytes before the end.
    out.add("]}");
    debug_server_send_line(buf);
}

}  // namespace

// A const array at namespace scope has internal linkage in C++ unless it is declared extern, so
// the keyword is what lets other source files link to this table. The pair of null pointers marks
// its end, so new commands go above it.
extern const DebugCommand debug_cmds_freeze[] = {
    {"freeze_check", cmd_freeze_check},
    {nullptr, nullptr},
};
