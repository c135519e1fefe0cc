// Thread, interrupt and restore trace commands: live readings of the
// interrupt controller, root counters, vertical-blank pacing and the BIOS
// event control blocks; the core's interrupt-context, thread-context and
// interrupt-mask rings; and the debug server's thread, restore,
// saved-register and walk stores.

#include <cstdint>
#include <cstdlib>

#include "core/io_registers.h"
#include "debug/debug_cmd_helpers.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/thread_trace_store.h"
#include "debug/trace_reply.h"
#include "devices/dma.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "devices/video_timing.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_vblank.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"

namespace {

using debug_cmd_helpers::clamp_int;

// A number field read as text with C base rules; false when absent.
bool read_number(const char *line, const char *key, uint64_t *out) {
    char text[32];
    // When the key is absent, *out is left untouched, so callers preset a default and may ignore
    // the result. Base 0 takes "0x20" as 32 and "020" as octal 16. Text that is not a number
    // stores 0 and still returns true.
    if (!json_get_str(line, key, text, sizeof text)) return false;
    *out = std::strtoull(text, nullptr, 0);
    return true;
}

void cmd_irq_state(int id, const char *) {
    // Without a CPU the status register is reported as 0, so IEc, IM2 and BEV read 0 while the
    // interrupt controller and DMA fields are still live.
    const CPUState *cpu = debug_server_cpu();
    const uint32_t sr = cpu ? cpu->cop0[12] : 0;
    // "pending" is the raised and unmasked sources and ignores the CPU's own gates, so a nonzero
    // value does not mean an interrupt will be taken; IEc and IM2 must be set too. They come from
    // bits 0 and 10 of the status register and BEV from bit 22: 0x00400401 gives 1, 1 and 1, while
    // 0x00000401 gives 1, 1 and 0.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
        "\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
        id, i_stat, i_mask, i_stat & i_mask, sr, int(sr & 1u), int((sr >> 10) & 1u), int((sr >> 22) & 1u),
        dma_get_dpcr(), dma_get_dicr());
}

void cmd_irq_exc_stats(int id, const char *) {
    // The index is shared with n[] and cyc[] below, so the order of names must stay in step with
    // the counters. The first eleven follow the PlayStation interrupt bit order, from vblank at
    // bit 0 to lightpen at bit 10; "sw" takes the extra last slot.
    static const char *const kSources[12] = {"vblank", "gpu",  "cdrom", "dma", "tmr0",     "tmr1",
                                             "tmr2",   "sio0", "sio1",  "spu", "lightpen", "sw"};
    uint64_t d[6], n[12], cyc[12];
    psx_interrupt_delivery_diag(d);
    psx_interrupt_source_diag(n, cyc, nullptr);
    // The total is summed from the per-source cycle counts, so it agrees with the "src" figures in
    // the same reply.
    uint64_t exc_cycles = 0;
    for (uint64_t c : cyc) exc_cycles += c;
    TraceReply r;
    if (!r.open(id, 2048)) return;
    // "deliveries" is the running sequence number of the interrupt-context ring, the same counter
    // that irqctx_ring reports as "total", while "exits" comes from slot 4 of the delivery
    // counters.
    r.add(0,
          "{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,"
          "\"exc_cycles\":%llu,\"src\":{",
          id, (unsigned long long)psx_get_cycle_count(), (unsigned long long)s_frame_count,
          (unsigned long long)g_irqctx_seq, (unsigned long long)d[4], (unsigned long long)exc_cycles);
    for (int i = 0; i < 12; ++i) {
        r.add(0, "%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", i ? "," : "", kSources[i], (unsigned long long)n[i],
              (unsigned long long)cyc[i]);
    }
    // The first brace closes "src", the second the reply itself.
    r.close("}}");
    r.send();
}

void cmd_vblank_rate(int id, const char *) {
    // Slot 1 of the delivery counters is used here. Raised and delivered counts are printed side
    // by side so that a client can sample twice and compare how each one advances over the same
    // span.
    uint64_t d[6], raised = 0;
    psx_interrupt_delivery_diag(d);
    psx_interrupt_source_diag(nullptr, nullptr, &raised);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
        "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%u,\"video_standard\":\"%s\",\"vblank_cycles\":%u,"
        "\"hblank_cycles\":%u,\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
        id, (unsigned long long)raised, (unsigned long long)d[1], (unsigned long long)g_pollhack_vblank_count,
        g_doff_min_last, g_doff_max_last, g_doff_cnt_last, psx_video_timing_is_pal() ? "PAL" : "NTSC",
        uint32_t(g_psx_vblank_cycles), uint32_t(g_psx_hblank_cycles), uint32_t(g_psx_lines_per_frame),
        psx_video_timing_generation());
}

void cmd_cycles_to_next_event(int id, const char *) {
    // The mask is read once, so the printed i_mask and the four per-device distances rest on the
    // same value. The overall distance comes from a call that takes no mask.
    const uint32_t mask = i_mask;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
        "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
        id, i_stat, mask, cycles_to_next_event(), timers_cycles_to_irq(mask), cdrom_cycles_to_irq(mask),
        dma_cycles_to_irq(mask), sio_cycles_to_irq(mask));
}

