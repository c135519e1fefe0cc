// Frame generation joined to the OpenGL render thread: the executor's
// present records pass through the present step, the deadline tick runs
// the schedule, drawing-area records name the buffer the game draws into,
// and every drawing record is kept in the frame's command list, with a
// capture of each triangle (its source note, precise positions and depth)
// for the camera fit and the replay.
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/gl/gl_projected.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/render_thread.h"
#include "gpu/present/frame_gen_cmdlist.h"
#include "gpu/present/frame_gen_gl.h"
#include "gpu/present/frame_gen_reproject.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/frame_gen_state.h"
#include "gpu/present/frame_gen_step.h"

namespace {

// The record being stepped and the route that shows it.
const RtPresentHead* s_head = nullptr;
GlRthPresentFn s_show = nullptr;
// The source note of the next triangle.
int32_t s_note[21];
bool s_note_set = false;

void show_payload(int op, const void*, std::uint32_t) {
    if (s_show && s_head) s_show(op, s_head);
}

int render_scale() { return gl_detail::s_hr_scale > 0 ? gl_detail::s_hr_scale : gl_detail::s_out_scale; }

FgStepEnv env_now() {
    RtStats st{};
    rt_get_stats(&st);
    return FgStepEnv{rt_backpressure_events(), st.frame_wait_ns,           rt_frames_ahead(),
                     gl_detail::s_rthm_wide_w, gl_detail::s_rthm_wide_off, gl_detail::s_hiw};
}

int on_present(int op, const RtPresentHead* head, int stale, GlRthPresentFn show) {
    if (!g_fg.on.load()) return -1;
    s_head = head;
    s_show = show;
    const FgStepResult r = fg_present_step(op, head->params, int(head->count), head, sizeof *head, stale,
                                           rt_now_ns(), env_now());
    s_head = nullptr;
    if (r.deadline) rt_tick_at(r.deadline);
    return r.outcome == kFgDropped ? 0 : 1;
}

std::uint64_t on_tick(void*, std::uint64_t now) { return fg_tick(now, env_now()); }

void on_draw_area(int x1, int y1, int, int) {
    if (g_fg.on.load()) fg_note_draw_target(x1, y1);
}

void on_source_note(const int32_t* words) {
    g_fg.src_triangles.fetch_add(1);
    std::memcpy(s_note, words, sizeof s_note);
    s_note_set = true;
}

// Fills in the parts of a capture common to every kind of triangle: the
// source note when one came just before it and agrees with the positions
// (nx, ny) within 1.5 pixels, the bounding box of its screen positions and
// the drawing area; then keeps it.
void capture_finish(FgRawCapture& c, const double nx[3], const double ny[3]) {
    using namespace gl_detail;
    bool noted = s_note_set;
    for (int k = 0; k < 3 && noted; ++k)
        noted = std::abs(double(s_note[3 + 2 * k]) - nx[k]) <= 1.5 &&
                std::abs(double(s_note[4 + 2 * k]) - ny[k]) <= 1.5;
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int k = 0; k < 3; ++k) {
        x0 = std::fmin(x0, c.sx[k]), x1 = std::fmax(x1, c.sx[k]);
        y0 = std::fmin(y0, c.sy[k]), y1 = std::fmax(y1, c.sy[k]);
        if (noted) {
            c.src_id[k] = std::uint32_t(s_note[k]);
            for (int j = 0; j < 3; ++j) c.vpos[k][j] = float(s_note[9 + 3 * k + j]);
            c.proj_h[k] = float(s_note[18 + k]);
        }
    }
    c.box[0] = int(std::floor(x0)), c.box[1] = int(std::floor(y0));
    c.box[2] = int(std::floor(x1)), c.box[3] = int(std::floor(y1));
    c.area[0] = s_area_x1, c.area[1] = s_area_y1, c.area[2] = s_area_x2, c.area[3] = s_area_y2;
    // A frame whose triangles could not all be kept is not compared.
    if (!fg_capture_add(&c)) g_fg.partial = 1;
}

// A drawn triangle as the fit and the replay see it: its entry in the
// command list, precise positions when the record has them, its source
// note when one came just before it. The note is matched against the
// record's own whole-pixel positions.
void capture(int id, int op, const void* payload, std::uint32_t bytes) {
    using namespace gl_detail;
    int at[3], words = 0;
    if (!fg_cmd_triangle_layout(op, at, &words) || bytes < std::uint32_t(words) * 4) return;
    std::uint32_t w[19];
    std::memcpy(w, payload, std::size_t(words) * 4);
    std::uint32_t rest[19];
    int nrest = 0;
    for (int i = 0; i < words; ++i)
        if (i != at[0] && i != at[0] + 1 && i != at[1] && i != at[1] + 1 && i != at[2] && i != at[2] + 1)
            rest[nrest++] = w[i];
    FgRawCapture c{};
    c.id = std::uint32_t(id);
    c.hash_word = fg_hash(std::uint32_t(op), rest, std::uint32_t(nrest));
    double nx[3], ny[3];
    for (int k = 0; k < 3; ++k) {
        nx[k] = double(std::int32_t(w[at[k]]));
        ny[k] = double(std::int32_t(w[at[k] + 1]));
        c.sx[k] = s_pc_valid ? s_pc_x[k] : float(nx[k]);
        c.sy[k] = s_pc_valid ? s_pc_y[k] : float(ny[k]);
        c.depth[k] = s_pz_valid ? s_pz[k] : 0.0f;
    }
    capture_finish(c, nx, ny);
}

