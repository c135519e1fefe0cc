// The backend's primitive operations: who draws (GL, the CPU rasteriser or
// both, by the authority modes), untextured triangles, rectangles and lines
// into the flat batch, textured triangles and rectangles into the textured
// batch with their sampling limits, filter word, semi-transparency key and
// replacement image.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/core/gpu_console_rounding.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_depth24.h"
#include "gpu/gl/gl_draw.h"
#include "gpu/gl/gl_hd_cache.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_tex_variants.h"
#include "gpu/gl/gl_texture_banks.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/gl_wide_slots.h"
#include "mods/mod_texture_banks.h"
#include "textures/hd_texture_image.h"

namespace gl_detail {

namespace {

// Turns draw calls into vertices of two shared batches, one flat and one textured, and in some
// modes repeats the same call on the CPU rasteriser. An entry point runs the 24-bit policy check,
// settles who draws, and hands the primitive to the geometry, line or textured-triangle routine.
// Those routines flush the other batch first, so GL sees primitives in the order they were
// submitted. They also flush their own batch when a pending key differs or room runs out. The
// one-shot precise, perspective, projected and depth records apply to a single triangle and are
// cleared once it is drawn.
constexpr float kInv255 = 1.0f / 255.0f;

// Opaque has to be -1 because 0 is itself a blend mode. The textured path later stores this value
// plus 1, which turns opaque into 0.
int current_semi() { return s_semi_en ? s_semi_mode : -1; }

// Called after a GL triangle has used the records, so that the next triangle, which may bring none
// of its own, does not pick up these positions or depths.
void clear_one_shot() {
    s_pc_valid = 0;
    s_pq_valid = 0;
    s_projected_uv_valid = 0;
    s_pz_valid = 0;
}

// A CPU rasteriser draw, faithful to the console while HD texture mode is
// on.
template <typename F>
void cpu_draw(F &&draw) {
    // Outside HD texture mode the rasteriser runs with whatever authority flag it already has.
    if (!s_hd_native_authority) {
        draw();
        return;
    }
    // The previous flag is saved and put back rather than reset to 0, so a caller that had already
    // set it keeps its setting.
    const int keep = s_cpu_raster.faithful_authority();
    s_cpu_raster.set_faithful_authority(1);
    draw();
    s_cpu_raster.set_faithful_authority(keep);
}

// A render pass or a generated frame turns both CPU-authority modes off, since their drawing is
// not to be repeated by the CPU rasteriser. The other reasons for a CPU draw are tested separately
// by the callers.
bool cpu_modes_apply() {
    return (s_cpu_auth_dual || s_hd_native_authority) && !s_pass_active && !s_fg_drawing;
}

// Untextured: the CPU rasteriser draws first without GL, with the 24-bit
// upload skip, or in a CPU-authority mode outside render passes and
// generated frames.
bool untextured_cpu_draws() { return !s_raster_ok || s_depth24_skip_up || cpu_modes_apply(); }

// Textured: who draws and in which order.
enum class TexWho { kCpuOnly, kGlOnly, kCpuThenGl, kGlThenCpu };

// The test of s_raster_ok comes first, so no answer that includes GL can be given while GL cannot
// draw. After that, the 24-bit upload skip or a CPU mode means both draw, and HD texture mode
// alone decides that GL goes first.
TexWho textured_who() {
    if (!s_raster_ok) return TexWho::kCpuOnly;
    if (s_depth24_skip_up || cpu_modes_apply())
        return s_hd_native_authority ? TexWho::kGlThenCpu : TexWho::kCpuThenGl;
    return TexWho::kGlOnly;
}

// Runs the two closures in the order textured_who picks, each at most once. The CPU closure goes
// through cpu_draw, so HD texture mode gets the faithful rasteriser here too.
template <typename Gl, typename Cpu>
void textured_draw(Gl &&gl, Cpu &&cpu) {
    switch (textured_who()) {
        case TexWho::kCpuOnly:
            cpu_draw(cpu);
            break;
        case TexWho::kGlOnly:
            gl();
            break;
        case TexWho::kCpuThenGl:
            cpu_draw(cpu);
            gl();
            break;
        case TexWho::kGlThenCpu:
            gl();
            cpu_draw(cpu);
            break;
    }
}

// Red is in the low five bits, then green, then blue. A channel is scaled by 8, not stretched to
// the full range: 31 becomes 248, or about 0.973, so 0x7FFF is slightly below full white. Alpha is
// left for the caller to fill.
void set_colour15(GeoVertex *v, uint16_t c) {
    v->r = float((c & 31) * 8) * kInv255;
    v->g = float(((c >> 5) & 31) * 8) * kInv255;
    v->b = float(((c >> 10) & 31) * 8) * kInv255;
}

// The CPU-written VRAM queued for upload reaches GL before a draw.
inline void upload_pending() {
    // Drawing with an upload still queued would let the older CPU data land on top of the new
    // primitive, or let it sample stale texels.
    if (up_pending()) flush_cpu_upload();
}

// Dithering needs the setting, the drawing-mode bit and a shaded primitive. s_prim_shaded is
// raised by the shaded entry paths around their call, so flat triangles, rectangles and flat lines
// are not dithered.
bool dither_eligible_geo() { return s_dither_mode != 0 && s_dither_bit && s_prim_shaded; }

// Appends two vertices as a GL line, or six as its quad, to the flat batch.
void line_into_flat(const GeoVertex &a, const GeoVertex &b, int semi, bool as_quad) {
    const GLenum mode = as_quad ? GL_TRIANGLES : GL_LINES;
    // The limit leaves space for the whole primitive: a quad may still join a batch holding
    // exactly kBatchVerts - 6 vertices.
    const int room = as_quad ? kBatchVerts - 6 : kBatchVerts - 2;
    // Lines carry no backdrop gate and no depth test, so a pending batch that has either cannot
    // take them. At scales above 1 a line quad can otherwise share a batch with ordinary
    // triangles.
    if (s_fb_n > 0 && !(s_fb_mode == mode && s_fb_semi == semi && s_fb_mask == s_mask_set && s_fb_gate == 0 &&
                        s_fb_depth == 0 && s_fb_n <= room))
        flush_flat_counted(kFlushLine);
    // An empty batch still holds the keys of the one before it, so all of them are rewritten
    // before the first vertex goes in.
    if (s_fb_n == 0) {
        s_fb_mode = mode;
        s_fb_semi = semi;
        s_fb_mask = s_mask_set;
        s_fb_gate = 0;
        s_fb_depth = 0;
        s_fb_b3d = 0;
    }
    if (as_quad) {
        line_to_quad(a, b, s_fb + s_fb_n);
        s_fb_n += 6;
    } else {
        s_fb[s_fb_n++] = a;
        s_fb[s_fb_n++] = b;
    }
}

}  // namespace

// Appends one triangle to the flat batch without drawing it. Positions are floats in console
// pixels. When precise is set and s_pz_valid holds, the depth of each corner travels in its alpha
// field in place of the plain mask and dither code.
void gpu_geometry(const float xs[3], const float ys[3], const uint16_t cols[3], int semi, bool precise) {
    // The two batches are separate buffers, so pending textured triangles must go out first or
    // this later triangle would end up beneath them.
    flush_tex_counted(kFlushTexturedBeforeFlat);
    upload_pending();
    mark_prim_dirty(xs, ys, 3, precise ? 1 : 0);

    // Backdrop gate of the primitive; PGXP depth mode: opaque precise
    // triangles with depths are depth-tested.
    const int gate = bd_prim_gate(xs, 0), depth = precise ? pgxp_tri_depth_mode(semi) : 0;
    if (depth) depth_before_tri();
    // The bloom key needs a depth for each corner, so it stays 0 for imprecise triangles and for
    // precise ones without depths.
    const int b3d = (s_bloom_src && precise && s_pz_valid) ? 1 : 0;
    // The keys are state for a whole GL draw, so one difference is enough to end the pending
    // batch. The last test keeps three free slots.
    if (s_fb_n > 0 &&
        !(s_fb_mode == GL_TRIANGLES && s_fb_semi == semi && s_fb_mask == s_mask_set && s_fb_gate == gate &&
          s_fb_depth == depth && s_fb_b3d == b3d && s_fb_n <= kBatchVerts - 3))
        flush_flat_counted(kFlushFlatKeys);
    if (s_fb_n == 0) {
        s_fb_mode = GL_TRIANGLES;
        s_fb_semi = semi;
        s_fb_mask = s_mask_set;
        s_fb_gate = gate;
        s_fb_depth = depth;
        s_fb_b3d = b3d;
    }
    const int dither = dither_eligible_geo() ? 1 : 0;
    // Without depths, alpha is a small code: the mask bit, plus kGeoDitherCode when the triangle
    // is dithered.
    const float base = float(s_mask_set) + kGeoDitherCode * float(dither);
    GeoVertex *v = s_fb + s_fb_n;
    for (int i = 0; i < 3; ++i) {
        v[i].x = xs[i];
        v[i].y = ys[i];
        set_colour15(&v[i], cols[i]);
        v[i].a = (precise && s_pz_valid) ? geo_vertex_code(s_mask_set, dither, s_pz[i], s_pgxp_cpersp) : base;
    }
    // A triangle of one colour has no gradient to correct. For the others the colours are copied
    // out, adjusted from the corner positions and written back, leaving position and alpha alone.
    if (cols[0] != cols[1] || cols[1] != cols[2]) {
        float c[3][3] = {{v[0].r, v[0].g, v[0].b}, {v[1].r, v[1].g, v[1].b}, {v[2].r, v[2].g, v[2].b}};
        gpu_corner_colours(xs, ys, c);
        for (int i = 0; i < 3; ++i) {
            v[i].r = c[i][0];
            v[i].g = c[i][1];
            v[i].b = c[i][2];
        }
    }
    // Depth-tested precise triangles grow by the seam width.
    if (depth == 1 && precise && s_pz_valid && s_pgxp_seam) {
        // Widening works on a copy of the depths because it may change them as the corners move;
        // the shared record s_pz stays as it was. The alpha codes are then rebuilt from the new
        // depths, otherwise the moved corners would keep their old depth.
        float z[3] = {s_pz[0], s_pz[1], s_pz[2]};
        if (seam_widen_geo(v, z, s_pgxp_cpersp))
            for (int i = 0; i < 3; ++i) v[i].a = geo_vertex_code(s_mask_set, dither, z[i], s_pgxp_cpersp);
    }
    // The count rises once the three vertices are complete, after the widening that still edits
    // them in place.
    s_fb_n += 3;
    pgxp_tri_log_line('G', depth, semi, xs, ys);
}

// Picks one of three routes by scale and wide surface: batched as a GL line, batched as a quad, or
// drawn at once. Endpoints are whole console pixels, and no precise record, gate or depth applies.
void gpu_geometry_line(const int xs[2], const int ys[2], const uint16_t cols[2], int semi) {
    flush_tex_counted(kFlushTexturedBeforeFlat);
    upload_pending();
    const float fx[2] = {float(xs[0]), float(xs[1])}, fy[2] = {float(ys[0]), float(ys[1])};
    mark_prim_dirty(fx, fy, 2, 0);

    // The same mask and dither code as a triangle without depths, here shared by both ends.
    const float code = float(s_mask_set) + kGeoDitherCode * float(dither_eligible_geo() ? 1 : 0);
    GeoVertex a{fx[0], fy[0], 0, 0, 0, code}, b{fx[1], fy[1], 0, 0, 0, code};
    set_colour15(&a, cols[0]);
    set_colour15(&b, cols[1]);
    if (s_hr_scale == 1 && !(s_hiw && s_hiw_n > 0) && g_wide_cur) {
        // Native scale with a wide surface: batched as a GL line.
        line_into_flat(a, b, semi, false);
        return;
    }
    // A GL line of the default width covers one target pixel, which at scale 4 is a quarter of a
    // console pixel. The quad gives the line its full thickness.
    if (s_out_scale > 1) {
        // The line as its quad at the output scale. In window mode the
        // native-scale VRAM surface draws the line itself (the batch's line
        // list), the tiles its quad.
        if (s_hiw && s_fbl_n >= kLineListMax) flush_flat_counted(kFlushLine);
        // The line list must have room before the quad is appended. If it were flushed afterwards,
        // the quad would leave with the old batch and its list entry would point into the new one.
        line_into_flat(a, b, semi, true);
        if (s_hiw) {
            s_fbl[2 * s_fbl_n] = a;
            s_fbl[2 * s_fbl_n + 1] = b;
            // Records where the quad begins in the flat batch. With 9 vertices pending, the quad
            // takes 9 to 14, s_fb_n becomes 15 and the stored index is 9.
            s_fbl_at[s_fbl_n++] = s_fb_n - 6;
        }
        return;
    }
    // Native scale without a wide surface: the line is drawn at once.
    flush_line_batch(kFlushLine);
    // Any pending batch has just been flushed, so this line goes out by itself straight away and
    // leaves nothing for a later primitive to join.
    line_into_flat(a, b, semi, false);
    flush_flat_batch_impl();
}

namespace {

// The replacement image of a textured draw (HD texture mode only).
struct HdDraw {
    // A texture name of 0 means no replacement. The name is also a batch key, so replaced and
    // unreplaced triangles do not share a batch.
    GpuHdTextureImage image{};
    GLuint tex = 0;
};

}  // namespace

// Resolves positions, coordinates, limits and filter first, then brings VRAM up to date, looks for
// a replacement image, compares the batch keys and finally writes three vertices. Drawing uses the
// precise positions when present, while the limits and the backdrop gate are worked out from the
// integer ones.
void gpu_textured_triangle(const int xi[3], const int yi[3], const int us_in[3], const int vs_in[3],
                           const float cols[3][3], int texpage, int clut_x, int clut_y, int raw, int semi,
                           const UvLimits *given, bool records, const GpuHdTextureImage *image_in) {
    // With records false, as rectangles pass it, a one-shot record still pending for a triangle is
    // ignored.
    const bool precise = records && s_pc_valid;
    float xs[3], ys[3];
    for (int i = 0; i < 3; ++i) {
        xs[i] = precise ? s_pc_x[i] : float(xi[i]);
        ys[i] = precise ? s_pc_y[i] : float(yi[i]);
    }
    const bool persp = records && s_pq_valid;
    const bool projected = records && s_projected_uv_valid;
    const int dither = (s_dither_mode != 0 && s_dither_bit && !raw && !s_prim_rect) ? 1 : 0;
    // A selected mod texture bank is sampled in place of VRAM.
    const GLuint bank = s_selected_bank_tex;
    const int bank_live_clut = bank ? s_selected_bank_live_clut : 0;
    // A bank is sampled with filter 0. Precise, perspective or projected-rectangle draws use the
    // chosen filter, plus 16 when s_tex_lod is on, so filter 1 becomes 17. A plain integer polygon
    // drops filter 2 to 0 and keeps the others.
    int filter;
    if (bank)
        filter = 0;
    else if (precise || persp || (s_prim_rect && projected))
        filter = s_tex_filter + (s_tex_lod ? 16 : 0);
    else
        filter = s_tex_filter == 2 ? 0 : s_tex_filter;

    float u[3], v[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = projected ? s_projected_u[i] : float(us_in[i]);
        v[i] = projected ? s_projected_v[i] : float(vs_in[i]);
    }
    float colours[3][3];
    std::memcpy(colours, cols, sizeof colours);
    UvLimits lim;
    if (given) {
        // A rectangle brings its own limits, computed once for both of its halves, and takes
        // neither the rounding nor the raised coordinates below.
        lim = *given;
    } else if (filter == 0 && !image_in && !s_hd_native_authority) {
        // Nearest texels of a polygon: the console's rounded coordinates
        // and colours (replacement images keep their own placement).
        lim = triangle_uv_range(us_in, vs_in);
        // The limits above come from the untouched integer coordinates, while the floats are
        // rounded here. The filter becomes kRoundedTexels so that the vertices announce
        // coordinates treated this way.
        gpu_round_texel_coords(u, v);
        gpu_corner_colours(xs, ys, colours);
        filter = kRoundedTexels;
    } else {
        int bump[2];
        lim = triangle_uv_limits(xi, yi, us_in, vs_in, persp, bump);
        for (int i = 0; i < 3; ++i) {
            // The raise belongs with the limits computed in the same call. Applying one without
            // the other would let coordinates run past the limits at an edge.
            u[i] += float(bump[0]);
            v[i] += float(bump[1]);
        }
    }

    // The page word packs the column in bits 0 to 3, the row in bit 4 and the depth in bits 7 and
    // 8. For example, 0x95 gives x = 64 * 5 = 320, y = 256 and depth 1.
    const int tpx = 64 * (texpage & 15), tpy = 256 * ((texpage >> 4) & 1);
    int depth = (texpage >> 7) & 3;
    // Depth value 3 is treated as 2, so later code sees 0, 1 or 2.
    if (depth == 3) depth = 2;
    ++s_scene_prims_tex;
    upload_pending();
    if (s_pack_dirty.valid) {
        // A bank's texels are its own; only a live CLUT comes from VRAM.
        if (!bank)
            flush_pack_if_sampling(tpx, tpy, depth, clut_x, clut_y);
        else if (bank_live_clut)
            flush_pack_if_sampling(-1, 0, depth, clut_x, clut_y);
    }

    HdDraw hd;
    // Four fields, five bits apart, form one word, provided each is below 32. Mask x 31 with
    // offset x 2 gives 31 + 2048 = 2079. The word stays under 20 bits, so it survives exactly when
    // it is stored as a float in the vertex.
    const uint32_t window =
        uint32_t(s_tw_mask_x | (s_tw_mask_y << 5) | (s_tw_off_x << 10) | (s_tw_off_y << 15));
    const GpuHdTextureImage *image = nullptr;
    if (image_in) {
        hd.tex = hd_gl_texture_for(image_in);
        // Without a GL texture the image pointer stays null, and the triangle falls back to its
        // normal texels.
        if (hd.tex) image = image_in;
    } else if (s_hd_native_authority && !bank) {
        // The lookup is keyed by the final texel limits, so it has to follow the choice of limits
        // above. Banks are left out because their texels are not VRAM content.
        const int limits[4] = {lim.u0, lim.v0, lim.u1, lim.v1};
        if (gpu_hd_textures_acquire_gl_draw(uint16_t(texpage), uint16_t(clut_x), uint16_t(clut_y), limits,
                                            window, semi >= 0 ? 1 : 0, &hd.image)) {
            hd.tex = hd_gl_texture_for(&hd.image);
            if (hd.tex) image = &hd.image;
        }
    }

    mark_prim_dirty(xs, ys, 3, precise ? 1 : 0);
    // Counterpart of the flush in gpu_geometry: pending flat triangles must be drawn before this
    // one to keep the submission order.
    flush_flat_counted(kFlushFlatBeforeTextured);
    const float gate_xs[3] = {float(xi[0]), float(xi[1]), float(xi[2])};
    const int gate = bd_prim_gate(gate_xs, 1), depth_mode = precise ? pgxp_tri_depth_mode(semi) : 0;
    if (depth_mode) depth_before_tri();
    const int b3d = (s_bloom_src && precise && s_pz_valid) ? 1 : 0;
    const uint64_t cls =
        gl_batch_classify(semi, s_mask_check, mod_texture_bank_batchable(bank != 0, s_mask_check, semi));
    // The low 32 bits hold a signed batch code and the high half is a flag. A value of
    // 0x1FFFFFFFF, for instance, reads as code -1 with isolate set.
    const int code = int(int32_t(uint32_t(cls)));
    const bool isolate = (cls >> 32) != 0;

    // The first difference found sets the reason, and later ones are not counted. Filter and
    // texture window also travel in each vertex, so they split a batch under narrower conditions:
    // the filter while the mask check is on, the window while the mask check is on or window
    // batching is off.
    if (s_tb_n > 0) {
        int reason = -1;
        if (s_tb_bank_tex != bank || s_tb_bank_live_clut != bank_live_clut || s_tb_hd_tex != hd.tex ||
            isolate)
            reason = 0;
        else if (s_tb_semi != code)
            reason = 1;
        else if (s_tb_mask != s_mask_set)
            reason = 2;
        else if (s_mask_check && s_tb_filter != filter)
            reason = 3;
        else if (s_tb_gate != gate)
            reason = 4;
        else if (!(s_twin_batching && !s_mask_check) && s_tb_twin != window)
            reason = 5;
        else if (s_tb_depth != depth_mode || (s_bloom_src && s_tb_b3d != b3d))
            reason = 7;
        if (reason >= 0) {
            ++s_batch_reason[reason];
            flush_tex_counted(kFlushTexturedBreak);
        }
    }
    // Tested separately from the keys because a full batch must end even when they all match. If a
    // key flush has just emptied the batch, this does not count a second reason.
    if (s_tb_n > kBatchVerts - 3) {
        ++s_batch_reason[6];
        flush_tex_counted(kFlushTexturedBreak);
    }
    if (s_tb_n == 0) {
        s_tb_semi = code;
        s_tb_filter = filter;
        s_tb_mask = s_mask_set;
        s_tb_gate = gate;
        s_tb_twin = window;
        s_tb_depth = depth_mode;
        s_tb_b3d = b3d;
        s_tb_bank_tex = bank;
        s_tb_bank_live_clut = bank_live_clut;
        s_tb_hd_tex = hd.tex;
        // Starts from nothing here because the features are gathered over the whole batch.
        s_tb_features = 0;
    }
    // The features of all triangles in the batch are merged, since one draw has to serve them all.
    // A single windowed or filtered triangle raises its bits for the batch.
    s_tb_features |= tex_prim_features(depth, window, filter, image != nullptr, raw != 0, dither != 0);

    TexVertex *tv = s_tb + s_tb_n;
    // Adding 1 moves opaque from -1 to 0, and 8 marks dithering. Blend mode 2 with dither gives 2
    // + 1 + 8 = 11.
    const float semi_field = float(semi + 1 + 8 * dither);
    for (int i = 0; i < 3; ++i) {
        TexVertex &t = tv[i];
        t.x = xs[i];
        t.y = ys[i];
        t.u = u[i];
        t.v = v[i];
        t.r = colours[i][0];
        t.g = colours[i][1];
        t.b = colours[i][2];
        // Alpha carries the coded depth, or 1.0 for a triangle without one.
        t.a = (precise && s_pz_valid) ? tex_depth_code(s_pz[i], s_pgxp_cpersp) : 1.0f;
        t.tpage_x = float(tpx);
        t.tpage_y = float(tpy);
        t.clut_x = float(clut_x);
        t.clut_y = float(clut_y);
        t.depth = float(depth);
        t.raw = raw ? 1.0f : 0.0f;
        t.limits[0] = float(lim.u0);
        t.limits[1] = float(lim.v0);
        t.limits[2] = float(lim.u1);
        t.limits[3] = float(lim.v1);
        t.semi = semi_field;
        // Without a perspective record the field is 0 at all three corners, so a vertex does not
        // inherit q from an earlier batch in the same buffer.
        t.q = persp ? s_pq[i] : 0.0f;
        t.twin = float(window);
        if (image) {
            t.hd_source[0] = float(image->origin_u);
            t.hd_source[1] = float(image->origin_v);
            t.hd_source[2] = float(image->span_u);
            t.hd_source[3] = float(image->span_v);
            t.hd_mode = float(image->source);
        } else {
            t.hd_source[0] = t.hd_source[1] = t.hd_source[2] = t.hd_source[3] = 0.0f;
            t.hd_mode = 0.0f;
        }
        t.filter = float(filter);
    }
    // Depth-tested precise triangles grow by the seam width.
    if (depth_mode == 1 && precise && s_pz_valid && s_pgxp_seam) {
        // As in the flat path, the depths are copied before widening and then written back into
        // alpha, so s_pz keeps the values it was given.
        float z[3] = {s_pz[0], s_pz[1], s_pz[2]};
        if (seam_widen_tex(tv, z, s_pgxp_cpersp))
            for (int i = 0; i < 3; ++i) tv[i].a = tex_depth_code(z[i], s_pgxp_cpersp);
    }
    s_tb_n += 3;
    pgxp_tri_log_line('T', depth_mode, semi, xs, ys);
    // The placement has already been copied into the vertices, so the image acquired here can go.
    // One passed in belongs to the caller and is left alone. hd.image starts out zeroed, so the
    // release also runs when nothing was acquired.
    if (!image_in) gpu_hd_textures_release_image(&hd.image);
    // An isolated triangle leaves at once. Together with the isolate test that flushed the batch
    // before it, this makes it a draw of its own.
    if (isolate) flush_tex_counted(kFlushIsolated);
}

void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                       int texpage, int semi) {
    // Set across both triangles and cleared at the end. While it is set, dithering is off and the
    // filter choice knows it is handling a rectangle.
    s_prim_rect = 1;
    const float c = float(s_mod_r) * kInv255, g = float(s_mod_g) * kInv255, b = float(s_mod_b) * kInv255;
    const float cols[3][3] = {{c, g, b}, {c, g, b}, {c, g, b}};
    // Taken from the coordinates as passed, before the mirrored case below shifts them.
    const UvLimits lim = rect_uv_limits(u0, v0, u1, v1);
    // A mirrored axis is raised by one texel. Running from 15 down to -1 becomes 16 down to 0, so
    // a point just inside the left edge lies slightly under 16, in texel 15. Without the shift it
    // would fall in texel 14.
    if (u1 < u0) {
        ++u0;
        ++u1;
    }
    if (v1 < v0) {
        ++v0;
        ++v1;
    }
    // The right and bottom edges are exclusive. The halves share the diagonal from top right to
    // bottom left, and the same limits go to both.
    const int x0 = x, x1 = x + w, y0 = y, y1 = y + h;
    const int ax[3] = {x0, x1, x0}, ay[3] = {y0, y0, y1};
    const int au[3] = {u0, u1, u0}, av[3] = {v0, v0, v1};
    gpu_textured_triangle(ax, ay, au, av, cols, texpage, clut_x, clut_y, s_mod_raw, semi, &lim, false,
                          nullptr);
    const int bx[3] = {x1, x0, x1}, by[3] = {y0, y1, y1};
    const int bu[3] = {u1, u0, u1}, bv[3] = {v0, v1, v1};
    gpu_textured_triangle(bx, by, bu, bv, cols, texpage, clut_x, clut_y, s_mod_raw, semi, &lim, false,
                          nullptr);
    s_prim_rect = 0;
}

}  // namespace gl_detail

