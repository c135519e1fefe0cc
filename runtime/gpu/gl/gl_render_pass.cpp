// Render passes on the GL side: the availability codes, the shared begin of
// render passes and local views (target checks, generation bookkeeping, the
// backup), the end of a render pass that files its picture into the
// generation by phase, local views, the getters and the dump arming.

#include "gpu/gl/gl_render_pass.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "gpu/core/gpu.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_pass_clip.h"
#include "gpu/gl/gl_render_pass_backup.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_wide_slots.h"
#include "gpu/gl/render_thread.h"

namespace gl_detail {

// Runs a render pass or local view as a transaction on a rectangle of VRAM. transaction_begin
// tests the target, opens or continues a generation, has the target backed up and turns the clip
// on. pass_end and gl_renderer_local_view_end flush what was drawn and hand over to
// transaction_restore_ex, which undoes it. The s_pass_ variables carry the rectangle and flags
// between those calls, so one transaction can be open at a time. The availability getters supply
// the code that a begin takes as its first test.
int s_pass_local = 0;
int s_pass_x = 0, s_pass_y = 0, s_pass_w = 0, s_pass_h = 0;
// Below zero the environment has not been read yet; after that it holds 0 or 1.
int s_pass_force_refuse = -1;
int s_pass_leaks = 0;
// The second counter is a copy taken at each begin, so the difference tells how many GL images had
// to be made since then.
int s_pass_allocs = 0, s_pass_allocs_begin = 0;
int s_pass_flip_shown = 0;
int s_pass_verify = -1;
// Starts at 1, so the verdict reads as good until a verification has failed.
int s_pv_ok = 1;
uint64_t s_pv_cpu_hash = 0;
uint64_t s_local_commits = 0;
GlPassBeginDiag s_pass_begin_diag;

namespace {

// Only the first character counts: "1" and "no" switch the flag on, while unset, empty, "0" and
// "01" leave it off.
int env_flag(const char *name) {
    const char *v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

// The folder rule of the diagnostics output: a relative path of plain
// components.
int dump_folder_allowed(const char *p) {
    // A backslash is refused anywhere in the text, because the walk below splits at forward
    // slashes only.
    if (!p || !*p || p[0] == '/' || std::strchr(p, '\\')) return 0;
    for (;;) {
        const char *slash = std::strchr(p, '/');
        const size_t n = slash ? size_t(slash - p) : std::strlen(p);
        // An empty component also covers doubled and trailing slashes. "a/b" passes, "a//b" and
        // "a/" stop at a length of 0, "a/../b" stops at its second component, and "..." is
        // accepted as an ordinary name.
        if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return 0;
        if (!slash) return 1;
        p = slash + 1;
    }
}

}  // namespace

int dump_folder_is_plain_relative(const char *p) { return dump_folder_allowed(p); }

// The message appears only on the call that reads the variable, so asking again stays silent.
int pass_force_refused() {
    if (s_pass_force_refuse < 0) {
        s_pass_force_refuse = env_flag("PSX_RENDER_PASS_REFUSE");
        if (s_pass_force_refuse)
            psx_message("render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)");
    }
    return s_pass_force_refuse;
}

int pass_verify_enabled() {
    if (s_pass_verify < 0) s_pass_verify = env_flag("PSX_RENDER_PASS_VERIFY");
    return s_pass_verify;
}

// Tests come first, then the generation, then the backup, and the pass state is set last. Each
// refusal returns 0 with s_pass_active unchanged and a reason left in the diagnostics.
int transaction_begin(int type, int code, int x, int y, int w, int h, int open_gen, uint32_t plan_period,
                      int reuse, const GlPassCaptureInfo *cap) {
    GlPassBeginDiag &d = s_pass_begin_diag;
    d = GlPassBeginDiag{};
    // Type 2 is always local and type 3 only in dual mode. gl_renderer_local_view_end refuses to
    // end a pass without this mark.
    const int local = type == 2 ? 1 : type == 3 ? s_cpu_auth_dual : 0;
    d.status = uint32_t(code);
    d.hr_scale = s_hr_scale;
    d.out_scale = s_out_scale;
    d.active = s_pass_active;
    d.open_gen = open_gen;
    d.generation = -1;
    if (cap) d.source_path = cap->source_path, d.capture_w = cap->capture_w, d.capture_h = cap->capture_h;
    // Bit i of the mask stands for slot i, so slots 0 and 2 valid give 5. Without open_gen the
    // write slot stays as it was, which lets a later pass add its picture to the same generation.
    if (type == 0 && open_gen) {
        uint32_t valid = 0;
        uint64_t stamps[kPassGenSlots];
        for (int i = 0; i < kPassGenSlots; ++i) {
            if (s_pgen[i].valid) valid |= 1u << i;
            stamps[i] = s_pgen[i].order;
        }
        s_pgen_write = render_pass_generation_write(s_pgen_cur, valid, stamps, kPassGenSlots);
    }
    if (type == 0 && s_pgen_write >= 0 && s_pgen_write < kPassGenSlots) {
        const RenderPassGeneration &g = s_pgen[s_pgen_write];
        d.generation = s_pgen_write;
        d.valid = g.valid;
        d.promoted = g.active;
        std::memcpy(d.generation_rect, g.capture_rect, sizeof d.generation_rect);
    }
    if (code != 0) return d.reason = "gl_status", 0;
    if (s_pass_active) return d.reason = "gl_active", 0;
    // The right and bottom edges are exclusive: x 704 with w 320 reaches 1024 and fits, x 705 does
    // not.
    if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > 1024 || y + h > 512) return d.reason = "rect_range", 0;

