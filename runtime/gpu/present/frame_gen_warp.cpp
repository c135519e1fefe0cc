// The reprojection pass of frame generation: classification of the newer
// frame's triangles (inverse depth, class, view) at twice the native size,
// then the warp of a per-pixel mesh by each view's camera motion, textured
// from the real picture. Cells that are not warpable world geometry of one
// view are left to the resolve pass: HUD that stays in place takes the
// previous picture, the rest keeps the real picture copied underneath.
// Classes: 0 nothing drawn, 1 warpable world geometry, 2 moves by itself
// or cannot be warped, 3 HUD unchanged between the frames.
#include "gpu/present/frame_gen_warp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "gpu/gl/gl_state.h"
#include "gpu/present/frame_gen_reproject.h"
#include "gpu/present/frame_gen_state.h"

using namespace gl_detail;

namespace {

// The vertices have w = 1, so the inverse depth runs linearly across a triangle on screen, as it
// does for a flat surface seen in perspective. The depth test works on the depth itself over
// 262144, so a depth of 65536 gives 0.25; the cap at 0.99999 keeps far geometry in front of the
// cleared 1.0. An inverse depth of 0 goes to the near plane. Native row 0 lands in texel row 0, so
// a native pixel is found at twice its coordinates.
const char* const kClassVs = R"(#version 330 core
layout(location = 0) in vec4 a;  // x, y (native pixels), inverse depth, class
layout(location = 1) in float view;
uniform vec2 u_size;
out vec3 v_d;
void main() {
    v_d = vec3(a.z, a.w, view);
    float z = a.z > 0.0 ? clamp((1.0 / a.z) / 262144.0, 0.0, 0.99999) : 0.0;
    gl_Position = vec4(a.x / u_size.x * 2.0 - 1.0, a.y / u_size.y * 2.0 - 1.0, z * 2.0 - 1.0, 1.0);
}
)";

// Red carries the inverse depth, green the class and blue the view. Class and view are the same at
// all three corners, so they only pick up rounding, which the readers take out by adding 0.5.
const char* const kClassFs = R"(#version 330 core
in vec3 v_d;
out vec4 o;
void main() { o = vec4(v_d, 1.0); }
)";

// No vertex buffer: six vertices per native pixel come from gl_VertexID. A corner is unprojected
// with its depth, moved by its view's three matrix rows and projected again. With centre x 160,
// focal value 300 and depth 600, x = 190 becomes 60 in view space; a shift of -10 makes it 50,
// which lands at 185. The lower bound on Q.z keeps the division away from zero and negative
// depths. A rejected cell puts all its vertices at 2.0, outside the clip volume, so it draws
// nothing and leaves the stencil at 0.
const char* const kWarpVs = R"(#version 330 core
uniform sampler2D u_cls;
uniform ivec2 u_size;
uniform vec4 u_M[12];
uniform vec3 u_view[4];
out vec2 v_src;
const ivec2 kCorner[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1), ivec2(0, 1));
vec4 sample_at(ivec2 g) { return texelFetch(u_cls, clamp(g * 2, ivec2(0), u_size * 2 - 1), 0); }
// Grid point g of view v carried to the in-between frame: screen x, y and
// depth.
vec3 warp(ivec2 g, int v) {
    vec4 s = sample_at(g);
    float Z = s.x > 0.0 ? 1.0 / s.x : 1.0;
    vec3 V = u_view[v];
    vec4 P = vec4((float(g.x) - V.x) * Z / V.z, (float(g.y) - V.y) * Z / V.z, Z, 1.0);
    vec3 Q = vec3(dot(u_M[v * 3], P), dot(u_M[v * 3 + 1], P), dot(u_M[v * 3 + 2], P));
    Q.z = max(Q.z, max(16.0, 0.25 * Z));
    return vec3(V.xy + V.z * Q.xy / Q.z, Q.z);
}
void main() {
    int cell = gl_VertexID / 6;
    ivec2 c = ivec2(cell % u_size.x, cell / u_size.x);
    bool keep = true;
    int view0 = 0;
    for (int k = 0; k < 4; ++k) {
        vec4 s = sample_at(c + ivec2(k & 1, k >> 1));
        int cls = int(s.y + 0.5);
        int vw = int(s.z + 0.5);
        if (!(cls == 1 || cls == 4) || s.x <= 0.0 || vw < 0 || vw > 3) keep = false;
        if (k == 0) view0 = clamp(vw, 0, 3);
        else if (vw != view0) keep = false;
    }
    // A cell torn open by the motion (neighbouring corners more than 1.5
    // pixels apart) is left to the real picture.
    vec2 w00 = warp(c, view0).xy, w10 = warp(c + ivec2(1, 0), view0).xy;
    vec2 w01 = warp(c + ivec2(0, 1), view0).xy, w11 = warp(c + ivec2(1, 1), view0).xy;
    if (distance(w00, w10) > 1.5 || distance(w00, w01) > 1.5 || distance(w11, w10) > 1.5 ||
        distance(w11, w01) > 1.5)
        keep = false;
    ivec2 g = c + kCorner[gl_VertexID % 6];
    vec3 q = warp(g, view0);
    v_src = vec2(g);
    gl_Position = keep ? vec4(q.x / float(u_size.x) * 2.0 - 1.0, q.y / float(u_size.y) * 2.0 - 1.0,
                              clamp(q.z / 262144.0, 0.0, 0.99999) * 2.0 - 1.0, 1.0)
                       : vec4(2.0, 2.0, 2.0, 1.0);
}
)";