using namespace gl_detail;

namespace {

// Splits the rectangle along the same diagonal as a textured one. Both halves have one colour and
// no precise record, so they skip the corner-colour step and the depth test.
void flat_rect_gl(int x, int y, int w, int h, uint16_t colour) {
    const float x0 = float(x), x1 = float(x + w), y0 = float(y), y1 = float(y + h);
    const uint16_t cols[3] = {colour, colour, colour};
    const float ax[3] = {x0, x1, x0}, ay[3] = {y0, y0, y1};
    gpu_geometry(ax, ay, cols, current_semi(), false);
    const float bx[3] = {x1, x0, x1}, by[3] = {y0, y1, y1};
    gpu_geometry(bx, by, cols, current_semi(), false);
}

// A rectangle over the whole display the current wide surface stands for
// continues across both of its margins, as on the software renderer: the
// parts beyond the rectangle are drawn into that surface only (the VRAM
// columns beside the framebuffer belong to other things).
void wide_full_width_margins(int x, int y, int w, int h, uint16_t colour) {
    // The core is the part between the margins. With a surface 400 wide and margins of 40 it is
    // 320, and a rectangle from 0 to 320 at base 0 without view shift adds the strips -40 to 0 and
    // 320 to 360.
    const int core = g_wide_w - 2 * g_wide_off;
    if (!g_wide_cur || core <= 0 || s_ws_ablate == 1 || s_ws_ablate == 2) return;
    // The rectangle must start at or before the core's left edge and reach its right edge; a
    // narrower one gets no extension.
    if (x > g_wide_cur_base || x + w - g_wide_cur_base < core) return;
    const int lo = g_wide_cur_base - g_wide_off - s_view_shift;
    const int hi = lo + g_wide_w;
    // A rectangle that already spans both margins has nothing left to add.
    if (x <= lo && x + w >= hi) return;
    // s_fb_wide_only is not one of the batch keys, so flushes must bracket it. The first keeps
    // earlier triangles out of the wide-only state, and the second draws the strips before the
    // flag drops.
    flush_flat_counted(kFlushWide);
    s_fb_wide_only = 1;
    if (x > lo) flat_rect_gl(lo, y, x - lo, h, colour);
    if (x + w < hi) flat_rect_gl(x + w, y, hi - x - w, h, colour);
    flush_flat_counted(kFlushWide);
    s_fb_wide_only = 0;
}

// The triangle's positions: the precise ones when given.
void triangle_positions(const int x[3], const int y[3], float fx[3], float fy[3]) {
    for (int i = 0; i < 3; ++i) {
        fx[i] = s_pc_valid ? s_pc_x[i] : float(x[i]);
        fy[i] = s_pc_valid ? s_pc_y[i] : float(y[i]);
    }
}

// The CPU rasteriser takes the integer positions, and GL takes the precise ones when they exist.
void untextured_triangle(const int x[3], const int y[3], const uint16_t cols[3], bool shaded) {
    if (untextured_cpu_draws()) {
        cpu_draw([&] {
            if (shaded)
                s_cpu_raster.draw_gouraud_triangle(x[0], y[0], cols[0], x[1], y[1], cols[1], x[2], y[2],
                                                   cols[2]);
            else
                s_cpu_raster.draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], cols[0]);
        });
    }
    if (!s_raster_ok) return;
    float fx[3], fy[3];
    triangle_positions(x, y, fx, fy);
    s_prim_shaded = shaded ? 1 : 0;
    // The precise argument comes from the same flag that chose the positions above, so the depths
    // are not paired with integer positions.
    gpu_geometry(fx, fy, cols, current_semi(), s_pc_valid != 0);
    s_prim_shaded = 0;
    clear_one_shot();
}

