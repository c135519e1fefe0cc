// Drivers of the VRAM utility programs and the queue of CPU-written VRAM
// rectangles waiting for upload onto the full-VRAM surface.

#include "gpu/gl/gl_vram_utils.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_upload_diag.h"
#include "gpu/gl/gl_vram_ops.h"

using namespace gl_detail;

namespace {

// Draws the native rectangle with the current program and vertex array.
void draw_rect(int x, int y, int w, int h) {
    float v[12];
    gl_vram_rect_vertices(x, y, w, h, v);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    // Giving the buffer a new store on each call lets the driver hand out fresh memory, so the
    // second stencil pass need not wait for the first one's draw to finish with it.
    p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// Upload statistics for the runtime cadence report: flushes, rectangles,
// pixels, then conversion, texture-upload and blit ticks.
std::atomic<uint64_t> s_rt_up_diag[6];
int s_rt_up_diag_on = -1;  // read at bring-up, else on the first flush

bool rt_up_diag_on() {
    // The configure call leaves 0 or 1 behind, so the environment is not read again from here.
    if (s_rt_up_diag_on < 0) gl_renderer_runtime_diag_configure();
    return s_rt_up_diag_on != 0;
}

// Relaxed order is enough for independent running sums, but a reader may see a flush only partly
// added.
void rt_up_add(int i, uint64_t v) { s_rt_up_diag[i].fetch_add(v, std::memory_order_relaxed); }

}  // namespace

extern "C" void gl_renderer_runtime_diag_configure(void) {
    const char *v = std::getenv("PSX_RUNTIME_PERF_DIAG");
    // Only the first character counts: "1" and "yes" switch the statistics on, while "0", "01", an
    // empty value and an unset variable leave them off.
    s_rt_up_diag_on = (v && *v && *v != '0') ? 1 : 0;
}

extern "C" void gl_renderer_runtime_diag(GlUploadDiag *out) {
    if (!out) return;
    uint64_t v[6];
    for (int i = 0; i < 6; ++i) v[i] = s_rt_up_diag[i].load(std::memory_order_relaxed);
    *out = GlUploadDiag{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Each 5-bit channel lands in the top of its byte with the low three bits zero, so 31 becomes 248,
// not 255, and bit 15 becomes alpha 0 or 255. For example 0x801F gives 0xFF0000F8. `src_stride`
// counts 16-bit words; the output rows are packed with no gap.
void gl_vram_encode_rgba8(const uint16_t *src, int src_stride, int w, int h, uint32_t *out) {
    for (int y = 0; y < h; ++y) {
        const uint16_t *row = src + size_t(y) * size_t(src_stride);
        uint32_t *o = out + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = row[x];
            o[x] = ((p & 31u) << 3) | (((p >> 5) & 31u) << 11) | (((p >> 10) & 31u) << 19) |
                   ((p & 0x8000u) ? 0xFF000000u : 0u);
        }
    }
}

// Two triangles sharing a diagonal, with exclusive far edges: (2, 3, 4, 5) gives corners (2, 3)
// and (6, 8).
void gl_vram_rect_vertices(int x, int y, int w, int h, float out[12]) {
    const float x0 = float(x), y0 = float(y), x1 = float(x + w), y1 = float(y + h);
    const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1};
    std::copy(v, v + 12, out);
}

// The rectangle must already lie inside VRAM, since nothing is clipped here; `up_add` does that
// for queued ones. Texels are read from `s_vram` now, not when the rectangle was queued. A null
// `ticks` skips the clock reads.
void gl_vram_upload_rect(int x, int y, int w, int h, uint64_t *ticks) {
    if (!s_raster_ok || !s_vram || w <= 0 || h <= 0) return;
    const int n = s_hr_scale;
    const uint64_t t0 = ticks ? SDL_GetPerformanceCounter() : 0;
    gl_vram_encode_rgba8(s_vram + size_t(y) * 1024 + size_t(x), 1024, w, h, s_conv);
    const uint64_t t1 = ticks ? SDL_GetPerformanceCounter() : 0;
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
    // The native integer texture straight from the CPU copy.
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    // The source rows sit in the full VRAM array, so GL has to step 1024 texels from one row to
    // the next, whatever the rectangle's width.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                    s_vram + size_t(y) * 1024 + size_t(x));
    // Unpack settings belong to the context; a row length left at 1024 would skew later uploads
    // from tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    const uint64_t t2 = ticks ? SDL_GetPerformanceCounter() : 0;

    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * n, 512 * n);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(s_blit_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    p_glUniform1i(s_blit_u.src, 0);
    // Passed as 0 whatever `s_mask_set` is, and the stencil test below lets everything through, so
    // an upload reproduces the CPU copy's mask bits and also replaces masked pixels.
    p_glUniform1i(s_blit_u.maskset, 0);
    // The upload texture is native size and the surface n times larger, hence the divisor;
    // `gpu_copy_rect` passes 1 because its staged source is already at surface scale.
    p_glUniform1i(s_blit_u.src_div, n);
    p_glUniform2i(s_blit_u.src_off, 0, 0);
    p_glUniform1f(s_blit_u.shift, s_shift_hr);
    p_glBindVertexArray(s_blit_vao);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // Pass 1 writes the texels without the mask bit (stencil 0), pass 2
    // those with it (stencil 1).
    for (int pass = 1; pass <= 2; ++pass) {
        glStencilFunc(GL_ALWAYS, pass == 2 ? 1 : 0, 1);
        p_glUniform1i(s_blit_u.stp_pass, pass);
        draw_rect(x, y, w, h);
    }
    glDisable(GL_STENCIL_TEST);
    glStencilMask(0xFF);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // High-resolution window tiles get the same pixels, enlarged.
    hiw_refresh_rect(x, y, w, h);
    if (ticks) {
        // Added rather than assigned, so one array collects a whole flush. The clock measures time
        // spent in these calls, which GL may carry out later; the last interval includes the
        // window tiles.
        ticks[0] += t1 - t0;
        ticks[1] += t2 - t1;
        ticks[2] += SDL_GetPerformanceCounter() - t2;
    }
}

// Refreshes the native integer texture from the high-resolution surface, with the rectangle in
// native pixels. `s_pack_dirty` is left alone, so keeping that box in step is up to the caller.
void gl_vram_pack_rect(int x, int y, int w, int h) {
    if (!s_raster_ok || w <= 0 || h <= 0) return;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glViewport(0, 0, 1024, 512);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(s_pack_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    p_glUniform1i(s_pack_uHr, 0);
    p_glUniform1i(s_pack_uScale, s_hr_scale);
    p_glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Returns what the native integer texture holds, so newer drawing must first go through
// `gl_vram_pack_rect`. `out` needs room for w * h words.
void gl_vram_read_raw(int x, int y, int w, int h, uint16_t *out) {
    if (!s_raster_ok || w <= 0 || h <= 0) return;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // With GL's default alignment of 4, a row of three texels (6 bytes) would be padded to 8 and
    // the rows in `out` would drift.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Works in target pixels, not native ones, and returns the number of tiles done, 0 when nothing
// was. The colour goes through the scratch texture because sampling a texture while it is attached
// to the framebuffer being drawn is undefined in GL.
int gl_vram_stencil_from_mask_rect(GLuint fbo, int target_w, int target_h, int x, int y, int w, int h) {
    if (!s_raster_ok || !fbo || !s_scratch_fbo) return 0;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, target_w), y1 = std::min(y + h, target_h);
    if (x1 - x0 < 1 || y1 - y0 < 1) return 0;
    // Tiles bound the scratch size: a 4096x2048 target is done as two tiles of 2048x2048.
    const int tile_w = std::min(target_w, 2048), tile_h = std::min(target_h, 2048);
    if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, tile_w, tile_h, "copy/stencil scratch",
                        &s_scratch_refused_logged))
        return 0;
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    int tiles = 0;
    for (int ty = y0; ty < y1; ty += tile_h) {
        for (int tx = x0; tx < x1; tx += tile_w) {
            const int tw = std::min(tile_w, x1 - tx), th = std::min(tile_h, y1 - ty);
            // Scissoring also clips blits, so the previous tile's box would cut the copy into the
            // scratch texture.
            glDisable(GL_SCISSOR_TEST);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
            p_glBlitFramebuffer(tx, ty, tx + tw, ty + th, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);

            p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glViewport(0, 0, target_w, target_h);
            glEnable(GL_SCISSOR_TEST);
            glScissor(tx, ty, tw, th);
            glStencilMask(1);
            glClearStencil(0);
            // The clear obeys the scissor box and the stencil mask, so it resets only bit 0 inside
            // this tile; the draw then writes 1 where its fragments survive.
            glClear(GL_STENCIL_BUFFER_BIT);
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            // The target's colour is the source of the mask and must stay as it is.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            p_glUseProgram(s_stencil_prog);
            p_glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
            p_glUniform1i(s_stencil_uSrc, 0);
            // The tile was staged at the scratch origin, so the program needs its position in the
            // target to find the matching texel.
            p_glUniform2i(s_stencil_uOff, tx, ty);
            p_glBindVertexArray(s_empty_vao);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            ++tiles;
        }
    }
    // Has to come before the program is unbound, as uniforms are set on the current program.
    p_glUniform2i(s_stencil_uOff, 0, 0);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return tiles;
}

void gl_vram_stencil_from_mask(GLuint fbo, int w, int h) {
    gl_vram_stencil_from_mask_rect(fbo, w, h, 0, 0, w, h);
    if (fbo == s_hr_fbo) s_stencil_valid = 1;
}

// Above 1x only the box that `gpu_copy_rect` marked stale is redone. Its bounds are inclusive,
// hence the + 1: columns 64 to 127 at scale 4 become x 256, width 256.
void gl_vram_rebuild_mask_stencils(void) {
    const int s = s_hr_scale;
    if (s_out_scale < 2)
        gl_vram_stencil_from_mask_rect(s_hr_fbo, 1024 * s, 512 * s, 0, 0, 1024 * s, 512 * s);
    else if (s_stencil_stale.valid)
        gl_vram_stencil_from_mask_rect(s_hr_fbo, 1024 * s, 512 * s, s_stencil_stale.x0 * s,
                                       s_stencil_stale.y0 * s,
                                       (s_stencil_stale.x1 - s_stencil_stale.x0 + 1) * s,
                                       (s_stencil_stale.y1 - s_stencil_stale.y0 + 1) * s);
    s_stencil_stale.valid = 0;
    s_stencil_valid = 1;
    hiw_rebuild_stencils();
}

namespace gl_detail {

// Entries are clipped, have inclusive corners and hold no pixels. They may overlap, which is
// harmless because the texels are read at flush time.
GlUploadRect s_up_rects[kUploadRects];
int s_up_nrects = 0;

namespace {

// Whether E and N together are one rectangle, and if so E becomes it.
bool merge_into(GlUploadRect &e, const GlUploadRect &n) {
    if (e.x0 <= n.x0 && e.y0 <= n.y0 && e.x1 >= n.x1 && e.y1 >= n.y1) return true;
    if (n.x0 <= e.x0 && n.y0 <= e.y0 && n.x1 >= e.x1 && n.y1 >= e.y1) {
        e = n;
        return true;
    }
    // Same rows, and columns that overlap or touch: 0-15 and 16-31 join, 0-15 and 17-31 do not. A
    // union with a gap would upload pixels the CPU never wrote, possibly over newer GL drawing.
    if (e.y0 == n.y0 && e.y1 == n.y1 && e.x1 + 1 >= n.x0 && e.x0 - 1 <= n.x1) {
        e.x0 = std::min(e.x0, n.x0);
        e.x1 = std::max(e.x1, n.x1);
        return true;
    }
    if (e.x0 == n.x0 && e.x1 == n.x1 && e.y1 + 1 >= n.y0 && e.y0 - 1 <= n.y1) {
        e.y0 = std::min(e.y0, n.y0);
        e.y1 = std::max(e.y1, n.y1);
        return true;
    }
    return false;
}

}  // namespace

// Corners are inclusive, and what lies outside VRAM is cut off, not wrapped; `up_add_transfer`
// does the wrapping.
void up_add(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, 1023);
    y1 = std::min(y1, 511);
    if (x1 < x0 || y1 < y0) return;
    const GlUploadRect n{x0, y0, x1, y1, 1};
    for (int i = 0; i < s_up_nrects; ++i)
        if (merge_into(s_up_rects[i], n)) return;
    if (s_up_nrects == kUploadRects) {
        // Without a context a flush would empty the queue while `gl_vram_upload_rect` returned
        // early, and the rectangles would be lost.
        if (s_raster_ok) {
            flush_cpu_upload();
        } else {
            // No context to upload with yet: one rectangle around them all.
            GlUploadRect &b = s_up_rects[0];
            for (int i = 1; i < s_up_nrects; ++i) {
                b.x0 = std::min(b.x0, s_up_rects[i].x0);
                b.y0 = std::min(b.y0, s_up_rects[i].y0);
                b.x1 = std::max(b.x1, s_up_rects[i].x1);
                b.y1 = std::max(b.y1, s_up_rects[i].y1);
            }
            b = GlUploadRect{std::min(b.x0, x0), std::min(b.y0, y0), std::max(b.x1, x1), std::max(b.y1, y1),
                             1};
            s_up_nrects = 1;
            return;
        }
    }
    // The count is below `kUploadRects` here, since a full queue was flushed or collapsed above.
    s_up_rects[s_up_nrects++] = n;
}

void up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    const int x0 = x & 1023, y0 = y & 511;
    // Clamping to the VRAM size means each axis wraps at most once. For x 1000, y 500, w 100, h 20
    // the pieces are columns 1000-1023 and 0-75, each on rows 500-511 and 0-7.
    const int w1 = w < 1024 ? w : 1024, h1 = h < 512 ? h : 512;
    const int xe = x0 + w1, ye = y0 + h1;  // exclusive, may pass the edges
    up_add(x0, y0, (xe < 1024 ? xe : 1024) - 1, (ye < 512 ? ye : 512) - 1);
    if (xe > 1024) up_add(0, y0, xe - 1024 - 1, (ye < 512 ? ye : 512) - 1);
    if (ye > 512) up_add(x0, 0, (xe < 1024 ? xe : 1024) - 1, ye - 512 - 1);
    if (xe > 1024 && ye > 512) up_add(0, 0, xe - 1024 - 1, ye - 512 - 1);
}

