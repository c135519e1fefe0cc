// The OpenGL renderer's module state with its initial values.

#include "gpu/gl/gl_state.h"

#include "gpu/core/sw_renderer.h"

namespace gl_detail {

// Defines the variables that the renderer's files share through gl_state.h, holding the values in
// force before a context exists: object names 0, uniform locations -1, scales 1 and the drawing
// area open to all of VRAM. The initialisers are constants or function addresses, so the values
// are in place before any dynamic initialisation runs.
SDL_Window *s_win = nullptr;
SDL_GLContext s_ctx = nullptr;
uint32_t s_ctx_generation = 0;
int s_raster_ok = 0;
int s_vendor_nvidia = 0;
int s_swap_interval = 1;
int s_pt_interval_gen = 0;
int s_req_scale = 1;
int s_out_scale = 1;
int s_hr_scale = 1;
int s_hr_alloc = 0;
int s_gl_max_dim = 0;
uint64_t s_vram_budget = 0;
int s_scale_clamp_reason = 0;
int s_scale_alloc_retries = 0;
int s_hiw = 0;
int s_cpu_auth_dual = 0;
float s_shift_hr = 0.5f - 0.015625f;
float s_shift_hi = 0.5f - 0.015625f;
uint32_t *s_conv = nullptr;
int s_present_w = 0, s_present_h = 0;
int s_stencil_valid = 0;

uint16_t *s_vram = nullptr;
int s_tex_filter = 0, s_tex_lod = 0, s_tex_aniso = 1;
int s_semi_en = 0, s_semi_mode = 0;
// 128 is the PlayStation's neutral modulation: a texel times 128 / 128 keeps its colour.
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
int s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int s_mask_set = 0, s_mask_check = 0;
// Mode 1 is already in force at start, so a first gl_renderer_set_dithering(1) returns early.
int s_dither_bit = 0, s_dither_mode = 1, s_accurate_blend = 1;
// The corners are inclusive: 0..1023 by 0..511 is the whole 1024 x 512 VRAM.
int s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = 1023, s_area_y2 = 511;
int s_off_x = 0, s_off_y = 0;
int s_pc_valid = 0;
float s_pc_x[3], s_pc_y[3];
int s_pq_valid = 0;
float s_pq[3];
int s_pz_valid = 0;
float s_pz[3];
int s_projected_uv_valid = 0;
float s_projected_u[3], s_projected_v[3];
int s_prim_shaded = 0, s_prim_rect = 0;
int s_twin_batching = 0;
int s_pgxp_cpersp = 0;

int s_hd_native_authority = 0;
int s_depth24_skip_up = 0;
int s_pass_active = 0;
int s_fg_drawing = 0;
int s_bloom_src = 0;

// Only valid = 0 makes these boxes empty; with inclusive corners, four zeros would otherwise mean
// the single pixel at 0,0.
GlDirtyRect s_pack_dirty = {0, 0, 0, 0, 0};
GlDirtyRect s_cpu_dirty = {0, 0, 0, 0, 0};
int s_gpu_dirty = 0;
GlDirtyRect s_stencil_stale = {0, 0, 0, 0, 0};

// Filled by position, so the order must follow GlCpuRaster. The flat rectangle and line entries
// have the same signature, and swapping them would still compile.
GlCpuRaster s_cpu_raster = {
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_faithful_authority,
    sw_set_faithful_authority,
};

// GL never hands out 0 as an object name, so 0 marks an object not made yet.
GLuint s_present_tex = 0, s_interp_tex[3] = {0, 0, 0};
GLuint s_fmvhd_tex = 0;
int s_fmvhd_w = 0, s_fmvhd_h = 0;
uint64_t s_fmvhd_serial = 0;
GLuint s_up_tex = 0, s_raw_tex = 0, s_raw_fbo = 0, s_raw_pbo = 0;
GLuint s_hr_tex = 0, s_hr_rb = 0, s_hr_fbo = 0;
GLuint s_scratch_tex = 0, s_scratch_fbo = 0;
int s_scratch_w = 0, s_scratch_h = 0;
GLuint s_present_prog = 0, s_interp_prog = 0, s_geo_prog = 0, s_tex_prog = 0;
GLuint s_blit_prog = 0, s_blit_hi_prog = 0, s_pack_prog = 0, s_stencil_prog = 0;
GLuint s_present_vao = 0, s_geo_vao = 0, s_geo_vbo = 0, s_tex_vao = 0, s_tex_vbo = 0, s_blit_vao = 0,
       s_blit_vbo = 0, s_empty_vao = 0;
GLenum s_last_fbo_status = 0;

// Every field needs its own -1: one left out would become 0, which is a valid uniform location,
// while GL ignores writes to -1.
PresentUniforms s_present_u = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
InterpUniforms s_interp_u = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
CopyUniforms s_blit_u = {-1, -1, -1, -1, -1, -1, -1, -1};
CopyUniforms s_blit_hi_u = {-1, -1, -1, -1, -1, -1, -1, -1};
GLint s_pack_uHr = -1, s_pack_uScale = -1, s_stencil_uSrc = -1, s_stencil_uOff = -1;
GLint s_uVram = -1, s_uPalette = -1, s_uHdTexture = -1, s_uMaskset = -1, s_uSemimode = -1, s_uSemipass = -1;
GLint s_uAniso = -1, s_uAccurate = -1, s_geo_uAccurate = -1, s_tex_uDither = -1, s_geo_uDither = -1;
GLint s_geo_uXoff = -1, s_geo_uXhalf = -1, s_geo_uXscale = -1, s_geo_uXcenter = -1, s_geo_uShift = -1,
      s_geo_uZbias = -1, s_geo_uBcls = -1, s_geo_uBadd = -1;
GLint s_tex_uXoff = -1, s_tex_uXhalf = -1, s_tex_uXscale = -1, s_tex_uXcenter = -1, s_tex_uShift = -1,
      s_tex_uZbias = -1, s_tex_uBcls = -1, s_tex_uFeatures = -1;

}  // namespace gl_detail
