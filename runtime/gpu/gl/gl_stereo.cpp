// Stereo pair slots: eye capture at the end of an eye transaction, the
// publication hand-over between the staging and the published slot, the
// read-back of a staged pair, the presentation mode and the diagnostics.

#include "gpu/gl/gl_stereo.h"

#include <algorithm>
#include <cstring>

#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"

namespace gl_detail {

// Holds two slots of eye images, one published and one staging, and swaps their roles by flipping
// an index, so no pixels are copied. A begin call opens a transaction and notes its rectangle; the
// end call copies the drawn area into one staging eye and then restores the transaction. Once both
// eyes are staged, publishing makes that slot current for the texture and id queries. The pair
// read-back works on the staging slot, so it has to come before publishing.
StereoSlot s_stereo_pair[2];
// Index of the published slot; the other one is staging. Only a successful publish flips it.
int s_stereo_current = 0;
int s_stereo_valid = 0;
// 0 is off, 1 is set by gl_renderer_stereo_set_presentation and 2 by the local pair call.
int s_stereo_mode = 0;
uint64_t s_stereo_presents = 0;
char s_stereo_dump_dir[400];
int s_stereo_dump_left = 0;
StereoCaptureRecord s_stereo_captures[kStereoDumpMax];
int s_stereo_capture_count = 0;

namespace {

// An eye image above 2^24 pixels (64 MiB) is refused.
constexpr uint64_t kEyeBytesCap = 268435456;

// Read-back target kept between calls; it holds both eyes, one above the other.
GLuint s_readback_tex = 0, s_readback_fbo = 0;
int s_readback_w = 0, s_readback_h = 0;

// Looks the slot up at the time of the call. A reference taken before a publish keeps naming the
// same slot after the flip.
StereoSlot &staging() { return s_stereo_pair[1 - s_stereo_current]; }

void clear_gl_errors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

// The rectangle is noted only once the transaction has opened, so a refused begin leaves the
// staging slot as it was.
int eye_begin(int type, const char *label, int code, int x, int y, int w, int h, int reuse) {
    live(label);
    if (!transaction_begin(type, code, x, y, w, h, 0, 0, reuse, nullptr)) return 0;
    StereoSlot &s = staging();
    s.pass_rect[0] = x, s.pass_rect[1] = y, s.pass_rect[2] = w, s.pass_rect[3] = h;
    return 1;
}

// Forgets the pairs but keeps their textures and framebuffers for later captures.
void drop_pairs() {
    s_stereo_valid = 0;
    s_stereo_pair[0].eye_mask = s_stereo_pair[1].eye_mask = 0;
}

}  // namespace

// Without a context the GL names are only forgotten, since there is nothing to delete them from.
// Resetting each slot also clears its eye mask and sizes.
void stereo_free_all() {
    for (StereoSlot &s : s_stereo_pair) {
        if (s_ctx)
            for (int e = 0; e < 2; ++e) {
                if (s.eye_fbo[e]) p_glDeleteFramebuffers(1, &s.eye_fbo[e]);
                if (s.eye_tex[e]) glDeleteTextures(1, &s.eye_tex[e]);
            }
        s = StereoSlot{};
    }
    if (s_ctx) {
        if (s_readback_fbo) p_glDeleteFramebuffers(1, &s_readback_fbo);
        if (s_readback_tex) glDeleteTextures(1, &s_readback_tex);
    }
    s_readback_fbo = s_readback_tex = 0;
    s_readback_w = s_readback_h = 0;
    s_stereo_valid = 0;
}

}  // namespace gl_detail

using namespace gl_detail;

extern "C" {

int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse) {
    return eye_begin(1, "stereo_begin", gl_renderer_stereo_unavailable(), x, y, w, h, reuse);
}

int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse) {
    live("local_pair_begin");
    const int code = gl_renderer_local_pair_unavailable();
    // The first eye's backup takes the CPU pixels of the target: they are
    // made current with GL's drawing first.
    if (!s_pass_active && code == 0) ensure_cpu();
    return eye_begin(3, "local_pair_begin", code, x, y, w, h, reuse);
}

