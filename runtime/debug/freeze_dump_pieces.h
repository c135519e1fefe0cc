#pragma once
// The trace pieces of a freeze dump: each writes one JSON array of the
// newest entries of a debug ring, at most cap of them, oldest first; "[]"
// when the ring is absent or empty, nothing for a null file.

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

void debug_server_freeze_dump_wtrace_all_json(FILE *f, uint32_t cap);
void debug_server_freeze_dump_wtrace_json(FILE *f, uint32_t cap);
void debug_server_freeze_dump_frame_history_json(FILE *f, uint32_t cap);
void debug_server_freeze_dump_sio_pc_json(FILE *f, uint32_t cap);
void debug_server_freeze_dump_thread_trace_json(FILE *f, uint32_t cap);
void debug_server_freeze_dump_restore_trace_json(FILE *f, uint32_t cap);
void debug_server_freeze_dump_fn_entry_json(FILE *f, uint32_t cap);
void debug_server_freeze_dump_dirty_block_json(FILE *f, uint32_t cap);

#ifdef __cplusplus
}
#endif
