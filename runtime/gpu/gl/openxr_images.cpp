// Swap-chain image fills for OpenXR: a temporary framebuffer around the
// image, a blit when the swap chain takes sRGB and the picture needs no
// gamma, else a draw with the colour program; mod surfaces drawn into an
// eye's view as quads placed by their records; the desktop mirror mode.

#include "gpu/gl/openxr_images.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/gl/gl_present_slots.h"
#include "gpu/gl/gl_shaders.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_stereo.h"
#include "gpu/gl/openxr_bridge.h"

using namespace gl_detail;

namespace {

// Fills swap-chain images in one pattern: save the state, wrap the image in a temporary
// framebuffer, blit or draw into it, collect GL errors, then restore the state and delete the
// framebuffer. An eye's copy first has the mod surfaces blended into that eye's own framebuffer,
// so they are part of the picture it then reads. GL objects are made on first use and kept in the
// variables below until openxr_images_free zeroes them, after which the next draw makes them
// again.
GLuint s_xr_native_tex = 0;
GLuint s_xr_color_prog = 0;
GLuint s_xr_color_vao = 0;
GLuint s_xr_surface_program = 0, s_xr_surface_vao = 0, s_xr_surface_vbo = 0;
GLuint s_xr_surface_tex[2] = {};
int s_xr_mirror = -2;
float s_present_gamma = 1.0f;

// What a swap-chain fill changes: the enables, framebuffers and read buffer.
struct FillState {
    GLboolean scissor, srgb;
    GLint read_fbo, draw_fbo, read_buffer;
    void save() {
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
        glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    }
    void restore() const {
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
        if (srgb)
            glEnable(GL_FRAMEBUFFER_SRGB);
        else
            glDisable(GL_FRAMEBUFFER_SRGB);
        // The read buffer belongs to the framebuffer bound for reading, so that framebuffer is
        // bound again before its read buffer is set.
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, GLuint(read_fbo));
        glReadBuffer(GLenum(read_buffer));
        p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, GLuint(draw_fbo));
    }
};