// Once a pass is active, every way out restores the transaction. Returns 1 for a captured eye, and
// also when the caller passes ok = 0 to give the eye up; a bad eye number or a failed capture
// returns 0.
int gl_renderer_stereo_end(int eye, int ok) {
    live("stereo_end");
    if (!s_pass_active) return 0;
    // Queued primitives and waiting uploads have to reach the surface before it is copied, or the
    // eye image would lack them.
    flush_batches(kFlushFill);
    flush_cpu_upload();
    if (!ok || eye < 0 || eye > 1) {
        transaction_restore_ex(0);
        return ok ? 0 : 1;
    }
    StereoSlot &s = staging();
    // The rectangle is in native pixels: 320 x 240 at scale 4 makes a 1280 x 960 eye image.
    const int scale = s_hr_scale;
    const int w = s.pass_rect[2] * scale, h = s.pass_rect[3] * scale;
    // Sizes below 1 are refused first, so the unsigned casts never see a negative number. 4096 x
    // 4096 comes to exactly the cap and passes.
    if (w < 1 || h < 1 || uint64_t(w) * uint64_t(h) * 16 > kEyeBytesCap) {
        transaction_restore_ex(0);
        return 0;
    }
    if (!pass_make_color_fbo(&s.eye_tex[eye], nullptr, &s.eye_fbo[eye], &s.eye_w[eye], &s.eye_h[eye], w, h,
                             GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)) {
        transaction_restore_ex(0);
        return 0;
    }
    // Drops older error flags so that the check after the capture reports the capture alone.
    clear_gl_errors();
    RenderPassGeneration g{};
    std::memcpy(g.capture_rect, s.pass_rect, sizeof g.capture_rect);
    std::memcpy(g.pass_rect, s.pass_rect, sizeof g.pass_rect);
    g.capture_w = w, g.capture_h = h;
    pass_capture_into(s.eye_tex[eye], &g);
    if (glGetError() != GL_NO_ERROR) {
        clear_gl_errors();
        transaction_restore_ex(0);
        return 0;
    }
    // Set only after a capture without errors: eye 0 adds 1 and eye 1 adds 2, so 3 means both are
    // staged.
    s.eye_mask |= 1 << eye;
    transaction_restore_ex(0);
    return 1;
}

void gl_renderer_stereo_reset(void) {
    live("stereo_reset");
    drop_pairs();
    s_stereo_mode = 0;
    s_stereo_dump_left = 0;
    s_stereo_capture_count = 0;
    s_stereo_presents = 0;
}

// The published pair stays up; only the staging slot has to be captured again.
void gl_renderer_stereo_stage_reset(void) {
    live("stereo_stage_reset");
    staging().eye_mask = 0;
}

int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t view_offsets[6]) {
    live("stereo_publish");
    StereoSlot &s = staging();
    // A half-staged pair, or eyes of different sizes, is refused before anything changes, so the
    // previous pair stays published.
    if (s.eye_mask != 3 || s.eye_w[0] != s.eye_w[1] || s.eye_h[0] != s.eye_h[1]) return 0;
    s.guest_cycle = guest_cycle;
    // The reference still names the slot just published, so the writes below go to it. The slot
    // that was published becomes staging with its old eye mask; gl_renderer_stereo_stage_reset is
    // what clears that.
    s_stereo_current = 1 - s_stereo_current;
    s.pair_id = pair_id;
    s_stereo_valid = 1;
    if (view_offsets)
        std::memcpy(s.view_offsets, view_offsets, sizeof s.view_offsets);
    else
        std::memset(s.view_offsets, 0, sizeof s.view_offsets);
    // Runs after the flip, so the index passed is that of the new pair.
    if (s_stereo_dump_left > 0) stereo_dump(s_stereo_current);
    return 1;
}

