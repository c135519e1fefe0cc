// Two filters over finished 32-bit frames, applied in place once per
// presented frame: the frame blend averages each frame with the previous
// one (evening out alternate-frame flicker), and the flash guard limits how
// fast the picture's average colour may change (taming strobes and
// full-screen flashes). Each keeps the previous frame and restarts when the
// frame size changes. Pixels are 0xAARRGGBB words (blue, green, red, alpha
// in byte order), rows `stride` bytes apart. One caller at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DoderoFrameBlend {
    uint32_t *history;
    size_t capacity;
    int32_t width;
    int32_t height;
    int32_t has_history;
} DoderoFrameBlend;

typedef struct DoderoFlashGuard {
    uint32_t *history;
    size_t capacity;
    int32_t width, height;
    int32_t has_history;
    int32_t limit;  // 0..255; 0 switches the filter off
    int32_t out_avg[3];  // blue, green, red of the previous output
    int32_t in_avg[3];   // of the previous input
    int32_t limited_run;
    int32_t last_direction;
    int32_t flicker_frames;
    uint64_t frames;
    uint64_t limited_frames;
    uint64_t flicker_events;
    int32_t max_delta;
} DoderoFlashGuard;

typedef struct DoderoFlashGuardStats {
    uint64_t frames;
    uint64_t limited_frames;
    uint64_t flicker_events;
    uint32_t max_delta;
    uint32_t flicker_active;
} DoderoFlashGuardStats;

DoderoFrameBlend *dodero_frame_blend_create(void);
void dodero_frame_blend_destroy(DoderoFrameBlend *state);
void dodero_frame_blend_reset(DoderoFrameBlend *state);
// 1 when the frame was blended with the previous one.
int dodero_frame_blend_apply(DoderoFrameBlend *state, uint32_t *pixels, int width, int height, size_t stride);
// The same blend, keeping the frame the history already holds.
int dodero_frame_blend_apply_holding(DoderoFrameBlend *state, uint32_t *pixels, int width, int height,
                                     size_t stride);

DoderoFlashGuard *dodero_flash_guard_create(void);
void dodero_flash_guard_destroy(DoderoFlashGuard *state);
void dodero_flash_guard_set_limit(DoderoFlashGuard *state, int limit);
int dodero_flash_guard_get_limit(const DoderoFlashGuard *state);
void dodero_flash_guard_reset(DoderoFlashGuard *state);
// 1 when the frame was changed.
int dodero_flash_guard_apply(DoderoFlashGuard *state, uint8_t *pixels, int width, int height, size_t stride);
void dodero_flash_guard_get_stats(const DoderoFlashGuard *state, DoderoFlashGuardStats *out);

#ifdef __cplusplus
}
#endif
