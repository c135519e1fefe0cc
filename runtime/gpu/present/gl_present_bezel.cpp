// The bezel artwork of the OpenGL present: an RGBA image kept as a texture
// and drawn over the whole window before a letterboxed picture.

#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/present/gl_present_internal.h"

using namespace gl_detail;
using namespace gl_present_detail;

extern "C" {

int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height) {
    gl_renderer_render_thread_sync("set_bezel");
    // Names of an earlier context are gone with it.
    const bool ready = present_context_ready();
    if (s_bezel_tex && ready) glDeleteTextures(1, &s_bezel_tex);
    s_bezel_tex = 0;
    // The next picture is drawn again, with or without a bezel, even when
    // it is unchanged.
    gl_present_force(1);
    if (!rgba || width <= 0 || height <= 0) return 1;
    if (!ready) return 0;
    gl_renderer_make_current();
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (!tex) return 0;
    // RGBA rows are whole words: the picture binding's row alignment fits.
    bind_picture_texture(tex, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    s_bezel_tex = tex;
    return 1;
}

int gl_renderer_has_bezel(void) { return s_bezel_tex ? 1 : 0; }

}  // extern "C"
