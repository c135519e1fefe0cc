// The Vulkan renderer's batched drawing: untextured triangles, rectangles
// and lines into the geometry batch, textured triangles and sprites into
// the textured batch, and the flushes that record each batch into the work
// command buffer with the pipeline of its blend type and mask mode.

#include <algorithm>
#include <cmath>

#include "gpu/core/gpu_console_rounding.h"
#include "gpu/vulkan/vk_draw.h"
#include "gpu/vulkan/vk_draw_entry.h"
#include "gpu/vulkan/vk_programs.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_state.h"
#include "gpu/vulkan/vk_wide.h"

VkDrawCounters s_draw_counts = {};
int s_geo_semi = -2, s_geo_mask = 0, s_geo_check = 0;
VkVramRect s_geo_bbox = {};
int s_geo_mirror_suppress = 0;
int s_tb_semi = -2, s_tb_mask = 0, s_tb_check = 0, s_tb_filter = 0;
int s_tb_twin[4] = {};

namespace {

VkGeoVertex *geo_arena() { return static_cast<VkGeoVertex *>(s_vmap); }
VkTexVertex *tex_arena() { return static_cast<VkTexVertex *>(s_tmap); }

void clear_one_shot() {
    s_pc_valid = 0;
    s_pq_valid = 0;
}

// Room for three more vertices in an arena: the open batch is flushed
// first, and when even an empty batch at the current base has no room the
// queue is synchronised, which moves the base back to the start.
void make_room(uint32_t *base, const uint32_t *count, uint32_t limit, void (*flush)()) {
    if (*base + *count + 3 <= limit) return;
    flush();
    if (*base + 3 > limit) vk_gpu_sync_internal();
}

void widen(VkVramRect *r, float x, float y) {
    vk_rect_merge(r, int(std::floor(x)), int(std::floor(y)), int(std::ceil(x)), int(std::ceil(y)));
}

// Clips an inclusive rectangle to the draw area and merges what remains
// into the pack-dirty rectangle.
void mark_drawn(int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, std::max(s_da_x1, 0));
    y1 = std::max(y1, std::max(s_da_y1, 0));
    x2 = std::min(x2, std::min(s_da_x2, 1023));
    y2 = std::min(y2, std::min(s_da_y2, 511));
    if (x1 <= x2 && y1 <= y2) vk_rect_merge(&s_pack_dirty, x1, y1, x2, y2);
}

// The untextured batch takes the primitive's state, flushing first when
// the open batch was opened with another.
void geo_begin(int semi) {
    vk_flush_cpu_upload();
    vk_flush_tex_batch();
    if (s_vcount > 0 && (semi != s_geo_semi || s_mask_set != s_geo_mask || s_mask_check != s_geo_check))
        vk_flush_geometry();
    if (s_vcount == 0) {
        s_geo_semi = semi;
        s_geo_mask = s_mask_set;
        s_geo_check = s_mask_check;
    }
}

int semi_value() { return s_semi_en ? s_semi_mode : -1; }

// A 15-bit colour's channels as the 8-bit values c << 3, over 255: the
// VRAM image holds what uploads write, and the pack cuts it back to c.
void colour15(uint16_t c, float *rgb) {
    rgb[0] = float((c & 31) << 3) / 255.0f;
    rgb[1] = float(((c >> 5) & 31) << 3) / 255.0f;
    rgb[2] = float(((c >> 10) & 31) << 3) / 255.0f;
}

void geo_triangle(const float *x, const float *y, const uint16_t *c) {
    make_room(&s_vbase, &s_vcount, VK_GEO_ARENA_VERTS, vk_flush_geometry);
    VkGeoVertex *v = geo_arena() + s_vbase + s_vcount;
    float rgb[3][3];
    for (int i = 0; i < 3; ++i) colour15(c[i], rgb[i]);
    if (c[0] != c[1] || c[1] != c[2]) gpu_corner_colours(x, y, rgb);
    for (int i = 0; i < 3; ++i) {
        v[i] = VkGeoVertex{x[i], y[i], rgb[i][0], rgb[i][1], rgb[i][2], float(s_geo_mask)};
        widen(&s_geo_bbox, x[i], y[i]);
    }
    s_vcount += 3;
}

