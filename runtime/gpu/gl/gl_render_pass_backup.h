// The backup of a render pass's target kept between transactions, and the
// pieces of the render-pass files that only they share.
#pragma once

#include <stdint.h>

#include "gpu/gl/gl_api.h"

namespace gl_detail {

// The widescreen framebuffer whose key is VRAM x (0 when none).
GLuint pass_wide_fbo_at(int x);
// Makes the backup of target (x, y, w, h) at the current scale, or keeps
// the last one when reuse is asked and its key matches (counted in
// s_pb_reused). 0 with the failing step's name in the begin diagnostics.
int pass_backup_take(int x, int y, int w, int h, int reuse);
// Puts the target and the coherence state back from the backup: the
// hi-res image's stencil only when keep, colour and stencil otherwise;
// raw image and CPU pixels always. The backup becomes valid again.
void pass_backup_restore(int keep);
// Verification images at the begin.
int pass_verify_capture_begin(void);
uint32_t pass_image_textures(uint64_t *bytes);
void pass_images_free(void);
void pass_backup_free(void);

}  // namespace gl_detail