void cmd_timers_state(int id, const char *) {
    uint16_t count[3], target[3];
    uint32_t mode[3], line[3], frac[3];
    // A single call fills the arrays for the three root counters, so the reply is built from one
    // snapshot and not from separate reads per channel.
    timers_get_snapshot(count, mode, target, line, frac);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"timers\":[{\"ch\":0,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,"
        "\"irq_line\":%d,\"frac\":%u},{\"ch\":1,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,"
        "\"irq_line\":%d,\"frac\":%u},{\"ch\":2,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,"
        "\"irq_line\":%d,\"frac\":%u}]}",
        id, count[0], mode[0], target[0], int(line[0]), frac[0], count[1], mode[1], target[1], int(line[1]),
        frac[1], count[2], mode[2], target[2], int(line[2]), frac[2]);
}

void cmd_irqctx_ring(int id, const char *line) {
    // A negative bound, including the default of -1, switches that side of the frame filter off.
    // Both bounds are inclusive, so frame_lo 50 with frame_hi 50 selects frame 50 alone.
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    const int count = clamp_int(json_get_int(line, "count", 128), 1, int(PSX_IRQCTX_RING_LEN));
    const uint64_t total = g_irqctx_seq;
    uint64_t n = uint64_t(count);
    // Capping n at total keeps total - n from wrapping below zero early in a run. With nothing
    // recorded yet, n and limit are 0 and the reply has an empty list.
    if (n > total) n = total;
    // The text budget is 480 bytes per requested record, with 512 more in the buffer for the
    // header and the closing text. The loop stops once the budget is reached, even if records
    // remain.
    const size_t limit = size_t(n) * 480;
    TraceReply r;
    if (!r.open(id, limit + 512)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    int emitted = 0;
    // The window is fixed before the frame filter is applied, so the filter thins the last n
    // records and does not search further back. With total 1000 and count 128 it looks at
    // sequences 872 to 999; to reach older frames, raise count.
    for (uint64_t s = total - n; s < total && r.len < limit; ++s) {
        // Masking replaces a modulo, which requires the ring length to be a power of two.
        const PsxIrqCtxRecord &e = g_irqctx_ring[s & (PSX_IRQCTX_RING_LEN - 1)];
        if (frame_lo >= 0 && int64_t(e.frame) < frame_lo) continue;
        if (frame_hi >= 0 && int64_t(e.frame) > frame_hi) continue;
        if (!r.add(kTraceReplyTail,
                   "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\","
                   "\"cdrom_active\":%u,\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":"
                   "\"0x%08X\","
                   "\"take_pc\":\"0x%08X\",\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,"
                   "\"same_thread\":%u,\"restored\":%u,\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\","
                   "\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\",\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%"
                   "08X\","
                   "\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u,\"exit_cycle\":%llu}",
                   emitted ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cycle_entry, e.frame,
                   e.vblank_pending, e.watch_word, e.cdrom_dma, int32_t(e.dma_depth), e.sr, e.i_stat,
                   e.i_mask, e.resume_pc, e.epc, e.exit_pc, e.reason, e.same_thread, e.restored, e.v0_exit,
                   e.v0_saved, e.v1_exit, e.v1_saved, e.ra_exit, e.ra_saved, e.restore_escapes, e.sp_entry,
                   e.pump_site, (unsigned long long)e.cycle_exit))
            break;
        // Counted after a successful add, so skipped and refused records are left out. The comma
        // test relies on this too: it must follow the records written and not the loop position,
        // or a filtered first record would leave a leading comma.
        ++emitted;
    }
    r.close("],\"emitted\":%d}", emitted);
    r.send();
}

void cmd_imask_trace(int id, const char *line) {
    int count = json_get_int(line, "count", 64);
    if (count < 1) count = 1;
    // Bit 7 of the interrupt mask is the controller and memory card line, sio0 in the source list
    // above. This option keeps just the writes recorded as clearing it.
    const bool only_b7c = json_get_int(line, "only_b7c", 0) != 0;
    uint32_t next = 0, total = 0;
    const PsxImaskTraceEntry *ring = memory_get_imask_trace(&next, &total);
    uint32_t n = uint32_t(count);
    // Two caps are needed: total limits n before the ring has filled, and the ring length limits
    // it afterwards.
    if (n > total) n = total;
    if (n > PSX_IMASK_TRACE_LEN) n = PSX_IMASK_TRACE_LEN;
    // "count" is the size of the window examined, sent before filtering. With only_b7c set, the
    // entries that follow may be fewer. This reply is streamed in fragments and not gathered in a
    // TraceReply, so the count cannot be corrected later.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,\"entries\":[",
        id, int(memory_get_imask_bit7_set_count()), int(memory_get_imask_bit7_clear_count()), int(total),
        int(n));
    // Steps back n slots from the next write position to the oldest record wanted. Adding the
    // length first keeps the unsigned subtraction from wrapping: with next 3 and n 5 the start is
    // slot length - 2, and the fifth record read is slot 2, just before next.
    const uint32_t first = (next + PSX_IMASK_TRACE_LEN - n) % PSX_IMASK_TRACE_LEN;
    bool any = false;
    // A null ring yields an empty list; the check sits in the loop condition so that the closing
    // fragment is still sent.
    for (uint32_t i = 0; ring && i < n; ++i) {
        const PsxImaskTraceEntry &e = ring[(first + i) % PSX_IMASK_TRACE_LEN];
        if (only_b7c && !e.bit7_cleared) continue;
        if (any) debug_server_send_fmt(",");
        debug_server_send_fmt(
            "{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,\"b7s\":%"
            "d,"
            "\"b7c\":%d,\"exc\":%d}",
            e.old_mask, e.new_mask, e.func_addr, e.store_pc, int(e.width_bits), int(e.bit7_set),
            int(e.bit7_cleared), int(e.in_exception));
        any = true;
    }
    debug_server_send_fmt("]}\n");
}

