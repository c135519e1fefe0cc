// The OpenGL renderer's module state shared by its files: the context and
// its scales, the drawing state the backend's setters keep, the GL objects
// made at bring-up and the uniform locations kept for them. Owned by the
// thread that holds the GL context.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gpu/gl/gl_api.h"

struct SDL_Window;
typedef void *SDL_GLContext;

namespace gl_detail {

// Context and scales.
extern SDL_Window *s_win;
extern SDL_GLContext s_ctx;
// Counts the contexts brought up, so that GL names kept elsewhere can tell
// that their context is gone.
extern uint32_t s_ctx_generation;
extern int s_raster_ok;
extern int s_vendor_nvidia;
extern int s_swap_interval;
extern int s_pt_interval_gen;
extern int s_req_scale;
extern int s_out_scale;
// The output scale, at least 1.
inline int out_scale() { return s_out_scale > 0 ? s_out_scale : 1; }
extern int s_hr_scale;
extern int s_hr_alloc;
extern int s_gl_max_dim;
extern uint64_t s_vram_budget;
extern int s_scale_clamp_reason;
extern int s_scale_alloc_retries;
extern int s_hiw;
extern int s_cpu_auth_dual;
extern float s_shift_hr, s_shift_hi;
extern uint32_t *s_conv;  // 1024 x 512 RGBA8 staging for uploads
extern int s_present_w, s_present_h;
extern int s_stencil_valid;

// Drawing state of the backend's setters.
extern uint16_t *s_vram;
extern int s_tex_filter, s_tex_lod, s_tex_aniso;
extern int s_semi_en, s_semi_mode;
extern int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int s_mask_set, s_mask_check;
extern int s_dither_bit, s_dither_mode, s_accurate_blend;
extern int s_area_x1, s_area_y1, s_area_x2, s_area_y2;
extern int s_off_x, s_off_y;
extern int s_pc_valid;
extern float s_pc_x[3], s_pc_y[3];
extern int s_pq_valid;
extern float s_pq[3];
extern int s_pz_valid;
extern float s_pz[3];
extern int s_projected_uv_valid;
extern float s_projected_u[3], s_projected_v[3];
// Set only while a Gouraud primitive, or a rectangle, is being emitted.
extern int s_prim_shaded, s_prim_rect;
// Settings of the drawing path kept by the renderer's setters.
extern int s_twin_batching;
extern int s_pgxp_cpersp;

// Who is authoritative for VRAM and what is being drawn: HD texture mode,
// a 24-bit display (uploads held back), an active render pass, a generated
// frame, the bloom-source passes. Each is switched by its own part of the
// renderer; all are off until then.
extern int s_hd_native_authority;
extern int s_depth24_skip_up;
extern int s_pass_active;
extern int s_fg_drawing;
extern int s_bloom_src;

// An inclusive VRAM box that only grows until it is consumed.
struct GlDirtyRect {
    int x0, y0, x1, y1, valid;
};
// Drawn on the full-VRAM surface, not packed into the native texture yet.
extern GlDirtyRect s_pack_dirty;
// Drawn by GL, missing from the CPU copy (with s_gpu_dirty; all of VRAM
// when the box is not valid).
extern GlDirtyRect s_cpu_dirty;
extern int s_gpu_dirty;
// Drawn since the mask stencil was last rebuilt (scales above 1).
extern GlDirtyRect s_stencil_stale;

// The CPU rasteriser as the drawing path calls it (the software
// rasteriser's functions; tests put a spy in front).
struct GlCpuRaster {
    void (*draw_flat_triangle)(int, int, int, int, int, int, uint16_t);
    void (*draw_gouraud_triangle)(int, int, uint16_t, int, int, uint16_t, int, int, uint16_t);
    void (*draw_textured_triangle)(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int);
    void (*draw_shaded_textured_triangle)(int, int, int, int, uint32_t, int, int, int, int, uint32_t, int,
                                          int, int, int, uint32_t, int, int, int, int);
    void (*draw_flat_rect)(int, int, int, int, uint16_t);
    void (*draw_textured_rect)(int, int, int, int, int, int, int, int, int);
    void (*draw_textured_rect_scaled)(int, int, int, int, int, int, int, int, int, int, int);
    void (*draw_line)(int, int, int, int, uint16_t);
    void (*draw_shaded_line)(int, int, uint16_t, int, int, uint16_t);
    int (*faithful_authority)(void);
    void (*set_faithful_authority)(int);
};
extern GlCpuRaster s_cpu_raster;

// GL objects.
extern GLuint s_present_tex, s_interp_tex[3];
// The HD movie frame shown in place of a 24-bit movie frame: its texture
// (made on first use), size and the serial of the pixels it holds.
extern GLuint s_fmvhd_tex;
extern int s_fmvhd_w, s_fmvhd_h;
extern uint64_t s_fmvhd_serial;
extern GLuint s_up_tex, s_raw_tex, s_raw_fbo;
// Pixel-unpack buffer staging native-texture re-uploads in HD texture mode
// (made on first use when asked for).
extern GLuint s_raw_pbo;
extern GLuint s_hr_tex, s_hr_rb, s_hr_fbo;
extern GLuint s_scratch_tex, s_scratch_fbo;
extern int s_scratch_w, s_scratch_h;
extern GLuint s_present_prog, s_interp_prog, s_geo_prog, s_tex_prog;
extern GLuint s_blit_prog, s_blit_hi_prog, s_pack_prog, s_stencil_prog;
extern GLuint s_present_vao, s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo, s_empty_vao;
extern GLenum s_last_fbo_status;

// Uniform locations (-1 = absent or not looked up yet).
struct PresentUniforms {
    GLint tex, uv_rect, tex_size, sharp_scale, sharp, gamma, chroma, scanline, scanline_strength,
        scanline_lines, scanline_scale;
};
struct InterpUniforms {
    GLint scanline, scanline_strength, scanline_lines, scanline_scale, prev, curr, alpha, uv_rect, blend_mode,
        gamma;
};
struct CopyUniforms {
    GLint src, stp_pass, maskset, src_div, src_off, shift, xoff, xhalf;
};
extern PresentUniforms s_present_u;
extern InterpUniforms s_interp_u;
extern CopyUniforms s_blit_u, s_blit_hi_u;
extern GLint s_pack_uHr, s_pack_uScale, s_stencil_uSrc, s_stencil_uOff;
extern GLint s_uVram, s_uPalette, s_uHdTexture, s_uMaskset, s_uSemimode, s_uSemipass;
extern GLint s_uAniso, s_uAccurate, s_geo_uAccurate, s_tex_uDither, s_geo_uDither;
extern GLint s_geo_uXoff, s_geo_uXhalf, s_geo_uXscale, s_geo_uXcenter, s_geo_uShift, s_geo_uZbias,
    s_geo_uBcls, s_geo_uBadd;
extern GLint s_tex_uXoff, s_tex_uXhalf, s_tex_uXscale, s_tex_uXcenter, s_tex_uShift, s_tex_uZbias,
    s_tex_uBcls, s_tex_uFeatures;

// Textures and depth-stencil buffers (gl_context.cpp): a clamped texture
// of w x h (no storage when either is 0 or less), nearest-filtered when
// asked, and a depth24/stencil8 renderbuffer; 0 when none was made.
GLuint make_texture(int w, int h, GLint internal, GLenum format, GLenum type, bool nearest);
GLuint make_depth_stencil_rb(int w, int h);

// Programs and framebuffers (gl_programs.cpp).
GLuint compile_shader(GLenum type, const char *source);
GLuint build_program_ex(const char *vertex_source, const char *fragment_source, int dual_source);
// The same with the printed compile and link logs cut to log_cap bytes.
GLuint build_program_logged(const char *vertex_source, const char *fragment_source, int dual_source,
                            size_t log_cap);
int make_fbo(GLuint *fbo, GLuint colour_texture, GLuint depth_stencil_rb);
void apply_psx_blend(int mode);
// Blending off for a negative mode, else the PlayStation blend `semi`.
inline void set_blend(int semi) {
    if (semi < 0)
        glDisable(GL_BLEND);
    else
        apply_psx_blend(semi);
}
// Clears the GL error flags (at most 64 of them).
inline void drain_errors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}
void bind_textured_resources(GLuint vram_texture, GLuint palette_texture, GLuint hd_texture);
void lod_apply_uniforms(void);
void accurate_apply_uniforms(void);
void dither_apply_uniforms(void);

// Both primitive batches drawn before something that depends on them,
// counted under the caller's flush cause (gl_batch.h).
void flush_batches(int cause);

// The CPU-written VRAM regions waiting for upload (gl_vram_utils.cpp):
// up to 16 inclusive rectangles, each merged into the first queued one
// that forms a rectangle with it; a full queue is uploaded first, or
// without a context collapsed into one bounding box.
struct GlUploadRect {
    int x0, y0, x1, y1, valid;
};
constexpr int kUploadRects = 16;
extern GlUploadRect s_up_rects[kUploadRects];
extern int s_up_nrects;
void up_add(int x0, int y0, int x1, int y1);
// A transfer rectangle that may wrap past column 1023 and row 511, queued
// in up to four pieces.
void up_add_transfer(int x, int y, int w, int h);
void up_clear(void);
int up_pending(void);
void flush_cpu_upload(void);

}  // namespace gl_detail
