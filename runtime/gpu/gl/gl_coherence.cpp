// Dirty boxes, pack on demand, read-back into the CPU copy and the
// coherence event ring with the present-dirty cells.

#include "gpu/gl/gl_coherence.h"

#include <algorithm>

#include "core/core_debug_hooks.h"
#include "gpu/core/gpu_vram_dirty.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_vram_utils.h"
#include "gpu/gl/render_thread.h"
#include "netplay/netplay_session.h"

namespace gl_detail {

int (*s_netplay_active)(void) = psx_netplay_active;
int s_pbo_upload = 0;
GlCohEvent s_coh_ring[kCohRing];
uint64_t s_coh_seq = 0;
uint64_t s_present_dirty[32];
uint64_t s_probe_dirty_marks = 0;

void dirty_grow(GlDirtyRect *r, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, 1023);
    y1 = std::min(y1, 511);
    if (x1 < x0 || y1 < y0) return;
    if (!r->valid) {
        *r = GlDirtyRect{x0, y0, x1, y1, 1};
        return;
    }
    r->x0 = std::min(r->x0, x0);
    r->y0 = std::min(r->y0, y0);
    r->x1 = std::max(r->x1, x1);
    r->y1 = std::max(r->y1, y1);
}

void coh_record(int kind, int x0, int y0, int x1, int y1) {
    GlCohEvent &e = s_coh_ring[s_coh_seq % kCohRing];
    e.frame = uint32_t(s_frame_count);
    e.kind = uint8_t(kind);
    e.x0 = uint16_t(x0);
    e.y0 = uint16_t(y0);
    e.x1 = uint16_t(x1);
    e.y1 = uint16_t(y1);
    ++s_coh_seq;
    if (kind != kCohFlush && kind != kCohFill && kind != kCohCopy && kind != kCohDraw) return;
    x1 = std::min(x1, 1023);
    x0 = std::max(x0, 0);
    y1 = std::min(y1, 511);
    y0 = std::max(y0, 0);
    if (x1 < x0 || y1 < y0) return;
    uint64_t cols = 0;
    for (int c = x0 / 16; c <= x1 / 16; ++c) cols |= uint64_t(1) << c;
    for (int r = y0 / 16; r <= y1 / 16; ++r) s_present_dirty[r] |= cols;
    ++s_probe_dirty_marks;
}

namespace {

// The box's bytes, from its first pixel to its last at a row length of
// 1024, in the staging buffer (made on first use); false when there is
// no buffer.
bool stage_in_pbo(const GlDirtyRect &r, int w) {
    if (!s_raw_pbo) p_glGenBuffers(1, &s_raw_pbo);
    if (!s_raw_pbo) return false;
    const size_t bytes = (size_t(r.y1 - r.y0) * 1024 + size_t(w)) * sizeof(uint16_t);
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s_raw_pbo);
    p_glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes), s_vram + size_t(r.y0) * 1024 + size_t(r.x0),
                   GL_STREAM_DRAW);
    return true;
}

}  // namespace

void pack_flush(void) {
    // Queued window-tile primitives sample the native texture as it was
    // when they were drawn.
    hiw_drain();
    const GlDirtyRect r = s_pack_dirty;
    s_pack_dirty.valid = 0;
    coh_record(kCohPack, r.x0, r.y0, r.x1, r.y1);
    const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    if (s_hd_native_authority) {
        // HD texture mode: the native texture follows the CPU copy.
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
        if (s_pbo_upload && stage_in_pbo(r, w)) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
            p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                            s_vram + size_t(r.y0) * 1024 + size_t(r.x0));
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    gl_vram_pack_rect(r.x0, r.y0, w, h);
}

namespace {

bool overlaps(const GlDirtyRect &r, int x0, int y0, int x1, int y1) {
    return r.valid && x0 <= r.x1 && r.x0 <= x1 && y0 <= r.y1 && r.y0 <= y1;
}

}  // namespace

void flush_pack_if_sampling(int tpage_x, int tpage_y, int depth, int clut_x, int clut_y) {
    if (!s_pack_dirty.valid) return;
    bool hit = false;
    if (tpage_x >= 0) {
        const int n = depth == 0 ? 64 : (depth == 1 ? 128 : 256);
        hit = overlaps(s_pack_dirty, tpage_x, tpage_y, tpage_x + n - 1, tpage_y == 0 ? 255 : 511);
    }
    if (!hit && depth <= 1) {
        const int n = depth == 0 ? 16 : 256;
        hit = overlaps(s_pack_dirty, clut_x, clut_y, clut_x + n - 1, clut_y);
    }
    if (!hit) return;
    flush_batches(kFlushPackSampling);
    if (s_raster_ok && s_pack_dirty.valid && !s_fg_drawing) pack_flush();
}

void netplay_take_cpu_authority(void) {
    if (s_gpu_dirty) ensure_cpu();
    s_cpu_auth_dual = 1;
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
}

void ensure_cpu(void) { ensure_cpu_at(kFlushReadback, kFlushReadback); }

void ensure_cpu_at(int flat_site, int tex_site) {
    // The render thread works on its private copy of VRAM: GL drawing is
    // read back only where the emulation thread asks for it.
    if (!s_raster_ok || !s_gpu_dirty || rt_on_render_thread()) return;
    if (s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
        return;
    }
    // During a netplay session the CPU copy must stay current on its own
    // (states are taken from it every frame): GL drawing so far is read
    // back once more, then the software rasteriser draws everything too.
    const bool netplay = s_netplay_active() != 0;
    flush_flat_counted(flat_site);
    flush_tex_counted(tex_site);
    if (up_pending()) flush_cpu_upload();
    if (s_pack_dirty.valid && !s_fg_drawing) pack_flush();
    const GlDirtyRect r = s_cpu_dirty.valid ? s_cpu_dirty : GlDirtyRect{0, 0, 1023, 511, 1};
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, 1024);
    glReadPixels(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                 s_vram + size_t(r.y0) * 1024 + size_t(r.x0));
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The rows just read changed in the CPU copy: state captures that copy
    // only the changed rows must take them.
    gpu_vram_dirty_mark_rect(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
    coh_record(kCohEnsure, r.x0, r.y0, r.x1, r.y1);
    if (netplay) s_cpu_auth_dual = 1;
}

}  // namespace gl_detail

uint64_t gl_renderer_coh_total(void) {
    gl_renderer_render_thread_sync("coh_total");
    return gl_detail::s_coh_seq;
}

int gl_renderer_coh_get(uint64_t n, gl_detail::GlCohEvent *out) {
    gl_renderer_render_thread_sync("coh_get");
    using gl_detail::kCohRing;
    using gl_detail::s_coh_seq;
    if (!out || n >= s_coh_seq || s_coh_seq - n > uint64_t(kCohRing)) return 0;
    *out = gl_detail::s_coh_ring[n % kCohRing];
    return 1;
}