// v_src is a position in native pixels, so scaling and flooring it picks one real texel without
// filtering: at scale 4, 10.3 gives texel 41. The clamp matters at the right and bottom borders,
// where a cell's far corner lies at the picture's full size.
const char* const kWarpFs = R"(#version 330 core
uniform sampler2D u_base;
uniform int u_S;
uniform ivec2 u_px;
uniform int u_dbg;
in vec2 v_src;
out vec4 o;
void main() {
    ivec2 t = clamp(ivec2(floor(v_src * float(u_S))), ivec2(0), u_px - 1);
    o = u_dbg == 1 ? vec4(fract(v_src / 16.0), 0.5, 1.0) : texelFetch(u_base, t, 0);
}
)";

// Over the whole picture, where the mesh did not draw (stencil 0).
const char* const kResolveVs = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Picture pixels are mapped to the class target, which has two texels per native pixel: at scale
// 4, pixel 41 reads texel 20. The discard covers class 2 and also class 1 where the mesh was torn
// or moved away, so the real picture copied earlier stays visible there.
const char* const kResolveFs = R"(#version 330 core
uniform sampler2D u_cls;
uniform sampler2D u_base;
uniform sampler2D u_prev;
uniform int u_S;
uniform int u_has_prev;
uniform int u_dbg;
uniform ivec2 u_size;
out vec4 o;
void main() {
    ivec2 px = ivec2(gl_FragCoord.xy);
    ivec2 g = clamp(ivec2(vec2(px) * 2.0 / float(u_S)), ivec2(0), u_size * 2 - 1);
    int cls = int(texelFetch(u_cls, g, 0).y + 0.5);
    if (u_dbg == 2) {
        const vec3 kClass[5] = vec3[5](vec3(1.0, 0.0, 0.5), vec3(0.0), vec3(1.0, 1.0, 0.0), vec3(1.0, 0.0, 1.0),
                                       vec3(1.0, 0.0, 0.0));
        o = vec4(kClass[clamp(cls, 0, 4)], 1.0);
    } else if (cls == 3) {
        o = u_has_prev != 0 ? texelFetch(u_prev, px, 0) : texelFetch(u_base, px, 0);
    } else if (cls == 0) {
        o = texelFetch(u_base, px, 0);
    } else {
        discard;
    }
}
)";

// PSX_RP_DEBUG and PSX_RP_NOPREV, as read when frame generation was
// switched.
int debug_mode() { return g_fg.rp_debug.load(std::memory_order_relaxed); }
bool no_previous() { return g_fg.rp_noprev.load(std::memory_order_relaxed) != 0; }

// GL objects and scratch memory kept between calls. A name of 0 means not created, which the
// release functions rely on.
struct Rp {
    GLuint class_prog = 0, warp_prog = 0, resolve_prog = 0, vao = 0, vbo = 0, empty_vao = 0;
    // The classification target: ztex is its colour texture, zrb its depth and stencil storage,
    // zfbo the framebuffer joining them.
    GLuint ztex = 0, zrb = 0, zfbo = 0;
    // Size of the classification target, set only once it is complete; 0 when there is none.
    int zw = 0, zh = 0;
    std::vector<float> verts;  // five floats per vertex
};
// Shared by all functions here without a lock, so they belong on the thread that owns the GL
// context.
Rp s_rp;

