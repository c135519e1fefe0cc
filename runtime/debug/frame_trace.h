#pragma once
// Frame trace: one record per rendered frame pair (opened, filled by the
// render transactions and the mods' stage notes, committed) in a
// power-of-two ring of 64..4,096 records, written out as JSON, CSV or a
// Chrome trace-event document. Everything runs on the emulation thread.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FRAME_TRACE_STAGES = 29,
    FRAME_TRACE_MAX_CAP = 4096,
    FRAME_TRACE_DEFAULT_CAP = 2048,
};

enum {
    FRAME_TRACE_PUBLISHED = 1,
    FRAME_TRACE_STALE = 2,
    FRAME_TRACE_SHED = 4,
    FRAME_TRACE_FAILED = 8,
    FRAME_TRACE_XR_EMPTY = 16,
    FRAME_TRACE_SCENE = 32,
    FRAME_TRACE_IO = 64,
    FRAME_TRACE_NO_TELEMETRY = 128,
    FRAME_TRACE_BASELINE_REUSED = 256,
    FRAME_TRACE_XR_REPEAT = 512,
};

typedef struct FrameTraceRecord {
    uint64_t seq;   // 1-based number of the opened frame
    uint64_t open;  // clock at open, ms
    uint64_t guest_frame, guest_cycle;
    uint64_t attempt;
    uint64_t pair_id;
    uint64_t pair_age;                    // ms since the open of the last published frame
    uint32_t stages[FRAME_TRACE_STAGES];  // us, saturating
    uint32_t shed, shed_ms;
    uint32_t prims, tex_prims;
    uint32_t prims_l, prims_r, tex_prims_l, tex_prims_r;
    uint32_t cycles_l, cycles_r;
    uint32_t vram_leaks;
    uint64_t tex_bytes;
    int32_t xr_display_delta_us;
    uint32_t flags;
    int32_t eye_failed;
    uint8_t source;
    uint8_t xr_submit_fresh;
    char note[24];
    char failure[24];
} FrameTraceRecord;

// Configuration: PSX_FRAME_TRACE (on unless empty or starting with "0")
// and PSX_FRAME_TRACE_CAP (64 or more: the next power of two, at most
// 4,096; else 2,048), read on first use or here.
void psx_frame_trace_configure_from_env(void);
int psx_frame_trace_enabled(void);
void psx_frame_trace_set_enabled(int on);
void psx_frame_trace_set_clock(uint64_t (*ms)(void));
void psx_frame_trace_session(const char *runtime, uint32_t target_period_us);
void psx_frame_trace_reset(void);

// Per frame. Setters act only while a record is open.
int psx_frame_trace_open(void);
void psx_frame_trace_add(uint32_t stage, uint64_t us);
void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle);
void psx_frame_trace_attempt(uint64_t time, uint32_t shed, uint32_t shed_ms);
void psx_frame_trace_result(int ok, uint64_t pair_id, int code, const char *reason);
void psx_frame_trace_source(uint8_t source);
void psx_frame_trace_draw(uint32_t eye, uint32_t prims, uint32_t tex_prims);
void psx_frame_trace_eye_cycles(uint32_t eye, uint32_t cycles);
void psx_frame_trace_gpu(uint64_t tex_bytes, uint32_t vram_leaks);
void psx_frame_trace_xr_cadence(int32_t delta_us, int fresh);
void psx_frame_trace_flag(uint32_t bits);
void psx_frame_trace_note(const char *text);
void psx_frame_trace_io(const char *text);
void psx_frame_trace_commit(void);

// Reading.
uint32_t psx_frame_trace_capacity(void);
uint64_t psx_frame_trace_committed(void);
uint64_t psx_frame_trace_dropped(void);
uint64_t psx_frame_trace_missing(void);
// The last n records (0 or too many: all held), oldest first.
uint32_t psx_frame_trace_read(FrameTraceRecord *out, uint32_t n);
const char *psx_frame_trace_stage_name(uint32_t stage);
// The names of the set bits joined with "|" (at most 95 characters).
void psx_frame_trace_flag_names(uint32_t flags, char *out, int size);

// Writers over the last n records: return the length the whole text needs
// and write as much as fits (snprintf rules; a null out measures).
int psx_frame_trace_to_json(char *out, int size, uint32_t n);
int psx_frame_trace_to_csv(char *out, int size, uint32_t n);
int psx_frame_trace_to_chrome_json(char *out, int size, uint32_t n);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// The vblank present's record while the frame trace is on: opened when the
// present starts, with the guest time since the last present ended as
// stage 0 ("guest_sim") and the present's own time as stage 1
// ("pair_total"), the frame and cycle as its ids, the GPU's primitives of
// the frame, and published when a picture was shown.
void frame_trace_present_begin(void);
void frame_trace_present_end(int shown);
#endif