void queue_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    if (s_ready && s_vmap) {
        geo_begin(semi_value());
        float x[3] = {float(x0), float(x1), float(x2)}, y[3] = {float(y0), float(y1), float(y2)};
        if (s_pc_valid)
            for (int i = 0; i < 3; ++i) {
                x[i] = s_pc_x[i];
                y[i] = s_pc_y[i];
            }
        const uint16_t c[3] = {c0, c1, c2};
        geo_triangle(x, y, c);
    }
    clear_one_shot();
}

// A line becomes a quad reaching half a pixel to each side of it.
void line_quad(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (!s_ready || !s_vmap) return;
    geo_begin(semi_value());
    const float dx = float(x1 - x0), dy = float(y1 - y0);
    const float len2 = dx * dx + dy * dy;
    if (len2 <= 0.0001f) {
        // A line of no length is the 1 x 1 square around its point (offsets
        // along one diagonal would give triangles of no area).
        const float px = float(x0), py = float(y0);
        const float sx[3] = {px - 0.5f, px + 0.5f, px + 0.5f}, sy[3] = {py - 0.5f, py - 0.5f, py + 0.5f};
        const uint16_t sc[3] = {c0, c0, c0};
        geo_triangle(sx, sy, sc);
        const float tx[3] = {px - 0.5f, px + 0.5f, px - 0.5f}, ty[3] = {py - 0.5f, py + 0.5f, py + 0.5f};
        geo_triangle(tx, ty, sc);
        return;
    }
    const float k = 0.5f / std::sqrt(len2);
    const float ox = -dy * k, oy = dx * k;
    const float ax = float(x0) + ox, ay = float(y0) + oy, bx = float(x1) + ox, by = float(y1) + oy;
    const float cx = float(x1) - ox, cy = float(y1) - oy, dx2 = float(x0) - ox, dy2 = float(y0) - oy;
    const float t1x[3] = {ax, bx, cx}, t1y[3] = {ay, by, cy};
    const uint16_t t1c[3] = {c0, c1, c1};
    geo_triangle(t1x, t1y, t1c);
    const float t2x[3] = {ax, cx, dx2}, t2y[3] = {ay, cy, dy2};
    const uint16_t t2c[3] = {c0, c1, c0};
    geo_triangle(t2x, t2y, t2c);
}

// One axis of a textured primitive's clamp window.
struct Axis {
    int lo, hi;  // clamp window, 0..255
    int raise;   // 1 when every coordinate moves up by one texel
};

Axis block_rule(int cmin, int cmax, int raise) {
    if ((cmin >> 8) == (cmax >> 8)) return Axis{cmin & 255, cmax & 255, raise};
    return Axis{0, 255, raise};
}