void up_clear(void) { s_up_nrects = 0; }

int up_pending(void) { return s_up_nrects; }

void flush_cpu_upload(void) {
    if (s_up_nrects == 0) return;
    // Primitives batched before the upload must reach the surface first, or they would be drawn
    // over the newer CPU pixels.
    flush_batches(kFlushUpload);
    GlUploadRect rects[kUploadRects];
    const int n = s_up_nrects;
    std::copy(s_up_rects, s_up_rects + n, rects);
    // Emptied before the uploads start, with the loop working from a copy, so a rectangle added
    // meanwhile waits for the next flush.
    s_up_nrects = 0;
    const bool diag = rt_up_diag_on();
    uint64_t ticks[3] = {0, 0, 0};
    uint64_t pixels = 0;
    for (int i = 0; i < n; ++i) {
        const GlUploadRect &r = rects[i];
        coh_record(kCohFlush, r.x0, r.y0, r.x1, r.y1);
        gl_vram_upload_rect(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, diag ? ticks : nullptr);
        pixels += uint64_t(r.x1 - r.x0 + 1) * uint64_t(r.y1 - r.y0 + 1);
    }
    if (!diag) return;
    rt_up_add(0, 1);
    rt_up_add(1, uint64_t(n));
    rt_up_add(2, pixels);
    for (int i = 0; i < 3; ++i) rt_up_add(3 + i, ticks[i]);
}

}  // namespace gl_detail
