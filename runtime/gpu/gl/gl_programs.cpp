// Building GL programs and framebuffers, the semi-transparency blend
// mapping, the texture bindings of textured draws and the pushes of the
// level-of-detail, accurate-blending and dithering settings into the
// drawing programs.

#include "base/messages.h"
#include "gpu/gl/gl_state.h"

namespace gl_detail {

namespace {

// Prints a compile or link log cut to `cap` bytes, control characters
// shown as spaces, so a log that quotes its source echoes little of it.
void print_log(const char *what, char *log, size_t cap) {
    size_t n = 0;
    for (; log[n] && n < cap; ++n)
        if (static_cast<unsigned char>(log[n]) < 0x20) log[n] = ' ';
    const bool cut = log[n] != 0;
    log[n] = 0;
    psx_message_out("%s: %s%s", what, log, cut ? " ..." : "");
}

GLuint compile_logged(GLenum type, const char *source, size_t cap) {
    const GLuint shader = p_glCreateShader(type);
    if (!shader) return 0;
    p_glShaderSource(shader, 1, &source, nullptr);
    p_glCompileShader(shader);
    GLint ok = 0;
    p_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        p_glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        print_log("GL shader compile failed", log, cap);
        p_glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

GLuint compile_shader(GLenum type, const char *source) { return compile_logged(type, source, 1023); }

GLuint build_program_ex(const char *vertex_source, const char *fragment_source, int dual_source) {
    return build_program_logged(vertex_source, fragment_source, dual_source, 1023);
}

GLuint build_program_logged(const char *vertex_source, const char *fragment_source, int dual_source,
                            size_t log_cap) {
    const GLuint vs = compile_logged(GL_VERTEX_SHADER, vertex_source, log_cap);
    if (!vs) return 0;
    const GLuint fs = compile_logged(GL_FRAGMENT_SHADER, fragment_source, log_cap);
    if (!fs) {
        p_glDeleteShader(vs);
        return 0;
    }
    const GLuint prog = p_glCreateProgram();
    p_glAttachShader(prog, vs);
    p_glAttachShader(prog, fs);
    if (dual_source) {
        p_glBindFragDataLocationIndexed(prog, 0, 0, "frag");
        p_glBindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    p_glLinkProgram(prog);
    p_glDeleteShader(vs);
    p_glDeleteShader(fs);
    GLint ok = 0;
    p_glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        p_glGetProgramInfoLog(prog, sizeof log, nullptr, log);
        print_log("GL program link failed", log, log_cap);
        if (p_glDeleteProgram) p_glDeleteProgram(prog);
        return 0;
    }
    return prog;
}

int make_fbo(GLuint *fbo, GLuint colour_texture, GLuint depth_stencil_rb) {
    p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_texture, 0);
    if (depth_stencil_rb) {
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                    depth_stencil_rb);
    }
    s_last_fbo_status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (s_last_fbo_status != GL_FRAMEBUFFER_COMPLETE) {
        psx_message_out("GL FBO incomplete (0x%X)", unsigned(s_last_fbo_status));
        return 0;
    }
    return 1;
}

void apply_psx_blend(int mode) {
    const float h = s_accurate_blend ? 128.0f / 255.0f : 0.5f;
    const float q = s_accurate_blend ? 64.0f / 255.0f : 0.25f;
    glEnable(GL_BLEND);
    switch (mode & 3) {
        case 0:
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO);
            p_glBlendColor(h, h, h, h);
            break;
        case 1:
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
            break;
        case 2:
            p_glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
            p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
            break;
        default:
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_ONE, GL_ONE, GL_ZERO);
            p_glBlendColor(q, q, q, q);
            break;
    }
}

void bind_textured_resources(GLuint vram_texture, GLuint palette_texture, GLuint hd_texture) {
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, vram_texture);
    if (s_uVram >= 0) p_glUniform1i(s_uVram, 0);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, palette_texture);
    if (s_uPalette >= 0) p_glUniform1i(s_uPalette, 1);
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, hd_texture ? hd_texture : s_up_tex);
    if (s_uHdTexture >= 0) p_glUniform1i(s_uHdTexture, 2);
    p_glActiveTexture(GL_TEXTURE0);
}

namespace {

// Sets one integer uniform of a program, looking its location up first
// when it is not known yet, and leaves the previous program current.
void push_int(GLuint prog, GLint *loc, const char *name, int value) {
    if (!prog) return;
    if (*loc < 0) *loc = p_glGetUniformLocation(prog, name);
    if (*loc < 0) return;
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    p_glUseProgram(prog);
    p_glUniform1i(*loc, value);
    p_glUseProgram(GLuint(previous));
}

}  // namespace

void lod_apply_uniforms(void) { push_int(s_tex_prog, &s_uAniso, "u_aniso", s_tex_aniso); }

void accurate_apply_uniforms(void) {
    push_int(s_tex_prog, &s_uAccurate, "u_accurate", s_accurate_blend);
    push_int(s_geo_prog, &s_geo_uAccurate, "u_accurate", s_accurate_blend);
}

void dither_apply_uniforms(void) {
    push_int(s_tex_prog, &s_tex_uDither, "u_dither", s_dither_mode);
    push_int(s_geo_prog, &s_geo_uDither, "u_dither", s_dither_mode);
}

}  // namespace gl_detail
