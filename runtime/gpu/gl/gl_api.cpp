// Looking up the renderer's OpenGL entry points by name, the lookup tests
// may replace, and the framebuffer-binding redirect.

#include "gpu/gl/gl_api.h"

#include <SDL.h>

#include "gpu/gl/gl_present_slots.h"

// Expands the two entry lists of the header three times, to define, load and clear the pointers,
// so an entry added to a list is handled in all three places. glapi_load fills the pointers
// through the current lookup, then puts the redirect in front of the driver's framebuffer binding,
// which it keeps in p_glBindFramebuffer_raw.
#define GL_DEFINE_ENTRY(type, name) type p_##name = nullptr;
GL_REQUIRED_ENTRIES(GL_DEFINE_ENTRY)
GL_OPTIONAL_ENTRIES(GL_DEFINE_ENTRY)
#undef GL_DEFINE_ENTRY

PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw = nullptr;

namespace {

void *sdl_lookup(const char *name) { return SDL_GL_GetProcAddress(name); }

GlProcLookup s_lookup = sdl_lookup;

}  // namespace

// Takes effect at the next glapi_load; pointers already loaded stay as they are.
void glapi_set_proc_lookup(GlProcLookup lookup) { s_lookup = lookup ? lookup : sdl_lookup; }

int glapi_load(const char **missing) {
    const char *first_missing = nullptr;
// Loading goes on after a missing entry, so the later pointers are still filled and only the first
// missing name is kept.
#define GL_LOAD_REQUIRED(type, name)                    \
    p_##name = reinterpret_cast<type>(s_lookup(#name)); \
    if (!p_##name && !first_missing) first_missing = #name;
    GL_REQUIRED_ENTRIES(GL_LOAD_REQUIRED)
#undef GL_LOAD_REQUIRED
#define GL_LOAD_OPTIONAL(type, name) p_##name = reinterpret_cast<type>(s_lookup(#name));
    GL_OPTIONAL_ENTRIES(GL_LOAD_OPTIONAL)
#undef GL_LOAD_OPTIONAL
    if (p_glBindFramebuffer && p_glBindFramebuffer != gl_bind_framebuffer_redirect) {
        // The driver's pointer must be saved before it is overwritten. The test above keeps the
        // redirect from being saved as its own target, which would recurse without end.
        p_glBindFramebuffer_raw = p_glBindFramebuffer;
        p_glBindFramebuffer = gl_bind_framebuffer_redirect;
    }
    if (missing) *missing = first_missing;
    return first_missing ? 0 : 1;
}

void glapi_clear(void) {
#define GL_CLEAR_ENTRY(type, name) p_##name = nullptr;
    GL_REQUIRED_ENTRIES(GL_CLEAR_ENTRY)
    GL_OPTIONAL_ENTRIES(GL_CLEAR_ENTRY)
#undef GL_CLEAR_ENTRY
    p_glBindFramebuffer_raw = nullptr;
}

void APIENTRY gl_bind_framebuffer_redirect(GLenum target, GLuint framebuffer) {
    if (!p_glBindFramebuffer_raw) return;
    // A slot of 0 leaves the binding on the window.
    if (framebuffer == 0 && gl_renderer_present_thread_active()) {
        // The window is the producer's present slot while the present
        // thread runs.
        if (const GLuint slot = gl_pt_target_fbo()) framebuffer = slot;
    }
    p_glBindFramebuffer_raw(target, framebuffer);
}