// A projected triangle (clip-space X, Y, W, U, V, R, G, B per vertex as
// doubles, then six words of page, CLUT and flags): its screen positions
// are X/W and Y/W. Only triangles wholly in front of the eye (every W > 0)
// have screen positions; the others are not captured and a replay draws
// them where they were. The content hash covers everything but X, Y, W.
void capture_projected(int id, const void* payload, std::uint32_t bytes) {
    if (bytes < GL_PROJECTED_RECORD_BYTES) return;
    double v[3][8];
    std::memcpy(v, payload, sizeof v);
    for (int k = 0; k < 3; ++k)
        if (!(v[k][2] > 0.0)) return;
    std::uint32_t rest[21];
    int nrest = 0;
    for (int k = 0; k < 3; ++k)
        for (int j = 3; j < 8; ++j) {
            const float f = float(v[k][j]);
            std::memcpy(&rest[nrest++], &f, 4);
        }
    std::memcpy(rest + nrest, static_cast<const std::uint8_t*>(payload) + sizeof v, 6 * 4);
    nrest += 6;
    FgRawCapture c{};
    c.id = std::uint32_t(id);
    c.hash_word = fg_hash(std::uint32_t(RT_OP_PROJECTED_TRI), rest, std::uint32_t(nrest));
    double nx[3], ny[3];
    for (int k = 0; k < 3; ++k) {
        nx[k] = v[k][0] / v[k][2];
        ny[k] = v[k][1] / v[k][2];
        if (!std::isfinite(nx[k]) || !std::isfinite(ny[k]) || std::fabs(nx[k]) > 1e6 ||
            std::fabs(ny[k]) > 1e6)
            return;
        c.sx[k] = float(nx[k]);
        c.sy[k] = float(ny[k]);
    }
    capture_finish(c, nx, ny);
}
// A rectangle (flat, textured or scaled textured; x, y, width, height
// first): kept as the primitive of three of its corners, top left, top
// right and bottom left, so that the reprojection can tell it again from
// its list entry and cover all of it. Rectangles carry no source note.
void capture_rect(int id, int op, const void* payload, std::uint32_t bytes) {
    const int words = op == RT_OP_FLAT_RECT ? 5 : op == RT_OP_TEX_RECT ? 9 : 11;
    if (bytes < std::uint32_t(words) * 4) return;
    std::uint32_t w[11];
    std::memcpy(w, payload, std::size_t(words) * 4);
    FgRawCapture c{};
    c.id = std::uint32_t(id);
    c.hash_word = fg_hash(std::uint32_t(op), w + 2, std::uint32_t(words - 2));
    const double x = double(std::int32_t(w[0])), y = double(std::int32_t(w[1]));
    const double rw = double(std::int32_t(w[2])), rh = double(std::int32_t(w[3]));
    if (!(rw > 0.0) || !(rh > 0.0)) return;
    const double nx[3] = {x, x + rw, x}, ny[3] = {y, y, y + rh};
    for (int k = 0; k < 3; ++k) c.sx[k] = float(nx[k]), c.sy[k] = float(ny[k]);
    const bool note = s_note_set;
    s_note_set = false;
    capture_finish(c, nx, ny);
    s_note_set = note;
}

void on_record(const RtCmdHeader* hdr, const void* payload) {
    if (!g_fg.on.load(std::memory_order_relaxed)) return;
    const int op = hdr->op;
    if (!fg_cmd_wanted(op)) return;
    const int at = fg_cmd_add(g_fg.cur, op, hdr->arg, payload, hdr->payload_bytes);
    if ((op >= RT_OP_FLAT_TRI && op <= RT_OP_SHADED_TEX_TRI) || op == RT_OP_PROJECTED_TRI) {
        if (at >= 0 && op == RT_OP_PROJECTED_TRI)
            capture_projected(at, payload, hdr->payload_bytes);
        else if (at >= 0)
            capture(at, op, payload, hdr->payload_bytes);
        s_note_set = false;
    } else if (at >= 0 && op >= RT_OP_FLAT_RECT && op <= RT_OP_TEX_RECT_SCALED) {
        capture_rect(at, op, payload, hdr->payload_bytes);
    }
}

int measure_wanted() { return g_fg.on.load(std::memory_order_relaxed); }

const GlRthFrameGenHooks kHooks = {on_present,     on_tick,           on_draw_area,
                                   on_source_note, on_record,         fg_context_released,
                                   measure_wanted, fg_note_real_cost, fg_frame_boundary,
                                   fg_frames_stale, fg_forget_frames};

// Switching off, or leaving reprojection, frees the generation's GL
// resources when a context is current.
void release() {
    if (SDL_GL_GetCurrentContext()) fg_gl_release();
}

void list_open(int li) {
    fg_cmd_open(li, fg_gl_draw_state());
    s_note_set = false;
}

void real_shown(int li) { fg_gl_real_shown(s_head, li); }

// The in-between frame's time is not the real frame's: the render thread's
// frame measurement pauses around it.
int make_frame(int older, int newer, double phase) {
    rthf_pause();
    const int shown = fg_gl_make_frame(older, newer, phase);
    rthf_resume();
    return shown;
}

const FgRenderOps kOps = {show_payload, make_frame, fg_gl_present_real, release,
                          render_scale, list_open,  real_shown,         fg_gl_capture_real};

}  // namespace

void frame_gen_attach_render_thread(void) {
    fg_set_render_ops(&kOps);
    gl_rth_set_frame_gen_hooks(&kHooks);
}
