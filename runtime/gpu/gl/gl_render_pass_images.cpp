// The GL images of render passes: the generation image pools and the copy
// of the picture into them, colour framebuffers for saved rectangles, the
// guard that journals or refuses VRAM writes outside the pass target, the
// restore at the end of a pass with its verification, and generation dumps.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/png_stored.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_pass_clip.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_render_pass_backup.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_wide_slots.h"

namespace gl_detail {

// Keeps the pictures of render passes and guards VRAM while one is active. pass_gen_reserve and
// pass_capture_into fill the texture pools of the generation slots. pass_refuse_write saves the
// area of an outside write in the journal, or refuses the write when it cannot.
// transaction_restore_ex undoes the journal, then has the backup put back, and optionally compares
// the result with the images read at the begin. Both sides use s_pj_cpu and s_pj under one index,
// so an entry's CPU pixels and GL images must be made together.
RenderPassGeneration s_pgen[kPassGenSlots];
GLuint s_pgen_tex[kPassGenSlots][kPassGenImages];
int s_pgen_alloc_w[kPassGenSlots], s_pgen_alloc_h[kPassGenSlots], s_pgen_alloc_n[kPassGenSlots];
// A current slot of -1 means there is none.
int s_pgen_write = 0, s_pgen_cur = -1;
uint64_t s_pgen_order = 0;
uint64_t s_pj_total = 0;
RenderPassVramJournal s_pj_cpu;
char s_pdump_dir[400];
int s_pdump_left = 0;
uint64_t s_pdump_gen = 0;

namespace {

// GL images of one journal entry: hi-res colour with depth-stencil, raw.
struct JournalImages {
    GLuint hr_tex, hr_rb, hr_fbo;
    int hr_w, hr_h;
    GLuint raw_tex, raw_fbo;
    int raw_w, raw_h;
};
// Kept from pass to pass; an entry is rebuilt only when its rectangle has another size.
JournalImages s_pj[kRenderPassJournalEntries];
int s_refusals_printed = 0;

uint8_t *s_verify_hr = nullptr;
uint64_t s_verify_hr_cap = 0;
uint16_t *s_verify_raw = nullptr;
uint64_t s_verify_raw_cap = 0;

// Empties the whole error queue, so that a later glGetError reports only the calls made after this
// one.
uint32_t first_gl_error() {
    uint32_t first = GL_NO_ERROR;
    for (GLenum e; (e = glGetError()) != GL_NO_ERROR;)
        if (first == GL_NO_ERROR) first = e;
    return first;
}

int grow(void **buf, uint64_t *cap, uint64_t bytes) {
    // When realloc fails, the old block and its capacity remain as they were, so the caller still
    // owns a usable buffer.
    if (*cap >= bytes && *buf) return 1;
    void *p = std::realloc(*buf, bytes ? bytes : 1);
    if (!p) return 0;
    *buf = p;
    *cap = bytes;
    return 1;
}

void delete_journal_images(JournalImages *e) {
    if (s_ctx) {
        if (e->hr_fbo) p_glDeleteFramebuffers(1, &e->hr_fbo);
        if (e->hr_tex) glDeleteTextures(1, &e->hr_tex);
        if (e->hr_rb) p_glDeleteRenderbuffers(1, &e->hr_rb);
        if (e->raw_fbo) p_glDeleteFramebuffers(1, &e->raw_fbo);
        if (e->raw_tex) glDeleteTextures(1, &e->raw_tex);
    }
    *e = JournalImages{};
}

// FNV-1a over the CPU VRAM copy's 131072 eight-byte words.
uint64_t cpu_vram_hash() {
    uint64_t h = 1469598103934665603ull;
    // Without a CPU copy the start value comes back at both ends of a pass, so the comparison
    // holds.
    if (!s_vram) return h;
    // 131072 words of 8 bytes are 1048576 bytes, the whole 1024 x 512 area at 2 bytes a pixel.
    for (int i = 0; i < 131072; ++i) {
        uint64_t w;
        std::memcpy(&w, reinterpret_cast<const uint8_t *>(s_vram) + size_t(i) * 8, 8);
        h = (h ^ w) * 1099511628211ull;
    }
    return h;
}

}  // namespace

int pass_gen_image_cap(int w, int h) {
    // 12 is 4 bytes a pixel times three slots. 2560 x 1920 takes 58982400 bytes per image index,
    // so 4 fit; 1280 x 960 would allow 18 and is held to 17. A very large size gives 0, and then
    // not even one image can be reserved.
    const uint64_t b = uint64_t(std::max(w, 0)) * uint64_t(std::max(h, 0)) * 12;
    if (b == 0) return kPassGenImages;
    return int(std::min<uint64_t>(268435456ull / b, kPassGenImages));
}

// Makes sure the slot has at least count textures of this size. Textures are only added, so a
// smaller count later costs nothing.
int pass_gen_reserve(int gen, int count, int w, int h) {
    if (gen < 0 || gen >= kPassGenSlots || w < 1 || h < 1) return 0;
    if (count > pass_gen_image_cap(w, h)) {
        s_pass_begin_diag.resource = "generation_slot_cap";
        return 0;
    }
    // A new size throws away all textures of the slot and with them the pictures of its
    // generation.
    if (s_pgen_alloc_w[gen] != w || s_pgen_alloc_h[gen] != h) {
        if (s_ctx)
            for (int i = 0; i < s_pgen_alloc_n[gen]; ++i)
                if (s_pgen_tex[gen][i]) glDeleteTextures(1, &s_pgen_tex[gen][i]);
        std::memset(s_pgen_tex[gen], 0, sizeof s_pgen_tex[gen]);
        s_pgen_alloc_n[gen] = 0;
        s_pgen_alloc_w[gen] = w;
        s_pgen_alloc_h[gen] = h;
    }
    while (s_pgen_alloc_n[gen] < count) {
        s_pass_begin_diag.resource = "generation_texture";
        // Older errors are taken out first, otherwise they would be blamed on the new texture
        // below.
        s_pass_begin_diag.gl_error_before = first_gl_error();
        GLuint tex = make_texture(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
        s_pass_begin_diag.gl_error = glGetError();
        if (!tex || s_pass_begin_diag.gl_error != GL_NO_ERROR) {
            if (tex) glDeleteTextures(1, &tex);
            return 0;
        }
        ++s_pass_allocs;
        // The count rises only after success, so entries below it are always real textures, and
        // those already made survive a later failure.
        s_pgen_tex[gen][s_pgen_alloc_n[gen]++] = tex;
    }
    s_pass_begin_diag.resource = nullptr;
    return 1;
}

// Returns at once when the framebuffer already has this size. A null rb asks for colour only, as
// the raw images do.
int pass_make_color_fbo(GLuint *tex, GLuint *rb, GLuint *fbo, int *w_now, int *h_now, int w, int h,
                        GLint internal_format, GLenum format, GLenum type) {
    if (*fbo && *w_now == w && *h_now == h) return 1;
    s_pass_begin_diag.gl_error_before = first_gl_error();
    if (*fbo) p_glDeleteFramebuffers(1, fbo);
    if (*tex) glDeleteTextures(1, tex);
    if (rb && *rb) p_glDeleteRenderbuffers(1, rb);
    *fbo = *tex = 0;
    if (rb) *rb = 0;
    ++s_pass_allocs;
    *tex = make_texture(w, h, internal_format, format, type, true);
    if (rb) *rb = make_depth_stencil_rb(w, h);
    const int ok = *tex && (!rb || *rb) && make_fbo(fbo, *tex, rb ? *rb : 0);
    s_pass_begin_diag.fbo_status = s_last_fbo_status;
    s_pass_begin_diag.gl_error = glGetError();
    if (ok && s_pass_begin_diag.gl_error == GL_NO_ERROR) {
        *w_now = w, *h_now = h;
        return 1;
    }
    *w_now = *h_now = 0;
    // Sizes of 0 match no real request, so the next call deletes whatever was made here and starts
    // again.
    return 0;
}

// Source and destination have the same size, so nothing is scaled. Framebuffer 0 is bound
// afterwards, and callers must bind their own again.
void pass_blit(GLuint src_fbo, GLuint dst_fbo, int sx, int sy, int dx, int dy, int w, int h,
               GLbitfield mask) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst_fbo);
    // The scissor also cuts blits, so one left on from drawing would copy only part of the
    // rectangle.
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int pass_verify_read(uint8_t **rgba, uint64_t *rgba_cap, uint16_t **raw, uint64_t *raw_cap) {
    // Work still queued for the tiles or the wide surface is drawn before
    // any surface is read.
    hiw_drain();
    const int s = s_hr_scale;
    const uint64_t hr_bytes = uint64_t(s) * s * s_pass_w * s_pass_h * 4;
    const uint64_t raw_bytes = uint64_t(s_pass_w) * s_pass_h * 2;
    if (!grow(reinterpret_cast<void **>(rgba), rgba_cap, hr_bytes)) return 0;
    if (!grow(reinterpret_cast<void **>(raw), raw_cap, raw_bytes)) return 0;
    // Rows are read without padding. At the default alignment of 4, a raw row of 5 pixels would
    // take 12 bytes instead of 10 and run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glReadPixels(s * s_pass_x, s * s_pass_y, s * s_pass_w, s * s_pass_h, GL_RGBA, GL_UNSIGNED_BYTE, *rgba);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glReadPixels(s_pass_x, s_pass_y, s_pass_w, s_pass_h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, *raw);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

// Image reads for the verification at the begin.
int pass_verify_capture_begin() {
    // Call it after the s_pass_ rectangle is set and before the pass draws; the read at the end is
    // compared with these buffers.
    s_pv_cpu_hash = cpu_vram_hash();
    return pass_verify_read(&s_verify_hr, &s_verify_hr_cap, &s_verify_raw, &s_verify_raw_cap);
}

void pass_capture_into(GLuint tex, const RenderPassGeneration *g) {
    if (!tex || !g || !s_hr_fbo) return;
    hiw_drain();
    const int s = s_hr_scale;
    if (g->source_path == 1) {
        // A widescreen generation: the rows of the wide surface keyed by
        // the target's x, its native centre brought up to date first.
        const GLuint wide = pass_wide_fbo_at(g->pass_rect[0]);
        if (!wide) return;
        if (wide_mirror_applies()) wide_blit_center(wide, g->pass_rect[0]);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, wide);
        glBindTexture(GL_TEXTURE_2D, tex);
        // Reads from column 0 of the wide surface, and the width is held to both the texture and
        // the surface.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, s * g->capture_rect[1],
                            std::min(g->capture_w, s * g_wide_w),
                            std::min(g->capture_h, s * g->capture_rect[3]));
        glBindTexture(GL_TEXTURE_2D, 0);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glBindTexture(GL_TEXTURE_2D, tex);
    // The smaller size wins, so the copy never runs past the texture, even if the scale has
    // changed since the generation was opened.
    const int w = std::min(g->capture_w, s * g->capture_rect[2]);
    const int h = std::min(g->capture_h, s * g->capture_rect[3]);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s * g->capture_rect[0], s * g->capture_rect[1], w, h);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int pass_refuse_write(const char *kind, int x, int y, int w, int h) {
    if (!s_pass_active) return 0;
    // The policy gets pointers and may change the rectangle; the message below reports the one
    // that was asked for.
    const int wx = x, wy = y, ww = w, wh = h;
    const int policy = render_pass_vram_policy(&s_pj_cpu, s_pass_x, s_pass_y, s_pass_w, s_pass_h, 1024, 512,
                                               1, &x, &y, &w, &h);
    if (policy == 0) return 0;
    // A full journal falls through to the refusal, as do a failed image and a failed journal
    // entry.
    if (policy == 1 && s_pj_cpu.count < kRenderPassJournalEntries) {
        const int s = s_hr_scale;
        const int n = s_pj_cpu.count;
        JournalImages &e = s_pj[n];
        if (pass_make_color_fbo(&e.hr_tex, &e.hr_rb, &e.hr_fbo, &e.hr_w, &e.hr_h, s * w, s * h, GL_RGBA8,
                                GL_RGBA, GL_UNSIGNED_BYTE) &&
            pass_make_color_fbo(&e.raw_tex, nullptr, &e.raw_fbo, &e.raw_w, &e.raw_h, w, h, GL_R16UI,
                                GL_RED_INTEGER, GL_UNSIGNED_SHORT)) {
            // Drawing queued before this write belongs in the saved copy; otherwise the rollback
            // would lose it.
            flush_batches(kFlushFill);
            flush_cpu_upload();
            hiw_drain();
            // The returned index must be n, because the rollback pairs CPU entry n with s_pj[n].
            if (render_pass_journal_add(&s_pj_cpu, s_vram, 1024, x, y, w, h) == n) {
                pass_blit(s_hr_fbo, e.hr_fbo, s * x, s * y, 0, 0, s * w, s * h,
                          GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                pass_blit(s_raw_fbo, e.raw_fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
                ++s_pj_total;
                return 0;
            }
        }
    }
    // Printing stops after eight messages, but the leak counter goes on counting.
    if (s_refusals_printed < 8) {
        ++s_refusals_printed;
        psx_message("render pass refused %s %d,%d %dx%d outside %d,%d %dx%d", kind, wx, wy, ww, wh, s_pass_x,
                    s_pass_y, s_pass_w, s_pass_h);
    }
    ++s_pass_leaks;
    return 1;
}

// Does nothing without an active pass, so a second call is harmless. The journal goes first and
// the backup after it.
void transaction_restore_ex(int keep) {
    if (!s_pass_active) return;
    const int s = s_hr_scale;
    // Journal entries newest first, then the CPU pixels they saved.
    if (s_ctx)
        for (int i = s_pj_cpu.count - 1; i >= 0; --i) {
            // The order matters when entries overlap. If entry 0 saved A and entry 1 later saved B
            // from the same place, undoing 1 and then 0 ends with A; the other way round would
            // leave B.
            const JournalImages &e = s_pj[i];
            const int x = s_pj_cpu.x[i], y = s_pj_cpu.y[i], w = s_pj_cpu.width[i], h = s_pj_cpu.height[i];
            pass_blit(e.hr_fbo, s_hr_fbo, 0, 0, s * x, s * y, s * w, s * h,
                      GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            pass_blit(e.raw_fbo, s_raw_fbo, 0, 0, x, y, w, h, GL_COLOR_BUFFER_BIT);
        }
    if (s_vram) render_pass_journal_rollback(&s_pj_cpu, s_vram, 1024);
    s_pj_cpu.count = 0;

    pass_backup_restore(keep);
    s_pass_active = 0;
    s_pass_local = 0;
    gl_render_pass_clip(0, 0, 0, 0, 0);

    if (keep) {
        // Marks cells of 16 x 16 pixels, one word per row of cells. A 320 x 240 target at 320,0
        // marks columns 20 to 39 in rows 0 to 14. It has to follow the backup, which has just put
        // the old marks back.
        const int x1 = std::min(s_pass_x + s_pass_w, 1024) - 1, y1 = std::min(s_pass_y + s_pass_h, 512) - 1;
        for (int r = s_pass_y / 16; r <= y1 / 16; ++r)
            for (int c = s_pass_x / 16; c <= x1 / 16; ++c) s_present_dirty[r] |= uint64_t(1) << c;
        ++s_probe_dirty_marks;
        // A kept view differs from the begin on purpose, so nothing is compared.
        s_pv_ok = 1;
    } else if (pass_verify_enabled()) {
        uint8_t *hr = nullptr;
        uint16_t *raw = nullptr;
        uint64_t hr_cap = 0, raw_cap = 0;
        // The s_pass_ rectangle still describes the pass that just ended, so the same area is read
        // as at the begin.
        int ok = s_ctx && pass_verify_read(&hr, &hr_cap, &raw, &raw_cap);
        if (ok) {
            const uint64_t hr_bytes = uint64_t(s) * s * s_pass_w * s_pass_h * 4;
            const uint64_t raw_bytes = uint64_t(s_pass_w) * s_pass_h * 2;
            ok = s_verify_hr && s_verify_raw && std::memcmp(hr, s_verify_hr, hr_bytes) == 0 &&
                 std::memcmp(raw, s_verify_raw, raw_bytes) == 0;
        }
        std::free(hr);
        std::free(raw);
        // The image comparison covers the target alone, while the hash covers the whole CPU copy
        // and so also the journaled areas outside it.
        s_pv_ok = ok && cpu_vram_hash() == s_pv_cpu_hash ? 1 : 0;
    }
}

void pass_dump_generation(int gen) {
    if (gen < 0 || gen >= kPassGenSlots || s_pdump_left <= 0 || !s_pdump_dir[0]) return;
    const RenderPassGeneration &g = s_pgen[gen];
    const int w = s_pgen_alloc_w[gen], h = s_pgen_alloc_h[gen];
    if (w < 1 || h < 1) return;
    // One buffer serves all images, since they share the slot's size.
    std::string rgb(size_t(w) * h * 3, '\0');
    // Rows of 3-byte pixels are rarely a multiple of 4: a width of 5 gives 15 bytes, which the
    // default alignment would pad to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Bounded by both counts, because a slot can hold more textures than its generation uses.
    for (uint32_t i = 0; i < g.image_count && int(i) < s_pgen_alloc_n[gen]; ++i) {
        glBindTexture(GL_TEXTURE_2D, s_pgen_tex[gen][i]);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        std::string png;
        if (!png_encode_stored(reinterpret_cast<const uint8_t *>(rgb.data()), uint32_t(w), uint32_t(h), 3,
                               &png))
            continue;
        char name[480];
        // Dump 2, image 1 at phase 200 becomes g002_01_a00200.png. Even the longest numbers add
        // fewer than 50 characters to a folder of at most 399, so the name fits.
        std::snprintf(name, sizeof name, "%s/g%03llu_%02u_a%05u.png", s_pdump_dir,
                      static_cast<unsigned long long>(s_pdump_gen), i, g.phases[i]);
        if (FILE *f = std::fopen(name, "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    ++s_pdump_gen;
    // Counts generations, not files: an image that could not be encoded or opened still uses up
    // its turn.
    --s_pdump_left;
}

uint32_t pass_image_textures(uint64_t *bytes) {
    uint32_t n = 0;
    uint64_t b = 0;
    for (int g = 0; g < kPassGenSlots; ++g) {
        n += uint32_t(s_pgen_alloc_n[g]);
        // Four bytes a pixel. Backup and journal images are not part of the sum.
        b += uint64_t(s_pgen_alloc_n[g]) * uint64_t(s_pgen_alloc_w[g]) * uint64_t(s_pgen_alloc_h[g]) * 4;
    }
    if (bytes) *bytes = b;
    return n;
}

void pass_images_free() {
    for (int g = 0; g < kPassGenSlots; ++g) {
        // Without a context the names are only forgotten; the sizes and counts are cleared in both
        // cases, so the next reserve starts from nothing.
        if (s_ctx)
            for (int i = 0; i < s_pgen_alloc_n[g]; ++i)
                if (s_pgen_tex[g][i]) glDeleteTextures(1, &s_pgen_tex[g][i]);
        std::memset(s_pgen_tex[g], 0, sizeof s_pgen_tex[g]);
        s_pgen_alloc_n[g] = s_pgen_alloc_w[g] = s_pgen_alloc_h[g] = 0;
        s_pgen[g] = RenderPassGeneration{};
    }
    for (auto &e : s_pj) delete_journal_images(&e);
    render_pass_journal_free(&s_pj_cpu);
    std::free(s_verify_hr);
    std::free(s_verify_raw);
    s_verify_hr = nullptr, s_verify_raw = nullptr;
    s_verify_hr_cap = s_verify_raw_cap = 0;
}

}  // namespace gl_detail
