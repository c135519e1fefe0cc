// Freeze-dump trace pieces: the newest entries of the write traces, the
// frame history, the thread and restore traces and the function-entry
// ring, each as one JSON array; the serial PC trace is not kept (always
// empty); the dirty-RAM block log holds only the last block entered. The
// watchdog thread writes them while the emulation thread runs on: records
// may be torn, which the dumps accept.

#include "debug/freeze_dump_pieces.h"

#include <cstdio>

#include "core/dirty_ram_dispatch.h"
#include "debug/debug_commands.h"
#include "debug/debug_instruments.h"
#include "debug/thread_trace_store.h"
#include "debug/write_trace_store.h"

namespace {

// Prints the emulator's in-memory debug rings as JSON arrays, one exported function per ring. Most
// go through freeze_piece_write_newest, which works out where the newest run starts and hands each
// record to a small lambda that formats it. The function-entry ring and the dirty-block log have
// code of their own because they compare a record's stored sequence number with the expected one
// before printing it. No state is kept here and no lock is taken. The record total is read once
// before a walk, so entries added meanwhile do not lengthen it.
void empty_piece(FILE *f) {
    if (f) std::fputs("[]", f);
}

// The first sequence number of the newest min(total, ring, cap) entries.
uint64_t freeze_piece_newest_start(uint64_t total, uint64_t ring, uint32_t cap) {
    // The count can't exceed total, so the subtraction below never wraps. With total 70000, ring
    // 65536 and cap 1000 the start is 69000; with total 10 it is 0. A cap of 0 returns total
    // itself, which gives an empty range.
    uint64_t n = total < ring ? total : ring;
    if (n > cap) n = cap;
    return total - n;
}

// "[" + the newest min(total, len, cap) records of `ring` (its records
// numbered 0..total-1, record s at s % len), each written by
// emit(file, record, separator), + "]"; "[]" without a ring.
template <typename R, typename Emit>
void freeze_piece_write_newest(FILE *f, const R *ring, uint64_t total, uint64_t len, uint32_t cap,
                               Emit emit) {
    if (!f) return;
    // A missing ring still has to produce a JSON value, because the caller has already written the
    // member's key.
    if (!ring) return empty_piece(f);
    const uint64_t first = freeze_piece_newest_start(total, len, cap);
    std::fputc('[', f);
    // The separator depends on the position alone, which works because no record is skipped here.
    // The total was passed by value: records added during the walk are not visited, though they
    // may overwrite the oldest slots still to be read.
    for (uint64_t s = first; s < total; ++s) emit(f, ring[s % len], s == first ? "" : ",");
    std::fputc(']', f);
}

}  // namespace