    s_pass_allocs_begin = s_pass_allocs;
    // Queued drawing and uploads must reach the GL images before the base image and the backup are
    // copied. Left in the queue, they would land during the pass and be wiped by the restore.
    flush_batches(kFlushFill);
    flush_cpu_upload();

    // Capture geometry.
    const int s = s_hr_scale;
    int rect[4] = {x, y, w, h};
    // The crop offsets count from the target's corner, and the cropped rectangle must stay inside
    // the target. A capture from the wide surface skips the crop, since its rectangle is set
    // below.
    if (type == 0 && cap && cap->crop_w > 0 && cap->crop_h > 0 &&
        !(cap->source_path == 1 && pass_wide_fbo_at(x))) {
        rect[0] = x + cap->crop_dx, rect[1] = y + cap->crop_dy, rect[2] = cap->crop_w, rect[3] = cap->crop_h;
        if (rect[0] < x || rect[1] < y || rect[0] + rect[2] > x + w || rect[1] + rect[3] > y + h)
            return d.reason = "present_crop", 0;
    }
    int source_path = 0;
    if (cap && cap->source_path == 1 && pass_wide_fbo_at(x)) {
        // The widescreen surface keyed by x holds the picture: its rows of
        // the target, all of its width.
        source_path = 1;
        rect[0] = x, rect[1] = y, rect[2] = g_wide_w, rect[3] = h;
    }
    // Sizes in hi-res pixels: a 320 x 240 rectangle at scale 4 asks for 1280 x 960.
    d.requested_w = rect[2] * s;
    d.requested_h = rect[3] * s;
    d.wide = source_path;

    if (type == 0) {
        if (open_gen) {
            // The size must match exactly, because all images of a generation share one texture
            // size.
            if (!cap || d.requested_w != cap->capture_w || d.requested_h != cap->capture_h)
                return d.reason = "capture_size", 0;
            const int slot = s_pgen_write;
            if (slot < 0 || slot >= kPassGenSlots ||
                !pass_gen_reserve(slot, 1, cap->capture_w, cap->capture_h))
                return d.reason = "generation_reserve", 0;
            RenderPassGeneration &g = s_pgen[slot];
            g = RenderPassGeneration{};
            // Stamps start at 1, so a slot that was never opened keeps 0 and counts as older than
            // any opened one.
            g.order = ++s_pgen_order;
            g.guest_cycle = cap->guest_cycle;
            std::memcpy(g.capture_rect, rect, sizeof rect);
            g.pass_rect[0] = x, g.pass_rect[1] = y, g.pass_rect[2] = w, g.pass_rect[3] = h;
            g.capture_w = cap->capture_w, g.capture_h = cap->capture_h;
            g.source_path = source_path;
            // A period of 0 is stored as 1, so the field is never zero in an opened generation.
            g.plan_period = plan_period ? plan_period : 1;
            g.flip_shown = s_pass_flip_shown;
            // Copied before the pass draws anything, so image 0 shows the untouched frame.
            pass_capture_into(s_pgen_tex[slot][0], &g);
            g.image_count = 1;
            g.phases[0] = 0;
            g.valid = 1;
        } else {
            const int slot = s_pgen_write;
            // A continued generation must have been opened for this same rectangle and must not be
            // active; otherwise pictures of different targets would mix in one slot.
            const bool ok = slot >= 0 && slot < kPassGenSlots && s_pgen[slot].valid && !s_pgen[slot].active &&
                            s_pgen[slot].pass_rect[0] == x && s_pgen[slot].pass_rect[1] == y &&
                            s_pgen[slot].pass_rect[2] == w && s_pgen[slot].pass_rect[3] == h;
            if (!ok) return d.reason = "generation_state", 0;
        }
    }