void set_enable(GLenum cap, GLboolean on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// A framebuffer around the image as the draw target; 0 when incomplete.
GLuint wrap_image(GLuint image_tex) {
    // On success the new framebuffer stays bound for drawing and the caller must delete it;
    // callers save the old bindings before coming here.
    GLuint fbo = 0;
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image_tex, 0);
    if (p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
        p_glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    return fbo;
}

int64_t swapchain_format() {
    PsxOpenxrStats s;
    psx_openxr_stats(&s);
    return s.swapchain_format;
}

// Reads until no error is left, since GL may hold several error flags. The fills call it once
// before their work to drop older errors and once after it, so the second answer speaks for the
// fill alone.
bool any_gl_error() {
    bool any = false;
    while (glGetError() != GL_NO_ERROR) any = true;
    return any;
}

// Rotates v by the unit quaternion q (x, y, z, w).
void rotate(const float q[4], const double v[3], double out[3]) {
    // With t = 2 (q.xyz x v), the result is v + w t + q.xyz x t. A quarter turn about y, q = (0,
    // 0.7071, 0, 0.7071), takes (1, 0, 0) to t = (0, 0, -1.4142) and so to (0, 0, -1).
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double tx = 2 * (y * v[2] - z * v[1]), ty = 2 * (z * v[0] - x * v[2]),
                 tz = 2 * (x * v[1] - y * v[0]);
    out[0] = v[0] + w * tx + (y * tz - z * ty);
    out[1] = v[1] + w * ty + (z * tx - x * tz);
    out[2] = v[2] + w * tz + (x * ty - y * tx);
}

// Clip-space corners (x, y, z, w) of a surface quad for one eye, with
// texture coordinates: four vertices of six floats.
void surface_quad(const PsxOpenxrSurface &s, const PsxOpenxrStats &st, int eye, float out[24]) {
    float q[4] = {s.orientation[0], s.orientation[1], s.orientation[2], s.orientation[3]};
    if (s.face_viewer) {
        // Turn the quad's +z toward the midpoint of the eyes, upright.
        double to[3];
        for (int i = 0; i < 3; ++i)
            to[i] = 0.5 * (double(st.eye_pose[0].position[i]) + st.eye_pose[1].position[i]) - s.position[i];
        // The yaw turns +z to (sin yaw, 0, cos yaw), the direction to the viewer as seen from
        // above; the height difference is ignored. For to = (1, 0, 1) it is 45 degrees, giving q =
        // (0, 0.3827, 0, 0.9239). A viewer straight above or below gives atan2(0, 0) = 0 and an
        // unturned quad. The record's own orientation is not used in this mode.
        const double yaw = std::atan2(to[0], to[2]);
        q[0] = 0.0f, q[1] = float(std::sin(yaw / 2)), q[2] = 0.0f, q[3] = float(std::cos(yaw / 2));
    }
    const float inv[4] = {-st.eye_pose[eye].orientation[0], -st.eye_pose[eye].orientation[1],
                          -st.eye_pose[eye].orientation[2], st.eye_pose[eye].orientation[3]};
    // Left and down are normally negative angles in OpenXR, so a symmetric view has tl = -tr. The
    // two tangents of a pair must differ, because their difference divides below.
    const double tl = std::tan(st.eye_fov[eye][0]), tr = std::tan(st.eye_fov[eye][1]);
    const double tu = std::tan(st.eye_fov[eye][2]), td = std::tan(st.eye_fov[eye][3]);
    static const float kCorners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
    for (int c = 0; c < 4; ++c) {
        const double local[3] = {kCorners[c][0] * s.world_width, kCorners[c][1] * s.world_height, 0.0};
        double world[3], rel[3], view[3];
        rotate(q, local, world);
        for (int i = 0; i < 3; ++i) rel[i] = world[i] + s.position[i] - st.eye_pose[eye].position[i];
        rotate(inv, rel, view);
        const double depth = -view[2];  // XR looks along -z
        float *v = out + c * 6;
        // An off-centre projection, left undivided so that GL divides by w. With tl = -1.2, tr =
        // 0.8 and depth 2, a point at x = 1.6 gives (3.2 + 0.8) / 2 = 2, and 2 / w = 1 is the
        // right edge of the view.
        v[0] = float((2.0 * view[0] - (tr + tl) * depth) / (tr - tl));
        v[1] = float((2.0 * view[1] - (tu + td) * depth) / (tu - td));
        // Depth testing is off when the quad is drawn, so z can stay 0; a corner behind the eye
        // gets a negative w, and GL clips that part away.
        v[2] = 0.0f;
        v[3] = float(depth);
        v[4] = kCorners[c][0] + 0.5f;
        // Texture v runs down while y runs up, which puts the first pixel row at the quad's upper
        // edge.
        v[5] = 0.5f - kCorners[c][1];
    }
}

}  // namespace