extern "C" {

void debug_server_freeze_dump_wtrace_all_json(FILE *f, uint32_t cap) {
    const WtraceState &w = g_wtrace;
    freeze_piece_write_newest(
        f, w.all, w.all_seq, WTRACE_ALL_LEN, cap, [](FILE *out, const WtraceAllRecord &r, const char *sep) {
            // The printed seq comes from the record, not from the loop position, so a slot
            // overwritten during the walk shows its newer number.
            std::fprintf(
                out,
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                "\"frame\":%u,\"w\":%u}",
                sep, (unsigned long long)r.seq, r.addr, r.new_value, r.pc, r.ra, r.frame, r.w);
        });
}

void debug_server_freeze_dump_wtrace_json(FILE *f, uint32_t cap) {
    const WtraceState &w = g_wtrace;
    freeze_piece_write_newest(
        f, w.ring, w.ring_seq, WTRACE_RING_LEN, cap, [](FILE *out, const WtraceRecord &r, const char *sep) {
            std::fprintf(
                out,
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
                "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%"
                "08X\","
                "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                sep, (unsigned long long)r.seq, r.addr, r.old, r.new_value, r.ra, r.func, r.pc, r.cpu_pc,
                r.sp, r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.frame, r.w);
        });
}

void debug_server_freeze_dump_frame_history_json(FILE *f, uint32_t cap) {
    debug_frame_history_write_json(f, cap);
}

// The cap has no name because there is nothing to limit. The empty array keeps the dump valid,
// since its table writes a key before this call and a comma after it.
void debug_server_freeze_dump_sio_pc_json(FILE *f, uint32_t) { empty_piece(f); }

void debug_server_freeze_dump_thread_trace_json(FILE *f, uint32_t cap) {
    const ThreadTraceState &t = g_thread_traces;
    freeze_piece_write_newest(
        f, t.thread, t.thread_seq, THREAD_TRACE_LEN, cap,
        [](FILE *out, const ThreadTraceRecord &r, const char *sep) {
            // The kind name goes between quotes without escaping, so thread_kind_name must return
            // text free of quotes, backslashes and control characters. The same holds for
            // restore_kind_name below.
            std::fprintf(
                out,
                "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":"
                "\"0x%08X\",\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"target_pc\":"
                "\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":"
                "\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
                "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                sep, (unsigned long long)r.seq, r.kind, thread_kind_name(r.kind), r.current_tcb, r.target_tcb,
                r.current_state, r.target_state, r.target_pc, r.func, r.store_pc, r.ra, r.sp, r.a0, r.a1,
                r.sr, r.epc, r.istat, r.imask, r.frame, r.in_exc);
        });
}

void debug_server_freeze_dump_restore_trace_json(FILE *f, uint32_t cap) {
    const ThreadTraceState &t = g_thread_traces;
    freeze_piece_write_newest(
        f, t.restore, t.restore_seq, RESTORE_TRACE_LEN, cap,
        [](FILE *out, const RestoreTraceRecord &r, const char *sep) {
            std::fprintf(out,
                         "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\","
                         "\"cpu_pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,"
                         "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":"
                         "\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                         sep, (unsigned long long)r.seq, r.kind, restore_kind_name(r.kind), r.jmp, r.target,
                         r.cpu_pc, r.func, r.store_pc, r.byte_seq, r.ra, r.sp, r.sr, r.epc, r.istat, r.imask,
                         r.frame, r.in_exc);
        });
}

void debug_server_freeze_dump_fn_entry_json(FILE *f, uint32_t cap) {
    if (!f) return;
    const FnEntryRecord *ring = debug_fn_entry_ring();
    if (!ring) return empty_piece(f);
    // The total is taken once, and both the start and the end of the walk come from that one
    // value.
    const uint64_t total = debug_fn_entry_total(),
                   first = freeze_piece_newest_start(total, DEBUG_FN_RING_LEN, cap);
    std::fputc('[', f);
    // A flag decides the comma, not the position: the first slots may be skipped below, and a test
    // for s == first would then leave a comma straight after the bracket.
    bool comma = false;
    for (uint64_t s = first; s < total; ++s) {
        const FnEntryRecord &r = ring[s % DEBUG_FN_RING_LEN];
        // A slot counts only while it holds the entry the walk expects. In a ring of 4, slot 1
        // should hold entry 5; if it already holds 9, it is left out rather than printed out of
        // order.
        if (r.seq != s) continue;
        std::fprintf(
            f,
            "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u}",
            comma ? "," : "", (unsigned long long)r.seq, r.func, r.ra, r.a0, r.a1, r.a2, r.a3, r.t1, r.frame);
        comma = true;
    }
    std::fputc(']', f);
}

void debug_server_freeze_dump_dirty_block_json(FILE *f, uint32_t cap) {
    if (!f) return;
    const uint64_t total = g_dirty_ram_block_log_seq;
    // The record is copied whole, so the sequence check and the printing below use the same values
    // even if the log moves on.
    const DirtyRamBlockLog b = g_dirty_ram_block_log;
    // The total is the number of the next entry, so the last record must carry total - 1; any
    // other number means the two reads fell on different entries. A zero total is tested first
    // because total - 1 would wrap.
    if (!cap || !total || b.seq != total - 1) {
        std::fputs("[]", f);
        return;
    }
    std::fprintf(f,
                 "[{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                 "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"sp\":\"0x%08X\","
                 "\"frame\":%u}]",
                 (unsigned long long)b.seq, b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.t0, b.t1, b.sp,
                 b.frame);
}

}  // extern "C"
