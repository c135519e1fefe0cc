// OpenGL context bring-up on the game window and its shutdown: the context,
// the entry points, the renderer's eight programs, the internal scale that
// the driver's limits and the memory budget allow, the VRAM surfaces at
// that scale, the swap interval and the vendor check.

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "devices/gte_projection.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_depth24.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_frame_fences.h"
#include "gpu/gl/gl_frame_perf.h"
#include "gpu/gl/gl_hd_cache.h"
#include "gpu/gl/gl_hd_session_services.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_present_slots.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_scale.h"
#include "gpu/gl/gl_shaders.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_stereo.h"
#include "gpu/gl/gl_tex_variants.h"
#include "gpu/gl/gl_texture_banks.h"
#include "gpu/gl/gl_upload_diag.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/gl_wide_slots.h"
#include "gpu/gl/openxr_bridge.h"
#include "gpu/gl/openxr_images.h"
#include "platform/dynlib.h"
#include "textures/fmv_hd.h"

using namespace gl_detail;

// Returns a new texture name that the caller owns and leaves the 2D binding of the active unit at
// 0. With nearest false the filters stay at GL's defaults, whose minification expects mipmaps, so
// a filter has to be set before a single-level texture made this way can be sampled.
GLuint gl_detail::make_texture(int w, int h, GLint internal, GLenum format, GLenum type, bool nearest) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    if (nearest) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A size of 0 gives a name with wrap modes but no storage, which is how the present and
    // interpolation textures start. The null pointer allocates without filling, so the texels are
    // undefined until something writes them.
    if (w > 0 && h > 0) glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// A failed allocation does not show in the return value: the name is nonzero either way and the