    if (!pass_backup_take(x, y, w, h, reuse)) return 0;
    // The rectangle has to be set before the verification capture, which reads its area from these
    // variables.
    s_pass_x = x, s_pass_y = y, s_pass_w = w, s_pass_h = h;
    if (pass_verify_enabled()) pass_verify_capture_begin();
    // The journal starts empty, so the restore undoes only writes made during this pass.
    s_pj_cpu.count = 0;
    s_pass_local = local;
    s_pass_active = 1;
    gl_render_pass_clip(1, x, y, w, h);
    return 1;
}

// The target is restored whether or not the picture could be filed. A failed pass, phase 0 or a
// full generation only loses the image.
void pass_end(uint32_t phase, int ok) {
    if (!s_pass_active) return;
    // Also needed for the restore: drawing still queued would otherwise land on the restored
    // target.
    flush_batches(kFlushFill);
    flush_cpu_upload();
    const int slot = s_pgen_write;
    if (ok && phase != 0 && slot >= 0 && slot < kPassGenSlots) {
        RenderPassGeneration &g = s_pgen[slot];
        const uint32_t n = g.image_count;
        // n is the index of the new image, so 16 is the last one that fits the 17 entries. With a
        // cap of 4, n = 3 is still taken and n = 4 is dropped.
        if (g.valid && !g.active && n >= 1 && n <= 16 &&
            n < uint32_t(pass_gen_image_cap(g.capture_w, g.capture_h)) &&
            pass_gen_reserve(slot, int(n) + 1, g.capture_w, g.capture_h)) {
            // Capture into the spare texture at index n, then move it to its
            // place by phase (after equal phases; image 0 stays the base).
            const GLuint tex = s_pgen_tex[slot][n];
            pass_capture_into(tex, &g);
            // With phases 0, 100, 300 and a new phase 200, p goes from 3 to 2. Entry 2 then moves
            // to 3 and the new image takes 2, giving 0, 100, 200, 300. Only texture names move, no
            // pixels.
            uint32_t p = n;
            while (p > 1 && phase < g.phases[p - 1]) --p;
            for (uint32_t i = n; i > p; --i) {
                s_pgen_tex[slot][i] = s_pgen_tex[slot][i - 1];
                g.phases[i] = g.phases[i - 1];
            }
            s_pgen_tex[slot][p] = tex;
            g.phases[p] = phase;
            g.image_count = n + 1;
        }
    }
    transaction_restore_ex(0);
}

// An active pass is dropped without restoring its target.
void pass_free_all() {
    pass_images_free();
    pass_backup_free();
    s_pass_active = s_pass_local = 0;
    gl_render_pass_clip(0, 0, 0, 0, 0);
    s_pgen_write = 0, s_pgen_cur = -1;
}

}  // namespace gl_detail

using namespace gl_detail;

