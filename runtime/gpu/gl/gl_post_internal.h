// What the post-effect files share: the four stages with their GL objects,
// the settings they read, and the mask and depth inputs. Owned by the
// thread that holds the GL context (the live uniform table excepted).
#pragma once

#include <stdint.h>

#include "gpu/gl/gl_api.h"
#include "gpu/gl/gl_post_preset.h"

namespace gl_post_detail {

struct PfxPassGl {
    GLuint prog;
    GLint u_rcp, u_size, u_org, u_uv_rect, u_time, u_proj;
    GLint samplers[kPfxMaxInputs];
    GLint uniforms[kPfxMaxUniforms];
    GLuint out_tex, out_fbo;
    int out_w, out_h;
    GLuint down_tex, down_fbo;
    int down_w, down_h;
    GLuint hist_tex, hist_fbo;
    int hist_w, hist_h;
    int reads_history;
};

enum { kStageBloom = 0, kStageUser = 1, kStageFxaa = 2, kStageFxaaHq = 3, kStages = 4 };

struct PfxStage {
    PfxChain chain;
    int loaded, failed;
    uint64_t start;  // performance counter of the first run; 0 = not started
    PfxPassGl gl[kPfxMaxPasses];
};

extern PfxStage s_pfx[kStages];
extern char s_pfx_user_path[1024];
extern int s_pfx_user_env;
extern char s_pfx_user_status[192];
extern float s_bloom, s_bloom_thr;

// Loads (parses) a stage once; 1 when usable.
int pfx_stage_load(int stage);
// Deletes a stage's GL objects (when a context exists) and forgets them.
void pfx_stage_release(PfxStage &stage);
// Forgets every GL name when the context they belong to is gone.
void pfx_check_context();

// A live uniform set by the host, copied out under its lock.
struct PfxLiveUniform {
    char name[32];
    float v[4];
};
int pfx_live_copy(PfxLiveUniform *out, int max);

// The mask and depth inputs for this call (w x h): 1 when usable.
int pfx_prepare_mask(int use_mask, int w, int h);
int pfx_prepare_depth(int use_mask, int w, int h);
GLuint pfx_mask_texture();
GLuint pfx_depth_texture();
void pfx_invalidate_sources();
void pfx_inputs_forget();

// Texture of `format` (1 rgba16f, -1 r8, -2 r32f, else rgba8), created
// when *tex is 0, (re)specified at w x h.
void pfx_tex_alloc(GLuint *tex, int w, int h, int format, int nearest);

}  // namespace gl_post_detail
