// The OpenGL renderer's services for the HD texture session: the cache of
// replacement textures queried without counting a draw and cleared when the
// session's tracking or pack changes, and the session's renderer table.

#include "gpu/gl/gl_hd_session_services.h"

#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_hd_cache.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/gl/gl_state.h"
#include "textures/hd_texture_session.h"

using namespace gl_detail;

namespace {
constexpr int kSiteClearCache = 3616;
}  // namespace

extern "C" {

void gl_renderer_clear_hd_texture_cache(void) {
    gl_renderer_render_thread_sync("clear_hd_texture_cache");
    if (s_raster_ok) {
        // What is queued may still sample the textures about to go.
        flush_flat_counted(kSiteClearCache);
        flush_tex_counted(kSiteClearCache);
        hiw_drain();
        for (HdGlEntry &e : s_hd_gl_cache)
            if (e.tex) glDeleteTextures(1, &e.tex);
    }
    hd_gl_cache_forget();
    s_tb_hd_tex = 0;
}

int gl_renderer_hd_texture_cached(uint64_t key, uint64_t revision, uint32_t *width, uint32_t *height) {
    const int hinted = int(s_hd_gl_hint[hd_gl_hash(key, revision)]) - 1;
    const HdGlEntry *found = nullptr;
    if (hinted >= 0 && s_hd_gl_cache[hinted].tex && s_hd_gl_cache[hinted].key_a == key &&
        s_hd_gl_cache[hinted].key_b == revision) {
        found = &s_hd_gl_cache[hinted];
    } else {
        for (const HdGlEntry &e : s_hd_gl_cache)
            if (e.tex && e.key_a == key && e.key_b == revision) {
                found = &e;
                break;
            }
    }
    if (!found) return 0;
    if (width) *width = uint32_t(found->width);
    if (height) *height = uint32_t(found->height);
    return 1;
}

void gl_attach_hd_texture_services(void) {
    HdTextureRendererServices &s = g_hd_texture_renderer_services;
    s.gl_renderer_clear_hd_texture_cache = gl_renderer_clear_hd_texture_cache;
    s.gl_renderer_hd_texture_cached = gl_renderer_hd_texture_cached;
    s.gl_renderer_render_thread_sync = gl_renderer_render_thread_sync;
    s.gl_renderer_set_hd_texture_mode = gl_renderer_set_hd_texture_mode;
}

}  // extern "C"
