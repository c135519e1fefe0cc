// CD audio input: decoded 44,100 Hz stereo frames from the CD-ROM controller
// wait in an eight-second ring that the mixer drains one frame per sample.
// A full ring drops its oldest frames; both directions are counted.

#include <string.h>

#include "devices/audio_trace.h"
#include "devices/spu.h"
#include "devices/spu_state.h"
#include "psx_cycles.h"

uint32_t g_spu_cd_ring[SPU_CD_RING_FRAMES];
extern "C" {
int32_t g_spu_cd_restored;
}

namespace {

// No frame outside the count is ever read (the mixer and the snapshot take
// only counted frames), so emptying the ring leaves its memory as it is.
void empty_ring() {
    g_spu.cd_read_pos = g_spu.cd_write_pos = g_spu.cd_frame_count = 0;
    g_spu.cd_push_frames = g_spu.cd_overflow_frames = g_spu.cd_underflow_frames = 0;
}

}  // namespace

void spu_cd_ring_clear(void) {
    memset(g_spu_cd_ring, 0, sizeof g_spu_cd_ring);
    empty_ring();
}

extern "C" {

void spu_cd_audio_push(const int16_t *frames, int32_t n) {
    spu_catch_up();
    if (!frames || n <= 0) return;
    uint32_t count = uint32_t(n);
    if (count > SPU_CD_RING_FRAMES) {
        g_spu.cd_overflow_frames += count - SPU_CD_RING_FRAMES;
        frames += size_t(count - SPU_CD_RING_FRAMES) * 2u;
        count = SPU_CD_RING_FRAMES;
    }
    if (g_spu.cd_frame_count + count > SPU_CD_RING_FRAMES) {
        const uint32_t excess = g_spu.cd_frame_count + count - SPU_CD_RING_FRAMES;
        g_spu.cd_overflow_frames += excess;
        g_spu.cd_read_pos = (g_spu.cd_read_pos + excess) % SPU_CD_RING_FRAMES;
        g_spu.cd_frame_count = SPU_CD_RING_FRAMES;
    } else {
        g_spu.cd_frame_count += count;
    }
    const uint32_t w = g_spu.cd_write_pos;
    spu_ring_write(g_spu_cd_ring, SPU_CD_RING_FRAMES, w, frames, count);
    const uint32_t end = w + count;  // both below the ring's size
    g_spu.cd_write_pos = end >= SPU_CD_RING_FRAMES ? end - SPU_CD_RING_FRAMES : end;
    g_spu.cd_push_frames += count;

    audio_trace_pcm(AUDIO_TRACE_TAP_CD_IN, frames, int32_t(count));
    audio_trace_event(AUDIO_EV_CD_PUSH, int32_t(uint32_t(psx_get_cycle_count())), g_spu.cd_frame_count);
}

void spu_cd_audio_reset(void) { spu_cd_ring_clear(); }

uint32_t spu_cd_snapshot_bytes(void) { return 4u + 4u * g_spu.cd_frame_count; }

void spu_cd_snapshot_write(uint8_t *dst) {
    if (!dst) return;
    const uint32_t count = g_spu.cd_frame_count;
    memcpy(dst, &count, 4);
    spu_ring_read(g_spu_cd_ring, SPU_CD_RING_FRAMES, g_spu.cd_read_pos, dst + 4, count);
}

int spu_cd_snapshot_read(const uint8_t *src, uint32_t size) {
    if (!src || size < 4) return 0;
    uint32_t count;
    memcpy(&count, src, 4);
    if (count > SPU_CD_RING_FRAMES || uint64_t(size) != 4u + 4u * uint64_t(count)) return 0;
    memcpy(g_spu_cd_ring, src + 4, size_t(count) * 4u);
    g_spu.cd_read_pos = 0;
    g_spu.cd_frame_count = count;
    g_spu.cd_write_pos = count % SPU_CD_RING_FRAMES;
    g_spu_cd_restored = 1;
    return 1;
}

}  // extern "C"