void cmd_thread_ctx_ring(int id, const char *line) {
    // A count of 0 is accepted and returns the totals with an empty list, a cheap way to poll how
    // far the ring has moved.
    const int count = clamp_int(json_get_int(line, "count", 64), 0, 256);
    const uint64_t total = g_thread_ctx_seq;
    const uint64_t available = total < 256 ? total : 256;
    const uint64_t n = uint64_t(count) < available ? uint64_t(count) : available;
    TraceReply r;
    if (!r.open(id, size_t(n) * 240 + 256)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
          (unsigned long long)total, (unsigned long long)available);
    for (uint64_t i = 0; i < n; ++i) {
        // The ring has 256 slots, so the low eight bits of the sequence select one. With total 300
        // and n 64 the records are 236 to 299, read from slots 236 to 255 and then 0 to 43.
        const PsxThreadCtxRecord &e = g_thread_ctx_ring[(total - n + i) & 0xFFu];
        // Nothing is filtered here and a refused add ends the loop, so i alone can decide the
        // comma.
        if (!r.add(kTraceReplyTail,
                   "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\","
                   "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                   i ? "," : "", e.seq, e.frame, e.kind == 0 ? "save" : "restore", e.tcb, e.resume_pc, e.sp,
                   e.ra, e.sr, e.epc))
            break;
    }
    r.close("]}\n");
    r.send();
}

