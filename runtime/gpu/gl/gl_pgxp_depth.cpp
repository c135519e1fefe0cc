// PGXP depth on OpenGL: opaque precise triangles with a depth for every
// vertex are depth-tested against each other. The depth buffer is cleared
// lazily, by a far-plane rectangle drawn through the flat batch, before the
// next depth-tested triangle after a reason arose (setting switched, drawing
// area changed, VRAM fill, a jump of the scene farther away, a new frame).
// Colour passes compare a slightly nearer depth (the tolerance) against the
// exact depths the depth-only pass writes after them.

#include "gpu/gl/gl_pgxp_depth.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vertex.h"

namespace gl_detail {

// A triangle first passes pgxp_tri_depth_mode, then depth_before_tri, which performs a clear that
// is due. When its batch is drawn, depth_apply_ex and depth_restore_ex bracket the colour passes.
// Clear requests only set a flag and a reason, so several requests before the next depth-tested
// triangle cost one clear. The flag starts at 1, so the first such triangle clears the buffer.
int s_pgxp_depth = 0;
float s_pgxp_depth_threshold = 4096.0f;
int s_depth_need_clear = 1, s_depth_need_reason = kDepthClearSetting;
int s_depth_used = 0;
float s_depth_last_avg = 0.0f;
uint64_t s_depth_tris = 0, s_depth_clears = 0, s_depth_clear_reason[5] = {};
int s_depth_last_reason = 0;

namespace {

// A negative value means not read yet.
float s_pgxp_depth_near = -1.0f;
float s_pgxp_depth_tol = -1.0f;

constexpr size_t kLogPathMax = 400;
bool s_log_path_read = false;
std::string s_log_path;
FILE *s_log = nullptr;

bool empty(const char *t) { return t == nullptr || *t == '\0'; }

}  // namespace

float pgxp_depth_near_from(const char *text) {
    if (empty(text)) return 1024.0f;
    return std::strtof(text, nullptr);
}

// The negated comparison also catches NaN. "0.8" gives 0.5 and "-1" gives 0, so the result is
// never negative and cannot be taken for the unread mark.
float pgxp_depth_tolerance_from(const char *text) {
    if (empty(text)) return 0.02f;
    const float t = std::strtof(text, nullptr);
    if (!(t > 0.0f)) return 0.0f;
    return t > 0.5f ? 0.5f : t;
}

float pgxp_depth_near(void) {
    if (s_pgxp_depth_near < 0.0f)
        s_pgxp_depth_near = pgxp_depth_near_from(std::getenv("PSX_PGXP_DEPTH_NEAR"));
    return s_pgxp_depth_near;
}

float pgxp_depth_tolerance(void) {
    if (s_pgxp_depth_tol < 0.0f)
        s_pgxp_depth_tol = pgxp_depth_tolerance_from(std::getenv("PSX_PGXP_DEPTH_TOL"));
    return s_pgxp_depth_tol;
}

void pgxp_depth_settings_reload(void) {
    s_pgxp_depth_near = -1.0f;
    s_pgxp_depth_tol = -1.0f;
}

int pgxp_tri_depth_mode(int semi) {
    if (!s_pgxp_depth || semi >= 0 || !s_pc_valid || !s_pz_valid) return 0;
    const float near = pgxp_depth_near();
    // One vertex nearer than the limit takes the whole triangle out of depth testing; written this
    // way, the test rejects NaN too.
    for (float z : s_pz)
        if (!(z >= near)) return 0;
    return 1;
}

// A later request replaces the reason of an earlier one, so a clear is counted under the latest
// reason alone.
void pgxp_depth_request_clear(int reason) {
    s_depth_need_clear = 1;
    s_depth_need_reason = reason;
}

// Must run before s_area_* take the new values, since it compares against them.
void pgxp_depth_note_draw_area(int x1, int y1, int x2, int y2) {
    if (s_depth_used && (x1 != s_area_x1 || y1 != s_area_y1 || x2 != s_area_x2 || y2 != s_area_y2))
        pgxp_depth_request_clear(kDepthClearDrawArea);
}

void depth_before_tri(void) {
    const float avg = (s_pz[0] + s_pz[1] + s_pz[2]) * 0.33333334f;
    // Only a jump farther away counts, measured from the previous depth-tested triangle. With the
    // threshold at 4096, an average going from 5000 to 9200 requests a clear and the way back does
    // not. A threshold of 0 or less turns the rule off.
    if (s_depth_used && s_pgxp_depth_threshold > 0.0f && avg - s_depth_last_avg >= s_pgxp_depth_threshold)
        pgxp_depth_request_clear(kDepthClearJump);
    s_depth_last_avg = avg;
    if (s_depth_need_clear) {
        s_depth_need_clear = 0;
        // Waiting triangles belong to the old depth contents and must be drawn before the clear.
        // This also empties the flat batch, whose state is overwritten below.
        flush_flat_counted(kFlushSettings);
        flush_tex_counted(kFlushSettings);
        // The far-plane rectangle, 1024 pixels wider on both sides so that
        // widescreen's moved x stays covered; the scissor keeps it inside
        // the drawing area.
        const float l = float(s_area_x1 - 1024), r = float(s_area_x2 + 1 + 1024);
        // The area is inclusive, so 1 is added to reach its far edge: rows 0..239 span 0 to 240.
        const float t = float(s_area_y1), b = float(s_area_y2 + 1);
        const float corners[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
        s_fb_mode = GL_TRIANGLES;
        s_fb_semi = -1;
        s_fb_mask = s_mask_set;
        s_fb_gate = 0;
        s_fb_depth = 2;
        s_fb_b3d = 0;
        for (const auto &c : corners)
            s_fb[s_fb_n++] = GeoVertex{c[0], c[1], 0.0f, 0.0f, 0.0f, kGeoDepthClearCode};
        // Drawn at once, so that the next triangle cannot join the clear's batch.
        flush_flat_batch_impl();
        // An unknown reason is counted as 0, which keeps the index inside the five counters.
        const int reason = s_depth_need_reason >= 0 && s_depth_need_reason < 5 ? s_depth_need_reason : 0;
        ++s_depth_clears;
        ++s_depth_clear_reason[reason];
        s_depth_last_reason = reason;
        if (FILE *log = pgxp_tri_log()) std::fputs("C\n", log);
    }
    ++s_depth_tris;
    s_depth_used = 1;
}

void depth_apply_ex(int mode, GLint zbias_location) {
    if (mode == 2) {
        // GL writes no depth while the depth test is disabled, so a clear enables it and lets
        // everything pass. The stencil test goes off so that masked pixels are cleared as well.
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_ALWAYS);
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    } else if (mode == 1) {
        glEnable(GL_DEPTH_TEST);
        // Colour passes leave the buffer alone because their depths are biased; depth_restore_ex
        // writes the exact ones.
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_LEQUAL);
        p_glUniform1f(zbias_location, pgxp_depth_tolerance());
    } else {
        glDisable(GL_DEPTH_TEST);
    }
}

