// High-resolution window tiles (allocation, merging, the memory estimate
// and the refusal messages) and the PGXP seam expansion of triangles.

#include "gpu/gl/gl_hiw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_settings.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vram_utils.h"

namespace gl_detail {

// Keeps a small table of high-resolution tiles and grows screen triangles slightly against cracks.
// A request for VRAM columns goes through hiw_ensure, which reuses a tile or has hiw_alloc_tile
// build one, fill it from the scale-1 surface and older tiles, and only then drop the tiles it
// absorbs. Live tiles fill the table from index 0, so an index holds only until the next
// allocation. The seam half is arithmetic: a width from mode and scale, moved corners with their
// weights, then depths from those weights.
int s_hiw_n = 0;
GlHiresTile s_hiw_t[kGlHiresTiles] = {};
uint64_t s_hiw_grows = 0;
int s_hiw_last_x0 = 0, s_hiw_last_x1 = 0;
int s_hiw_refused_logged = 0;
int s_pgxp_seam = 0;
float s_pgxp_seam_fine_px = 1.0f;
uint64_t s_seam_tris = 0;

namespace {

int s_hiw_alloc_failed_logged = 0;

// Skips zero names, so it also cleans up a tile that make_tile left half built, and the reset
// makes a second call harmless.
void delete_tile(GlHiresTile *t) {
    if (t->fbo) p_glDeleteFramebuffers(1, &t->fbo);
    if (t->tex) glDeleteTextures(1, &t->tex);
    if (t->rb) p_glDeleteRenderbuffers(1, &t->rb);
    *t = GlHiresTile{0, 0, 0, 0, 0};
}

// On failure the names made so far stay in the tile, and the caller must pass it to delete_tile.
// Errors are drained first because a stale one would read as a failed allocation here.
bool make_tile(GlHiresTile *t, int w, int h) {
    drain_errors();
    t->tex = make_texture(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    t->rb = make_depth_stencil_rb(w, h);
    if (glGetError() != GL_NO_ERROR) return false;
    p_glGenFramebuffers(1, &t->fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->tex, 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->rb);
    const bool complete = p_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete && glGetError() == GL_NO_ERROR;
}

}  // namespace

uint64_t hiw_tile_bytes(int columns, int scale) {
    // For example, 320 columns at scale 4 take 320 x 4096 x 16 bytes, which is 20 MiB. The
    // arithmetic is 64-bit, and a negative span counts as zero.
    return uint64_t(std::max(columns, 0)) * 4096ull * uint64_t(scale) * uint64_t(scale);
}

int hiw_alloc_tile(int x0, int x1, unsigned replace) {
    const int o = out_scale();
    bool any_replaced = false;
    // The estimate is the total after the merge: the new tile plus the tiles that stay. Absorbed
    // tiles are left out although they live until their pixels are copied.
    uint64_t estimate = hiw_tile_bytes(x1 - x0, o);
    for (int i = 0; i < s_hiw_n; ++i) {
        if (replace & (1u << i))
            any_replaced = true;
        else
            estimate += hiw_tile_bytes(s_hiw_t[i].x1 - s_hiw_t[i].x0, o);
    }
    // With the table full, one tile must be absorbed, or the store at index n below would run past
    // the array.
    if (s_hiw_n >= kGlHiresTiles && !any_replaced) return -1;
    if (s_gl_max_dim > 0 && s_gl_max_dim < std::max(o * (x1 - x0), 512 * o)) return -1;
    if (s_vram_budget && estimate > s_vram_budget) return -1;

    // Built in a local, so a failure leaves the table and the old tiles as they were.
    GlHiresTile t{x0, x1, 0, 0, 0};
    const int w = o * (x1 - x0), h = 512 * o;
    if (!make_tile(&t, w, h)) {
        delete_tile(&t);
        if (!s_hiw_alloc_failed_logged) {
            s_hiw_alloc_failed_logged = 1;
            psx_message_out("GL high-resolution window %dx%d failed to allocate; that display presents at 1x",
                            w, h);
        }
        return -1;
    }
    // Fill it from the scale-1 surface, then keep what earlier tiles held
    // at the output scale. The PGXP depth comes along, so that depth-tested
    // triangles replayed into the tile compare against what was drawn
    // before it existed.
    glDisable(GL_SCISSOR_TEST);
    // Stencil is not copied, since it is rebuilt from alpha below. A blit that includes depth must
    // use GL_NEAREST.
    const GLbitfield planes = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    const int s = s_hr_scale > 0 ? s_hr_scale : 1;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    p_glBlitFramebuffer(x0 * s, 0, x1 * s, 512 * s, 0, 0, w, h, planes, GL_NEAREST);
    // Runs over tiles that stay as well as absorbed ones. For a new tile [64,448) and an old one
    // [0,320), the shared columns 64 to 320 are read at 64 x o and written at 0.
    for (int i = 0; i < s_hiw_n; ++i) {
        const GlHiresTile &k = s_hiw_t[i];
        const int a = std::max(k.x0, x0), b = std::min(k.x1, x1);
        if (a >= b) continue;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, k.fbo);
        p_glBlitFramebuffer((a - k.x0) * o, 0, (b - k.x0) * o, h, (a - x0) * o, 0, (b - x0) * o, h, planes,
                            GL_NEAREST);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The mask stencil from the alpha the tile now holds.
    gl_vram_stencil_from_mask_rect(t.fbo, w, h, 0, 0, w, h);

    // Compacts in place: n never passes i, so no entry is overwritten before it is read. The new
    // tile goes last, and the loop after it clears stale copies whose GL names now belong to moved
    // entries.
    int n = 0;
    for (int i = 0; i < s_hiw_n; ++i) {
        if (replace & (1u << i))
            delete_tile(&s_hiw_t[i]);
        else
            s_hiw_t[n++] = s_hiw_t[i];
    }
    s_hiw_t[n] = t;
    s_hiw_n = n + 1;
    for (int i = s_hiw_n; i < kGlHiresTiles; ++i) s_hiw_t[i] = GlHiresTile{0, 0, 0, 0, 0};
    ++s_hiw_grows;
    const uint64_t mib = hiw_tile_bytes(x1 - x0, o) / 1048576ull;
    psx_message_out("GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)", x0, x1, o, w,
                    h, static_cast<unsigned long long>(mib), s_hiw_n, s_hiw_n == 1 ? "" : "s");
    return s_hiw_n - 1;
}

int hiw_ensure(int x0, int x1) {
    if (!s_hiw || !s_ctx || !s_raster_ok) return -1;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, 1024);
    if (x0 >= x1) return -1;
    // Queued batches are replayed before the table changes, because a new tile starts from the
    // scale-1 surface, where they are already drawn.
    hiw_drain();
    // Columns [100,420) become [64,448), so small shifts of the display keep hitting the same
    // tile.
    const int a = x0 & ~63, b = (x1 + 63) & ~63;
    int got = -1;
    if (s_hiw_n == 0) {
        got = hiw_alloc_tile(a, b, 0);
    } else {
        // Tests the unrounded span, so a tile that covers just what is shown is enough.
        for (int i = 0; i < s_hiw_n; ++i)
            if (s_hiw_t[i].x0 <= x0 && x1 <= s_hiw_t[i].x1) return i;
        int lo = a, hi = b;
        unsigned all = 0, over = 0;
        int olo = a, ohi = b;
        for (int i = 0; i < s_hiw_n; ++i) {
            const GlHiresTile &t = s_hiw_t[i];
            lo = std::min(lo, t.x0);
            hi = std::max(hi, t.x1);
            all |= 1u << i;
            if (t.x0 < b && a < t.x1) {
                over |= 1u << i;
                olo = std::min(olo, t.x0);
                ohi = std::max(ohi, t.x1);
            }
        }
        // Tries the widest merge first, then only the overlapping tiles, then a separate tile.
        // With [0,320) held and [512,832) asked for, it tries [0,832), then [512,832) alone. The
        // middle try is skipped when it would repeat the first.
        got = hiw_alloc_tile(lo, hi, all);
        if (got < 0 && over && over != all) got = hiw_alloc_tile(olo, ohi, over);
        if (got < 0) got = hiw_alloc_tile(a, b, 0);
    }
    if (got < 0 && !s_hiw_refused_logged) {
        s_hiw_refused_logged = 1;
        psx_message_out(
            "GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, %llu MiB "
            "budget); that display presents at 1x",
            a, b, out_scale(), s_hiw_n, s_hiw_n == 1 ? "" : "s", s_gl_max_dim,
            static_cast<unsigned long long>(s_vram_budget / 1048576ull));
    }
    return got;
}

void hiw_free_all(void) {
    for (int i = 0; i < s_hiw_n; ++i)
        if (s_ctx) delete_tile(&s_hiw_t[i]);
    hiw_forget();
}

// Also empties the batch queue without drawing it, so anything still wanted must be drained first.
void hiw_forget(void) {
    for (GlHiresTile &t : s_hiw_t) t = GlHiresTile{0, 0, 0, 0, 0};
    s_hiw_n = 0;
    s_hq_n = 0;
    s_hq_vn = 0;
}

float pgxp_seam_fine_px(const char *text) {
    if (!text || !*text) return 1.0f;
    // Text that does not start with a number parses as 0, which turns the fine expansion off.
    const float v = std::strtof(text, nullptr);
    return v < 0.0f ? 0.0f : v;
}

float pgxp_seam_width_for(int mode, int scale, float fine_px) {
    if (scale <= 1) return 0.0f;
    // One output pixel at scale 4 is 0.25 native pixels; mode 2 stays at half a native pixel at
    // any scale.
    if (mode == 1) return fine_px / float(scale);
    if (mode == 2) return 0.5f;
    return 0.0f;
}

float pgxp_seam_width(void) { return pgxp_seam_width_for(s_pgxp_seam, out_scale(), s_pgxp_seam_fine_px); }

int seam_expand(float y[3], float x[3], float width, float weights[9]) {
    if (!(width > 0.0f)) return 0;
    // Twice the signed area. Its sign gives the winding, which h uses to point the normals
    // outward, and the threshold keeps the division by d below away from zero.
    const double g = double(x[2] - x[0]) * double(y[1] - y[0]) - double(y[2] - y[0]) * double(x[1] - x[0]);
    if (std::fabs(g) < 1e-4) return 0;
    const double h = g > 0.0 ? -1.0 : 1.0;
    double nx[3], ny[3];  // outward unit normal of edge k -> k + 1
    for (int k = 0; k < 3; ++k) {
        const int j = (k + 1) % 3;
        const double dx = double(x[j]) - x[k], dy = double(y[j]) - y[k];
        const double len = std::sqrt(dx * dx + dy * dy);
        if (len < 1e-5) return 0;
        nx[k] = h * dy / len;
        ny[k] = -h * dx / len;
    }
    double px[3], py[3];
    for (int k = 0; k < 3; ++k) {
        const int e = (k + 2) % 3;  // the edge ending at k, and edge k starting there
        double sx = nx[e] + nx[k], sy = ny[e] + ny[k];
        // Dividing the summed normals by 1 + their dot product moves the corner so that both edges
        // shift by exactly the width. A right angle at (0,0) with width 0.5 goes to (-0.5,-0.5).
        // Corners sharper than about 41 degrees would shoot far out, so they move two widths along
        // the bisector instead.
        const double div = 1.0 + nx[e] * nx[k] + ny[e] * ny[k];
        if (div < 0.25) {
            const double l = std::sqrt(sx * sx + sy * sy);
            sx = l > 0.0 ? sx / l * 2.0 : 0.0;
            sy = l > 0.0 ? sy / l * 2.0 : 0.0;
        } else {
            sx /= div;
            sy /= div;
        }
        px[k] = x[k] + width * sx;
        py[k] = y[k] + width * sy;
    }
    // Barycentric weights of each new vertex relative to the old triangle.
    const double d =
        (double(x[1]) - x[0]) * (double(y[2]) - y[0]) - (double(x[2]) - x[0]) * (double(y[1]) - y[0]);
    // Weights sum to 1 but leave 0..1, as the new corners lie outside. For (0,0), (4,0), (0,4) and
    // width 0.5, corner 0 gets 1.25, -0.125, -0.125. They need the old positions, so x and y are
    // written only afterwards.
    for (int k = 0; k < 3; ++k) {
        const double w1 =
            ((px[k] - x[0]) * (double(y[2]) - y[0]) - (double(x[2]) - x[0]) * (py[k] - y[0])) / d;
        const double w2 =
            ((double(x[1]) - x[0]) * (py[k] - y[0]) - (px[k] - x[0]) * (double(y[1]) - y[0])) / d;
        weights[3 * k + 0] = float(1.0 - w1 - w2);
        weights[3 * k + 1] = float(w1);
        weights[3 * k + 2] = float(w2);
    }
    for (int k = 0; k < 3; ++k) {
        x[k] = float(px[k]);
        y[k] = float(py[k]);
    }
    ++s_seam_tris;
    return 1;
}

// Interpolates 1/z, which is linear on screen, then inverts it. Depths 100, 200, 400 with weights
// 1.25, -0.125, -0.125 give about 86.5. Zero depths add nothing, and a sum near or below zero
// keeps the old depth before clamping.
void seam_sz(const float weights[9], float z[3]) {
    const float zmax = std::max({z[0], z[1], z[2]});
    const double cap = zmax > 65535.0f ? 2147483648.0 : 65535.0;
    double out[3];
    for (int k = 0; k < 3; ++k) {
        double s = 0.0;
        for (int i = 0; i < 3; ++i)
            if (z[i] != 0.0f) s += double(weights[3 * k + i]) / double(z[i]);
        const double v = s > 1e-9 ? 1.0 / s : double(z[k]);
        out[k] = std::clamp(v, 1.0, cap);
    }
    // Written back last, because each new depth reads all three old ones.
    for (int k = 0; k < 3; ++k) z[k] = float(out[k]);
}

}  // namespace gl_detail

// Clamps the mode to 0..2 and returns whether PGXP rendering is wanted, not the mode.
extern "C" int gl_renderer_set_pgxp_seam(int mode) {
    gl_detail::rth_enter_exclusive("set_pgxp_seam", 0);
    gl_detail::s_pgxp_seam = mode < 0 ? 0 : mode > 2 ? 2 : mode;
    // Each session sets its seam mode at bring-up: the fine width comes
    // from the environment as it stands then.
    gl_detail::s_pgxp_seam_fine_px = gl_detail::pgxp_seam_fine_px(std::getenv("PSX_PGXP_SEAM_PX"));
    return gl_renderer_pgxp_render_wanted();
}

extern "C" int gl_renderer_pgxp_seam(void) { return gl_detail::s_pgxp_seam; }