void cmd_thread_trace(int id, const char *line) {
    const ThreadTraceState &t = g_thread_traces;
    const int count = clamp_int(json_get_int(line, "count", 200), 0, 2048);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // The frame defaults cover the whole 32-bit range and so reject nothing. The other values
    // matter only when their has_ flag is set, which lets a client search for a TCB or kind equal
    // to 0.
    uint64_t seq_lo = 0, frame_lo = 0, frame_hi = 0xFFFFFFFFu, kind = 0, cur = 0, tgt = 0, tcb = 0;
    const bool has_seq_lo = read_number(line, "seq_lo", &seq_lo);
    read_number(line, "frame_lo", &frame_lo);
    read_number(line, "frame_hi", &frame_hi);
    const bool has_kind = read_number(line, "kind", &kind);
    const bool has_cur = read_number(line, "current_tcb", &cur);
    const bool has_tgt = read_number(line, "target_tcb", &tgt);
    const bool has_tcb = read_number(line, "tcb", &tcb);
    const uint64_t total = t.thread_seq;
    const uint64_t available = total < THREAD_TRACE_LEN ? total : THREAD_TRACE_LEN;
    const uint64_t oldest = total - available;
    // d is the most records the reply may hold. It sizes the buffer and bounds the loops, whereas
    // start decides where the search begins.
    uint64_t d = uint64_t(count) < available ? uint64_t(count) : available;
    uint64_t start;
    if (has_seq_lo) {
        // An explicit start is pulled into the range still held: too old becomes the oldest
        // record, and beyond the end becomes total, which gives an empty list.
        start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
        // Shrinks d to what lies after the start. With 100 records, none overwritten, count 200
        // and seq_lo 90, d is first 100 and then 10, which also keeps the buffer small.
        if (start + d > total) d = total - start;
    } else {
        start = total - d;
    }
    const bool filtering =
        has_kind || has_cur || has_tgt || has_tcb || frame_lo != 0 || frame_hi != 0xFFFFFFFFu;
    // A filter without an explicit start searches the whole ring, since matches may lie far behind
    // the last d records; d still caps how many are returned. Read forwards this gives the oldest
    // matches, and with "newest" the latest ones. A frame bound equal to its default does not
    // count as a filter.
    if (filtering && !has_seq_lo) start = oldest;
    const size_t limit = size_t(d) * 1152;
    TraceReply r;
    if (!r.open(id, limit + 256)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
          (unsigned long long)total, (unsigned long long)available);
    int emitted = 0;
    // Handles one sequence number for both walking directions. True means carry on, whether the
    // record was written or filtered out; false means the reply is full and the walk must end.
    auto visit = [&](uint64_t s) {
        const ThreadTraceRecord &e = t.thread[s & (THREAD_TRACE_LEN - 1)];
        if (e.frame < frame_lo || e.frame > frame_hi) return true;
        if (has_kind && e.kind != kind) return true;
        if (has_cur && e.current_tcb != cur) return true;
        if (has_tgt && e.target_tcb != tgt) return true;
        // "tcb" matches a thread on either side of a switch, while current_tcb and target_tcb each
        // test one side. Filters combine, so a record must pass every one that was given.
        if (has_tcb && e.current_tcb != tcb && e.target_tcb != tcb) return true;
        // Stops before formatting unless 896 bytes of the budget remain for the next record. The
        // 256 bytes beyond limit are kept for the closing text.
        if (r.len + 896 > limit) return false;
        if (!r.add(
                kTraceReplyTail,
                "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%"
                "08X\","
                "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"current_ptr\":\"0x%08X\","
                "\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                "\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"sr\":\"0x%08X\","
                "\"epc\":\"0x%08X\",\"saved_a0\":\"0x%08X\",\"saved_a1\":\"0x%08X\",\"saved_a2\":\"0x%08X\","
                "\"saved_a3\":\"0x%08X\",\"saved_s0\":\"0x%08X\",\"saved_s1\":\"0x%08X\",\"saved_s2\":\"0x%"
                "08X\","
                "\"saved_s3\":\"0x%08X\",\"saved_sp\":\"0x%08X\",\"saved_ra\":\"0x%08X\",\"saved_pc\":\"0x%"
                "08X\","
                "\"saved_sr\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\","
                "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%"
                "08X\","
                "\"frame\":%u,\"in_exc\":%u}",
                emitted ? "," : "", (unsigned long long)e.seq, e.kind, thread_kind_name(e.kind),
                e.current_tcb, e.target_tcb, e.current_state, e.target_state, e.current_ptr, e.target_pc,
                e.func, e.store_pc, e.ra, e.sp, e.a0, e.a1, e.a2, e.a3, e.s0, e.s1, e.s2, e.s3, e.sr, e.epc,
                e.saved_a0, e.saved_a1, e.saved_a2, e.saved_a3, e.saved_s0, e.saved_s1, e.saved_s2,
                e.saved_s3, e.saved_sp, e.saved_ra, e.saved_pc, e.saved_sr, e.task_ptr, e.task_state,
                e.task_mode, e.task_submode, e.istat, e.imask, e.frame, unsigned(e.in_exc)))
            return false;
        ++emitted;
        return true;
    };
    if (newest) {
        const uint64_t low = start > oldest ? start : oldest;
        // s starts one past the newest record and is decremented before use. Testing s > low first
        // means the unsigned counter cannot pass below zero, even when low is 0.
        for (uint64_t s = total; s > low && uint64_t(emitted) < d;) {
            if (!visit(--s)) break;
        }
    } else {
        for (uint64_t s = start; s < total && uint64_t(emitted) < d; ++s) {
            if (!visit(s)) break;
        }
    }
    // The oldest sequence still held is returned so that a client paging with seq_lo can tell
    // whether records it has not yet read were overwritten.
    r.close("],\"emitted\":%d,\"oldest_seq\":%llu}", emitted, (unsigned long long)oldest);
    r.send();
}