int sign(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The window of a triangle's coordinate: the last texel towards which the
// coordinate grows is not sampled, and a coordinate that falls across the
// triangle is read one texel further.
Axis triangle_axis(const int *c, const int *x, const int *y, int64_t area) {
    int cmin = std::min({c[0], c[1], c[2]}), cmax = std::max({c[0], c[1], c[2]});
    int g = 0;
    if (!s_pq_valid && area != 0) {
        const int64_t sc =
            int64_t(c[0]) * (y[1] - y[2]) + int64_t(c[1]) * (y[2] - y[0]) + int64_t(c[2]) * (y[0] - y[1]);
        const int64_t tc =
            int64_t(c[0]) * (x[2] - x[1]) + int64_t(c[1]) * (x[0] - x[2]) + int64_t(c[2]) * (x[1] - x[0]);
        if (tc == 0)
            g = sign(area) * sign(sc);
        else if (sc == 0)
            g = sign(area) * sign(tc);
        if (cmin < cmax) {
            if (g > 0) --cmax;
            if (g < 0) ++cmin;
        }
    }
    return block_rule(cmin, cmax, g < 0 ? 1 : 0);
}

Axis sprite_axis(int c0, int c1) {
    int cmin = std::min(c0, c1), cmax = std::max(c0, c1);
    if (c1 - c0 >= 1 && cmin < cmax) --cmax;
    if (c1 - c0 < 0 && cmin < cmax) ++cmin;
    return block_rule(cmin, cmax, c1 < c0 ? 1 : 0);
}

bool overlaps(const VkVramRect &r, int x1, int y1, int x2, int y2) {
    return r.valid && r.x1 <= x2 && x1 <= r.x2 && r.y1 <= y2 && y1 <= r.y2;
}

struct TexCall {
    float x[3], y[3];
    float u[3], v[3];
    float rgb[3][3];
    Axis ua, va;
    int tpage, clut_x, clut_y, semi, raw;  // raw: 1 unmodulated, + kVkRoundedTexels
    bool precise;
};

// The raw field's mark of a polygon whose texel coordinates are the
// console's rounded ones: the textured program moves each pixel's
// coordinate to the console's sample point.
constexpr int kVkRoundedTexels = 2;

// Queues one textured triangle into the textured batch.
void tex_triangle(const TexCall &t) {
    const int page_x = (t.tpage & 15) * 64, page_y = (t.tpage & 16) ? 256 : 0;
    int depth = (t.tpage >> 7) & 3;
    if (depth == 3) depth = 2;
    vk_flush_geometry();
    vk_flush_cpu_upload();
    if (s_pack_dirty.valid) {
        static const int kPageWidth[3] = {64, 128, 256};
        bool hit = overlaps(s_pack_dirty, page_x, page_y, page_x + kPageWidth[depth] - 1, page_y + 255);
        if (!hit && depth < 2)
            hit = overlaps(s_pack_dirty, t.clut_x, t.clut_y, t.clut_x + (depth == 0 ? 15 : 255), t.clut_y);
        if (hit) {
            vk_flush_tex_batch();
            vk_pack_flush();
        }
    }
    const int twin[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};
    if (s_tcount > 0 &&
        !(t.semi == -1 && s_tb_semi == -1 && s_tb_mask == s_mask_set && s_tb_check == s_mask_check &&
          s_tb_filter == s_texfilter && std::equal(twin, twin + 4, s_tb_twin)))
        vk_flush_tex_batch();
    make_room(&s_tbase, &s_tcount, VK_TEX_ARENA_VERTS, vk_flush_tex_batch);
    if (s_tcount == 0) {
        s_tb_semi = t.semi;
        s_tb_mask = s_mask_set;
        s_tb_check = s_mask_check;
        s_tb_filter = s_texfilter;
        std::copy(twin, twin + 4, s_tb_twin);
    }
    VkTexVertex *v = tex_arena() + s_tbase + s_tcount;
    for (int i = 0; i < 3; ++i) {
        v[i] = VkTexVertex{t.x[i],
                           t.y[i],
                           t.u[i] + float(t.ua.raise),
                           t.v[i] + float(t.va.raise),
                           t.rgb[i][0],
                           t.rgb[i][1],
                           t.rgb[i][2],
                           1.0f,
                           float(page_x),
                           float(page_y),
                           float(t.clut_x),
                           float(t.clut_y),
                           float(depth),
                           float(t.raw),
                           float(t.ua.lo),
                           float(t.va.lo),
                           float(t.ua.hi),
                           float(t.va.hi),
                           s_pq_valid ? s_pq[i] : 0.0f};
    }
    s_tcount += 3;
    const float fx1 = std::min({t.x[0], t.x[1], t.x[2]}), fx2 = std::max({t.x[0], t.x[1], t.x[2]});
    const float fy1 = std::min({t.y[0], t.y[1], t.y[2]}), fy2 = std::max({t.y[0], t.y[1], t.y[2]});
    const int grow = t.precise ? 1 : 0;
    mark_drawn(int(std::floor(fx1)), int(std::floor(fy1)), int(std::floor(fx2)) + grow,
               int(std::floor(fy2)) + grow);
    s_gpu_dirty = 1;
}

// Modulation colours in units of 1/128 (128 leaves a texel as it is),
// passed as the 8-bit value / 255.
void modulation(uint32_t r, uint32_t g, uint32_t b, float *rgb) {
    rgb[0] = float(r & 255) / 255.0f;
    rgb[1] = float(g & 255) / 255.0f;
    rgb[2] = float(b & 255) / 255.0f;
}

// The clamp window of a nearest-sampled polygon: its rounded coordinates
// never leave the range of its vertices' ones.
Axis rounded_axis(const int *c) {
    return block_rule(std::min({c[0], c[1], c[2]}), std::max({c[0], c[1], c[2]}), 0);
}

void gpu_textured_triangle(const int *x, const int *y, const int *u, const int *v, const uint32_t *c,
                           int clut_x, int clut_y, int tpage, int raw) {
    if (s_ready && s_tmap) {
        TexCall t{};
        const bool rounded = s_texfilter == 0;
        if (rounded) {
            t.ua = rounded_axis(u);
            t.va = rounded_axis(v);
        } else {
            const int64_t area = int64_t(x[1] - x[0]) * (y[2] - y[0]) - int64_t(x[2] - x[0]) * (y[1] - y[0]);
            t.ua = triangle_axis(u, x, y, area);
            t.va = triangle_axis(v, x, y, area);
        }
        t.precise = s_pc_valid != 0;
        for (int i = 0; i < 3; ++i) {
            t.x[i] = t.precise ? s_pc_x[i] : float(x[i]);
            t.y[i] = t.precise ? s_pc_y[i] : float(y[i]);
            t.u[i] = float(u[i]);
            t.v[i] = float(v[i]);
            modulation(c[i] & 255, (c[i] >> 8) & 255, (c[i] >> 16) & 255, t.rgb[i]);
        }
        t.raw = raw != 0 ? 1 : 0;
        if (rounded) {
            // The console's rounded coordinates and colours.
            gpu_round_texel_coords(t.u, t.v);
            gpu_corner_colours(t.x, t.y, t.rgb);
            t.raw |= kVkRoundedTexels;
        }
        t.tpage = tpage;
        t.clut_x = clut_x;
        t.clut_y = clut_y;
        t.semi = semi_value();
        tex_triangle(t);
    }
    clear_one_shot();
}

void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                       int tpage) {
    if (w < 1 || h < 1) return;
    if (!s_ready || !s_tmap) return;
    TexCall t{};
    t.ua = sprite_axis(u0, u1);
    t.va = sprite_axis(v0, v1);
    t.tpage = tpage;
    t.clut_x = clut_x;
    t.clut_y = clut_y;
    t.semi = semi_value();
    t.raw = s_mod_raw;
    float rgb[3];
    modulation(uint32_t(s_mod_r), uint32_t(s_mod_g), uint32_t(s_mod_b), rgb);
    for (auto &c : t.rgb) std::copy(rgb, rgb + 3, c);
    const float X0 = float(x), X1 = float(x + w), Y0 = float(y), Y1 = float(y + h);
    const float U0 = float(u0), U1 = float(u1), V0 = float(v0), V1 = float(v1);
    const float ax[3] = {X0, X1, X0}, ay[3] = {Y0, Y0, Y1}, au[3] = {U0, U1, U0}, av[3] = {V0, V0, V1};
    const float bx[3] = {X1, X0, X1}, by[3] = {Y0, Y1, Y1}, bu[3] = {U1, U0, U1}, bv[3] = {V0, V1, V1};
    for (int k = 0; k < 2; ++k) {
        const float *px = k ? bx : ax, *py = k ? by : ay, *pu = k ? bu : au, *pv = k ? bv : av;
        std::copy(px, px + 3, t.x);
        std::copy(py, py + 3, t.y);
        std::copy(pu, pu + 3, t.u);
        std::copy(pv, pv + 3, t.v);
        tex_triangle(t);
    }
}