// Accepts a half-built target, since each name is tested before it is deleted. Zeroing names and
// size makes a second call harmless and forces class_target to build anew.
void free_class_target() {
    if (s_rp.zfbo) p_glDeleteFramebuffers(1, &s_rp.zfbo);
    if (s_rp.zrb) p_glDeleteRenderbuffers(1, &s_rp.zrb);
    if (s_rp.ztex) glDeleteTextures(1, &s_rp.ztex);
    s_rp.zfbo = s_rp.zrb = s_rp.ztex = 0;
    s_rp.zw = s_rp.zh = 0;
}

// Reuses the target while the size stays the same, otherwise replaces it. On failure nothing
// partial is kept, so the next call tries again.
bool class_target(int w, int h) {
    if (s_rp.zfbo && s_rp.zw == w && s_rp.zh == h) return true;
    free_class_target();
    // Float texels are needed because an inverse depth is tiny: a depth of 50000 is 0.00002, which
    // 8-bit channels would store as 0, the mark for no depth.
    s_rp.ztex = make_texture(w, h, GL_RGBA32F, GL_RGBA, GL_FLOAT, true);
    s_rp.zrb = make_depth_stencil_rb(w, h);
    if (!s_rp.ztex || !s_rp.zrb || !make_fbo(&s_rp.zfbo, s_rp.ztex, s_rp.zrb)) {
        free_class_target();
        return false;
    }
    s_rp.zw = w;
    s_rp.zh = h;
    // The first warps into a new target cost more than the later ones.
    fg_cost_cold(fg_cost(), 3);
    return true;
}

// Finds the slot of a successfully fitted view by key, or -1. The limit of four matches the
// shader's view arrays, and the first match wins when a key occurs twice.
int view_of(const FgCamFit* fit, std::uint32_t key) {
    for (std::uint32_t v = 0; v < std::min<std::uint32_t>(fit->views, 4); ++v)
        if (fit->view[v].ok && std::uint32_t(fit->view[v].view_key) == key) return int(v);
    return -1;
}

// The order and the count of five floats must match the attribute layout set in rp_resources.
void push(float x, float y, float invz, float cls, float view) {
    s_rp.verts.insert(s_rp.verts.end(), {x, y, invz, cls, view});
}

}  // namespace

