// The post-effects chain on the presented picture: the bloom, user-preset
// and FXAA stages run by the present, their settings and diagnostics, the
// live uniforms a host may set, and where each frame's picture came from
// (for the primitive-mask and depth inputs).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Runs the active stages over the window rectangle (x, y, w, h), bottom-left
// origin. `use_mask`: this frame's mask and depth sources may be used;
// `real_frame`: 1 for an emulated frame, 0 for a generated one.
void postfx_present(int use_mask, int real_frame, int x, int y, int w, int h);
// 1 when any stage would run: bloom above 0, a user preset set, or FXAA.
int postfx_wanted(void);
// Records the surface (framebuffer, texture of src_w x src_h units) and the
// rectangle in units the picture is presented from; the mask and depth
// inputs of the next postfx_present are read from its depth-stencil buffer.
void postfx_note_source(unsigned fbo, unsigned tex, int src_w, int src_h, int x, int y, int w, int h);
// After the note of a widescreen picture at VRAM x base_x, rows y..y+h-1:
// when the surface's native centre is refreshed from the hi-res VRAM
// surface rather than drawn into it, the mask and depth of that centre are
// read from the VRAM surface (over the centre's span of the picture).
void postfx_note_wide_centre(int base_x, int y, int h);
// The renderer framebuffer whose colour texture is `tex`, or 0.
unsigned postfx_fbo_of(unsigned tex);

// The user preset. While no path came from PSX_POST_SHADER, each call reads
// it; once set it is the preset for the rest of the run and `path` is
// ignored. A relative name is looked up in the user's presets folder.
void gl_renderer_set_post_shader(const char *path);
int gl_renderer_post_shader_loaded(void);
// JSON members "path", "status", "uniforms" (no braces); 0 when they do
// not fit, with the buffer left empty.
int gl_renderer_post_shader_debug(char *buffer, int size);
// Bloom strength 0..2 (0 off); PSX_BLOOM, when set, replaces the value.
void gl_renderer_set_bloom(float strength);
float gl_renderer_get_bloom(void);

typedef struct GlBloomDebug {
    float strength;
    float threshold;
    uint64_t passes;  // bloom stage runs
    // Per-run timing is not measured: the sample counts read 0 and the
    // averages a negative value.
    uint64_t real_samples;
    double real_us;
    double generated_us;
    uint64_t generated_samples;
    uint64_t reused;  // passes kept from the last real frame
} GlBloomDebug;
// A strength in 0..2 is stored, a threshold above 0 becomes the bloom
// threshold; `record`, when given, receives the state.
void gl_renderer_bloom_debug(float strength, float threshold, int ignored, GlBloomDebug *record);

// Sets a uniform for every stage by name (under 32 characters, finite
// values; up to 16 names for the life of the process). Any thread.
void psx_host_set_post_uniform(const char *name, float x, float y, float z, float w);

// Back to the state at program start (stages, user preset and its
// environment choice, bloom, live uniforms), for tests.
void postfx_reset_for_tests(void);

// The user's presets folder ("<user data>/tessary/presets"), or empty.
size_t pfx_user_presets_dir(char *buffer, size_t size);

#ifdef __cplusplus
}

namespace gl_detail {
// Recomputes whether draws mark the primitive mask, whether a chain wants
// depth, and whether the GTE publishes its projection.
void pfx_mask_wanted_update();
extern int s_pfx_depth_on;
// Counters: stage builds, reused passes, bloom stage runs.
extern uint64_t s_pfx_builds, s_pfx_reused, s_bloom_passes;
}  // namespace gl_detail
#endif
