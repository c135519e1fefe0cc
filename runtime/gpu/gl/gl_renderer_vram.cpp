// The OpenGL renderer's VRAM coherence services: upload flush, restage
// after a state load, authority switches with the upload window, present
// cells, framebuffer peeks, the VRAM difference and the diagnostics. Called
// on the emulation thread, each takes exclusive GL access first while the
// render thread runs.

#include "gpu/gl/gl_renderer_vram.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_depth24.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_texture_banks.h"
#include "textures/hd_texture_session.h"

using namespace gl_detail;

namespace gl_detail {
int s_hd_authority_pending = 0;
int s_rth_a0_open = 0;
}  // namespace gl_detail

namespace {

constexpr int kSiteUploadFlat = 7059, kSiteUploadTex = 7060, kSiteAuthority = 7008;

void clear_gpu_dirty() {
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
}

void read_native(int x, int y, int w, int h, uint16_t *out, int row_length) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// The native texture made current with the surface over a box.
void pack_box(int x0, int y0, int x1, int y1) {
    dirty_grow(&s_pack_dirty, x0, y0, x1, y1);
    if (s_pack_dirty.valid && !s_fg_drawing) pack_flush();
}

// Captured frames drew from the other copy; a mod bank drawn under the old
// authority is not carried over.
void apply_hd_authority(int on) {
    s_hd_native_authority = on ? 1 : 0;
    gl_rth_frame_gen_stale();
    clear_gpu_dirty();
    if (on) s_selected_bank_tex = 0;
}

// The GPU surface re-staged whole from the CPU copy.
void gl_restage_whole_vram() {
    // A state load has just written the public copy: it is kept.
    gl_renderer_render_thread_sync_keep_public("restage");
    up_clear();
    s_d24_skip_fb.valid = 0;
    s_depth24_skip_up = 0;
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    if (gpu_display_is_depth24()) {
        s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    if (s_cpu_auth_dual || s_hd_native_authority) clear_gpu_dirty();
}

}  // namespace

extern "C" {

void gl_renderer_flush_cpu_uploads(void) {
    if (!s_raster_ok) return;
    gl_renderer_render_thread_sync("flush_cpu_uploads");
    flush_flat_counted(kSiteUploadFlat);
    flush_tex_counted(kSiteUploadTex);
    if (up_pending()) flush_cpu_upload();
}

void gl_renderer_restage_vram_after_savestate(void) {
    // The state load has just written the public copy: it is kept.
    gl_renderer_render_thread_sync_keep_public("restage_vram_after_savestate");
    if (!s_raster_ok || !s_vram) return;
    gl_restage_whole_vram();
    // The HD texture session rebuilds its tracking from the uploads it
    // remembers whose pixels the loaded VRAM still holds.
    gpu_hd_textures_restage();
}

void gl_renderer_set_cpu_auth_dual(int on) {
    gl_renderer_render_thread_sync("set_cpu_auth_dual");
    s_cpu_auth_dual = on ? 1 : 0;
    if (on) clear_gpu_dirty();
}

int gl_renderer_cpu_auth_dual(void) { return s_cpu_auth_dual; }

void gl_renderer_set_hd_texture_mode(int on) {
    gl_renderer_render_thread_sync("set_hd_texture_mode");
    s_hd_authority_pending = 0;
    on = on ? 1 : 0;
    if (on && s_rth_a0_open && s_raster_ok) {
        s_hd_authority_pending = 1;
        return;
    }
    if (on == s_hd_native_authority) return;
    if (!s_raster_ok) {
        apply_hd_authority(on);
        return;
    }
    flush_flat_counted(kSiteAuthority);
    flush_tex_counted(kSiteAuthority);
    if (up_pending()) flush_cpu_upload();
    hiw_drain();
    if (on) {
        ensure_cpu();
        apply_hd_authority(1);
    } else {
        if (s_vram) gl_restage_whole_vram();
        apply_hd_authority(0);
    }
}

void rtb_vram_upload_open(int open) {
    s_rth_a0_open = open ? 1 : 0;
    if (!open && s_hd_authority_pending) gl_renderer_set_hd_texture_mode(1);
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    gl_renderer_render_thread_sync("present_rect_dirty");
    if (!s_raster_ok || w <= 0 || h <= 0) return 0;
    const int x1 = std::max(x, 0), y1 = std::max(y, 0);
    const int x2 = std::min(x + w - 1, 1023), y2 = std::min(y + h - 1, 511);
    if (x2 < x1 || y2 < y1) return 0;
    uint64_t cols = 0;
    for (int c = x1 / 16; c <= x2 / 16; ++c) cols |= uint64_t(1) << c;
    for (int r = y1 / 16; r <= y2 / 16; ++r)
        if (s_present_dirty[r] & cols) return 1;
    return 0;
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t *out) {
    if (!s_raster_ok || !s_ctx || !out || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512)
        return 0;
    gl_renderer_render_thread_sync("fbo_peek");
    if (up_pending()) flush_cpu_upload();
    flush_batches(kFlushReadback);
    pack_box(x, y, x + w - 1, y + h - 1);
    coh_record(kCohPeek, x, y, x + w - 1, y + h - 1);
    read_native(x, y, w, h, out, 0);
    return 1;
}

// Beside a running render thread the peek is a record that the render
// thread reads into `out`; the ring is drained before returning, so that
// no write reaches `out` after the caller has it back.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t *out) {
    if (!rth_record_mode()) return gl_renderer_fbo_peek(x, y, w, h, out);
    if (!s_raster_ok || !s_ctx || !out || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512)
        return 0;
    auto *p = static_cast<uint8_t *>(rt_cmd_begin(RT_OP_FBO_PEEK, 0, 24));
    if (!p) return 0;
    const uint32_t box[4] = {uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h)};
    const uint64_t ptr = uint64_t(uintptr_t(out));
    std::memcpy(p, box, 16);
    std::memcpy(p + 16, &ptr, 8);
    rt_cmd_commit();
    rt_drain();
    return 1;
}

