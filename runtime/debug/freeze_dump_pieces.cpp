// Freeze-dump trace pieces. The write traces, the frame history, the thread
// and restore traces and the function-entry trace are rings of debug
// commands this build does not have, so their pieces are empty arrays; the
// dirty-RAM block log holds only the last block entered.

#include "debug/freeze_dump_pieces.h"

#include <cstdio>

#include "core/dirty_ram_dispatch.h"

namespace {

void empty_piece(FILE *f) {
    if (f) std::fputs("[]", f);
}

}  // namespace

extern "C" {

void debug_server_freeze_dump_wtrace_all_json(FILE *f, uint32_t) { empty_piece(f); }
void debug_server_freeze_dump_wtrace_json(FILE *f, uint32_t) { empty_piece(f); }
void debug_server_freeze_dump_frame_history_json(FILE *f, uint32_t) { empty_piece(f); }
void debug_server_freeze_dump_sio_pc_json(FILE *f, uint32_t) { empty_piece(f); }
void debug_server_freeze_dump_thread_trace_json(FILE *f, uint32_t) { empty_piece(f); }
void debug_server_freeze_dump_restore_trace_json(FILE *f, uint32_t) { empty_piece(f); }
void debug_server_freeze_dump_fn_entry_json(FILE *f, uint32_t) { empty_piece(f); }

void debug_server_freeze_dump_dirty_block_json(FILE *f, uint32_t cap) {
    if (!f) return;
    const uint64_t total = g_dirty_ram_block_log_seq;
    const DirtyRamBlockLog b = g_dirty_ram_block_log;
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