extern "C" {

// Draws into whatever framebuffer the caller has bound, and leaves scissor and sRGB encoding to
// the caller too; both copy functions turn those off first. The other state it changes is put back
// before it returns.
int openxr_color_draw(uint32_t tex, int w, int h, int flip, float gamma, int linear) {
    if (!s_xr_color_prog) s_xr_color_prog = build_program_ex(kGlslPresentVert, kGlslXrColorFrag, 0);
    if (!s_xr_color_vao) p_glGenVertexArrays(1, &s_xr_color_vao);
    if (!s_xr_color_prog || !s_xr_color_vao) return 0;
    GLint program = 0, vao = 0, viewport[4] = {}, active = 0, bound = 0, min_f = 0, mag_f = 0;
    GLboolean mask[4];
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST),
                    stencil = glIsEnabled(GL_STENCIL_TEST), cull = glIsEnabled(GL_CULL_FACE);
    // The texture binding is kept per unit, so unit 0 is selected before its binding is read.
    p_glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Filters are stored in the texture object itself, so they are read here and put back while
    // tex is still bound.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_f);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, w, h);
    p_glUseProgram(s_xr_color_prog);
    p_glUniform1i(p_glGetUniformLocation(s_xr_color_prog, "u_tex"), 0);
    p_glUniform1i(p_glGetUniformLocation(s_xr_color_prog, "u_linear"), linear ? 1 : 0);
    p_glUniform1f(p_glGetUniformLocation(s_xr_color_prog, "u_gamma"), gamma);
    const GLint rect = p_glGetUniformLocation(s_xr_color_prog, "u_uv_rect");
    if (flip)
        p_glUniform4f(rect, 0.0f, 0.0f, 1.0f, 1.0f);
    else
        p_glUniform4f(rect, 0.0f, 1.0f, 1.0f, 0.0f);
    p_glBindVertexArray(s_xr_color_vao);
    // No vertex buffer is set up: three vertices make one triangle, and the empty vertex array is
    // bound because a core profile will not draw without one.
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_f);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    p_glActiveTexture(GLenum(active));
    p_glBindVertexArray(GLuint(vao));
    p_glUseProgram(GLuint(program));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    set_enable(GL_BLEND, blend);
    set_enable(GL_DEPTH_TEST, depth);
    set_enable(GL_STENCIL_TEST, stencil);
    set_enable(GL_CULL_FACE, cull);
    return 1;
}

int openxr_copy_native(const OpenxrNativeRequest *ctx, uint32_t image_tex, int w, int h) {
    if (!ctx || !image_tex || w < 1 || h < 1 || ctx->w < 1 || ctx->h < 1) return 0;
    FillState saved;
    saved.save();
    int ok = 0;
    if (const GLuint fbo = wrap_image(image_tex)) {
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        // Framebuffer 0 is the present thread's slot while it runs.
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // A framebuffer object has no back buffer, so the present thread's slot is read from its
        // colour attachment and the window from GL_BACK.
        glReadBuffer(gl_renderer_present_thread_active() ? GL_COLOR_ATTACHMENT0 : GL_BACK);
        any_gl_error();
        if (swapchain_format() == GL_SRGB8_ALPHA8) {
            p_glBlitFramebuffer(ctx->x, ctx->y, ctx->x + ctx->w, ctx->y + ctx->h, 0, 0, w, h,
                                GL_COLOR_BUFFER_BIT, GL_LINEAR);
            ok = 1;
        } else {
            GLint bound = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            if (!s_xr_native_tex) glGenTextures(1, &s_xr_native_tex);
            glBindTexture(GL_TEXTURE_2D, s_xr_native_tex);
            // The colour program samples a texture, so the rectangle is copied into one first.
            // This call sets the texture's size anew each time, so a changed rectangle needs no
            // extra step. Its filters are set by openxr_color_draw; GL's default minifying filter
            // would need mipmaps that are not made here.
            glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, ctx->x, ctx->y, ctx->w, ctx->h, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindTexture(GL_TEXTURE_2D, GLuint(bound));
            p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, fbo);
            ok = openxr_color_draw(s_xr_native_tex, w, h, 0, 1.0f, 1);
        }
        glFlush();
        if (any_gl_error()) ok = 0;
        saved.restore();
        p_glDeleteFramebuffers(1, &fbo);
    } else {
        saved.restore();
    }
    return ok;
}