// Scales both staged eyes to w x h and writes them to dst as tightly packed RGBA, eye 0 in the
// first h rows and eye 1 in the next h. dst must hold w * 2h * 4 bytes: 614400 for 320 x 240. The
// GL state it reads at the start is put back at the end, also when the target could not be made.
int gl_renderer_stereo_stage_readback_pair(int w, int h, uint8_t *dst) {
    live("capture_readback_pair");
    const StereoSlot &s = staging();
    if (w < 1 || w > 1024 || h < 1 || h > 512 || !dst || s.eye_mask != 3 || !s_ctx) return 0;
    GLint read_fbo = 0, draw_fbo = 0, tex = 0, align = 4, row = 0, skip_rows = 0, skip_px = 0, pack_buf = 0;
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_px);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);

    int ok = pass_make_color_fbo(&s_readback_tex, nullptr, &s_readback_fbo, &s_readback_w, &s_readback_h, w,
                                 2 * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    if (ok) {
        // Scissoring would clip the blits and sRGB conversion could alter the colours.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_readback_fbo);
        for (int e = 0; e < 2; ++e) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s.eye_fbo[e]);
            // With h = 240, eye 0 lands in rows 0 to 240 and eye 1 in 240 to 480.
            p_glBlitFramebuffer(0, 0, s.eye_w[e], s.eye_h[e], 0, e * h, w, (e + 1) * h, GL_COLOR_BUFFER_BIT,
                                GL_NEAREST);
        }
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_readback_fbo);
        // With a pack buffer bound, GL would take dst as an offset into that buffer instead of a
        // memory address.
        p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        glReadPixels(0, 0, w, 2 * h, GL_RGBA, GL_UNSIGNED_BYTE, dst);
        ok = glGetError() == GL_NO_ERROR;
    }

    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fbo));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_fbo));
    glBindTexture(GL_TEXTURE_2D, GLuint(tex));
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glPixelStorei(GL_PACK_ROW_LENGTH, row);
    glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skip_px);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_buf));
    return ok;
}

// Mode 2 is refused here; it is reached only through gl_renderer_local_pair_set_presentation.
int gl_renderer_stereo_set_presentation(int mode) {
    live("stereo_set_presentation");
    if (mode != 0 && mode != 1) return 0;
    s_stereo_mode = mode;
    return 1;
}

int gl_renderer_local_pair_set_presentation(int on) {
    live("local_pair_set_presentation");
    const int mode = on ? 2 : 0;
    // A pair made for one mode must not be shown under another. Repeating the current mode keeps
    // the pairs.
    if (mode != s_stereo_mode) drop_pairs();
    s_stereo_mode = mode;
    return 1;
}

int gl_renderer_stereo_presentation(void) { return s_stereo_mode; }

void gl_renderer_stereo_diag(StereoDiag *out) {
    live("stereo_diag");
    if (!out) return;
    *out = StereoDiag{};
    // The id, cycle and size come from the current slot even when no pair is valid, so they count
    // only when valid is 1.
    const StereoSlot &p = s_stereo_pair[s_stereo_current];
    out->pair_id = p.pair_id;
    out->guest_cycle = p.guest_cycle;
    out->presents = s_stereo_presents;
    out->valid = uint32_t(s_stereo_valid);
    out->staged_mask = uint32_t(staging().eye_mask);
    out->mode = uint32_t(s_stereo_mode);
    out->width = uint32_t(p.eye_w[0]);
    out->height = uint32_t(p.eye_h[0]);
}

uint32_t gl_renderer_stereo_capture_records(StereoCaptureRecord *dst, uint32_t capacity) {
    live("stereo_capture_records");
    if (!dst) return 0;
    // With room for 8 and 3 records kept, 3 are copied and returned.
    const uint32_t n = std::min(capacity, uint32_t(s_stereo_capture_count));
    std::memcpy(dst, s_stereo_captures, n * sizeof *dst);
    return n;
}

// Without a valid pair both outputs are 0, even if the slot still holds older numbers.
int gl_renderer_stereo_published(uint64_t *pair_id, uint64_t *guest_cycle) {
    const StereoSlot &p = s_stereo_pair[s_stereo_current];
    if (pair_id) *pair_id = s_stereo_valid ? p.pair_id : 0;
    if (guest_cycle) *guest_cycle = s_stereo_valid ? p.guest_cycle : 0;
    return s_stereo_valid;
}

// The slot keeps ownership of the texture. After the next publish it belongs to the staging slot,
// where a new capture can overwrite it.
uint32_t gl_renderer_stereo_eye_texture(int eye, int *w, int *h) {
    const StereoSlot &p = s_stereo_pair[s_stereo_current];
    const bool ok = s_stereo_valid && eye >= 0 && eye <= 1;
    if (w) *w = ok ? p.eye_w[eye] : 0;
    if (h) *h = ok ? p.eye_h[eye] : 0;
    return ok ? p.eye_tex[eye] : 0;
}

// Counts presents for gl_renderer_stereo_diag; gl_renderer_stereo_reset sets the count back to 0.
void gl_renderer_stereo_note_present(void) { ++s_stereo_presents; }

}  // extern "C"
