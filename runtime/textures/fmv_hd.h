// HD movie frames: when the game plays a movie that has a remastered copy
// in the HD movie folder, the presenter shows the remastered image that
// belongs to the picture on screen instead of the emulated one. The movie
// and source frame are found by comparing small luminance signatures; HD
// images are decoded ahead on six background threads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the presenter knows at a present.
typedef struct FmvHdQuery {
    uint64_t guest_cycle;        // guest cycle count at the present
    uint64_t frame;              // the host's frame counter
    uint64_t epoch;              // movie timeline epoch, raised by every state or rollback load
    uint64_t stream_generation;  // the CD-ROM controller's stream generation
    int32_t stream_lba;          // sector at which the current CD stream started
    int32_t delivered_lba;       // last sector delivered
    uint32_t decode_serial;      // frames decoded by the movie decoder
} FmvHdQuery;

// An HD image to show; the pixels stay valid until the next lookup or shutdown.
typedef struct FmvHdFrame {
    const uint8_t *pixels;  // RGBA8 rows, top first
    uint32_t width;
    uint32_t height;
    uint64_t serial;  // changes whenever other pixels are delivered
} FmvHdFrame;

// pixels: width x height 32-bit pixels (red in bits 16-23, green 8-15,
// blue 0-7). active_width outside 1..width-1 means the whole row. 1 when
// *out holds an HD image to show instead of the picture.
int gpu_fmv_hd_lookup(const uint32_t *pixels, int width, int height, int active_width, const FmvHdQuery *query,
                      FmvHdFrame *out);
// Forgets the current match and the previous query. Any thread may call
// it: the next lookup applies it under its lock.
void gpu_fmv_hd_reset_tracking(void);
// Stops and joins the decode threads and frees everything; the next lookup
// initialises again. The statistics counters keep their values.
void gpu_fmv_hd_shutdown(void);
void gpu_fmv_hd_stats(uint64_t *hd_frames, uint64_t *queries, uint64_t *misses);
// The debug members (no braces); the formatted length.
int gpu_fmv_hd_debug_json(char *buf, size_t size);

#ifdef __cplusplus
}
#endif