// *count grows only after all six vertices are in, so a failed call leaves it alone, though some
// corners may already have been appended.
int rp_push_quad(std::uint32_t* count, float x0, float y0, float x1, float y1) {
    try {
        // Top left, top right, bottom left, then top right, bottom right, bottom left: both
        // triangles share the diagonal, so the quad has no gap.
        const float v[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const auto& c : v) s_rp.verts.insert(s_rp.verts.end(), {c[0], c[1], 0.0f, 0.0f, 0.0f});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (count) *count += 6;
    return 1;
}

namespace {

// Marks the newer list's flat primitives found unchanged (same content,
// same view, same place) in the older list, scanning forward as the lists
// are drawn in the same order and giving up after eight other flat ones.
void unchanged_hud(const FgPrimList* newer, const FgPrimList* older, std::vector<std::uint8_t>& out) {
    // Sized before the null test, so the caller may index the flags even without an older list.
    out.assign(newer->count, 0);
    if (!older) return;
    std::uint32_t cursor = 0;
    for (std::uint32_t i = 0; i < newer->count; ++i) {
        const FgPrim& p = newer->prims[i];
        if (!fg_prim_flat(p)) continue;
        // Counted afresh for each primitive, which bounds the search when something new has no
        // partner.
        int misses = 0;
        for (std::uint32_t j = cursor; j < older->count && misses < 8; ++j) {
            const FgPrim& o = older->prims[j];
            if (!fg_prim_flat(o)) continue;
            if (o.content_key != p.content_key || o.view_key != p.view_key) {
                ++misses;
                continue;
            }
            // All three corners must match exactly; a HUD part that moved by one pixel is not
            // unchanged.
            bool same = true;
            for (int k = 0; k < 3; ++k) same = same && o.sx[k] == p.sx[k] && o.sy[k] == p.sy[k];
            out[i] = same ? 1 : 0;
            // A partner is used up even if it moved, so repeated identical sprites pair one to
            // one. Without a partner the cursor stays: with older A B C and newer A X C, X fails
            // against B and C, and the last one still finds C.
            cursor = j + 1;
            break;
        }
    }
}

}  // namespace

// warp_prog doubles as the mark that everything was built. A failed build releases all programs,
// so it never stays set alone.
int rp_resources(void) {
    if (s_rp.warp_prog) return 1;
    s_rp.class_prog = build_program_ex(kClassVs, kClassFs, 0);
    s_rp.warp_prog = build_program_ex(kWarpVs, kWarpFs, 0);
    s_rp.resolve_prog = build_program_ex(kResolveVs, kResolveFs, 0);
    if (!s_rp.class_prog || !s_rp.warp_prog || !s_rp.resolve_prog) {
        rp_free();
        return 0;
    }
    p_glGenVertexArrays(1, &s_rp.vao);
    // The core profile refuses to draw without a bound vertex array, even when the shader reads no
    // attributes; the warp and resolve passes use this one.
    p_glGenVertexArrays(1, &s_rp.empty_vao);
    p_glGenBuffers(1, &s_rp.vbo);
    p_glBindVertexArray(s_rp.vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_rp.vbo);
    // 20 bytes is one vertex of five floats; the view index starts at byte 16, after the first
    // four.
    p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 20, nullptr);
    p_glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(16));
    p_glEnableVertexAttribArray(0);
    p_glEnableVertexAttribArray(1);
    p_glBindVertexArray(0);
    // The first warps after the programs are built pay for their warm-up;
    // their costs would mislead the planner.
    fg_cost_cold(fg_cost(), 4);
    return 1;
}

// Needs the context current when objects exist. All names return to 0, so a later rp_resources
// builds everything again.
void rp_free(void) {
    // The entry point is null until the GL functions are loaded, and no program can exist before
    // that.
    if (p_glDeleteProgram) {
        if (s_rp.class_prog) p_glDeleteProgram(s_rp.class_prog);
        if (s_rp.warp_prog) p_glDeleteProgram(s_rp.warp_prog);
        if (s_rp.resolve_prog) p_glDeleteProgram(s_rp.resolve_prog);
    }
    if (s_rp.vbo) p_glDeleteBuffers(1, &s_rp.vbo);
    if (s_rp.vao) p_glDeleteVertexArrays(1, &s_rp.vao);
    if (s_rp.empty_vao) p_glDeleteVertexArrays(1, &s_rp.empty_vao);
    free_class_target();
    s_rp.class_prog = s_rp.warp_prog = s_rp.resolve_prog = s_rp.vbo = s_rp.vao = s_rp.empty_vao = 0;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<float>().swap(s_rp.verts);
}