int gl_renderer_vram_diff(uint32_t *count, int bbox[4], int xy[8][2], uint32_t values[8]) {
    if (!s_raster_ok || !s_ctx || !s_vram) return 0;
    gl_renderer_render_thread_sync("vram_diff");
    std::vector<uint16_t> gl;
    try {
        gl.resize(size_t(1024) * 512);
    } catch (...) {
        return 0;
    }
    if (up_pending()) flush_cpu_upload();
    flush_batches(kFlushReadback);
    pack_box(0, 0, 1023, 511);
    coh_record(kCohDiff, 0, 0, 1023, 511);
    read_native(0, 0, 1024, 512, gl.data(), 0);
    uint32_t n = 0;
    int box[4] = {1024, 512, -1, -1};
    int samples = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            const size_t i = size_t(y) * 1024 + size_t(x);
            if (gl[i] == s_vram[i]) continue;
            ++n;
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
            if (n % 977 == 1 && samples < 8) {
                if (xy) {
                    xy[samples][0] = x;
                    xy[samples][1] = y;
                }
                if (values) values[samples] = (uint32_t(s_vram[i]) << 16) | gl[i];
                ++samples;
            }
        }
    if (count) *count = n;
    if (bbox) std::copy(box, box + 4, bbox);
    return 1 + samples;
}

void gl_renderer_diag(int *gpu_dirty, int upload[5], int pack[5]) {
    gl_renderer_render_thread_sync("diag");
    if (gpu_dirty) *gpu_dirty = s_gpu_dirty;
    if (upload) {
        upload[0] = s_up_nrects;
        upload[1] = upload[2] = upload[3] = upload[4] = 0;
        for (int i = 0; i < s_up_nrects; ++i) {
            const GlUploadRect &r = s_up_rects[i];
            upload[1] = i ? std::min(upload[1], r.x0) : r.x0;
            upload[2] = i ? std::min(upload[2], r.y0) : r.y0;
            upload[3] = i ? std::max(upload[3], r.x1) : r.x1;
            upload[4] = i ? std::max(upload[4], r.y1) : r.y1;
        }
    }
    if (pack) {
        pack[0] = s_pack_dirty.valid;
        pack[1] = s_pack_dirty.x0;
        pack[2] = s_pack_dirty.y0;
        pack[3] = s_pack_dirty.x1;
        pack[4] = s_pack_dirty.y1;
    }
}

}  // extern "C"
