// The OpenGL side of stereo and local-player pairs: two pair slots (one
// published, one staging) holding an image per eye, the eye transactions'
// begin and end that capture each eye, publication, the read-back of a
// staged pair, the presentation mode, diagnostics and PNG dumps of
// published pairs. Everything runs on the emulation thread, under the
// renderer's exclusive access while the render thread runs.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StereoDiag {
    uint64_t pair_id;
    uint64_t guest_cycle;
    uint64_t presents;
    uint32_t valid;
    uint32_t staged_mask;
    uint32_t mode;
    uint32_t width, height;
} StereoDiag;

typedef struct StereoCaptureRecord {
    uint64_t pair_id;
    uint64_t guest_cycle;
    uint32_t width, height;
    int32_t view_offsets[2][3];
} StereoCaptureRecord;

// Eye transactions: a stereo eye (type 1) or a local-pair eye (type 3) over
// the VRAM target; reuse tells the backup that the target is unchanged
// since the last restore. 1 begun, 0 refused (begin diagnostics say why).
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse);
// Ends the eye's transaction, capturing the eye into the staging slot when
// ok. Non-zero on success (1 for an ok of 0, which only restores).
int gl_renderer_stereo_end(int eye, int ok);

void gl_renderer_stereo_reset(void);
void gl_renderer_stereo_stage_reset(void);
// Publishes the staging pair (both eyes, equal sizes): 1, else 0.
int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t view_offsets[6]);
// The staged pair as w x 2h RGBA bytes, the left eye in the first h rows.
int gl_renderer_stereo_stage_readback_pair(int w, int h, uint8_t *dst);
// Mode 0 mono or 1 stereo pair: 1; any other value: 0.
int gl_renderer_stereo_set_presentation(int mode);
// Mode 2 (local-player pair) when on, else 0; a change drops the pairs.
int gl_renderer_local_pair_set_presentation(int on);
int gl_renderer_stereo_presentation(void);
void gl_renderer_stereo_diag(StereoDiag *out);
// Arms PNG dumps of the next count (at most 100) published pairs into a
// relative folder of plain components inside the diagnostics output
// folder (the working folder). 1 armed; 0 disarmed (empty folder, count 0
// or less, or a refused folder).
int gl_renderer_stereo_dump_arm(const char *dir, int count);
uint32_t gl_renderer_stereo_capture_records(StereoCaptureRecord *dst, uint32_t capacity);
// Whether a pair is published, with its id and guest cycle.
int gl_renderer_stereo_published(uint64_t *pair_id, uint64_t *guest_cycle);
// The published slot's eye texture and size (0 when none).
uint32_t gl_renderer_stereo_eye_texture(int eye, int *w, int *h);
// Counted by the presenter each time it shows a pair.
void gl_renderer_stereo_note_present(void);

#ifdef __cplusplus
}

#include "gpu/gl/gl_api.h"

namespace gl_detail {

struct StereoSlot {
    GLuint eye_tex[2];
    GLuint eye_fbo[2];
    int32_t eye_w[2], eye_h[2];
    int32_t pass_rect[4];
    int32_t eye_mask;
    uint64_t pair_id;
    uint64_t guest_cycle;
    int32_t view_offsets[2][3];
};

constexpr int kStereoDumpMax = 100;

extern StereoSlot s_stereo_pair[2];
extern int s_stereo_current;  // the published slot
extern int s_stereo_valid;
extern int s_stereo_mode;  // 0 mono, 1 stereo pair, 2 local-player pair
extern uint64_t s_stereo_presents;
extern char s_stereo_dump_dir[400];
extern int s_stereo_dump_left;
extern StereoCaptureRecord s_stereo_captures[kStereoDumpMax];
extern int s_stereo_capture_count;

// Writes the published slot's eyes and their side-by-side image as PNGs.
void stereo_dump(int slot);
// Deletes every stereo GL object and drops the pairs (context teardown).
void stereo_free_all(void);

}  // namespace gl_detail
#endif