extern "C" {

uint64_t gl_renderer_perf_ticks(void) { return SDL_GetPerformanceCounter(); }
uint64_t gl_renderer_perf_frequency(void) { return SDL_GetPerformanceFrequency(); }

int gl_renderer_stereo_unavailable(void) {
    live("stereo_unavailable");
    // Asked before the other tests, so the variable is read and its message printed even when the
    // answer is 1.
    const int refused = pass_force_refused();
    if (!s_ctx || !s_raster_ok || !s_hr_fbo) return 1;
    // A 24-bit display is shown from the CPU copy: no eye can be drawn for
    // it, except by the render thread's own present of a pair it holds.
    if (gpu_display_is_depth24() && !rt_on_render_thread()) return 1;
    if (s_cpu_auth_dual || s_hd_native_authority || s_hiw || g_wide_w > 0 || refused) return 2;
    return 0;
}

int gl_renderer_local_view_unavailable(void) {
    const int refused = pass_force_refused();
    if (!s_ctx || !s_raster_ok || !s_hr_fbo || gpu_display_is_depth24()) return 1;
    // Needs the dual mode that gl_renderer_stereo_unavailable refuses, so in one state at most one
    // of the two returns 0.
    if (!s_cpu_auth_dual || s_hiw || refused) return 2;
    return 0;
}

int gl_renderer_local_pair_unavailable(void) {
    live("local_pair_unavailable");
    const int refused = pass_force_refused();
    if (!s_ctx || !s_raster_ok || !s_hr_fbo || gpu_display_is_depth24()) return 1;
    // Neither dual mode nor a wide surface matters here, unlike in the stereo test.
    if (s_hd_native_authority || s_hiw || refused) return 2;
    return 0;
}

int gl_renderer_pass_force_refuse(int on) {
    live("pass_force_refuse");
    // Also overrides the environment: once this is 0 or 1, the variable is not read any more.
    s_pass_force_refuse = on ? 1 : 0;
    return on != 0;
}

int gl_renderer_local_view_begin(int x, int y, int w, int h) {
    live("local_view_begin");
    // Passes no capture and no reuse, so a local view leaves the generations alone and takes a
    // fresh backup.
    return transaction_begin(2, gl_renderer_local_view_unavailable(), x, y, w, h, 0, 0, 0, nullptr);
}

int gl_renderer_local_view_end(int ok) {
    live("local_view_end");
    // A render pass that is not local stays active here; pass_end has to end it.
    if (!s_pass_active || !s_pass_local) return 0;
    flush_batches(kFlushFill);
    flush_cpu_upload();
    transaction_restore_ex(ok ? 1 : 0);
    if (ok) ++s_local_commits;
    return 1;
}

int gl_renderer_pass_leaks(void) {
    live("pass_leaks");
    return s_pass_leaks;
}

int gl_renderer_pass_verify_vram(void) {
    live("pass_verify_vram");
    return s_pv_ok;
}

void gl_renderer_pass_begin_diag(GlPassBeginDiag *out) {
    live("pass_begin_diag");
    if (out) *out = s_pass_begin_diag;
}

uint64_t gl_renderer_pass_journaled(void) {
    live("pass_journaled");
    return s_pj_total;
}

uint64_t gl_renderer_pass_backups_reused(void) {
    live("pass_backups_reused");
    return s_pb_reused;
}

uint32_t gl_renderer_pass_image_textures(uint64_t *bytes) {
    live("pass_image_textures");
    return pass_image_textures(bytes);
}

int gl_renderer_pass_set_flip_shown(int flag) {
    live("pass_set_flip_shown");
    // Copied into a generation when it is opened, so a change does not reach one already open.
    s_pass_flip_shown = flag ? 1 : 0;
    return flag != 0;
}

int gl_renderer_pass_dump_arm(const char *folder, int count) {
    live("pass_dump_arm");
    // Disarmed before the checks, so a refused call does not leave an earlier count running.
    s_pdump_left = 0;
    if (!folder || !folder[0] || count <= 0) return 0;
    // The limit leaves room for the terminator: 399 characters fit the 400-byte buffer, and the
    // strcpy below relies on that.
    if (std::strlen(folder) >= sizeof s_pdump_dir) {
        psx_message("render pass dumps refused: folder name longer than %zu characters",
                    sizeof s_pdump_dir - 1);
        return 0;
    }
    if (!dump_folder_allowed(folder)) {
        psx_message(
            "render pass dumps refused: give a relative folder inside the output folder (no '..', no "
            "absolute path)");
        return 0;
    }
    std::strcpy(s_pdump_dir, folder);
    s_pdump_left = count;
    return 1;
}

}  // extern "C"