void cmd_thread_trace_clear(int id, const char *) {
    thread_trace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Shared by the plain and the windowed restore listings so that both give the same record layout.
// The caller decides on the comma, because one counts positions and the other counts matches.
// False means the record was not added and the listing should end.
bool add_restore_entry(TraceReply &r, const RestoreTraceRecord &e, bool comma) {
    return r.add(
        kTraceReplyTail,
        "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
        "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
        "\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
        "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
        comma ? "," : "", (unsigned long long)e.seq, e.kind, restore_kind_name(e.kind), e.jmp, e.target,
        e.cpu_pc, e.func, e.store_pc, e.byte_seq, e.ra, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.s0, e.s1,
        e.sr, e.epc, e.istat, e.imask, e.frame, unsigned(e.in_exc));
}

void cmd_restore_trace(int id, const char *line) {
    const ThreadTraceState &t = g_thread_traces;
    const int count = clamp_int(json_get_int(line, "count", 200), 0, int(RESTORE_TRACE_LEN));
    const uint64_t total = t.restore_seq;
    const uint64_t available = total < RESTORE_TRACE_LEN ? total : RESTORE_TRACE_LEN;
    const uint64_t n = uint64_t(count) < available ? uint64_t(count) : available;
    const size_t limit = size_t(n) * 512;
    TraceReply r;
    if (!r.open(id, limit + 256)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
          (unsigned long long)total, (unsigned long long)available);
    // Runs from the oldest to the newest of the last n records. The size test holds back 256 bytes
    // of the budget, so a listing of long records can end before n is reached; this reply carries
    // no emitted count to show it.
    for (uint64_t i = 0; i < n && r.len + 256 <= limit; ++i) {
        if (!add_restore_entry(r, t.restore[(total - n + i) & (RESTORE_TRACE_LEN - 1)], i != 0)) break;
    }
    r.close("]}");
    r.send();
}

void cmd_restore_trace_window(int id, const char *line) {
    const ThreadTraceState &t = g_thread_traces;
    // The window is centred on the byte_seq stored in each record, not on the ring's own sequence
    // number. The -1 default makes an absent key and a negative value fail the same way, before
    // any buffer is opened.
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_reply_error(id, "missing byte_seq");
    int before = json_get_int(line, "before", 8);
    const int after = json_get_int(line, "after", 16);
    if (before < 0) before = 0;
    // The lower edge stops at 0 instead of wrapping. With the defaults, byte_seq 5 gives the range
    // 0 to 21, and byte_seq 100 gives 92 to 116.
    const uint32_t lower = before >= byte_seq ? 0u : uint32_t(byte_seq - before);
    // A negative "after" ends the window at byte_seq itself. Adding as unsigned is deliberate
    // arithmetic here: two values of at most 0x7FFFFFFF sum to 0xFFFFFFFE at most, which still
    // fits.
    const uint32_t upper = after < 0 ? uint32_t(byte_seq) : uint32_t(byte_seq) + uint32_t(after);
    TraceReply r;
    // How many records match is not known before the scan, so a fixed 4 MiB buffer is used. The
    // loop's bound of 0x3FFE00 is 512 bytes short of that size.
    if (!r.open(id, 4u << 20)) return;
    const uint64_t total = t.restore_seq;
    const uint64_t available = total < RESTORE_TRACE_LEN ? total : RESTORE_TRACE_LEN;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
          (unsigned long long)total, (unsigned long long)available, byte_seq);
    int emitted = 0;
    // The whole ring is scanned, because the records are filtered by byte_seq and the loop does
    // not assume they are sorted by it. Both edges of the window are inclusive.
    for (uint64_t s = total - available; s < total && r.len <= 0x3FFE00u; ++s) {
        const RestoreTraceRecord &e = t.restore[s & (RESTORE_TRACE_LEN - 1)];
        if (e.byte_seq < lower || e.byte_seq > upper) continue;
        if (!add_restore_entry(r, e, emitted != 0)) break;
        ++emitted;
    }
    r.close("],\"emitted\":%d}", emitted);
    r.send();
}