// c24 holds one colour per corner, or is null for the single modulation colour at all three.
void textured_triangle(const int x[3], const int y[3], const int u[3], const int v[3], const uint32_t *c24,
                       int clut_x, int clut_y, int page, int raw) {
    float cols[3][3];
    for (int i = 0; i < 3; ++i) {
        if (c24) {
            // Red is the low byte: 0xFF8040 gives 64, 128 and 255, or about 0.25, 0.50 and 1.0.
            cols[i][0] = float(c24[i] & 0xFF) * kInv255;
            cols[i][1] = float((c24[i] >> 8) & 0xFF) * kInv255;
            cols[i][2] = float((c24[i] >> 16) & 0xFF) * kInv255;
        } else {
            cols[i][0] = float(s_mod_r) * kInv255;
            cols[i][1] = float(s_mod_g) * kInv255;
            cols[i][2] = float(s_mod_b) * kInv255;
        }
    }
    const auto gl = [&] {
        gpu_textured_triangle(x, y, u, v, cols, page, clut_x, clut_y, raw, current_semi(), nullptr, true,
                              nullptr);
    };
    const auto cpu = [&] {
        if (c24)
            s_cpu_raster.draw_shaded_textured_triangle(x[0], y[0], u[0], v[0], c24[0], x[1], y[1], u[1], v[1],
                                                       c24[1], x[2], y[2], u[2], v[2], c24[2], clut_x, clut_y,
                                                       page, raw);
        else
            s_cpu_raster.draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2],
                                                u[2], v[2], clut_x, clut_y, page);
    };
    textured_draw(gl, cpu);
    // The records are dropped after both closures have run, because the GL closure reads them and
    // may be the second to go.
    clear_one_shot();
}

}  // namespace