// The vertex data is built on the CPU before the target is touched, so a return of 0 leaves
// target_fbo as it was. Afterwards the order is fixed: copy, classify, warp, resolve, as each pass
// reads or builds on the one before. target_fbo needs depth and stencil attachments, and its
// texture must not be base_tex or the previous picture, which are sampled while it is drawn.
int fg_reproject(const FgPrimList* newer, const FgCamFit* fit, double f, unsigned base_tex, unsigned base_fbo,
                 int w, int h, int S, unsigned target_fbo, const FgReprojectExtra* extra) {
    if (!newer || !fit || w <= 0 || h <= 0 || S <= 0) return 0;
    if (!rp_resources() || !class_target(2 * w, 2 * h)) return 0;
    // Applied to the projection centres and to the vertices alike; shifting only one would
    // unproject every point off centre.
    const float xo = extra ? float(extra->x_offset) : 0.0f;

    // Projection centre and focal value per view from its tracked vertices.
    double sum[4][3] = {}, count[4] = {};
    for (std::uint32_t i = 0; i < newer->count; ++i) {
        const FgPrim& p = newer->prims[i];
        const int v = view_of(fit, p.view_key);
        if (v < 0) continue;
        for (int k = 0; k < 3; ++k) {
            const double z = p.vpos[k][2];
            // Only vertices with a source and a depth of at least 1 can tell the projection; this
            // also keeps the division below valid.
            if (!p.src_id[k] || !(z >= 1.0)) continue;
            // The projection solved for its centre: with x = 190, focal value 300, view x 60 and
            // depth 600, the centre is 190 - 300 * 60 / 600 = 160. The average evens out the
            // rounding of single vertices.
            sum[v][0] += p.sx[k] + xo - p.proj_h[k] * p.vpos[k][0] / z;
            sum[v][1] += p.sy[k] - p.proj_h[k] * p.vpos[k][1] / z;
            sum[v][2] += p.proj_h[k];
            count[v] += 1;
        }
    }
    float centre[12];
    for (int v = 0; v < 4; ++v) {
        // A view without usable vertices gets centre 0 and focal value 1, so the shader never
        // divides by zero.
        centre[3 * v] = count[v] ? float(sum[v][0] / count[v]) : 0.0f;
        centre[3 * v + 1] = count[v] ? float(sum[v][1] / count[v]) : 0.0f;
        centre[3 * v + 2] = count[v] ? float(sum[v][2] / count[v]) : 1.0f;
    }
    // Four views of three rows of four floats, matching u_M[12].
    float rows[48] = {};
    for (int v = 0; v < 4; ++v) {
        float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[3] = {0, 0, 0};
        // Slots that are unused, not fitted or repeat an earlier key keep the identity set above.
        if (view_of(fit, std::uint32_t(fit->view[v].view_key)) == v) fg_view_affine(fit, v, f, m, t);
        for (int r = 0; r < 3; ++r) {
            // The translation goes into the fourth float of each row, so one dot product with (X,
            // Y, Z, 1) both rotates and moves.
            rows[12 * v + 4 * r] = m[3 * r];
            rows[12 * v + 4 * r + 1] = m[3 * r + 1];
            rows[12 * v + 4 * r + 2] = m[3 * r + 2];
            rows[12 * v + 4 * r + 3] = t[r];
        }
    }

    // Classification: tracked triangles of a fitted view can be warped (1)
    // unless they move by themselves (2, drawn again later); HUD unchanged
    // since the older frame stays in place (3); anything else is kept from
    // the real picture (2).
    // Precise depths, brought to view units by the list's own ratio of the
    // two, give each vertex a finer depth than its integer view position.
    const double pz = rp_pz_scale(newer);
    // With a ratio of 4, a precise depth of 2402 gives 600.5 where the integer position says 600.
    // Vertices without a precise depth fall back to the view position.
    const auto view_depth = [pz](const FgPrim& p, int k) {
        return p.depth[k] >= 1.0f ? float(double(p.depth[k]) / pz) : p.vpos[k][2];
    };
    s_rp.verts.clear();
    // Entry n must describe vertices 3n to 3n + 2, since the draw loop turns indices here into
    // vertex offsets.
    std::vector<int> run_class;  // class per triangle, in submission order
    std::vector<std::uint8_t> hud;
    unchanged_hud(newer, extra ? extra->older : nullptr, hud);
    // Without an older list nothing can have moved, so the flags are cleared rather than left with
    // the caller's old contents.
    if (extra && extra->needle) {
        if (extra->older)
            fg_hud_match(newer, extra->older, 24.0f, extra->needle);
        else if (newer->count)
            std::memset(extra->needle, 0, newer->count);
    }
    for (std::uint32_t i = 0; i < newer->count; ++i) {
        const FgPrim& p = newer->prims[i];
        if (extra && extra->rect && extra->rect[i]) {
            // A rectangle has no tracked corners: it stays in place when
            // unchanged since the older frame (HUD), else the real picture
            // keeps it.
            const int cls = hud[i] ? 3 : 2;
            std::uint32_t quads = 0;
            const std::size_t first = s_rp.verts.size();
            // The minimum and maximum put the corners in order even when a rectangle is given
            // mirrored.
            if (!rp_push_quad(&quads, std::min(p.sx[0], p.sx[1]) + xo, std::min(p.sy[0], p.sy[2]),
                              std::max(p.sx[0], p.sx[1]) + xo, std::max(p.sy[0], p.sy[2])))
                return 0;
            // rp_push_quad stores class 0, so the real class is written over the fourth float of
            // its six vertices.
            for (std::size_t k = first + 3; k < s_rp.verts.size(); k += 5) s_rp.verts[k] = float(cls);
            // One entry for each of the quad's two triangles, or all later runs would draw the
            // wrong vertices.
            for (int t = 0; t < 2; ++t) run_class.push_back(cls);
            continue;
        }
        const int v = view_of(fit, p.view_key);
        bool tracked = v >= 0;
        // One bad corner is enough to reject the triangle, because the mesh needs a depth
        // everywhere inside it.
        for (int k = 0; k < 3 && tracked; ++k) tracked = p.src_id[k] != 0 && p.vpos[k][2] >= 1.0f;
        int cls = tracked ? 1 : (hud[i] ? 3 : 2);
        // Placements come three per primitive, so primitive i starts at 3 * i. A mover would be
        // carried by the camera motion alone and end up in the wrong place.
        if (tracked && extra && extra->placements) {
            float xs[3], ys[3];
            if (rp_mover_place(&p, extra->placements + std::size_t(i) * 3, fit, f, xs, ys)) cls = 2;
        }
        for (int k = 0; k < 3; ++k) {
            const float z = view_depth(p, k);
            // A depth below 1 is stored as inverse depth 0, which the warp shader refuses.
            push(p.sx[k] + xo, p.sy[k], z >= 1.0f ? 1.0f / z : 0.0f, float(cls), float(tracked ? v : -1));
        }
        run_class.push_back(cls);
    }

    // The caller's drawing state is read here and put back at the end, since the passes change all
    // of it.
    GLint vp[4], sc[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glGetIntegerv(GL_SCISSOR_BOX, sc);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), blend = glIsEnabled(GL_BLEND),
                    stencil = glIsEnabled(GL_STENCIL_TEST), depth = glIsEnabled(GL_DEPTH_TEST);
    GLint depth_func = GL_LESS, st_func = GL_ALWAYS, st_ref = 0, st_vmask = -1, st_fail = GL_KEEP,
          st_zfail = GL_KEEP, st_zpass = GL_KEEP, st_wmask = -1, st_clear = 0;
    glGetIntegerv(GL_STENCIL_FUNC, &st_func);
    glGetIntegerv(GL_STENCIL_REF, &st_ref);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &st_vmask);
    glGetIntegerv(GL_STENCIL_FAIL, &st_fail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &st_zfail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &st_zpass);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &st_wmask);
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &st_clear);
    GLboolean depth_mask = GL_TRUE;
    GLfloat clear[4];
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // The scissor would clip the copy and the clears, blending would mix class numbers, and a
    // stencil test left on would mask the classification.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);

    // The real picture underneath.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, base_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_fbo);
    // Source and destination have the same size, so this is an exact copy that the later passes
    // draw over.
    p_glBlitFramebuffer(0, 0, w * S, h * S, 0, 0, w * S, h * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);

    // Depth and class.
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_rp.zfbo);
    glViewport(0, 0, 2 * w, 2 * h);
    // Zero in all channels reads as class 0 with no depth, which is what untouched texels must
    // mean.
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    // glClear obeys the write mask, so depth writes must be on before the clear.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    p_glUseProgram(s_rp.class_prog);
    p_glUniform2f(p_glGetUniformLocation(s_rp.class_prog, "u_size"), float(w), float(h));
    p_glBindVertexArray(s_rp.vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_rp.vbo);
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(s_rp.verts.size() * sizeof(float)), s_rp.verts.data(),
                   GL_STREAM_DRAW);
    // Neighbouring triangles of one class share a draw call without changing the submission order.
    // Classes 1 1 2 1 give three calls, for vertices 0-5, 6-8 and 9-11.
    for (std::size_t i = 0; i < run_class.size();) {
        std::size_t j = i;
        while (j < run_class.size() && run_class[j] == run_class[i]) ++j;
        const bool warpable = run_class[i] == 1 || run_class[i] == 4;
        // World geometry is sorted by depth. The other classes overwrite whatever came before
        // them, as overlays do, and write no depth, so they cannot hide world geometry submitted
        // later.
        glDepthFunc(warpable ? GL_LESS : GL_ALWAYS);
        glDepthMask(warpable ? GL_TRUE : GL_FALSE);
        glDrawArrays(GL_TRIANGLES, GLint(i * 3), GLsizei((j - i) * 3));
        i = j;
    }

    // Warp; the stencil marks where the mesh drew.
    p_glBindFramebuffer(GL_FRAMEBUFFER, target_fbo);
    glViewport(0, 0, w * S, h * S);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    // The stencil clear obeys this mask, so a narrower one would leave old marks behind.
    glStencilMask(0xFF);
    glClearStencil(0);
    // Colour is not cleared: the real picture copied above must survive wherever nothing is drawn.
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    // The mark 1 is written only where a fragment passes the depth test, so the stencil matches
    // the pixels the mesh covers.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glUseProgram(s_rp.warp_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_rp.ztex);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, base_tex);
    const GLuint wp = s_rp.warp_prog;
    p_glUniform1i(p_glGetUniformLocation(wp, "u_cls"), 0);
    p_glUniform1i(p_glGetUniformLocation(wp, "u_base"), 1);
    p_glUniform2i(p_glGetUniformLocation(wp, "u_size"), w, h);
    p_glUniform2i(p_glGetUniformLocation(wp, "u_px"), w * S, h * S);
    p_glUniform1i(p_glGetUniformLocation(wp, "u_S"), S);
    p_glUniform1i(p_glGetUniformLocation(wp, "u_dbg"), debug_mode());
    p_glUniform4fv(p_glGetUniformLocation(wp, "u_M"), 12, rows);
    // The elements of the array follow the location of the first, hence view_loc + v.
    const GLint view_loc = p_glGetUniformLocation(wp, "u_view");
    for (int v = 0; v < 4; ++v)
        p_glUniform3f(view_loc + v, centre[3 * v], centre[3 * v + 1], centre[3 * v + 2]);
    p_glBindVertexArray(s_rp.empty_vao);
    // Six vertices per native pixel whatever the scale: 320 x 240 takes 460800.
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(w) * GLsizei(h) * 6);

    // Resolve, where the mesh did not draw.
    glDisable(GL_DEPTH_TEST);
    // Restricts the pass to pixels the mesh left at 0; the stencil is only read from here on.
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    const GLuint rs = s_rp.resolve_prog;
    p_glUseProgram(rs);
    const GLuint prev = extra && !no_previous() ? extra->prev_tex : 0;
    p_glActiveTexture(GL_TEXTURE2);
    // The base is bound when there is no previous picture, so the sampler has a valid texture;
    // u_has_prev tells the shader which case applies.
    glBindTexture(GL_TEXTURE_2D, prev ? prev : base_tex);
    // Units 0 and 1 still hold the class target and the base from the warp pass.
    p_glUniform1i(p_glGetUniformLocation(rs, "u_cls"), 0);
    p_glUniform1i(p_glGetUniformLocation(rs, "u_base"), 1);
    p_glUniform1i(p_glGetUniformLocation(rs, "u_prev"), 2);
    p_glUniform1i(p_glGetUniformLocation(rs, "u_S"), S);
    p_glUniform1i(p_glGetUniformLocation(rs, "u_has_prev"), prev ? 1 : 0);
    p_glUniform1i(p_glGetUniformLocation(rs, "u_dbg"), debug_mode());
    p_glUniform2i(p_glGetUniformLocation(rs, "u_size"), w, h);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glActiveTexture(GL_TEXTURE0);

    // Restore.
    p_glBindVertexArray(0);
    // Program, vertex array and framebuffer return to 0 rather than to the caller's bindings, and
    // the texture units keep what was bound last, so callers must bind their own afterwards.
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    glScissor(sc[0], sc[1], sc[2], sc[3]);
    // Scissor and blending are off at this point and only ever need enabling; the stencil test is
    // on and only ever needs disabling.
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (blend) glEnable(GL_BLEND);
    if (!stencil) glDisable(GL_STENCIL_TEST);
    glStencilFunc(GLenum(st_func), st_ref, GLuint(st_vmask));
    glStencilOp(GLenum(st_fail), GLenum(st_zfail), GLenum(st_zpass));
    glStencilMask(GLuint(st_wmask));
    glClearStencil(st_clear);
    if (depth)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthFunc(GLenum(depth_func));
    glDepthMask(depth_mask);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    return 1;
}