void cmd_restore_trace_clear(int id, const char *) {
    restore_trace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_sreg_trace_dump(int id, const char *line) {
    const ThreadTraceState &t = g_thread_traces;
    const int count = clamp_int(json_get_int(line, "count", 256), 1, 4096);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    uint64_t seq_lo = 0, frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    const bool has_seq_lo = read_number(line, "seq_lo", &seq_lo);
    read_number(line, "frame_lo", &frame_lo);
    read_number(line, "frame_hi", &frame_hi);
    uint32_t tcb = 0, func_lo = 0, func_hi = 0xFFFFFFFFu;
    const bool has_tcb = debug_read_addr(line, "tcb", &tcb) != 0;
    debug_read_addr(line, "func_lo", &func_lo);
    debug_read_addr(line, "func_hi", &func_hi);
    const uint64_t total = t.sreg_seq;
    const uint64_t available = total < SREG_TRACE_LEN ? total : SREG_TRACE_LEN;
    const uint64_t oldest = total - available;
    // The order of these steps sets the priority: the last count records by default, raised to the
    // oldest one held, then replaced by an explicit seq_lo, and finally widened to the whole ring
    // when there is a filter but no seq_lo.
    uint64_t start = uint64_t(count) < total ? total - uint64_t(count) : oldest;
    if (start < oldest) start = oldest;
    if (has_seq_lo) start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
    const bool filtering =
        has_tcb || func_lo != 0 || frame_lo != 0 || func_hi != 0xFFFFFFFFu || frame_hi != 0xFFFFFFFFu;
    if (filtering && !has_seq_lo) start = oldest;
    // The lower clamp of 1 on count matters here, as 0 would make the subtraction wrap. The buffer
    // opened below is limit + 1024 bytes, so a record started just under the limit has that much
    // room: for count 1 the limit is 256 and the buffer 1280.
    const size_t limit = size_t(count) * 1024 - 768;
    TraceReply r;
    if (!r.open(id, size_t(count) * 1024 + 256)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":[", id,
          (unsigned long long)total, (unsigned long long)available, (unsigned long long)oldest);
    int emitted = 0;
    auto visit = [&](uint64_t s) {
        const SregTraceRecord &e = t.sreg[s & (SREG_TRACE_LEN - 1)];
        // A slot is used only if it still carries the sequence number asked for; otherwise it is
        // passed over and the walk goes on.
        if (e.seq != s) return true;
        if (has_tcb && e.tcb != tcb) return true;
        // The function range excludes func_hi, while the frame range includes frame_hi. To select
        // a single function, pass its address as func_lo and the address plus 4 as func_hi.
        if (e.func < func_lo || e.func >= func_hi || e.frame < frame_lo || e.frame > frame_hi) return true;
        if (!r.add(
                kTraceReplyTail,
                "%s{\"seq\":%llu,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\","
                "\"s5\":\"0x%08X\",\"s6\":\"0x%08X\",\"s7\":\"0x%08X\",\"prev_s0\":\"0x%08X\","
                "\"prev_s1\":\"0x%08X\",\"prev_s2\":\"0x%08X\",\"prev_s3\":\"0x%08X\",\"a0\":\"0x%08X\","
                "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%"
                "08X\","
                "\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk28\":\"0x%08X\","
                "\"stk40\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%"
                "08X\","
                "\"task_submode\":\"0x%08X\",\"frame\":%u,\"reason\":%u}",
                emitted ? "," : "", (unsigned long long)e.seq, e.tcb, e.func, e.ra, e.sp, e.s0, e.s1, e.s2,
                e.s3, e.s4, e.s5, e.s6, e.s7, e.prev_s0, e.prev_s1, e.prev_s2, e.prev_s3, e.a0, e.a1, e.a2,
                e.a3, e.stk10, e.stk14, e.stk18, e.stk1c, e.stk20, e.stk28, e.stk40, e.task_ptr, e.task_state,
                e.task_mode, e.task_submode, e.frame, unsigned(e.reason)))
            return false;
        ++emitted;
        return true;
    };
    if (newest) {
        // Walks down from the newest record to start. Without filters this returns the same span
        // as the forward walk in reverse order; with filters it decides which matches win when
        // there are more than count.
        for (uint64_t s = total; s > start && emitted < count && r.len < limit;) {
            if (!visit(--s)) break;
        }
    } else {
        for (uint64_t s = start; s < total && emitted < count && r.len < limit; ++s) {
            if (!visit(s)) break;
        }
    }
    r.close("],\"emitted\":%d}", emitted);
    r.send();
}

// Exact comparison with three fixed guest addresses in the cached 0x80000000 segment. The same
// code seen through another segment, such as 0x000223E0, does not match.
bool is_yield_func(uint32_t f) { return f == 0x800223E0u || f == 0x800171D4u || f == 0x8005B40Cu; }

void cmd_sreg_trace_find(int id, const char *line) {
    const ThreadTraceState &t = g_thread_traces;
    const uint64_t total = t.sreg_seq;
    // An empty store is answered as a successful search with no result, so clients need not treat
    // it as an error.
    if (total == 0) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
        return;
    }
    uint32_t tcb = 0;
    const bool has_tcb = debug_read_addr(line, "tcb", &tcb) != 0;
    uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    read_number(line, "frame_lo", &frame_lo);
    read_number(line, "frame_hi", &frame_hi);
    // Both of these are on by default, so a bare request looks for the first record in one of the
    // three fixed functions with s0 and s1 both zero. Pass 0 for each to search on thread and
    // frame alone.
    const bool zero = json_get_int(line, "zero", 1) != 0;
    const bool yield_only = json_get_int(line, "yield_only", 1) != 0;
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const int window = clamp_int(json_get_int(line, "window", 24), 0, 80);
    const uint64_t available = total < SREG_TRACE_LEN ? total : SREG_TRACE_LEN;
    const uint64_t oldest = total - available;
    auto matches = [&](uint64_t s) {
        const SregTraceRecord &e = t.sreg[s & (SREG_TRACE_LEN - 1)];
        if (e.seq != s) return false;
        if (has_tcb && e.tcb != tcb) return false;
        if (e.frame < frame_lo || e.frame > frame_hi) return false;
        if (yield_only && !is_yield_func(e.func)) return false;
        if (zero && (e.s0 != 0 || e.s1 != 0)) return false;
        return true;
    };
    bool found = false;
    uint64_t m = 0;
    if (newest) {
        for (uint64_t s = total; s > oldest && !found;) {
            // s is decremented inside the call, so by the time m is set it names the record that
            // was just tested.
            if (matches(--s)) {
                found = true;
                m = s;
            }
        }
    } else {
        for (uint64_t s = oldest; s < total && !found; ++s) {
            if (matches(s)) {
                found = true;
                m = s;
            }
        }
    }
    if (!found) {
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"found\":false,"
            "\"entries\":[]}",
            id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)oldest);
        return;
    }
    // Room for the match and its neighbours on both sides at 640 bytes each: the default window of
    // 24 gives 49 records and 31360 bytes. The clamp to 80 keeps this at 161 records.
    const size_t per = size_t(2 * window + 1) * 640;
    TraceReply r;
    if (!r.open(id, per + 512)) return;
    const SregTraceRecord &hit = t.sreg[m & (SREG_TRACE_LEN - 1)];
    r.add(0,
          "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"found\":true,"
          "\"match_seq\":%llu,\"match_frame\":%u,\"entries\":[",
          id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)oldest,
          (unsigned long long)m, hit.frame);
    // Both edges are cut to the range still held, and the comparison is written as a sum so that m
    // - window cannot wrap. hi is exclusive: with m 100, window 24, oldest 0 and total 110,
    // records 76 to 109 are visited.
    const uint64_t lo = m > oldest + uint64_t(window) ? m - uint64_t(window) : oldest;
    const uint64_t hi = m + uint64_t(window) + 1 < total ? m + uint64_t(window) + 1 : total;
    bool any = false;
    for (uint64_t s = lo; s < hi && r.len + 128 < per; ++s) {
        const SregTraceRecord &e = t.sreg[s & (SREG_TRACE_LEN - 1)];
        // The neighbours are filtered by thread only. The frame, function and zero tests chose the
        // match and are not repeated, so the surrounding records show what led up to it and what
        // followed.
        if (e.seq != s || (has_tcb && e.tcb != tcb)) continue;
        if (!r.add(
                kTraceReplyTail,
                "%s{\"seq\":%llu,\"frame\":%u,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\","
                "\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
                "\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\","
                "\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\","
                "\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"reason\":%u}",
                any ? "," : "", (unsigned long long)e.seq, e.frame, e.tcb, e.func, e.ra, e.sp, e.s0, e.s1,
                e.s2, e.s3, e.prev_s0, e.prev_s1, e.stk10, e.stk14, e.stk18, e.stk1c, e.stk20, e.stk40,
                e.task_state, e.task_mode, unsigned(e.reason)))
            break;
        any = true;
    }
    r.close("]}");
    r.send();
}