// failure waits in glGetError, which make_surfaces reads after this call.
GLuint gl_detail::make_depth_stencil_rb(int w, int h) {
    GLuint rb = 0;
    p_glGenRenderbuffers(1, &rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return rb;
}

namespace {

const GlHostServices *s_host_services = nullptr;

// Each glGetError call takes one pending error. The limit of 64 ends the loop even when a lost or
// absent context keeps reporting an error on every call.
void drain_gl_errors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Gives -1 both for a missing program and for a uniform that the linked program does not use. GL
// ignores writes to location -1, and set_float tests for it, so a shader may lack a uniform.
GLint loc(GLuint prog, const char *name) { return prog ? p_glGetUniformLocation(prog, name) : -1; }

// Serves both copy programs, which share a fragment shader but have different vertex shaders. A
// uniform that one of them lacks simply gets -1.
void lookup_copy_uniforms(GLuint prog, CopyUniforms *u) {
    u->src = loc(prog, "u_src");
    u->stp_pass = loc(prog, "u_stp_pass");
    u->maskset = loc(prog, "u_maskset");
    u->src_div = loc(prog, "u_src_div");
    u->src_off = loc(prog, "u_src_off");
    u->shift = loc(prog, "u_shift");
    u->xoff = loc(prog, "u_xoff");
    u->xhalf = loc(prog, "u_xhalf");
}

// Every GL name and uniform location back to "none": after the context is
// gone its objects are too.
void forget_gl_objects() {
    // Nothing is deleted here; the names are only zeroed. A stale name would be dangerous after a
    // new context, because GL hands out the same small numbers again for other objects.
    s_present_tex = s_up_tex = s_raw_tex = s_raw_fbo = s_raw_pbo = 0;
    s_fmvhd_tex = 0;
    s_fmvhd_w = s_fmvhd_h = 0;
    s_fmvhd_serial = 0;
    gl_texture_banks_forget_context();
    s_interp_tex[0] = s_interp_tex[1] = s_interp_tex[2] = 0;
    s_hr_tex = s_hr_rb = s_hr_fbo = s_scratch_tex = s_scratch_fbo = 0;
    s_scratch_w = s_scratch_h = 0;
    s_present_prog = s_interp_prog = s_geo_prog = s_tex_prog = 0;
    tex_variants_reset(0);
    s_blit_prog = s_blit_hi_prog = s_pack_prog = s_stencil_prog = 0;
    s_present_vao = s_geo_vao = s_geo_vbo = s_tex_vao = s_tex_vbo = s_blit_vao = s_blit_vbo = s_empty_vao = 0;
    s_present_u = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    s_interp_u = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    s_blit_u = s_blit_hi_u = {-1, -1, -1, -1, -1, -1, -1, -1};
    s_pack_uHr = s_pack_uScale = s_stencil_uSrc = s_stencil_uOff = -1;
    s_uVram = s_uPalette = s_uHdTexture = s_uMaskset = s_uSemimode = s_uSemipass = -1;
    s_uAniso = s_uAccurate = s_geo_uAccurate = s_tex_uDither = s_geo_uDither = -1;
    s_geo_uXoff = s_geo_uXhalf = s_geo_uXscale = s_geo_uXcenter = s_geo_uShift = s_geo_uZbias = s_geo_uBcls =
        s_geo_uBadd = -1;
    s_tex_uXoff = s_tex_uXhalf = s_tex_uXscale = s_tex_uXcenter = s_tex_uShift = s_tex_uZbias = s_tex_uBcls =
        s_tex_uFeatures = -1;
    // Queued uploads and the dirty boxes below describe surfaces that no longer exist. A new
    // context starts instead from an upload of the whole CPU copy.
    up_clear();
    s_stencil_valid = 0;
    dyn_resources_forget(0);
    // Batches and cached replacement textures went with the context.
    s_fb_n = s_tb_n = s_fbl_n = 0;
    s_fb_semi = s_tb_semi = -2;
    s_tb_hd_tex = 0;
    s_tb_features = 0;
    hd_gl_cache_forget();
    wide_slots_forget();
    g_wide_cur = 0;
    wide_forget_program();
    hiw_forget();
    s_pack_dirty.valid = s_cpu_dirty.valid = s_stencil_stale.valid = 0;
    // This drops the note that GL holds drawing the CPU copy lacks, so a read-back has to come
    // before this function; gl_renderer_shutdown calls ensure_cpu first for that reason.
    s_gpu_dirty = 0;
    gl_frame_fences_forget();
}

// Also works when no context was created. It leaves s_conv and s_raster_ok alone, so callers reset
// those themselves.
void destroy_context() {
    if (s_ctx) SDL_GL_DeleteContext(s_ctx);
    s_ctx = nullptr;
    glapi_clear();
    forget_gl_objects();
}

// The shared failure exit of gl_renderer_init_context once the context is current. It returns 0 so
// that the caller can return its result directly, and it may run before s_conv is allocated, since
// freeing null does nothing.
int fail_pipeline() {
    psx_message_out("GL pipeline init failed \xE2\x80\x94 falling back to software renderer");
    destroy_context();
    std::free(s_conv);
    s_conv = nullptr;
    s_raster_ok = 0;
    return 0;
}

// Records into the vertex array bound now and captures the buffer bound to GL_ARRAY_BUFFER now, so
// both must be bound first. With a buffer bound, GL reads the pointer argument as a byte offset,
// hence the cast.
void float_attrib(GLuint index, int components, int stride, int offset) {
    p_glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<const void *>(static_cast<intptr_t>(offset)));
    p_glEnableVertexAttribArray(index);
}

void make_vertex_arrays() {
    p_glGenVertexArrays(1, &s_present_vao);
    p_glGenVertexArrays(1, &s_empty_vao);

    p_glGenVertexArrays(1, &s_geo_vao);
    p_glGenBuffers(1, &s_geo_vbo);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    // A flat vertex is 24 bytes: two floats at offset 0, then four floats at offset 8, ending at 8
    // + 16 = 24.
    float_attrib(0, 2, 24, 0);
    float_attrib(1, 4, 24, 8);

    // The textured vertex: 14 attributes in 108 bytes.
    static const int kTex[14][3] = {{0, 2, 0},   {1, 2, 8},   {2, 4, 16},   {3, 2, 32},  {4, 2, 40},
                                    {5, 1, 48},  {6, 1, 52},  {7, 4, 56},   {8, 1, 72},  {9, 1, 76},
                                    {10, 1, 80}, {11, 4, 84}, {12, 1, 100}, {13, 1, 104}};
    p_glGenVertexArrays(1, &s_tex_vao);
    p_glGenBuffers(1, &s_tex_vbo);
    p_glBindVertexArray(s_tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    // Each row is attribute index, float count and byte offset, packed without gaps: attribute 7
    // has 4 floats at 56 and ends at 72, where attribute 8 begins. The last one starts at 104 and
    // ends at 108, the stride. Changing a row means changing the vertex writer and the shader's
    // locations with it.
    for (const auto &a : kTex) float_attrib(GLuint(a[0]), a[1], 108, a[2]);

    p_glGenVertexArrays(1, &s_blit_vao);
    p_glGenBuffers(1, &s_blit_vbo);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    float_attrib(0, 2, 8, 0);

    // Unbinding the vertex array keeps later attribute calls from altering the blit layout by
    // accident.
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Accepts a partly built set, since make_surfaces can stop at any stage. Zeroing the names lets
// the next attempt start afresh and keeps a later call from deleting them twice.
void delete_surfaces() {
    if (s_hr_fbo) p_glDeleteFramebuffers(1, &s_hr_fbo);
    if (s_scratch_fbo) p_glDeleteFramebuffers(1, &s_scratch_fbo);
    if (s_hr_rb) p_glDeleteRenderbuffers(1, &s_hr_rb);
    if (s_hr_tex) glDeleteTextures(1, &s_hr_tex);
    if (s_scratch_tex) glDeleteTextures(1, &s_scratch_tex);
    s_hr_fbo = s_scratch_fbo = s_hr_rb = s_hr_tex = s_scratch_tex = 0;
    s_scratch_w = s_scratch_h = 0;
}

// The full-VRAM surface, its depth-stencil buffer and the scratch copy
// target at scale n.
bool make_surfaces(int n) {
    // Errors left by earlier calls would otherwise be read below as a failed allocation, and the
    // scale would drop for no reason.
    drain_gl_errors();
    s_hr_tex = make_texture(1024 * n, 512 * n, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    // The scratch target is capped at 2048 a side. Scale 1 gives 1024 x 512, the full surface;
    // scale 4 has a 4096 x 2048 surface but a 2048 x 2048 scratch, so a copy wider than that
    // cannot go through it in one piece.
    s_scratch_w = std::min(1024 * n, 2048);
    s_scratch_h = std::min(512 * n, 2048);
    s_scratch_tex = make_texture(s_scratch_w, s_scratch_h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    s_hr_rb = make_depth_stencil_rb(1024 * n, 512 * n);
    // Running out of memory is reported through the error flag, not by the allocation calls. On
    // false the objects made so far stay behind, and the caller removes them with delete_surfaces.
    if (glGetError() != GL_NO_ERROR) return false;
    if (!make_fbo(&s_hr_fbo, s_hr_tex, s_hr_rb)) return false;
    if (!make_fbo(&s_scratch_fbo, s_scratch_tex, 0)) return false;
    return glGetError() == GL_NO_ERROR;
}

// A uniform write goes to the program in use, so the program is bound first and stays bound
// afterwards; set_initial_uniforms unbinds it at its end.
void set_float(GLuint prog, GLint l, float v) {
    if (l < 0) return;
    p_glUseProgram(prog);
    p_glUniform1f(l, v);
}

void lookup_drawing_uniforms() {
    // The values are assigned by position, so their order must match the fields of s_present_u. A
    // swapped pair would still compile, as all of them are locations.
    s_present_u = {loc(s_present_prog, "u_tex"),
                   loc(s_present_prog, "u_uv_rect"),
                   loc(s_present_prog, "u_tex_size"),
                   loc(s_present_prog, "u_sharp_scale"),
                   loc(s_present_prog, "u_sharp"),
                   loc(s_present_prog, "u_gamma"),
                   loc(s_present_prog, "u_chroma"),
                   loc(s_present_prog, "u_scanline"),
                   loc(s_present_prog, "u_scanline_strength"),
                   loc(s_present_prog, "u_scanline_lines"),
                   loc(s_present_prog, "u_scanline_scale")};
    // Filled by position too, but in another order than s_present_u: here the scanline uniforms
    // come first.
    s_interp_u = {loc(s_interp_prog, "u_scanline"),       loc(s_interp_prog, "u_scanline_strength"),
                  loc(s_interp_prog, "u_scanline_lines"), loc(s_interp_prog, "u_scanline_scale"),
                  loc(s_interp_prog, "u_prev"),           loc(s_interp_prog, "u_curr"),
                  loc(s_interp_prog, "u_alpha"),          loc(s_interp_prog, "u_uv_rect"),
                  loc(s_interp_prog, "u_blend_mode"),     loc(s_interp_prog, "u_gamma")};
}

void lookup_pipeline_uniforms() {
    s_uVram = loc(s_tex_prog, "u_vram");
    s_uPalette = loc(s_tex_prog, "u_palette");
    s_uSemipass = loc(s_tex_prog, "u_semipass");
    s_uSemimode = loc(s_tex_prog, "u_semimode");
    s_uMaskset = loc(s_tex_prog, "u_maskset");
    s_uHdTexture = loc(s_tex_prog, "u_hd_texture");
    s_tex_uBcls = loc(s_tex_prog, "u_bcls");
    s_tex_uFeatures = loc(s_tex_prog, "u_features");
    s_tex_uXoff = loc(s_tex_prog, "u_xoff");
    s_tex_uXhalf = loc(s_tex_prog, "u_xhalf");
    s_tex_uXscale = loc(s_tex_prog, "u_xscale");
    s_tex_uXcenter = loc(s_tex_prog, "u_xcenter");
    s_tex_uShift = loc(s_tex_prog, "u_shift");
    s_tex_uZbias = loc(s_tex_prog, "u_zbias");
    // No location is looked up for these five here; they return to none so that values from an
    // earlier program cannot survive.
    s_uAniso = s_uAccurate = s_geo_uAccurate = s_tex_uDither = s_geo_uDither = -1;
    s_geo_uBcls = loc(s_geo_prog, "u_bcls");
    s_geo_uBadd = loc(s_geo_prog, "u_badd");
    s_geo_uXoff = loc(s_geo_prog, "u_xoff");
    s_geo_uXhalf = loc(s_geo_prog, "u_xhalf");
    s_geo_uXscale = loc(s_geo_prog, "u_xscale");
    s_geo_uXcenter = loc(s_geo_prog, "u_xcenter");
    s_geo_uShift = loc(s_geo_prog, "u_shift");
    s_geo_uZbias = loc(s_geo_prog, "u_zbias");
    lookup_copy_uniforms(s_blit_prog, &s_blit_u);
    lookup_copy_uniforms(s_blit_hi_prog, &s_blit_hi_u);
    s_pack_uHr = loc(s_pack_prog, "u_hr");
    s_pack_uScale = loc(s_pack_prog, "u_scale");
    s_stencil_uSrc = loc(s_stencil_prog, "u_src");
    s_stencil_uOff = loc(s_stencil_prog, "u_off");
}

// Needs the locations from lookup_pipeline_uniforms and the final s_shift_hr, so it runs after
// both. The half width of 512 is half of VRAM's 1024 columns, paired with scale 1 and zero offset
// and centre to cover the full width.
void set_initial_uniforms() {
    set_float(s_geo_prog, s_geo_uXscale, 1.0f);
    set_float(s_geo_prog, s_geo_uXcenter, 0.0f);
    set_float(s_geo_prog, s_geo_uShift, s_shift_hr);
    set_float(s_geo_prog, s_geo_uXoff, 0.0f);
    set_float(s_geo_prog, s_geo_uXhalf, 512.0f);
    set_float(s_tex_prog, s_tex_uXscale, 1.0f);
    set_float(s_tex_prog, s_tex_uXcenter, 0.0f);
    set_float(s_tex_prog, s_tex_uShift, s_shift_hr);
    set_float(s_tex_prog, s_tex_uXoff, 0.0f);
    set_float(s_tex_prog, s_tex_uXhalf, 512.0f);
    set_float(s_blit_prog, s_blit_u.shift, s_shift_hr);
    p_glUseProgram(0);
}

}  // namespace

extern "C" {

// Xlib wants XInitThreads before any other Xlib call, so this belongs before SDL opens its video
// driver. Only the first call does anything, and where the library cannot be opened it returns
// quietly.
void gl_renderer_prepare_threads(void) {
    static int s_done = 0;
    if (s_done) return;
    s_done = 1;
    std::string error;
    PlatDynLib *x11 = plat_dynlib_open("libX11.so.6", &error);
    if (!x11) return;
    using InitThreads = int (*)(void);
    if (auto init = reinterpret_cast<InitThreads>(plat_dynlib_symbol(x11, "XInitThreads", &error))) init();
    // Kept open: Xlib stays loaded for the process once SDL uses it.
}

// SDL keeps these attributes globally and uses them when it creates a window and a context, so
// this has to run before the window is made. gl_renderer_init_context repeats only the double
// buffer and stencil settings, not the 3.3 core profile.
void configure_core_gl_context_attributes(void) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// Returns 1 with the pipeline ready, or 0 with s_raster_ok at 0 and no context left. A context
// that already exists is shut down first, which reads its drawing back into the CPU copy.
int gl_renderer_init_context(SDL_Window *window) {
    gl_frame_perf_reset();
    gl_renderer_runtime_diag_configure();
    s_present_w = s_present_h = 0;
    s_win = window;
    if (s_ctx) gl_renderer_shutdown();

    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    s_ctx = window ? SDL_GL_CreateContext(window) : nullptr;
    // Counts attempts, not successes: a failed creation moves the generation on as well.
    ++s_ctx_generation;
    if (!s_ctx) {
        psx_message_out("GL context creation failed (%s)", window ? SDL_GetError() : "no window");
        s_raster_ok = 0;
        return 0;
    }
    if (SDL_GL_MakeCurrent(window, s_ctx) != 0) {
        psx_message_out("MakeCurrent failed (%s)", SDL_GetError());
        destroy_context();
        s_raster_ok = 0;
        return 0;
    }
    // SDL2 answers 0 on success and -1 when the interval is refused.
    if (SDL_GL_SetSwapInterval(s_swap_interval) != 0 && s_swap_interval < 0) {
        // A negative interval asks for adaptive sync, which some drivers refuse. Ordinary sync
        // replaces it, and the stored value follows so that later readers see what is in force. A
        // refused interval of 0 or more is left as stored.
        SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
    psx_message_out("OpenGL context created (%s; %s)", version ? version : "?", renderer ? renderer : "?");
    s_vendor_nvidia = (vendor && std::strstr(vendor, "NVIDIA")) ? 1 : 0;

    // The p_ entry points can be called only from here on. The GL calls above are linked directly
    // and do not depend on it.
    if (!glapi_load(nullptr)) return fail_pipeline();

    s_present_tex = make_texture(0, 0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false);
    s_present_prog = build_program_ex(kGlslPresentVert, kGlslPresentFrag, 0);
    if (!s_present_prog) return fail_pipeline();
    s_interp_prog = build_program_ex(kGlslPresentVert, kGlslInterpFrag, 0);
    if (!s_interp_prog) return fail_pipeline();
    p_glGenVertexArrays(1, &s_present_vao);
    lookup_drawing_uniforms();
    for (GLuint &t : s_interp_tex) t = make_texture(0, 0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false);

    // Limits and budget.
    GLint limits[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits[0]);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limits[1]);
    // This query writes two values, width and height, filling limits[2] and limits[3]; that is why
    // the array has four places for three queries.
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, &limits[2]);
    drain_gl_errors();
    const int lim[4] = {limits[0], limits[1], limits[2], limits[3]};
    s_gl_max_dim = gl_max_dim_from_limits(lim, std::getenv("PSX_GL_MAX_DIM"));
    gl_parse_vram_budget(std::getenv("PSX_GL_VRAM_BUDGET_MB"), &s_vram_budget);
    const char *pbo = std::getenv("PSX_GL_PBO_UPLOAD");
    // Only the first character counts: "0" and "01" give 0, while "1" and even "no" give 1. Unset
    // gives 0.
    s_pbo_upload = pbo && pbo[0] != '0';

    // Scale clamp and the high-resolution window choice: in window mode
    // the VRAM surfaces run at scale 1 and the displayed columns are drawn
    // at the output scale in tiles.
    GlScaleInput in;
    in.req_scale = s_req_scale;
    in.max_dim = s_gl_max_dim;
    in.budget = s_vram_budget;
    in.hires_window = gl_hires_window_choice(std::getenv("PSX_GL_HIRES_WINDOW"));
    const GlScalePlan plan = gl_scale_plan(in);
    // s_req_scale is left as requested, so a later context plans from the request again and not
    // from a scale that was reduced here.
    s_out_scale = plan.out_scale;
    s_hr_scale = plan.hr_scale;
    s_scale_clamp_reason = plan.reason;
    s_hiw = plan.hiw;
    const std::string scale_line = gl_scale_plan_message(in, plan);
    if (!scale_line.empty()) psx_message_out("%s", scale_line.c_str());

    s_scale_alloc_retries = 0;
    s_geo_prog = build_program_ex(kGlslDrawGeoVert, kGlslDrawGeoFrag, 0);
    if (!s_geo_prog) return fail_pipeline();
    s_tex_prog = build_program_ex(kGlslDrawTexVert, kGlslDrawTexFrag, 1);
    if (!s_tex_prog) return fail_pipeline();
    s_blit_prog = build_program_ex(kGlslVramPixelVert, kGlslVramCopyFrag, 0);
    if (!s_blit_prog) return fail_pipeline();
    s_blit_hi_prog = build_program_ex(kGlslVramPixelShiftedVert, kGlslVramCopyFrag, 0);
    if (!s_blit_hi_prog) return fail_pipeline();
    s_pack_prog = build_program_ex(kGlslFullscreenVert, kGlslVramPackFrag, 0);
    if (!s_pack_prog) return fail_pipeline();
    s_stencil_prog = build_program_ex(kGlslFullscreenVert, kGlslMaskStencilFrag, 0);
    if (!s_stencil_prog) return fail_pipeline();
    // One 32-bit value for each of the 1024 x 512 VRAM words, 2 MiB in all. It lives until
    // fail_pipeline or gl_renderer_shutdown frees it.
    s_conv = static_cast<uint32_t *>(std::malloc(1024u * 512u * 4u));
    if (!s_conv) return fail_pipeline();

    s_up_tex = make_texture(1024, 512, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    // An integer texture cannot be filtered linearly, so nearest filtering is required for it to
    // be sampled at all.
    s_raw_tex = make_texture(1024, 512, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, true);
    const uint32_t zero_rgba = 0;
    const uint16_t zero_raw = 0;
    // With alignment 1, GL expects no padding after the single 2-byte texel uploaded below. The
    // default of 4 is put back afterwards for code that relies on it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero_rgba);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero_raw);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glFinish();

    // Tries the planned scale and goes down one step at a time. If 4x fails at 4096 x 2048, the
    // next attempt is 3x at 3072 x 1536. A failure at 1x ends the bring-up.
    for (;;) {
        const int n = s_hr_scale;
        if (make_surfaces(n)) break;
        delete_surfaces();
        if (n < 2) return fail_pipeline();
        psx_message_out("GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx", 1024 * n, 512 * n, n,
                        n - 1);
        ++s_scale_alloc_retries;
        // Both scales drop together. In window mode the surface scale is already 1, so a failure
        // there leaves the loop above before reaching this line.
        s_hr_scale = s_out_scale = n - 1;
    }
    s_hr_alloc = s_hr_scale;
    if (!make_fbo(&s_raw_fbo, s_raw_tex, 0)) return fail_pipeline();

    lookup_pipeline_uniforms();
    tex_variants_reset(s_tex_prog);
    if (s_tex_prog) {
        lod_apply_uniforms();
        accurate_apply_uniforms();
    }
    if (s_tex_prog && s_geo_prog) dither_apply_uniforms();
    // Half a surface pixel in VRAM units, less 1/64: scale 1 gives 0.484375 and scale 4 gives
    // 0.109375. It is computed after the allocation loop because a retry may have lowered the
    // scale. The second shift uses the output scale and differs from the first in window mode.
    s_shift_hr = 0.5f / float(s_hr_scale) - 0.015625f;
    s_shift_hi = 0.5f / float(s_out_scale) - 0.015625f;
    set_initial_uniforms();
    make_vertex_arrays();

    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    // Scissor and stencil mask both limit glClear, so they are opened up first; otherwise parts of
    // the new, undefined storage could stay uncleared.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);

    up_clear();
    // Queues all of VRAM, with inclusive corners, so that the CPU copy's content replaces the
    // cleared surface when the queue is next flushed.
    up_add(0, 0, 1023, 511);
    s_pack_dirty.valid = s_cpu_dirty.valid = s_stencil_stale.valid = 0;
    // The new surface gets the whole CPU copy: no movie band is held back
    // from it. The 24-bit policy enters its mode again at the first
    // operation if the display still shows 24-bit pixels.
    s_depth24_skip_up = 0;
    s_d24_skip_fb.valid = 0;
    s_gpu_dirty = 0;
    // All 64 bits in each of the 32 rows: 64 x 16 = 1024 columns and 32 x 16 = 512 lines, so the
    // first present treats the whole of VRAM as changed.
    for (uint64_t &row : s_present_dirty) row = ~uint64_t(0);
    // Each context reads the replacement-texture budget afresh.
    s_hd_gl_cache_mib = -1;
    hd_gl_cache_budget_mib();
    s_stencil_valid = 1;
    // Set after the last step that can fail, because gl_renderer_ready and the policy checks in
    // front of drawing take it as the sign that the pipeline exists.
    s_raster_ok = 1;

    // Dynamic resolution steps between 1x and the scale allocated here.
    if (s_dyn_on && !s_hiw && !s_cpu_auth_dual && s_hr_scale > 1) {
        // A failure here is not fatal: the renderer carries on at the fixed scale that was
        // allocated.
        if (dyn_resources()) {
            s_alloc_scale = s_hr_scale;
            psx_message_out(
                "GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, ceiling %dx)",
                s_hr_scale, s_hr_scale);
        } else {
            psx_message_out("GL dynamic resolution unavailable (step resources failed); the scale stays %dx",
                            s_hr_scale);
        }
    }

    if (s_cpu_auth_dual) {
        psx_message_out(
            "GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x authority, no FBO "
            "readback)",
            s_out_scale, s_hiw ? " windowed" : "");
    } else {
        psx_message_out(
            "GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU "
            "copy/upload)",
            s_out_scale, s_hiw ? " windowed" : "");
    }
    psx_message_out("GL textured batching = %s", gl_batch_policy_name());
    return 1;
}

void gl_renderer_shutdown(void) {
    // The render thread stops first and hands the context back; the HD
    // movie module stops its decoders and frees its frames (its texture
    // goes with the context). GL drawing is read back so that the CPU copy
    // of VRAM is authoritative, then the context goes.
    gl_renderer_render_thread_stop();
    gpu_fmv_hd_shutdown();
    // A mod's HUD hook draws with this context: it goes with it.
    if (s_host_services && s_host_services->psx_host_set_hud_draw_cb)
        s_host_services->psx_host_set_hud_draw_cb(nullptr, nullptr);
    // The GL calls below act on the context current on this thread, so it is claimed before any
    // cache, pass or image is freed.
    if (s_ctx) SDL_GL_MakeCurrent(s_win, s_ctx);
    gl_renderer_clear_hd_texture_cache();
    psx_openxr_shutdown();
    if (s_ctx) {
        // Must come before destroy_context, which clears the record of GL drawing along with the
        // surfaces; reversed, whatever existed only on GL would be lost.
        ensure_cpu();
        pass_free_all();
        stereo_free_all();
        openxr_images_free();
        destroy_context();
    }
    std::free(s_conv);
    s_conv = nullptr;
    s_raster_ok = 0;
    s_present_w = s_present_h = 0;
    gte_postfx_projection_enable(0);
}

int gl_renderer_ready(void) { return s_raster_ok; }

// Skips the switch when the context is already current on this thread, as switching can be costly.
// Without a window or context it does nothing.
void gl_renderer_make_current(void) {
    if (s_ctx && s_win && SDL_GL_GetCurrentContext() != s_ctx) SDL_GL_MakeCurrent(s_win, s_ctx);
}

// The interval is stored even without a context, and the next gl_renderer_init_context applies it.
// With a context, a refused negative value becomes 1, as in the bring-up.
void gl_renderer_set_swap_interval(int interval) {
    s_swap_interval = interval;
    ++s_pt_interval_gen;
    if (!s_ctx) return;
    gl_renderer_render_thread_sync("set_swap_interval");
    if (SDL_GL_SetSwapInterval(interval) != 0 && interval < 0) {
        SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }
}

int gl_renderer_get_swap_interval(void) {
    gl_renderer_render_thread_sync("get_swap_interval");
    // -2 means no context; -1 would be ambiguous, since SDL uses it for adaptive sync.
    if (!s_ctx) return -2;
    // The present thread swaps on its own context with the stored interval.
    if (gl_renderer_present_thread_active()) return s_swap_interval;
    return SDL_GL_GetSwapInterval();
}

int gl_renderer_fmv_hd_debug_json(char *buf, size_t size) {
    gl_renderer_render_thread_sync("fmv_hd_debug_json");
    return gpu_fmv_hd_debug_json(buf, size);
}

// Keeps the pointer and not a copy, so the table must stay alive until it is replaced or the last
// shutdown has run. Null is accepted, and shutdown then skips the HUD hook.
void gl_renderer_set_host_services(const GlHostServices *services) { s_host_services = services; }

// Holds the answer from the last context that reached the vendor check; shutdown does not reset
// it.
int gl_renderer_vendor_is_nvidia(void) { return s_vendor_nvidia; }

}  // extern "C"
