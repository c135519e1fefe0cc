// Perspective transformation (RTPS, RTPT): view transform, the console's
// table-driven unsigned Newton-Raphson division, screen saturation and depth
// cue, with the projection enhancements layered on the screen position.

#include <cmath>

#include "devices/gte_arith.h"
#include "devices/gte_commands.h"
#include "devices/gte_hooks.h"
#include "devices/gte_projection_state.h"

namespace Tessary::GTE {

namespace {

// Projects one vertex (RTPS) or three (RTPT) from GTE space to the screen. Each vertex runs
// through translation and rotation in 64 bits, an optional render pose, MAC and IR saturation, the
// depth FIFO, the H/SZ3 quotient, screen scaling and the screen FIFO; the last one also yields the
// depth cue. The command entries clear the flags, pick a vertex body with or without the
// enhancement tests, and summarise the flags at the end. During a replay, statistics, probe,
// publication and precision hooks are skipped while the registers still change.
constexpr std::array<uint8_t, 257> build_div_table() {
    std::array<uint8_t, 257> t{};
    for (int i = 0; i <= 256; ++i) {
        // Entry 0 is 1025 / 2 - 257 = 255. Entry 256 comes out at 256 - 257 = -1, which is why
        // negative values are clamped to 0.
        const int v = ((0x40000 / (i + 0x100)) + 1) / 2 - 0x101;
        t[size_t(i)] = uint8_t(v < 0 ? 0 : v);
    }
    return t;
}

}  // namespace

constinit const std::array<uint8_t, 257> s_gte_div_table = build_div_table();

namespace {

inline int64_t round_away(double v) { return std::llround(v); }

inline bool dome_site_matches() {
    // On MIPS the return address lies after the jump and its delay slot, so the call itself is 8
    // bytes earlier: 0x00012348 stands for a call at 0x00012340.
    const uint32_t site = (s_gte_caller_ra - 8u) & 0x1FFFFFFFu;
    for (int32_t i = 0; i < s_ws_dome_call_sites_n; ++i)
        if (s_ws_dome_call_sites[i] == site) return true;
    return false;
}

inline bool present_native_43() { return g_gte_hooks.present_native_43 && g_gte_hooks.present_native_43(); }

inline void note_depth(uint32_t sz3, bool replay) {
    if (replay) return;
    if (int32_t(sz3) < s_ws_sz_min) s_ws_sz_min = int32_t(sz3);
    if (int32_t(sz3) > s_ws_sz_max) s_ws_sz_max = int32_t(sz3);
    s_ws_sz_n += 1;
}

// Whether no projection enhancement is switched on: no render pose or pose
// rotation, no widescreen squeeze or dome expansion and no field-of-view
// scale. A vertex then takes the console's path with none of their tests.
inline bool projection_plain() {
    // The integer switches are joined with a bitwise OR so that one comparison covers all three.
    return (s_render_pose.projective | uint32_t(s_render_rotate) | uint32_t(s_ws_dome_on)) == 0 &&
           s_ws_xnum == s_ws_xden && s_h_scale_num == s_h_scale_den;
}

// One vertex; replay is whether a replay is in progress, which no step of a
// command changes. Without kEnhanced the enhancements are known to be off.
template <bool kEnhanced>
inline __attribute__((always_inline)) void rtp_vertex_inline(GTEState &s, int vector, bool last,
                                                             uint32_t command, bool replay) {
    const uint32_t sh = cmd_shift(command);
    const bool lm = cmd_lm(command);
    const bool sf = sh != 0;
    const int32_t vx = s.v[3 * vector], vy = s.v[3 * vector + 1], vz = s.v[3 * vector + 2];

    // 1. Modes.
    const GteRenderPose &pose = s_render_pose;
    // A projective pose needs the hook's consent for its double-precision forms; the integer form
    // in step 13 looks only at the pose.
    const bool projective = kEnhanced && pose.projective != 0 && g_gte_hooks.projective_enabled &&
                            g_gte_hooks.projective_enabled();
    const bool use_double = projective && pose.use_double_matrix != 0;
    const bool rotate = kEnhanced && s_render_rotate != 0;

    // 2. Translation, with the view offset when no pose transform applies.
    int64_t t[3] = {s.tr[0], s.tr[1], s.tr[2]};
    // The view offset is not part of projection_plain, so this also runs in the plain body. With a
    // rotation it is added after the pose instead, and the double matrix brings its own
    // translation.
    if (!rotate && !use_double) {
        t[0] += s_render_view.x;
        t[1] += s_render_view.y;
        t[2] += s_render_view.z;
    }

    // 3. View transform; the last sum of each row is not wrapped.
    int64_t r[3];
#pragma GCC unroll 3
    for (int row = 0; row < 3; ++row) {
        // The factor 4096 lifts the translation to the scale of the 4.12 matrix products, so r
        // keeps 12 fractional bits.
        int64_t acc = t[row] * 4096 + int64_t(mat(s.rt, 3 * row)) * vx;
        acc = mac_wrap(s, row + 1, acc);
        acc += int64_t(mat(s.rt, 3 * row + 1)) * vy;
        acc = mac_wrap(s, row + 1, acc);
        acc += int64_t(mat(s.rt, 3 * row + 2)) * vz;
        r[row] = acc;
    }

    // 4. Render pose.
    if (kEnhanced && rotate) {
        const int32_t *m = pose.rotation;
        const int64_t view[3] = {s_render_view.x, s_render_view.y, s_render_view.z};
        // Results are collected apart from r, because each row still needs all three of the old
        // components.
        int64_t out[3];
        for (int row = 0; row < 3; ++row)
            out[row] = ((m[3 * row] * r[0] + m[3 * row + 1] * r[1] + m[3 * row + 2] * r[2]) >> 12) +
                       view[row] * 4096;
        r[0] = out[0];
        r[1] = out[1];
        r[2] = out[2];
    }
    if (kEnhanced && use_double) {
        const double *m = pose.matrix;
        int64_t out[3];
        for (int row = 0; row < 3; ++row) {
            // The parentheses fix the order of the additions; doubles round after each one, so
            // another grouping could change the last bit.
            const double acc = ((m[3 * row] * double(r[0]) + 4096.0 * pose.translation[row]) +
                                m[3 * row + 1] * double(r[1])) +
                               m[3 * row + 2] * double(r[2]);
            out[row] = round_away(acc);
        }
        r[0] = out[0];
        r[1] = out[1];
        r[2] = out[2];
    }
    const int64_t X = r[0], Y = r[1], Z = r[2];

    // 5-6. Range test without wrap, MAC1..3, IR1/IR2.
    mac_test(s, 1, X);
    mac_test(s, 2, Y);
    mac_test(s, 3, Z);
    s.mac[1] = int32_t(X >> sh);
    s.mac[2] = int32_t(Y >> sh);
    s.mac[3] = int32_t(Z >> sh);
    s.ir[1] = ir_sat(s, 1, s.mac[1], lm);
    s.ir[2] = ir_sat(s, 2, s.mac[2], lm);

    // 7. Depth: IR3's flag follows Z >> 12, not the clamp of MAC3.
    const int32_t z = int32_t(Z >> 12);
    {
        const int32_t lower = lm ? 0 : -0x8000;
        int32_t ir3 = s.mac[3];
        if (ir3 < lower) ir3 = lower;
        if (ir3 > 0x7FFF) ir3 = 0x7FFF;
        s.ir[3] = int16_t(ir3);
        // Without the shift, Z = 0x8000 gives MAC3 = 32768 and IR3 is clamped to 0x7FFF, yet z is
        // 8 and no flag is raised.
        if (z < -0x8000 || z > 0x7FFF) s.flag |= GTE_FLAG_IR3;
    }
    // The depth FIFO moves before the new SZ3 is written, or the previous depth would be lost.
    s.sz[0] = s.sz[1];
    s.sz[1] = s.sz[2];
    s.sz[2] = s.sz[3];
    if (z < 0) {
        s.sz[3] = 0;
        s.flag |= GTE_FLAG_SZ3_OTZ;
    } else if (z > 0xFFFF) {
        s.sz[3] = 0xFFFF;
        s.flag |= GTE_FLAG_SZ3_OTZ;
    } else {
        s.sz[3] = uint16_t(z);
    }
    const uint32_t sz3 = s.sz[3];

    // 8. Division.
    const uint32_t hs = kEnhanced ? gte_h_scaled(s) : s.h;
    uint32_t q;
    // The test keeps the quotient below 2.0 and also rules out SZ3 = 0. H = 320 with SZ3 = 160
    // already fails it (320 < 320) and takes the largest quotient with the divide flag.
    if (hs < 2u * sz3) {
        q = gte_divide(hs, sz3);
    } else {
        q = 0x1FFFF;
        s.flag |= GTE_FLAG_DIVIDE;
    }

    // 9-10. Screen accumulation with widescreen squeeze and dome expansion.
    int64_t sx = int64_t(s.ir[1]) * q;
    int32_t factor_num = 1, factor_den = 1;
    bool x_scaled = false;
    const bool xs = s_ws_xnum != s_ws_xden;
    if (kEnhanced && (xs || s_ws_dome_on)) {
        // The squeeze is left out for vertices issued from a listed dome site and while the
        // picture is presented in native 4:3.
        const bool wide = xs && !dome_site_matches() && !present_native_43();
        bool try_dome = !wide;
        bool counted = false;  // depth statistics already hold this vertex
        if (wide) {
            bool scale = true;
            if (s_ws_suppress) {
                note_depth(sz3, replay);
                counted = true;
                // With suppression on, vertices at or beyond the threshold keep their full width,
                // and may still be expanded as dome; nearer ones are squeezed as usual.
                if (int32_t(sz3) >= s_ws_far_threshold) {
                    if (!replay) s_ws_sz_far += 1;
                    scale = false;
                    try_dome = s_ws_dome_on != 0;
                }
            }
            if (scale) {
                // Scaling comes before OFX is added, so the picture shrinks around the projection
                // centre: at 3/4 an offset of 100 pixels becomes 75.
                sx = sx * s_ws_xnum / s_ws_xden;
                factor_num = s_ws_xnum;
                factor_den = s_ws_xden;
                x_scaled = true;
            }
        }
        if (try_dome && s_ws_dome_on && s_ws_dome_num != s_ws_dome_den && !present_native_43()) {
            if (!counted) note_depth(sz3, replay);
            if (int32_t(sz3) >= s_ws_far_threshold) {
                // A vertex arriving from the suppression branch has already been counted as far.
                if (!replay && !counted) s_ws_sz_far += 1;
                // At 48/36 an offset of 99 pixels becomes 132.
                sx = sx * s_ws_dome_num / s_ws_dome_den;
                factor_num = s_ws_dome_num;
                factor_den = s_ws_dome_den;
            }
        }
    }
    sx += s.ofx;
    int64_t sy = int64_t(s.ir[2]) * q + s.ofy;

    // 11-12. Dome probe and post-effects publication.
    if (!replay) {
        if (s_dome_probe_on) gte_dome_probe_note(sz3);
        // Publishes the guest's own H, without the field-of-view scale.
        gte_postfx_projection_note(s.h, s.ofx, s.ofy);
    }

    // 13. Projective pose, integer form.
    bool pose_projected = false;
    // Replaces both screen sums, so any squeeze or dome factor applied above is dropped and the
    // recorded factor goes back to 1.
    if (kEnhanced && pose.projective != 0 && sz3 != 0) {
        int64_t a = int64_t(s.ir[1]) * pose.focal_x / int64_t(sz3);
        int64_t b = int64_t(s.ir[2]) * pose.focal_y / int64_t(sz3);
        if (pose.reference_h != 0) {
            // The focal values hold at reference_h; with H = 240 against a reference of 320 the
            // offset shrinks to 3/4.
            a = a * int64_t(hs) / int64_t(pose.reference_h);
            b = b * int64_t(hs) / int64_t(pose.reference_h);
        }
        sx = int64_t(s.ofx) + pose.screen_offset_x + a;
        sy = int64_t(s.ofy) + pose.screen_offset_y + b;
        factor_num = factor_den = 1;
        x_scaled = false;
        pose_projected = true;
    }

    // 14. Projective pose, exact form.
    if (kEnhanced && Z > 4095 && projective && sf && !lm) {
        const double e = pose.reference_h != 0 ? double(hs) / double(pose.reference_h) : 1.0;
        sx = int64_t(s.ofx) + pose.screen_offset_x +
             round_away(double(pose.focal_x) * double(X) / double(Z) * e);
        sy = int64_t(s.ofy) + pose.screen_offset_y +
             round_away(double(pose.focal_y) * double(Y) / double(Z) * e);
    }

    // 15. Screen saturation and the SXY FIFO push.
    auto screen = [&](int64_t v, uint32_t sat_bit) -> int32_t {
        // Overflow is judged on the whole 16.16 sum, which is clamped and not wrapped: 1024 << 16
        // raises no MAC0 flag but gives 1023 with the saturation flag.
        if (v > INT32_MAX)
            s.flag |= GTE_FLAG_MAC0_POS;
        else if (v < INT32_MIN)
            s.flag |= GTE_FLAG_MAC0_NEG;
        int64_t c = v >> 16;
        if (c < -0x400) {
            c = -0x400;
            s.flag |= sat_bit;
        } else if (c > 0x3FF) {
            c = 0x3FF;
            s.flag |= sat_bit;
        }
        return int32_t(c);
    };
    const int32_t SX = screen(sx, GTE_FLAG_SX2);
    const int32_t SY = screen(sy, GTE_FLAG_SY2);
    s.sxy[0] = s.sxy[1];
    s.sxy[1] = s.sxy[2];
    // SX is masked to 16 bits, or the sign bits of a negative X would overwrite SY.
    s.sxy[2] = s.sxy[3] = (uint32_t(SY) << 16) | (uint32_t(SX) & 0xFFFFu);
    // This hook runs during a replay too, unlike the ones below.
    if (g_gte_hooks.note_sxy) g_gte_hooks.note_sxy(SX, SY);

    // 16-18. Precise-vertex tracking and geometry correction.
    if (g_gte_hooks.pgxp_vertex && !replay && gte_vertex_call_on(g_gte_hooks.pgxp_vertex_on)) {
        GteVertexNote note;
        note.x = X;
        note.y = Y;
        note.z = Z;
        // Passes the screen sums from before saturation, so the receiver gets the fraction and any
        // part beyond the screen limits; sxy2 is the clamped point the guest sees.
        note.sx = sx;
        note.sy = sy;
        note.shift = sh;
        note.ir1 = s.ir[1];
        note.ir2 = s.ir[2];
        note.mac1 = s.mac[1];
        note.mac2 = s.mac[2];
        note.sz3 = sz3;
        note.h_scaled = hs;
        note.ofx = s.ofx;
        note.ofy = s.ofy;
        note.factor_num = factor_num;
        note.factor_den = factor_den;
        note.sxy2 = s.sxy[2];
        note.command = command;
        note.pose_projected = pose_projected;
        note.x_scaled = x_scaled;
        g_gte_hooks.pgxp_vertex(note);
    }
    if (g_gte_hooks.geom_store && !replay && gte_vertex_call_on(g_gte_hooks.geom_store_on))
        g_gte_hooks.geom_store(SX, SY, sx, sy);

    // 19. Depth cue (last vertex only).
    if (last) {
        // Uses the same quotient as the screen position, so a field-of-view scale also shifts the
        // depth cue. IR0 is this sum >> 12, limited to 0..0x1000: a sum of 0x800000 gives 0x800.
        const int64_t m = int64_t(s.dqa) * q + s.dqb;
        s.mac[0] = int32_t(m);
        if (m > INT32_MAX) {
            s.flag |= GTE_FLAG_MAC0_POS | GTE_FLAG_IR0;
            s.ir[0] = 0x1000;
        } else if (m < INT32_MIN) {
            s.flag |= GTE_FLAG_MAC0_NEG | GTE_FLAG_IR0;
            s.ir[0] = 0;
        } else {
            int64_t ir0 = m >> 12;
            if (ir0 < 0) {
                ir0 = 0;
                s.flag |= GTE_FLAG_IR0;
            } else if (ir0 > 0x1000) {
                ir0 = 0x1000;
                s.flag |= GTE_FLAG_IR0;
            }
            s.ir[0] = int16_t(ir0);
        }
    }
}

// The vertex as a call of its own.
template <bool kEnhanced>
__attribute__((noinline)) void rtp_vertex(GTEState &s, int vector, bool last, uint32_t command, bool replay) {
    rtp_vertex_inline<kEnhanced>(s, vector, last, command, replay);
}

}  // namespace

// Neither clears nor summarises the flags, so a caller has to do both around it, as gte_rtps does.
void gte_rtps_internal(GTEState &s, int vector, bool last, uint32_t command) {
    if (projection_plain())
        rtp_vertex<false>(s, vector, last, command, gte_replaying());
    else
        rtp_vertex<true>(s, vector, last, command, gte_replaying());
}

void gte_rtps(GTEState &s, uint32_t command) {
    s.flag = 0;
    gte_rtps_internal(s, 0, true, command);
    flag_summary(s);
}

void gte_rtpt(GTEState &s, uint32_t command) {
    s.flag = 0;
    // Read once for all three vertices, as the replay state does not change within a command.
    const bool replay = gte_replaying();
    if (projection_plain()) {
        // The order matters: each vertex pushes the FIFOs, so the first ends in SXY0 and SZ1 and
        // the third in SXY2 and SZ3. MAC and IR keep the third vertex's values, while flags gather
        // from all three.
        rtp_vertex_inline<false>(s, 0, false, command, replay);
        rtp_vertex_inline<false>(s, 1, false, command, replay);
        rtp_vertex_inline<false>(s, 2, true, command, replay);
    } else {
        rtp_vertex<true>(s, 0, false, command, replay);
        rtp_vertex<true>(s, 1, false, command, replay);
        rtp_vertex<true>(s, 2, true, command, replay);
    }
    // Must follow the last vertex, because the error bit is derived from the flags raised before
    // it.
    flag_summary(s);
}

}  // namespace Tessary::GTE