void push_geo(VkCommandBuffer cb, float shift, float half_width) {
    const VkGeoPush push{vk_draw_bias(), shift, half_width};
    p_vkCmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, &push);
}

void set_ref(VkCommandBuffer cb, int ref) {
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, uint32_t(ref));
}

// One draw of the textured batch: the pipeline for a pass of the batch,
// bound with its stencil reference and pass number.
struct TexPass {
    VkPipeline pipe;
    int ref, pass;
};

// The passes of a textured batch: semi-transparent batches draw texels
// without bit 15 unblended and those with it blended; opaque batches draw
// every texel, then mark the texels with bit 15 in the stencil alone.
int tex_passes(TexPass *out) {
    const int check = s_tb_check, set = s_tb_mask;
    const int first_mode = check ? (set ? VK_MASK_CHECK_SET : VK_MASK_CHECK) : VK_MASK_NONE;
    const int first_ref = check ? 0 : set;
    const int second_mode = check ? VK_MASK_CHECK_SET : VK_MASK_NONE;
    const int second_ref = check ? 0 : 1;
    if (s_tb_semi >= 0) {
        out[0] = TexPass{vk_get_pipeline(VK_KIND_TEX, 0, first_mode, 0), first_ref, 1};
        out[1] = TexPass{vk_get_pipeline(VK_KIND_TEX, s_tb_semi + 1, second_mode, 0), second_ref, 2};
    } else {
        out[0] = TexPass{vk_get_pipeline(VK_KIND_TEX, 0, first_mode, 0), first_ref, 0};
        out[1] = TexPass{vk_get_pipeline(VK_KIND_TEX, 0, second_mode, 1), second_ref, 2};
    }
    return out[0].pipe && out[1].pipe ? 2 : 0;
}