void cmd_sreg_trace_stats(int id, const char *) {
    const uint64_t total = g_thread_traces.sreg_seq;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id,
                          (unsigned long long)total,
                          (unsigned long long)(total < SREG_TRACE_LEN ? total : SREG_TRACE_LEN),
                          SREG_TRACE_LEN);
}

void cmd_sreg_trace_clear(int id, const char *) {
    sreg_trace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// One snapshot as reply fragments.
void emit_evcb_snapshot_json(const EvcbSnapshot &s) {
    debug_server_send_fmt(
        "{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,"
        "\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,"
        "\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
        (unsigned long long)s.seq, (unsigned long long)s.fn_entry_seq, s.tag == 0 ? "entry" : "exit",
        s.evcb_base, s.evcb_total_bytes, s.entry_count, s.a0, s.a1, s.v0, s.counter_7514, s.flag_755A,
        s.flag_75C0, s.frame);
    // The loop is bounded by the size of the entries array, while the header above prints
    // entry_count as stored. The fragment has no trailing comma or newline, so it can stand inside
    // an object or an array.
    const uint32_t n = s.entry_count < EVCB_MAX_ENTRIES ? s.entry_count : EVCB_MAX_ENTRIES;
    for (uint32_t i = 0; i < n; ++i) {
        if (i) debug_server_send_fmt(",");
        const EvcbEntry &e = s.entries[i];
        debug_server_send_fmt(
            "{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
            "\"fhandler\":\"0x%08X\"}",
            i, e.class_id, e.status, e.spec, e.mode, e.fhandler);
    }
    debug_server_send_fmt("]}");
}

uint32_t guest_word(uint32_t address) {
    // Builds a little-endian word from four byte reads, so the address need not be aligned. Bytes
    // 78 56 34 12 in ascending order give 0x12345678.
    return psx_read_byte(address) | (psx_read_byte(address + 1) << 8) | (psx_read_byte(address + 2) << 16) |
           (psx_read_byte(address + 3) << 24);
}

void cmd_evcb_snapshot(int id, const char *) {
    const CPUState *cpu = debug_server_cpu();
    if (!cpu) return debug_reply_error(id, "no cpu ptr");
    EvcbSnapshot s{};
    // The all-ones sequence numbers mark a live reading that was never stored in the ring. The tag
    // stays 0 from the zero initialisation, so the reply labels it "entry".
    s.seq = s.fn_entry_seq = UINT64_MAX;
    // The BIOS keeps the address of its event control blocks at 0x120 and their total size in
    // bytes at 0x124.
    s.evcb_base = guest_word(0x120);
    s.evcb_total_bytes = guest_word(0x124);
    s.counter_7514 = guest_word(0x7514);
    s.flag_755A = psx_read_byte(0x755A) & 0xFFu;
    s.flag_75C0 = guest_word(0x75C0);
    // Registers 4, 5 and 2 are a0, a1 and v0 in the MIPS calling convention. They hold whatever
    // the CPU has at the moment of the request, not the arguments of a particular call.
    s.a0 = cpu->gpr[4];
    s.a1 = cpu->gpr[5];
    s.v0 = cpu->gpr[2];
    s.frame = uint32_t(s_frame_count);
    // One block is seven words, or 28 bytes, and a partial block at the end is dropped: 448 bytes
    // give 16 entries. Sizes up to 923 give at most 32, and anything larger is held at the array's
    // capacity, so a wild size word in guest memory cannot drive the loop.
    s.entry_count = s.evcb_total_bytes > 923 ? EVCB_MAX_ENTRIES : s.evcb_total_bytes / 4 / 7;
    // Turns a segmented pointer into an offset in RAM. With a 2 MiB mask of 0x1FFFFF, 0xA000E028
    // becomes 0xE028.
    const uint32_t base = s.evcb_base & g_psx_ram_mask & 0x7FFFFFu;
    for (uint32_t i = 0; i < s.entry_count; ++i) {
        const uint32_t at = base + 28 * i;
        // The sum is done in 64 bits and compared with the end of RAM, so reading stops at the
        // first block that does not fit. entry_count is not reduced, so the blocks left out are
        // printed as zeros.
        if (uint64_t(at) + 28 > g_psx_ram_size) break;
        EvcbEntry &e = s.entries[i];
        e.class_id = guest_word(at);
        e.status = guest_word(at + 4);
        e.spec = guest_word(at + 8);
        e.mode = guest_word(at + 12);
        e.fhandler = guest_word(at + 16);
        e.unused[0] = guest_word(at + 20);
        e.unused[1] = guest_word(at + 24);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    emit_evcb_snapshot_json(s);
    debug_server_send_fmt("}\n");
}

void cmd_evcb_walk_dump(int id, const char *line) {
    const ThreadTraceState &t = g_thread_traces;
    // The ring is reached through a pointer that can be null, so this is checked before any
    // fragment goes out; an error sent later would land in the middle of a reply.
    if (!t.evcb) return debug_reply_error(id, "evcb ring not allocated");
    const int count = clamp_int(json_get_int(line, "count", 8), 1, int(EVCB_RING_LEN));
    uint64_t shown = t.evcb_seq < EVCB_RING_LEN ? t.evcb_seq : EVCB_RING_LEN;
    if (shown > uint64_t(count)) shown = uint64_t(count);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"shown\":%d,"
        "\"snapshots\":[",
        id, (unsigned long long)t.evcb_seq, (unsigned long long)t.evcb_entry_count,
        (unsigned long long)t.evcb_exit_count, int(shown));
    for (uint64_t i = 0; i < shown; ++i) {
        if (i) debug_server_send_fmt(",");
        // Snapshots run from oldest to newest. With evcb_seq 20 and shown 8 they are sequences 12
        // to 19; shown never exceeds evcb_seq, so the subtraction cannot wrap.
        emit_evcb_snapshot_json(t.evcb[(t.evcb_seq - shown + i) & (EVCB_RING_LEN - 1)]);
    }
    debug_server_send_fmt("]}\n");
}

void cmd_evcb_walk_stats(int id, const char *) {
    // Reads counters alone and does not touch the ring, so unlike the dump it also answers when no
    // ring has been allocated.
    const ThreadTraceState &t = g_thread_traces;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"unwound_count\":%"
        "llu,"
        "\"pending_active\":%d,\"ring_cap\":%d,\"max_entries\":%d}\n",
        id, (unsigned long long)t.evcb_seq, (unsigned long long)t.evcb_entry_count,
        (unsigned long long)t.evcb_exit_count, (unsigned long long)t.evcb_unwound_count,
        t.evcb_pending_active, int(EVCB_RING_LEN), int(EVCB_MAX_ENTRIES));
}

}  // namespace