int openxr_copy_eye(int eye, uint32_t image_tex, int w, int h) {
    if (eye < 0 || eye > 1 || !image_tex || w < 1 || h < 1) return 0;
    int ew = 0, eh = 0;
    const GLuint eye_tex = gl_renderer_stereo_eye_texture(eye, &ew, &eh);
    if (!eye_tex) return 0;
    // The mods' surfaces join the eye's view first (none is no failure).
    openxr_surface_draw(eye);
    FillState saved;
    saved.save();
    int ok = 0;
    if (const GLuint fbo = wrap_image(image_tex)) {
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        any_gl_error();
        const bool srgb = swapchain_format() == GL_SRGB8_ALPHA8;
        // A blit cannot apply gamma, so it serves only a gamma of exactly 1 into an sRGB image; a
        // gamma of 2.2, or another format, goes through the program.
        if (srgb && s_present_gamma == 1.0f) {
            p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_stereo_pair[s_stereo_current].eye_fbo[eye]);
            p_glBlitFramebuffer(0, 0, ew, eh, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            ok = 1;
        } else {
            ok = openxr_color_draw(eye_tex, w, h, 0, s_present_gamma, srgb ? 0 : 1);
        }
        glFlush();
        if (any_gl_error()) ok = 0;
        saved.restore();
        p_glDeleteFramebuffers(1, &fbo);
    } else {
        saved.restore();
    }
    return ok;
}

int openxr_surface_draw(int eye) {
    PsxOpenxrSurface surfaces[2];
    const int have[2] = {psx_openxr_surface_get(0, &surfaces[0]), psx_openxr_surface_get(1, &surfaces[1])};
    if (!have[0] && !have[1]) return 0;
    const StereoSlot &slot = s_stereo_pair[s_stereo_current];
    if (eye < 0 || eye > 1 || !slot.eye_fbo[eye]) return 0;
    if (!s_xr_surface_program)
        s_xr_surface_program = build_program_ex(kGlslXrSurfaceVert, kGlslXrSurfaceFrag, 0);
    if (!s_xr_surface_program) return 0;
    // The vertex array, the buffer and both textures are made together, so the vertex array's name
    // stands for all of them.
    if (!s_xr_surface_vao) {
        p_glGenVertexArrays(1, &s_xr_surface_vao);
        p_glGenBuffers(1, &s_xr_surface_vbo);
        glGenTextures(2, s_xr_surface_tex);
    }
    PsxOpenxrStats st;
    psx_openxr_stats(&st);

    GLint program, vao, vbo, active, tex, fbo, viewport[4], unpack[4], unpack_buf, src_rgb, dst_rgb, src_a,
        dst_a, eq_rgb, eq_a;
    GLboolean mask[4];
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &vbo);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    p_glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &src_a);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dst_a);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq_rgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &eq_a);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack[0]);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpack[1]);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &unpack[2]);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &unpack[3]);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buf);
    static const GLenum kCaps[6] = {GL_BLEND,     GL_DEPTH_TEST,   GL_STENCIL_TEST,
                                    GL_CULL_FACE, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB};
    GLboolean caps[6];
    for (int i = 0; i < 6; ++i) caps[i] = glIsEnabled(kCaps[i]), glDisable(kCaps[i]);

    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, slot.eye_fbo[eye]);
    glViewport(0, 0, slot.eye_w[eye], slot.eye_h[eye]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    // Alpha uses GL_ONE as its source factor so that an opaque eye stays opaque: 0.5 over 1 gives
    // 0.5 + 1 x 0.5 = 1, where GL_SRC_ALPHA would give 0.75.
    p_glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glUseProgram(s_xr_surface_program);
    p_glUniform1i(p_glGetUniformLocation(s_xr_surface_program, "u_tex"), 0);
    p_glBindVertexArray(s_xr_surface_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_xr_surface_vbo);
    // With an unpack buffer bound, glTexImage2D would take s.pixels as an offset into that buffer.
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // The attribute pointers latch the buffer bound to GL_ARRAY_BUFFER, so it is bound first. A
    // vertex is 24 bytes: four position floats, then two texture floats from byte 16.
    p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 24, nullptr);
    p_glEnableVertexAttribArray(0);
    p_glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void *>(16));
    p_glEnableVertexAttribArray(1);
    // The record's rows are packed; a row length or skip left by another upload would make GL read
    // the wrong pixels.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // Slot 1 is drawn after slot 0 without a depth test, so it blends over slot 0 where they
    // overlap, whichever is nearer.
    for (int i = 0; i < 2; ++i) {
        if (!have[i]) continue;
        const PsxOpenxrSurface &s = surfaces[i];
        glBindTexture(GL_TEXTURE_2D, s_xr_surface_tex[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(s.width), GLsizei(s.height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, s.pixels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        float quad[24];
        surface_quad(s, st, eye, quad);
        p_glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    for (int i = 0; i < 6; ++i) set_enable(kCaps[i], caps[i]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack[0]);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, unpack[1]);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, unpack[2]);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, unpack[3]);
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack_buf));
    p_glBlendFuncSeparate(GLenum(src_rgb), GLenum(dst_rgb), GLenum(src_a), GLenum(dst_a));
    p_glBlendEquationSeparate(GLenum(eq_rgb), GLenum(eq_a));
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, GLuint(fbo));
    glBindTexture(GL_TEXTURE_2D, GLuint(tex));
    p_glActiveTexture(GLenum(active));
    p_glBindBuffer(GL_ARRAY_BUFFER, GLuint(vbo));
    p_glBindVertexArray(GLuint(vao));
    p_glUseProgram(GLuint(program));
    return 1;
}

