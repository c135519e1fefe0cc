#pragma once
// Records of what the guest sent the GPU, for the debug tools: the first
// 128 CPU-to-VRAM uploads with the guest context that issued them, a ring
// of the latest 256 VRAM-to-CPU reads, and an on-demand capture of
// Gouraud quads as drawn. Written on the emulation thread as commands run;
// the getters read the same memory without a lock, so an entry being
// filled can be seen half-written.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_A0_HISTORY_ENTRIES 128
#define GPU_C0_HISTORY_ENTRIES 256
#define GPU_SQ_CAPTURE_ENTRIES 32

typedef struct GpuUploadEntry {
    uint16_t x, y, w, h;
    uint32_t data[4];     // the first four data words
    uint32_t word_count;  // data words received
    uint32_t func;        // guest function executing when the command arrived
    uint32_t r29, r31, r17, r18, r4, r5;
    uint32_t frame;
    uint32_t stack[10];  // guest words at the stack pointer (those inside RAM)
} GpuUploadEntry;

typedef struct GpuReadEntry {
    uint16_t x, y, w, h;
    uint32_t func;
    uint32_t r29, r17;
    uint32_t result[4];     // the first four GPUREAD words
    uint32_t result_count;  // GPUREAD words returned
    uint32_t frame;
} GpuReadEntry;

typedef struct GpuShadedQuad {
    int32_t x[4], y[4];  // as drawn: after transforms and drawing offset
    int32_t colour[4];   // 24-bit command colours
} GpuShadedQuad;

// Upload entry the running upload feeds, or -1; read entry likewise. The
// ports test these before calling the word recorders below.
extern int32_t a0_capture_slot;
extern int32_t c0_capture_slot_fwd;

// Recording, called by the GP0 decoder, the port, GPUREAD and the Gouraud quad.
void gpu_xfer_upload_open(int x, int y, int w, int h);
void gpu_xfer_upload_word(uint32_t word);
void gpu_xfer_read_open(int x, int y, int w, int h);
// One GPUREAD word; ended when it finished the transfer.
void gpu_xfer_read_word(uint32_t word, int ended);
extern int32_t sq_cap_armed;
void gpu_xfer_capture_quad(const int *xs, const int *ys, const uint32_t *colours);

// Getters. Index i is valid in [0, count); out of range they return 0 and
// store nothing.
int32_t gpu_get_a0_count(void);
int gpu_get_a0_history(int i, uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h, uint32_t *first_word,
                       uint32_t *second_word, uint32_t *word_count);
// stack receives the ten stack words (40 bytes).
int gpu_get_a0_extra(int i, uint32_t *func, uint32_t *r29, uint32_t *r31, uint32_t *r17, uint32_t *stack);
int gpu_get_a0_src(int i, uint32_t *r18, uint32_t *r4, uint32_t *r5, uint32_t *frame);

// Reads ever started, and min(total, 256). Read indices count from the
// oldest entry held.
uint64_t gpu_get_c0_total(void);
int32_t gpu_get_c0_count(void);
int gpu_get_c0_history(int i, uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h, uint32_t *func,
                       uint32_t *r29, uint32_t *r17, uint32_t *result0, uint32_t *result1, uint32_t *count);
uint32_t gpu_get_c0_frame(int i);

// Empties the upload history, the read ring and the quad capture, and
// disarms the capture: the GPU's power-on (gpu_init) starts a session's
// records afresh.
void gpu_xfer_history_clear(void);

// Empties the quad capture and collects the next 32 Gouraud quads.
void gpu_arm_shaded_quad_capture(void);
// Stops collecting; *buffer gets the capture, the result is its length.
int gpu_get_shaded_quad_capture(const GpuShadedQuad **buffer);

#ifdef __cplusplus
}
#endif
