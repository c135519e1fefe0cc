// The OpenGL renderer's quality and enhancement setters and getters: each
// takes exclusive access from the render thread, clamps its value, and when
// the value changes how primitives are drawn, flushes the pending batches
// and window work first and pushes the new uniform.

#include "gpu/gl/gl_settings.h"

#include <algorithm>
#include <numeric>

#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"

using namespace gl_detail;

namespace gl_detail {

// Keeps the quality settings in gl_detail variables and offers plain C calls to change and query
// them. Texture LOD, accurate blending and dithering affect primitives already queued, so their
// setters draw those first, then store the value, then push uniforms. The other setters store
// without flushing. The two PGXP switches feed one derived flag, which is worked out again on
// every query. The aspect fit changes no setting and only reads the current scales and size limit.
int s_post_aa = 0;
unsigned long long s_post_aa_passes = 0;
int s_pgxp_render_wanted = 0;
int s_bcls_on = 0;

}  // namespace gl_detail

namespace {

int bool01(int v) { return v ? 1 : 0; }

// Draws what is pending under the old value; nothing without a context.
void flush_for_change(int site) {
    if (!s_ctx) return;
    flush_batches(site);
    hiw_drain();
}

// The seam value and s_bcls_on are not changed by the setters below, so the flag's getter calls
// this too, and picks up their changes instead of returning a stale copy.
int recompute_render_wanted() {
    s_pgxp_render_wanted =
        (s_pgxp_depth || s_pgxp_cpersp || gl_renderer_pgxp_seam() > 0 || s_bcls_on) ? 1 : 0;
    return s_pgxp_render_wanted;
}

}  // namespace

extern "C" {

int gl_renderer_set_post_aa(int mode) {
    live("post_aa");
    s_post_aa = (mode == 1 || mode == 2) ? mode : 0;
    return 1;
}

int gl_renderer_post_aa(void) {
    live("post_aa");
    return s_post_aa;
}

unsigned long long gl_renderer_post_aa_passes(void) {
    live("post_aa_stats");
    return s_post_aa_passes;
}

double gl_renderer_post_aa_gpu_us(void) { return -1.0; }

// An unchanged value is not filtered out: setting the same mode again still requests a clear and
// invalidates s_pz.
int gl_renderer_set_pgxp_depth(int on) {
    live("set_pgxp_depth");
    s_pgxp_depth = bool01(on);
    // A new depth mode starts from a clean depth buffer.
    pgxp_depth_request_clear(kDepthClearSetting);
    s_pz_valid = 0;
    return recompute_render_wanted();
}

int gl_renderer_get_pgxp_depth(void) {
    live("set_pgxp_depth");
    return s_pgxp_depth;
}

int gl_renderer_set_pgxp_color_perspective(int on) {
    live("set_pgxp_color_perspective");
    s_pgxp_cpersp = bool01(on);
    return recompute_render_wanted();
}

int gl_renderer_get_pgxp_color_perspective(void) {
    live("set_pgxp_color_perspective");
    return s_pgxp_cpersp;
}

void gl_renderer_set_pgxp_depth_threshold(float threshold) {
    live("set_pgxp_depth_threshold");
    s_pgxp_depth_threshold = threshold;
}

int gl_renderer_pgxp_render_wanted(void) { return recompute_render_wanted(); }

int gl_renderer_pgxp_depth_clear_reasons(unsigned long long out[5]) {
    live("pgxp_depth_clear_reasons");
    if (out)
        for (int i = 0; i < 5; ++i) out[i] = s_depth_clear_reason[i];
    return s_depth_last_reason;
}

int gl_renderer_set_texture_window_batching(int on) {
    live("set_texture_window_batching");
    s_twin_batching = bool01(on);
    return s_twin_batching;
}

int gl_renderer_get_texture_window_batching(void) {
    live("set_texture_window_batching");
    return s_twin_batching;
}

void gl_renderer_set_texture_lod(int mipmap, int aniso) {
    live("texture_lod");
    flush_for_change(kSiteTextureLod);
    s_tex_lod = bool01(mipmap);
    // 0 or a negative value becomes 1 and 32 becomes 16; values between, such as 3, are kept as
    // they are.
    s_tex_aniso = aniso < 1 ? 1 : aniso > 16 ? 16 : aniso;
    if (s_ctx) lod_apply_uniforms();
}

int gl_renderer_texture_lod(void) {
    live("texture_lod");
    return s_tex_lod;
}

int gl_renderer_anisotropy(void) {
    live("texture_lod");
    return s_tex_aniso;
}

void gl_renderer_set_accurate_blending(int on) {
    live("accurate_blending");
    flush_for_change(kSiteAccurateBlend);
    s_accurate_blend = bool01(on);
    if (s_ctx) accurate_apply_uniforms();
}

int gl_renderer_accurate_blending(void) {
    live("accurate_blending");
    return s_accurate_blend;
}

void gl_renderer_set_dithering(int mode) {
    live("dithering");
    const int m = (mode == 1 || mode == 2) ? mode : 0;
    // Compares the normalised mode, so asking for 7 while 0 is in force costs no flush.
    if (m == s_dither_mode) return;
    flush_for_change(kSiteDithering);
    s_dither_mode = m;
    // Dithering has a uniform in both programs, so both must exist; until then only the stored
    // mode changes.
    if (s_ctx && s_geo_prog && s_tex_prog) dither_apply_uniforms();
}

int gl_renderer_dithering(void) {
    live("dithering");
    return s_dither_mode;
}

int gl_renderer_fit_wide_aspect(int width, int *num, int *den) {
    if (!s_raster_ok || s_gl_max_dim <= 0 || width <= 0 || !num || !den) return 0;
    const long long max_size = s_gl_max_dim;
    const long long scale = std::max({s_out_scale, s_alloc_scale, 1});
    // All 512 VRAM rows must fit as well; if they do not, the limit drops to 1.
    const long long limit = scale * 512 <= max_size ? std::max(1LL, max_size / scale) : 1;
    const long long n = *num, d = *den;
    long long w = width;
    // Adds the same rounded margin on both sides: 320 at 16:9 gives (36 + 12 * 320) / 72 = 53, so
    // 426.
    if (n > 0 && d > 0 && 3 * n > 4 * d) w = width + 2 * ((4 * d + (3 * n - 4 * d) * width) / (8 * d));
    if (w <= limit) return 0;
    if (width >= limit - 1) {
        *num = 4;
        *den = 3;
        return 1;
    }
    // Aims one pixel under the limit because margin rounding can add one. With limit 512 and width
    // 320 this gives 2044:960, reduced to 511:240, which widens to exactly 512.
    const long long a = 4 * (limit - 1), b = 3LL * width;
    const long long g = std::gcd(a, b);
    *num = int(a / g);
    *den = int(b / g);
    return 1;
}

}  // extern "C"