// Only the first character is checked for 0, so 01 is off as well. The words are matched in lower
// case; unset, 1, SBS and other unmatched text all give mode 1.
int xr_mirror_mode(void) {
    if (s_xr_mirror == -2) {
        const char *v = std::getenv("PSX_VR_DESKTOP_MIRROR");
        if (v && v[0] == '0')
            s_xr_mirror = 0;
        else if (v && (!std::strcmp(v, "sbs") || !std::strcmp(v, "both") || !std::strcmp(v, "2")))
            s_xr_mirror = 2;
        else if (v && (!std::strcmp(v, "right") || !std::strcmp(v, "r") || !std::strcmp(v, "3")))
            s_xr_mirror = 3;
        else
            s_xr_mirror = 1;
    }
    return s_xr_mirror;
}

int xr_mirror_active(void) {
    if (xr_mirror_mode() == 0) return 0;
    PsxOpenxrStats s;
    psx_openxr_stats(&s);
    return s.running ? 1 : 0;
}

void xr_mirror_forget(void) { s_xr_mirror = -2; }

// Zero, negative and NaN values fail the comparison and become 1, which keeps the plain blit
// available in openxr_copy_eye.
void openxr_set_present_gamma(float gamma) { s_present_gamma = gamma > 0.0f ? gamma : 1.0f; }

// Without a context nothing is deleted and the names are just forgotten. Zeroing them matters
// either way, because a stale name would stop the next use from making a new object.
void openxr_images_free(void) {
    if (s_ctx) {
        if (s_xr_native_tex) glDeleteTextures(1, &s_xr_native_tex);
        if (s_xr_surface_tex[0]) glDeleteTextures(2, s_xr_surface_tex);
        if (s_xr_surface_vbo) p_glDeleteBuffers(1, &s_xr_surface_vbo);
        if (s_xr_surface_vao) p_glDeleteVertexArrays(1, &s_xr_surface_vao);
        if (s_xr_color_vao) p_glDeleteVertexArrays(1, &s_xr_color_vao);
        if (p_glDeleteProgram) {
            if (s_xr_color_prog) p_glDeleteProgram(s_xr_color_prog);
            if (s_xr_surface_program) p_glDeleteProgram(s_xr_surface_program);
        }
    }
    s_xr_native_tex = s_xr_color_prog = s_xr_color_vao = 0;
    s_xr_surface_program = s_xr_surface_vao = s_xr_surface_vbo = 0;
    s_xr_surface_tex[0] = s_xr_surface_tex[1] = 0;
}

}  // extern "C"
