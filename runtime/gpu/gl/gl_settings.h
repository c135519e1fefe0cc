// The OpenGL renderer's quality and enhancement settings as plain setters
// and getters (anti-aliasing, PGXP depth and colour, texture LOD and
// anisotropy, accurate blending, dithering), the PGXP render flag the GPU
// core asks for, and the wide-aspect fit against the GL size limit.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// 0, 1 or 2; anything else stores 0. Returns 1.
int gl_renderer_set_post_aa(int mode);
int gl_renderer_post_aa(void);
// Anti-aliasing passes run, and their GPU time: no timing is kept, so the
// time is reported as not measured (a negative value).
unsigned long long gl_renderer_post_aa_passes(void);
double gl_renderer_post_aa_gpu_us(void);

// PGXP depth testing and perspective-correct colour; each setter returns
// the PGXP render flag (depth on, colour perspective on, seams above 0 or
// the primitive-mask pass on).
int gl_renderer_set_pgxp_depth(int on);
int gl_renderer_get_pgxp_depth(void);
int gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_get_pgxp_color_perspective(void);
void gl_renderer_set_pgxp_depth_threshold(float threshold);
int gl_renderer_pgxp_render_wanted(void);
// Depth clears asked for by reason (0 config, 1 area, 2 fill, 3 threshold,
// 4 present); returns the last reason.
int gl_renderer_pgxp_depth_clear_reasons(unsigned long long out[5]);

// A texture window change keeps a textured batch going when on.
int gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching(void);
// Mipmapped VRAM sampling (boolean) and anisotropy 1..16.
void gl_renderer_set_texture_lod(int mipmap, int aniso);
int gl_renderer_texture_lod(void);
int gl_renderer_anisotropy(void);
void gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending(void);
// 0, 1 or 2; anything else stores 0. Asking for the mode in force does
// nothing.
void gl_renderer_set_dithering(int mode);
int gl_renderer_dithering(void);

// Whether a picture `width` native pixels wide, widened from 4:3 to
// num:den, still fits the GL size limit at the current scale: 0 when it
// does (or nothing is known), 1 when num:den was narrowed to fit.
int gl_renderer_fit_wide_aspect(int width, int *num, int *den);

#ifdef __cplusplus
}

namespace gl_detail {
extern int s_post_aa;
extern unsigned long long s_post_aa_passes;
extern int s_pgxp_render_wanted;
// The primitive-mask pass of the post-effects chain.
extern int s_bcls_on;
// Batch-flush sites of the settings that change how primitives are drawn.
enum {
    kSiteTextureLod = 5320,
    kSiteAccurateBlend = 5340,
    kSiteDithering = 5363,
};
}  // namespace gl_detail
#endif