extern "C" {

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    depth24_policy_check();
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint16_t cols[3] = {colour, colour, colour};
    untextured_triangle(x, y, cols, false);
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    depth24_policy_check();
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint16_t cols[3] = {c0, c1, c2};
    untextured_triangle(x, y, cols, true);
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                int y2, int u2, int v2, int clut_x, int clut_y, int page) {
    depth24_policy_check();
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    textured_triangle(x, y, u, v, nullptr, clut_x, clut_y, page, s_mod_raw);
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                       int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                       int clut_x, int clut_y, int page, int raw) {
    depth24_policy_check();
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    const uint32_t c[3] = {c0, c1, c2};
    textured_triangle(x, y, u, v, c, clut_x, clut_y, page, raw);
}

// The CPU rasteriser gets the size as passed, even when it is empty; GL leaves on an empty one.
// The margins come after the main rectangle because they extend what it has just filled.
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    depth24_policy_check();
    if (untextured_cpu_draws()) cpu_draw([&] { s_cpu_raster.draw_flat_rect(x, y, w, h, colour); });
    if (!s_raster_ok || w <= 0 || h <= 0) return;
    flat_rect_gl(x, y, w, h, colour);
    wide_full_width_margins(x, y, w, h, colour);
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page) {
    depth24_policy_check();
    const auto gl = [&] {
        // The size test sits inside the GL closure, so the CPU rasteriser still receives an empty
        // rectangle. At one texel per pixel u + w is above u, so this route does not reach the
        // mirrored case.
        if (w >= 1 && h >= 1)
            gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, page, current_semi());
    };
    const auto cpu = [&] { s_cpu_raster.draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page); };
    textured_draw(gl, cpu);
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                   int clut_y, int page) {
    depth24_policy_check();
    const auto gl = [&] {
        // Here the end coordinates are free, so u1 below u0 or v1 below v0 reaches the mirrored
        // case in gpu_textured_rect.
        if (w >= 1 && h >= 1)
            gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page, current_semi());
    };
    const auto cpu = [&] {
        s_cpu_raster.draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
    };
    textured_draw(gl, cpu);
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    depth24_policy_check();
    if (untextured_cpu_draws()) cpu_draw([&] { s_cpu_raster.draw_line(x0, y0, x1, y1, colour); });
    if (!s_raster_ok) return;
    const int x[2] = {x0, x1}, y[2] = {y0, y1};
    const uint16_t c[2] = {colour, colour};
    gpu_geometry_line(x, y, c, current_semi());
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    depth24_policy_check();
    if (untextured_cpu_draws()) cpu_draw([&] { s_cpu_raster.draw_shaded_line(x0, y0, c0, x1, y1, c1); });
    if (!s_raster_ok) return;
    const int x[2] = {x0, x1}, y[2] = {y0, y1};
    const uint16_t c[2] = {c0, c1};
    // Raised around the GL call alone, so that the line's vertices can carry the dither code, then
    // lowered so the next flat primitive does not.
    s_prim_shaded = 1;
    gpu_geometry_line(x, y, c, current_semi());
    s_prim_shaded = 0;
}

}  // extern "C"