// The handlers have internal linkage, so this table is how other code reaches them. A const array
// at namespace scope would be internal as well, hence the extern. The null pair marks the end, so
// new commands go above it.
extern const DebugCommand debug_cmds_threads[] = {
    {"irq_state", cmd_irq_state},
    {"irq_exc_stats", cmd_irq_exc_stats},
    {"vblank_rate", cmd_vblank_rate},
    {"cycles_to_next_event", cmd_cycles_to_next_event},
    {"timers_state", cmd_timers_state},
    {"irqctx_ring", cmd_irqctx_ring},
    {"imask_trace", cmd_imask_trace},
    {"thread_ctx_ring", cmd_thread_ctx_ring},
    {"thread_trace", cmd_thread_trace},
    {"thread_trace_clear", cmd_thread_trace_clear},
    {"restore_trace", cmd_restore_trace},
    {"restore_trace_window", cmd_restore_trace_window},
    {"restore_trace_clear", cmd_restore_trace_clear},
    {"sreg_trace_dump", cmd_sreg_trace_dump},
    {"sreg_trace_find", cmd_sreg_trace_find},
    {"sreg_trace_stats", cmd_sreg_trace_stats},
    {"sreg_trace_clear", cmd_sreg_trace_clear},
    {"evcb_snapshot", cmd_evcb_snapshot},
    {"evcb_walk_dump", cmd_evcb_walk_dump},
    {"evcb_walk_stats", cmd_evcb_walk_stats},
    {nullptr, nullptr},
};