void draw_tex_passes(VkCommandBuffer cb, const TexPass *passes, float shift, float half_width, uint32_t first,
                     uint32_t count) {
    for (int i = 0; i < 2; ++i) {
        VkTexPush push{};
        push.bias = vk_draw_bias();
        push.shift_x = shift;
        push.half_width = half_width;
        push.pass = passes[i].pass;
        push.mask_set = s_tb_mask;
        push.filter = s_tb_filter;
        std::copy(s_tb_twin, s_tb_twin + 4, push.tex_window);
        p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, passes[i].pipe);
        set_ref(cb, passes[i].ref);
        p_vkCmdPushConstants(cb, s_pl_tex, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                             sizeof push, &push);
        p_vkCmdDraw(cb, count, 1, first, 0);
    }
}

// Whether a rectangle covers the current widescreen target's native
// width: it starts at or left of the target's base and reaches its width.
bool spans_native_width(int x, int w) {
    if (s_wide_cur < 0 || !s_wide_img[s_wide_cur]) return false;
    const int base = s_wide_base[s_wide_cur];
    const int native = s_wide_w - 2 * s_wide_offset;
    return native > 0 && x <= base && x + w - base >= native;
}

// Rows y to y + h - 1 of the current widescreen target, filled from x 0 to
// the wide width with the open batch's blend and mask state.
void wide_band(int y, int h, uint16_t colour) {
    if (s_wide_cur < 0 || !s_wide_img[s_wide_cur] || s_wide_w <= 0) return;
    const float W = float(s_wide_w), Y0 = float(y), Y1 = float(y + h);
    const uint16_t c[3] = {colour, colour, colour};
    const float ax[3] = {0.0f, W, W}, ay[3] = {Y0, Y0, Y1};
    const float bx[3] = {0.0f, W, 0.0f}, by[3] = {Y0, Y1, Y1};
    geo_triangle(ax, ay, c);
    geo_triangle(bx, by, c);
    const uint32_t first = s_vbase, count = s_vcount;
    s_vbase += count;
    s_vcount = 0;
    // The band lies in the target only: VRAM is not marked drawn.
    s_geo_bbox.valid = 0;
    const int blend = s_geo_semi < 0 ? 0 : s_geo_semi + 1;
    const int mode = s_geo_check ? (s_geo_mask ? VK_MASK_CHECK_SET : VK_MASK_CHECK) : VK_MASK_NONE;
    const VkPipeline pipe = vk_get_pipeline(VK_KIND_GEO, blend, mode, 0);
    VkCommandBuffer cb = pipe ? vk_work_cb() : VK_NULL_HANDLE;
    float shift = 0.0f, half_width = 0.0f;
    if (!cb || !vk_wide_repeat_begin(cb, &shift, &half_width)) return;
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    set_ref(cb, s_geo_check ? 0 : s_geo_mask);
    push_geo(cb, 0.0f, W / 2.0f);
    const VkDeviceSize zero = 0;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &zero);
    p_vkCmdDraw(cb, count, 1, first, 0);
    vk_wide_repeat_end(cb);
    s_work_pending = 1;
}

}  // namespace

