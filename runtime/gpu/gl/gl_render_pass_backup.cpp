// The backup of a render pass's target: its hi-res and raw GL images, its
// CPU pixels and the coherence state, taken at a begin (or kept from the
// last begin with the same key) and put back by the restore.

#include <cstdlib>
#include <cstring>

#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_render_pass_backup.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/gl_wide_slots.h"

namespace gl_detail {

// Saves a target rectangle in all its copies and writes it back: hi-res image, raw image, the
// matching rows of a wide surface, CPU pixels and the dirty state that relates them.
// pass_backup_take fills the single s_pb, and pass_backup_restore puts it back and marks it valid
// for reuse. The GL objects and the CPU buffer stay allocated between passes and are rebuilt only
// when they do not fit. pass_backup_free releases them.
uint64_t s_pb_reused = 0;

namespace {

// Tells which copies of VRAM are out of date. Pixels put back without it would be paired with
// dirty marks made by the pass.
struct Coherence {
    GlDirtyRect cpu_dirty, pack_dirty;
    GlUploadRect up_rects[kUploadRects];
    int up_nrects;
    int gpu_dirty;
    int stencil_valid;
    uint64_t present_dirty[32];
    GlPresentRouteState route;
};

// valid is cleared when a new backup starts and set by the restore, so a backup in use by an open
// pass does not count as reusable.
struct Backup {
    GLuint hr_tex, hr_rb, hr_fbo;
    int hr_w, hr_h;
    GLuint raw_tex, raw_fbo;
    int raw_w, raw_h;
    // The widescreen surface's rows of the target when x is its key.
    GLuint wide_tex, wide_rb, wide_fbo;
    int wide_w, wide_h;
    GLuint wide_src;  // the wide framebuffer saved from (0: none)
    int wide_units;   // its width in VRAM units then
    uint16_t *cpu;
    uint64_t cpu_cap;
    Coherence coh;
    int x, y, w, h, scale, valid;
};
Backup s_pb;
const GlPresentRouteHooks *s_route_hooks = nullptr;

}  // namespace

void gl_set_present_route_hooks(const GlPresentRouteHooks *hooks) { s_route_hooks = hooks; }

GLuint pass_wide_fbo_at(int x) {
    if (g_wide_w <= 0) return 0;
    const int slot = wide_slot_for_key(x);
    return slot >= 0 ? s_wide_slots[slot].fbo : 0;
}

// Must run after queued drawing and uploads are flushed, since it copies the images and the dirty
// state as they stand.
int pass_backup_take(int x, int y, int w, int h, int reuse) {
    const GLuint wide = pass_wide_fbo_at(x);
    // The key compares place, size, scale and wide framebuffer, not pixels. A caller that asks for
    // reuse must know the target has not changed since the last restore.
    if (reuse && s_pb.valid && s_pb.x == x && s_pb.y == y && s_pb.w == w && s_pb.h == h &&
        s_pb.scale == s_hr_scale && s_pb.wide_src == wide) {
        ++s_pb_reused;
        // The presenter's route state is not pixels: presents since the
        // last pass may have moved it.
        if (s_route_hooks && s_route_hooks->take) s_route_hooks->take(&s_pb.coh.route);
        return 1;
    }
    // Cleared first, so a backup that fails half way cannot be reused.
    s_pb.valid = 0;
    const int s = s_hr_scale;
    if (!pass_make_color_fbo(&s_pb.hr_tex, &s_pb.hr_rb, &s_pb.hr_fbo, &s_pb.hr_w, &s_pb.hr_h, s * w, s * h,
                             GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)) {
        s_pass_begin_diag.reason = s_pass_begin_diag.resource = "backup_hr";
        return 0;
    }
    // The target's corner goes to 0,0 of the backup. At scale 4, a target at 320,16 is read from
    // 1280,64.
    pass_blit(s_hr_fbo, s_pb.hr_fbo, s * x, s * y, 0, 0, s * w, s * h,
              GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (!pass_make_color_fbo(&s_pb.raw_tex, nullptr, &s_pb.raw_fbo, &s_pb.raw_w, &s_pb.raw_h, w, h, GL_R16UI,
                             GL_RED_INTEGER, GL_UNSIGNED_SHORT)) {
        s_pass_begin_diag.reason = s_pass_begin_diag.resource = "backup_raw";
        return 0;
    }
    pass_blit(s_raw_fbo, s_pb.raw_fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    // Stays 0 without a wide surface, which makes the restore skip that part even if an older wide
    // backup still exists.
    s_pb.wide_src = 0;
    if (wide) {
        if (!pass_make_color_fbo(&s_pb.wide_tex, &s_pb.wide_rb, &s_pb.wide_fbo, &s_pb.wide_w, &s_pb.wide_h,
                                 s * g_wide_w, s * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)) {
            s_pass_begin_diag.reason = s_pass_begin_diag.resource = "backup_wide";
            return 0;
        }
        // The wide surface shares its rows with VRAM but has its own columns, so the copy starts
        // at column 0 instead of x.
        pass_blit(wide, s_pb.wide_fbo, 0, s * y, 0, 0, s * g_wide_w, s * h,
                  GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        s_pb.wide_src = wide;
        s_pb.wide_units = g_wide_w;
    }
    const uint64_t need = uint64_t(w) * uint64_t(h);
    // The capacity counts pixels, not bytes, and only grows. It is set to 0 before the allocation,
    // so after a failure the next take tries again.
    if (s_pb.cpu_cap < need) {
        std::free(s_pb.cpu);
        s_pb.cpu_cap = 0;
        s_pb.cpu = static_cast<uint16_t *>(std::malloc(need * 2));
        if (!s_pb.cpu) {
            s_pass_begin_diag.reason = "backup_cpu";
            return 0;
        }
        s_pb.cpu_cap = need;
    }
    // VRAM rows are 1024 pixels apart, backup rows only w. Pixel 320,2 of VRAM sits at index 2 *
    // 1024 + 320 = 2368.
    if (s_vram)
        for (int r = 0; r < h; ++r)
            std::memcpy(s_pb.cpu + size_t(r) * w, s_vram + size_t(y + r) * 1024 + x, w * 2u);
    Coherence &c = s_pb.coh;
    c.cpu_dirty = s_cpu_dirty;
    c.pack_dirty = s_pack_dirty;
    std::memcpy(c.up_rects, s_up_rects, sizeof c.up_rects);
    c.up_nrects = s_up_nrects;
    c.gpu_dirty = s_gpu_dirty;
    c.stencil_valid = s_stencil_valid;
    std::memcpy(c.present_dirty, s_present_dirty, sizeof c.present_dirty);
    c.route = GlPresentRouteState{};
    if (s_route_hooks && s_route_hooks->take) s_route_hooks->take(&c.route);
    s_pb.x = x, s_pb.y = y, s_pb.w = w, s_pb.h = h, s_pb.scale = s;
    return 1;
}

// Needs the backup taken by the matching begin, and the same scale, because the hi-res offsets are
// worked out again from s_hr_scale.
void pass_backup_restore(int keep) {
    const int s = s_hr_scale;
    const int x = s_pb.x, y = s_pb.y, w = s_pb.w, h = s_pb.h;
    if (s_ctx && s_pb.hr_fbo && s_pb.raw_fbo) {
        // With keep, only the stencil goes back and the colour drawn in the pass stays on screen.
        pass_blit(s_pb.hr_fbo, s_hr_fbo, 0, 0, s * x, s * y, s * w, s * h,
                  keep ? GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        pass_blit(s_pb.raw_fbo, s_raw_fbo, 0, 0, x, y, w, h, GL_COLOR_BUFFER_BIT);
        // The wide surface only while it is still the one for this key at
        // the same width.
        const int slot = s_pb.wide_src ? wide_slot_for_key(x) : -1;
        if (slot >= 0 && s_wide_slots[slot].fbo == s_pb.wide_src && g_wide_w == s_pb.wide_units &&
            s_pb.wide_fbo) {
            pass_blit(s_pb.wide_fbo, s_pb.wide_src, 0, 0, 0, s * y, s * g_wide_w, s * h,
                      keep ? GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            wst_add(slot, 0, y, g_wide_w, y + h);
        }
    }
    if (s_vram && s_pb.cpu)
        for (int r = 0; r < h; ++r)
            std::memcpy(s_vram + size_t(y + r) * 1024 + x, s_pb.cpu + size_t(r) * w, w * 2u);
    // This replaces the dirty marks as a whole, so marks that should outlive the pass must be
    // added after this call, as transaction_restore_ex does for a kept view.
    const Coherence &c = s_pb.coh;
    s_cpu_dirty = c.cpu_dirty;
    s_pack_dirty = c.pack_dirty;
    std::memcpy(s_up_rects, c.up_rects, sizeof c.up_rects);
    s_up_nrects = c.up_nrects;
    s_gpu_dirty = c.gpu_dirty;
    s_stencil_valid = c.stencil_valid;
    std::memcpy(s_present_dirty, c.present_dirty, sizeof c.present_dirty);
    if (s_route_hooks && s_route_hooks->put) s_route_hooks->put(&c.route);
    s_pb.valid = 1;
}

void pass_backup_free() {
    // GL names can only be deleted while the context exists; without it they are just forgotten.
    // The CPU buffer is freed either way.
    if (s_ctx) {
        if (s_pb.hr_fbo) p_glDeleteFramebuffers(1, &s_pb.hr_fbo);
        if (s_pb.hr_tex) glDeleteTextures(1, &s_pb.hr_tex);
        if (s_pb.hr_rb) p_glDeleteRenderbuffers(1, &s_pb.hr_rb);
        if (s_pb.raw_fbo) p_glDeleteFramebuffers(1, &s_pb.raw_fbo);
        if (s_pb.raw_tex) glDeleteTextures(1, &s_pb.raw_tex);
        if (s_pb.wide_fbo) p_glDeleteFramebuffers(1, &s_pb.wide_fbo);
        if (s_pb.wide_tex) glDeleteTextures(1, &s_pb.wide_tex);
        if (s_pb.wide_rb) p_glDeleteRenderbuffers(1, &s_pb.wide_rb);
    }
    std::free(s_pb.cpu);
    // Also clears valid and the sizes, so the next take builds everything anew.
    s_pb = Backup{};
}

}  // namespace gl_detail