// For mode 1 it redraws the batch without colour, so the program, vertex array and vertices of the
// colour passes must still be bound. The comparison is still GL_LEQUAL, so a surface that passed
// only through the tolerance does not replace a nearer depth.
void depth_restore_ex(int mode, int count, GLint zbias_location, bool texturing) {
    if (mode == 1) {
        p_glUniform1f(zbias_location, 0.0f);
        if (texturing) p_glUniform1i(s_uSemipass, 0);
        // The blend and stencil switches are remembered because they are turned off only for the
        // depth pass.
        const GLboolean stencil_on = glIsEnabled(GL_STENCIL_TEST);
        const GLboolean blend_on = glIsEnabled(GL_BLEND);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_BLEND);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_TRUE);
        glDrawArrays(GL_TRIANGLES, 0, count);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (stencil_on) glEnable(GL_STENCIL_TEST);
        if (blend_on) glEnable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glDisable(GL_DEPTH_TEST);
    } else if (mode == 2) {
        glDepthMask(GL_TRUE);
        glDisable(GL_DEPTH_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
}

// The path is read once, but the ".on" file is checked on every call, so logging can be switched
// while the program runs. Removing that file closes the log, and creating it again appends to the
// old contents.
FILE *pgxp_tri_log(void) {
    if (!s_log_path_read) {
        s_log_path_read = true;
        const char *p = std::getenv("PSX_PGXP_TRI_LOG");
        if (!empty(p) && std::string(p).size() <= kLogPathMax) s_log_path = p;
    }
    if (s_log_path.empty()) return nullptr;
    struct stat st;
    if (::stat((s_log_path + ".on").c_str(), &st) != 0) {
        if (s_log) {
            std::fclose(s_log);
            s_log = nullptr;
        }
        return nullptr;
    }
    if (!s_log) s_log = std::fopen(s_log_path.c_str(), "a");
    return s_log;
}

void pgxp_tri_log_reset(void) {
    if (s_log) std::fclose(s_log);
    s_log = nullptr;
    s_log_path.clear();
    s_log_path_read = false;
}

// Depths are written as 0.0 when none are valid, so every line has the same number of fields.
void pgxp_tri_log_line(char kind, int depth_mode, int semi, const float *xs, const float *ys) {
    FILE *log = pgxp_tri_log();
    if (!log) return;
    std::fprintf(log, "%c %d %d %d", kind, depth_mode, semi, s_pz_valid);
    for (int i = 0; i < 3; ++i)
        std::fprintf(log, " %.3f %.3f %.1f", xs[i], ys[i], s_pz_valid ? s_pz[i] : 0.0f);
    std::fprintf(log, " area %d %d %d %d\n", s_area_x1, s_area_y1, s_area_x2, s_area_y2);
}

}  // namespace gl_detail

using namespace gl_detail;

extern "C" void gl_renderer_pgxp_render_stats(uint64_t *depth_tris, uint64_t *depth_clears,
                                              uint64_t *seam_tris) {
    // Synchronises with the render thread before the counters are read. Each output pointer may be
    // null.
    gl_renderer_render_thread_sync("pgxp_render_stats");
    if (depth_tris) *depth_tris = s_depth_tris;
    if (depth_clears) *depth_clears = s_depth_clears;
    if (seam_tris) *seam_tris = s_seam_tris;
}