float vk_draw_bias() { return 0.5f / float(s_img_scale) - 0.015625f; }

void vk_rect_merge(VkVramRect *into, int x1, int y1, int x2, int y2) {
    if (!into->valid) {
        *into = VkVramRect{1, x1, y1, x2, y2};
        return;
    }
    into->x1 = std::min(into->x1, x1);
    into->y1 = std::min(into->y1, y1);
    into->x2 = std::max(into->x2, x2);
    into->y2 = std::max(into->y2, y2);
}

void vk_begin_geo_pass(VkCommandBuffer cb) {
    VkImageMemoryBarrier b[2]{};
    b[0].sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b[0].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].dstAccessMask =
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].oldLayout = b[0].newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    b[0].srcQueueFamilyIndex = b[0].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b[0].image = s_ds_img;
    b[0].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(
        cb, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, 0, 0, nullptr,
        0, nullptr, 1, &b[0]);
    b[1].sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].oldLayout = b[1].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    b[1].srcQueueFamilyIndex = b[1].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b[1].image = s_vram_img;
    b[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1,
                           &b[1]);
    VkRenderPassBeginInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = s_rpass;
    rp.framebuffer = s_fbo;
    rp.renderArea.extent = {1024u * uint32_t(s_img_scale), 512u * uint32_t(s_img_scale)};
    p_vkCmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
}

void vk_set_vp_scissor(VkCommandBuffer cb) {
    const int s = s_img_scale;
    const VkViewport vp{0.0f, 0.0f, float(1024 * s), float(512 * s), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    const int x = std::max(s_da_x1, 0), y = std::max(s_da_y1, 0);
    const int w = std::max(std::min(s_da_x2, 1023) - x + 1, 0),
              h = std::max(std::min(s_da_y2, 511) - y + 1, 0);
    const VkRect2D sc{{x * s, y * s}, {uint32_t(w * s), uint32_t(h * s)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

void vk_flush_geometry() {
    if (s_vcount == 0) return;
    const uint32_t first = s_vbase, count = s_vcount;
    s_vbase += count;
    s_vcount = 0;
    if (!s_ready) return;
    ++s_draw_counts.geo;
    const int blend = s_geo_semi < 0 ? 0 : s_geo_semi + 1;
    const int mode = s_geo_check ? (s_geo_mask ? VK_MASK_CHECK_SET : VK_MASK_CHECK) : VK_MASK_NONE;
    const int ref = s_geo_check ? 0 : s_geo_mask;
    const VkPipeline pipe = vk_get_pipeline(VK_KIND_GEO, blend, mode, 0);
    VkCommandBuffer cb = pipe ? vk_work_cb() : VK_NULL_HANDLE;
    if (!cb) {
        // Without a pipeline or command buffer the batch is dropped whole.
        s_geo_bbox.valid = 0;
        s_geo_mirror_suppress = 0;
        return;
    }
    const VkDeviceSize zero = 0;
    for (int wide = 0; wide < 2; ++wide) {
        float shift = 0.0f, half_width = 512.0f;
        if (wide == 0) {
            vk_img_to_color(cb, s_vram_img, &s_vram_layout);
            vk_begin_geo_pass(cb);
        } else if (s_geo_mirror_suppress || !vk_wide_repeat_begin(cb, &shift, &half_width)) {
            break;
        }
        // The wide pass sets its own viewport and scissor.
        if (wide == 0) vk_set_vp_scissor(cb);
        p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        set_ref(cb, ref);
        push_geo(cb, shift, half_width);
        p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &zero);
        p_vkCmdDraw(cb, count, 1, first, 0);
        if (wide == 0)
            p_vkCmdEndRenderPass(cb);
        else
            vk_wide_repeat_end(cb);
    }
    s_geo_mirror_suppress = 0;
    vk_img_to_transfer_src(cb, s_vram_img, &s_vram_layout);
    s_work_pending = 1;
    if (s_geo_bbox.valid) mark_drawn(s_geo_bbox.x1, s_geo_bbox.y1, s_geo_bbox.x2, s_geo_bbox.y2);
    s_geo_bbox.valid = 0;
    s_gpu_dirty = 1;
}

void vk_flush_tex_batch() {
    if (s_tcount == 0) return;
    const uint32_t first = s_tbase, count = s_tcount;
    s_tbase += count;
    s_tcount = 0;
    if (!s_ready) return;
    ++s_draw_counts.tex;
    TexPass passes[2];
    VkCommandBuffer cb = tex_passes(passes) ? vk_work_cb() : VK_NULL_HANDLE;
    if (!cb) return;  // the batch is dropped whole
    vk_img_to_shader_read(cb, s_raw_img, &s_raw_layout);
    vk_img_to_color(cb, s_vram_img, &s_vram_layout);
    const VkDeviceSize zero = 0;
    for (int wide = 0; wide < 2; ++wide) {
        float shift = 0.0f, half_width = 512.0f;
        if (wide == 0)
            vk_begin_geo_pass(cb);
        else if (!vk_wide_repeat_begin(cb, &shift, &half_width))
            break;
        if (wide == 0) vk_set_vp_scissor(cb);
        p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_tex, 0, 1, &s_ds_tex, 0, nullptr);
        p_vkCmdBindVertexBuffers(cb, 0, 1, &s_tbuf, &zero);
        draw_tex_passes(cb, passes, shift, half_width, first, count);
        if (wide == 0)
            p_vkCmdEndRenderPass(cb);
        else
            vk_wide_repeat_end(cb);
    }
    vk_img_to_transfer_src(cb, s_vram_img, &s_vram_layout);
    s_work_pending = 1;
    s_gpu_dirty = 1;
}

void vk_draw_reset_state() {
    s_geo_semi = s_tb_semi = -2;
    s_geo_bbox = VkVramRect{};
    s_geo_mirror_suppress = 0;
    s_up_nrects = 0;
    s_pack_dirty = VkVramRect{};
    s_gpu_dirty = 0;
    s_depth24_skip_up = 0;
}

void vk_flush_batches() {
    vk_flush_tex_batch();
    vk_flush_geometry();
}

extern "C" {

void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    queue_triangle(x0, y0, colour, x1, y1, colour, x2, y2, colour);
}

void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    queue_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    if (!s_ready || !s_vmap || w < 1 || h < 1) return;
    // A fill across the whole native picture fills the widescreen target
    // from edge to edge instead of being repeated at the native position.
    const bool band = spans_native_width(x, w);
    if (band) vk_flush_batches();
    geo_begin(semi_value());
    const float X0 = float(x), X1 = float(x + w), Y0 = float(y), Y1 = float(y + h);
    const uint16_t c[3] = {colour, colour, colour};
    const float ax[3] = {X0, X1, X1}, ay[3] = {Y0, Y0, Y1};
    geo_triangle(ax, ay, c);
    const float bx[3] = {X0, X1, X0}, by[3] = {Y0, Y1, Y1};
    geo_triangle(bx, by, c);
    if (!band) return;
    s_geo_mirror_suppress = 1;
    vk_flush_geometry();
    wide_band(y, h, colour);
}

void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    line_quad(x0, y0, colour, x1, y1, colour);
}

void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    line_quad(x0, y0, c0, x1, y1, c1);
}

void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                int y2, int u2, int v2, int clut_x, int clut_y, int tpage) {
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    const uint32_t m =
        uint32_t(s_mod_r & 255) | (uint32_t(s_mod_g & 255) << 8) | (uint32_t(s_mod_b & 255) << 16);
    const uint32_t c[3] = {m, m, m};
    gpu_textured_triangle(x, y, u, v, c, clut_x, clut_y, tpage, s_mod_raw);
}

void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                       int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                       int clut_x, int clut_y, int tpage, int raw) {
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    const uint32_t c[3] = {c0, c1, c2};
    gpu_textured_triangle(x, y, u, v, c, clut_x, clut_y, tpage, raw);
}

void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int tpage) {
    gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, tpage);
}

void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                   int clut_y, int tpage) {
    gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage);
}

}  // extern "C"
