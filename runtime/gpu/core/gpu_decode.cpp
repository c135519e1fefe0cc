// GP0 command decoding: per-command bookkeeping (with the wide view of each
// packet and the once-per-frame wipe of the side margins), opcode dispatch
// and the commands that do not draw (fills, copies, transfer starts,
// settings).

#include <cstdio>

#include "base/fatal_halt.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_gp0_ring.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_neighbours.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_helpers.h"
#include "gpu/core/gpu_ws_native_wide.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_tags.h"
#include "gpu/core/gpu_ws_ui.h"
#include "gpu/core/gpu_ws_view.h"
#include "gpu/core/gpu_xfer_history.h"

// Each complete GP0 packet, held in g_gpu.gp0_cmd_buf, goes through gp0_execute_command, which
// counts it, updates the per-frame widescreen evidence and sends the renderer the packet's wide
// view before anything is drawn. gp0_dispatch_command then picks an executor from the opcode bits.
// The executors here store registers or transfer cursors in g_gpu and pass fills, copies and
// settings on to the gr_ calls, while drawing commands go to the gp0_exec_ functions. The packet
// buffer must stay intact during dispatch, because a HUD packet shared by both halves of a split
// screen is dispatched twice.
uint32_t gp0_opcode_count[256];
uint64_t gp0_nop_count = 0, gp0_fill_count = 0, gp0_copy_count = 0, gp0_env_count = 0, gp0_draw_count = 0;

int32_t g_doff_min_this = 0x7FFFFFFF;
// The lowest 32-bit value, written as a subtraction because 2147483648 does not fit an int
// literal. With the minimum starting at the highest value, the first E5h command sets both ends of
// the range.
int32_t g_doff_max_this = -0x7FFFFFFF - 1;
uint32_t g_doff_cnt_this = 0;

// Per-frame phase markers: the background phase of a frame ends at its
// first Gouraud polygon.
uint64_t s_bg_phase_frame = 0;
int32_t s_bg_phase_over = 0;

// Overhang statistics: polygons reaching more than 24 pixels beyond either
// display edge are evidence of a scene drawn wider than the screen. Reset
// with the rest of the widescreen scene state (gpu_ws_reset_scene_state).
uint32_t ws_ovh_frame = 0xFFFFFFFFu;
uint32_t ws_ovh_count = 0;
// Count of the frame just before ws_ovh_frame, or 0 when that frame had no overhanging polygon.
uint32_t ws_ovh_prev = 0;
uint32_t ws_last_ovh_stamp = uint32_t(-1000);
// Last frame that passed the overhang threshold directly after another frame that did. Both stamps
// start far from the first frame numbers, so an early frame does not look like a continuation.
uint32_t ws_sust_ovh_stamp = uint32_t(-1000);

namespace {

// Margin-clear bookkeeping per VRAM row: the frame after the row's side
// margins were last wiped, and the host backdrop generation at that time.
uint32_t clear_frame[512];
uint32_t clear_generation[512];

// Moves bit 10 to the sign bit and back down with an arithmetic shift, so bits above 10 drop out:
// 0x7FF gives -1, 0x400 gives -1024, 0x3FF gives 1023.
inline int sign_extend11(uint32_t v) { return int32_t(v << 21) >> 21; }

// Known frame buffer: the draw area starts at a display-start X the guest
// has used.
bool is_frame_base(uint32_t x) {
    // The second bound keeps the scan inside the four-entry array whatever the count says.
    for (int i = 0; i < ws_frame_base_count && i < 4; ++i)
        if (ws_frame_bases[i] == x) return true;
    return false;
}

void exec_fill() {
    const uint32_t *w = g_gpu.gp0_cmd_buf;
    const uint16_t colour = gpu_colour15(w[0]);
    // Fills work in 16-pixel columns: x is rounded down by the mask and the width below is rounded
    // up, so a width of 1 fills 16 pixels and 0x3FF fills 1024. Unlike copies and transfers, a
    // size of 0 stays 0 here.
    const int x = int(w[1] & 0x3F0);
    const int y = int((w[1] >> 16) & 0x1FF);
    const int width = int(((w[2] & 0x3FF) + 15) & ~15u);
    const int height = int((w[2] >> 16) & 0x1FF);
    gr_fill_rect(x, y, width, height, colour);
    // Both values keep the packet's layout, vertical part in the high half and horizontal part in
    // the low half, but with the rounded width.
    g_core_debug_hooks.gpu_timeline_note(9, int(w[1] & 0x1FF03F0), int(uint32_t(width) | (w[2] & 0x1FF0000)));
    // The wide surface is cleared too when the fill starts at a known frame buffer or at the local
    // viewport's draw target. No width is passed on, so x serves to name the target and the rows
    // are what is chosen.
    int local_x = -1;
    if (ws_mode_now() == 2 && !gpu_ws_present_native_43() &&
        (is_frame_base(uint32_t(x)) || (ws_local_viewport_draw_target(&local_x) && local_x == x)))
        gr_wide_clear(x, y, height, colour);
}

void decode_rect(uint32_t pos, uint32_t size, int *x, int *y, int *w, int *h) {
    *x = int(pos & 0x3FF);
    *y = int((pos >> 16) & 0x1FF);
    *w = int(size & 0x3FF);
    *h = int((size >> 16) & 0x1FF);
    // A size field of 0 means the full extent, so results are 1 to 1024 wide and 1 to 512 high. A
    // written width of 1024 is masked to 0 and comes back as 1024, while 1025 becomes 1.
    if (*w == 0) *w = 1024;
    if (*h == 0) *h = 512;
}

void exec_copy() {
    const uint32_t *w = g_gpu.gp0_cmd_buf;
    int sx, sy, cw, ch;
    decode_rect(w[1], w[3], &sx, &sy, &cw, &ch);
    const int dx = int(w[2] & 0x3FF), dy = int((w[2] >> 16) & 0x1FF);
    gr_copy_rect(sx, sy, dx, dy, cw, ch);
}

// Opens the transfer and switches the port to pixel data; the rectangle is not written here. The
// cursor and word count must be ready before the next GP0 word arrives.
void exec_upload_start() {
    GpuState &g = g_gpu;
    int x, y, w, h;
    decode_rect(g.gp0_cmd_buf[1], g.gp0_cmd_buf[2], &x, &y, &w, &h);
    g.vram_write_x = uint16_t(x);
    g.vram_write_y = uint16_t(y);
    g.vram_write_w = uint16_t(w);
    g.vram_write_h = uint16_t(h);
    gr_vram_upload_begin(x, y, w, h);
    gpu_xfer_upload_open(x, y, w, h);
    g.vram_write_col = 0;
    g.vram_write_row = 0;
    // Two pixels per word, rounded up for an odd total: 3 x 3 is 9 pixels, so 5 words. As
    // decode_rect gives no zero sizes, this is at least 1.
    g.vram_write_remaining = uint32_t(w * h + 1) >> 1;
    g.gp0_state = GP0_CPU_TO_VRAM;
}

// The GP0 state is left alone, unlike for an upload: the data leaves through GPUREAD, and
// vram_read_active marks that pixels are waiting from the cursor at row 0, column 0.
void exec_download_start() {
    GpuState &g = g_gpu;
    int x, y, w, h;
    decode_rect(g.gp0_cmd_buf[1], g.gp0_cmd_buf[2], &x, &y, &w, &h);
    g.vram_read_x = uint16_t(x);
    g.vram_read_y = uint16_t(y);
    g.vram_read_w = uint16_t(w);
    g.vram_read_h = uint16_t(h);
    gpu_xfer_read_open(x, y, w, h);
    g.vram_read_row = 0;
    g.vram_read_col = 0;
    g.vram_read_active = 1;
}

// Stores the register fields in g_gpu and forwards what the renderer keeps for itself. From E1h
// the dither flag alone is forwarded; the other fields stay in g_gpu.
void exec_setting(uint8_t op, uint32_t word) {
    GpuState &g = g_gpu;
    switch (op) {
        case 0xE1:
            g.texpage_x = word & 0xF;
            g.texpage_y = (word >> 4) & 1;
            g.semi_transparency = (word >> 5) & 3;
            g.texpage_colors = (word >> 7) & 3;
            g.dither_enabled = (word >> 9) & 1;
            gr_set_dither(int(g.dither_enabled));
            g.draw_to_display = (word >> 10) & 1;
            g.texture_disable = (word >> 11) & 1;
            break;
        case 0xE2:
            g.texture_window_value = word & 0xFFFFF;
            gr_set_texture_window(g.texture_window_value);
            break;
        case 0xE3:
            // E3h carries the upper left corner and E4h the lower right, yet both send all four
            // edges. Between the two commands the renderer therefore holds one new corner and one
            // old one. The vertical fields are ten bits wide, so they can exceed the 512 rows of
            // VRAM.
            g.draw_area_left = word & 0x3FF;
            g.draw_area_top = (word >> 10) & 0x3FF;
            split_trace_note_draw_area();
            gr_set_draw_area(int(g.draw_area_left), int(g.draw_area_top), int(g.draw_area_right),
                             int(g.draw_area_bottom));
            ws_nw_sync_target();
            g_core_debug_hooks.gpu_timeline_note(3, int(g.draw_area_left), int(g.draw_area_top));
            break;
        case 0xE4:
            g.draw_area_right = word & 0x3FF;
            g.draw_area_bottom = (word >> 10) & 0x3FF;
            split_trace_note_draw_area();
            gr_set_draw_area(int(g.draw_area_left), int(g.draw_area_top), int(g.draw_area_right),
                             int(g.draw_area_bottom));
            ws_nw_sync_target();
            break;
        case 0xE5:
            g.draw_offset_x = sign_extend11(word & 0x7FF);
            // The vertical offset sits in bits 11-21: a field of 0x7F8 becomes -8. The range and
            // count below are kept for the frame's statistics.
            g.draw_offset_y = sign_extend11((word >> 11) & 0x7FF);
            if (g.draw_offset_y < g_doff_min_this) g_doff_min_this = g.draw_offset_y;
            if (g.draw_offset_y > g_doff_max_this) g_doff_max_this = g.draw_offset_y;
            g_doff_cnt_this += 1;
            gr_set_draw_offset(g.draw_offset_x, g.draw_offset_y);
            break;
        case 0xE6:
            g.set_mask_bit = word & 1;
            g.check_mask_bit = (word >> 1) & 1;
            gr_set_mask_bits(int(g.set_mask_bit), int(g.check_mask_bit));
            break;
        default:
            break;
    }
}

// Records a polygon that reaches too far beyond the display sides. It reads the vertices straight
// from the packet, so it must run while the buffer still holds this command.
void note_overhang(uint8_t op) {
    // No packet is tagged with widescreen off.
    if (ws_mode_now() != 0 && psx_ws_prim_is_tagged()) return;
    const int n = (op & 0x08) ? 4 : 3;
    // Words from one vertex to the next: the position, plus a colour when shaded (bit 4), plus
    // texture coordinates when textured (bit 2). For 0x2C the positions are words 1, 3, 5 and 7;
    // for 0x3C they are words 1, 4, 7 and 10.
    const int stride = 1 + ((op >> 4) & 1) + ((op >> 2) & 1);
    const bool wide = vertex_wide_x();
    int minx = 0, maxx = 0;
    for (int k = 0; k < n; ++k) {
        int x, y;
        parse_vertex_as(g_gpu.gp0_cmd_buf[1 + k * stride], wide, &x, &y);
        if (k == 0 || x < minx) minx = x;
        if (k == 0 || x > maxx) maxx = x;
    }
    // The limits themselves do not count: at a display width of 320, a right edge of 344 passes as
    // normal and 345 is overhang.
    if (!(minx < -24 || maxx > ws_disp_w() + 24)) return;
    const uint32_t frame = uint32_t(s_frame_count);
    if (ws_ovh_frame != frame) {
        // The old count is carried over just when it belongs to the directly preceding frame;
        // after a gap it would not show a continuing scene.
        ws_ovh_prev = (ws_ovh_frame == frame - 1) ? ws_ovh_count : 0;
        ws_ovh_count = 1;
        ws_ovh_frame = frame;
        return;
    }
    ws_ovh_count += 1;
    // The fourth overhanging polygon stamps the frame, once. The previous stamp has to be compared
    // before it is overwritten, or two frames in a row could not be recognised.
    if (ws_ovh_count > 3 && ws_last_ovh_stamp != frame) {
        if (ws_last_ovh_stamp == frame - 1) ws_sust_ovh_stamp = frame;
        ws_last_ovh_stamp = frame;
    }
}

using gpu_ws_helpers::native_wide_now;

// The side margins of a framebuffer's rows are wiped at the first drawing
// command into it in a frame (with a host backdrop: in a backdrop
// generation), and only while the view leaves padding to wipe.
void clear_margins_once(const WsView &current) {
    GpuState &g = g_gpu;
    if (!native_wide_now() || ws_disp_w() > 384) return;
    const bool host = g_bg2d_host_size != 0;
    if (!(ws_view_manual || ws_view_camera_complete() || host)) return;
    const uint32_t top = g.draw_area_top;
    // The draw area's top row is the index into the 512-entry tables, and the register can hold up
    // to 1023.
    if (top > 511) return;
    // Stored one higher than the frame number, so the tables' initial 0 means not yet wiped even
    // in frame 0.
    const uint32_t next_frame = uint32_t(s_frame_count) + 1;
    if (host) {
        if (clear_generation[top] == g_bg2d_host_generation) return;
    } else if ((current.padding[0] == 0 && current.padding[1] == 0) || clear_frame[top] == next_frame) {
        return;
    }
    // Tested before the row is marked, so drawing into an off-screen target with the same top row
    // does not use up the frame buffer's wipe.
    if (!is_frame_base(g.draw_area_left)) return;
    clear_frame[top] = next_frame;
    clear_generation[top] = g_bg2d_host_generation;
    // The bottom edge is inclusive: top 0 and bottom 239 make 240 rows.
    gr_wide_clear_margins(int(g.draw_area_left), int(top), int(g.draw_area_bottom) - int(top) + 1, 0, 3);
}

// Hands the backend the wide view of the packet being executed: its shift
// and paddings, zero for a HUD packet (in the native-wide HUD range or
// explicitly anchored) unless a host backdrop marks it as world geometry,
// and whether anchoring applies.
void apply_packet_view(uint8_t op) {
    if (ws_view_camera_addr == 0 && g_bg2d_host_size == 0 && ws_view_manual == 0) return;
    WsView v{};
    ws_view_current(&v);
    // The wipe uses the view as ws_view_current gave it, before ws_view_packet gets to work on it
    // for this packet.
    if (op >= 0x20 && op <= 0x7F) clear_margins_once(v);
    ws_view_packet(&v);
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    // All ones stands for an unknown source address; such a packet gets no role lookup and cannot
    // match the HUD range.
    const bool known = source != 0xFFFFFFFFu;
    const WsRoleEntry *role = g_bg2d_host_size != 0 && known ? ws_role_lookup(source) : nullptr;
    // Drops the segment bits, so 0x80012340 and 0xA0012340 both compare as 0x00012340. The HUD
    // range below excludes its upper end, and equal or reversed bounds switch it off.
    const uint32_t s = source & 0x1FFFFFFFu;
    const bool hud_range = known && ws_nw_left_hud_packet_lo < ws_nw_left_hud_packet_hi &&
                           s >= ws_nw_left_hud_packet_lo && s < ws_nw_left_hud_packet_hi;
    if (!(role && role->world) && native_wide_now() &&
        (hud_range || ws_explicit_hud_anchor_ex(nullptr, nullptr))) {
        v.shift = 0;
        v.padding[0] = 0;
        v.padding[1] = 0;
    }
    // Worked out apart from the HUD test: a HUD packet can still be sent as anchored, with zero
    // shift and padding.
    const bool anchored =
        (ws_view_manual || ws_view_camera_complete()) && native_wide_now() && ws_disp_w() <= 384;
    gr_wide_set_view(anchored ? 1 : 0, v.shift, v.padding[0], v.padding[1]);
}

// Does not return, which the dispatcher relies on: a poly-line opcode would otherwise run on into
// the single-line executors.
[[noreturn]] void halt_unimplemented(uint8_t op, uint32_t word) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)", op, word);
    psx_fatal_halt(reason);
}

// A quad or rectangle of a HUD group that a projection-mode split screen
// shows in both halves.
bool shared_ui_command(uint8_t op) {
    const bool quad = (op >= 0x28 && op <= 0x2F) || (op >= 0x38 && op <= 0x3F);
    // The caller passes drawing opcodes up to 0x7F, so from 0x60 on it is a rectangle. Triangles
    // and lines are not repeated.
    if (!quad && op < 0x60) return false;
    if (!ws_local_viewport_cfg || ws_mode_now() == 2 || !gpu_last_frame_vertical_split_screen()) return false;
    if (psx_ws_prim_is_tagged()) return false;
    const WsUiItem *item = ws_auto_ui_item();
    return item && item->shared;
}

}  // namespace

extern "C" void gp0_execute_command(void) {
    const uint8_t op = uint8_t(g_gpu.gp0_cmd_buf[0] >> 24);
    gp0_opcode_count[op] += 1;
    if (__builtin_expect(g_gpu_gp0_ring_on != 0, 0)) gpu_gp0_ring_record(op);

    // The reset for a new frame must come before the polygon test below, or it would erase the
    // mark of a frame that opens with a Gouraud polygon.
    if (s_frame_count != s_bg_phase_frame) {
        s_bg_phase_frame = s_frame_count;
        s_bg_phase_over = 0;
    }
    if (op >= 0x30 && op <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = uint32_t(s_frame_count);
    }

    // Must come before dispatch, since the executors draw with the view the renderer holds at that
    // moment.
    apply_packet_view(op);

    if (ws_census_on && op >= 0x20 && op <= 0x7F) gpu_ws_census_record(op);
    if (op >= 0x20 && op <= 0x3F) note_overhang(op);
    if (ws_mode_now() == 2 && ws_nw_configured_offset() > 0) ws_bdx_note_command(op);

    if (op >= 0x20 && op <= 0x7F) {
        gp0_draw_count += 1;
        // Both passes read the same packet, and the counters above have already run, so a shared
        // packet counts as one command.
        if (shared_ui_command(op)) {
            // Once for each half of the split screen.
            ws_shared_ui_copy = 0;
            gp0_dispatch_command(op);
            ws_shared_ui_copy = 1;
            gp0_dispatch_command(op);
            // Back to -1, the value outside such a pair, so the next packet is not taken for one
            // half's copy.
            ws_shared_ui_copy = -1;
            return;
        }
    } else if (op <= 0x01) {
        gp0_nop_count += 1;
    } else if (op == 0x02) {
        gp0_fill_count += 1;
    } else if (op >= 0x80 && op <= 0xDF) {
        // Uploads and downloads count as copies too, as the range covers 0x80 to 0xDF.
        gp0_copy_count += 1;
    } else if (op >= 0xE1 && op <= 0xE6) {
        gp0_env_count += 1;
    }
    // Opcodes outside the ranges above, 0x03-0x1F, 0xE0 and 0xE7-0xFF, are counted in
    // gp0_opcode_count alone.
    gp0_dispatch_command(op);
}

extern "C" void gp0_dispatch_command(uint8_t op) {
    const uint32_t word = g_gpu.gp0_cmd_buf[0];
    switch (op >> 5) {
        case 0:  // 0x00-0x1F
            // The remaining opcodes of this group, such as 0x00 and 0x03, have no effect.
            if (op == 0x02)
                exec_fill();
            else if (op == 0x1F)
                halt_unimplemented(op, word);
            return;
        case 1:  // polygons 0x20-0x3F
            // Bit 2 means textured, bit 3 four vertices, bit 4 shaded: 0x2C gives 3, the textured
            // quad. Bits 0 and 1 do not affect the choice.
            switch ((op >> 2) & 7) {
                case 0:
                    gp0_exec_flat_triangle();
                    return;
                case 1:
                    gp0_exec_textured_triangle();
                    return;
                case 2:
                    gp0_exec_mono_quad();
                    return;
                case 3:
                    gp0_exec_textured_quad();
                    return;
                case 4:
                    gp0_exec_gouraud_triangle();
                    return;
                case 5:
                    gp0_exec_shaded_textured_tri();
                    return;
                case 6:
                    gp0_exec_gouraud_quad();
                    return;
                default:
                    gp0_exec_shaded_textured_quad();
                    return;
            }
        case 2:  // lines 0x40-0x5F; poly-lines are drawn by the port
            if (op & 0x08) halt_unimplemented(op, word);
            if (op & 0x10)
                gp0_exec_gouraud_line();
            else
                gp0_exec_line();
            return;
        case 3:  // rectangles 0x60-0x7F
            // Bits 3-4 hold the size code. Code 0 takes its size from the packet, as in 0x65;
            // others, such as 0x74 with code 2, have a fixed size that the executor derives from
            // the opcode.
            if (((op >> 3) & 3) == 0) {
                if (op & 0x04)
                    gp0_exec_textured_rect();
                else
                    gp0_exec_flat_rect();
            } else {
                gp0_exec_fixed_rect(op);
            }
            return;
        case 4:
            exec_copy();
            return;
        case 5:
            exec_upload_start();
            return;
        case 6:
            exec_download_start();
            return;
        default:  // 0xE0-0xFF
            // 0xE0, 0xE7-0xEF and 0xFF are ignored.
            if (op >= 0xE1 && op <= 0xE6)
                exec_setting(op, word);
            else if (op >= 0xF0 && op <= 0xFE)
                halt_unimplemented(op, word);
            return;
    }
}

// The height is 0 when the vertical display range lies outside the visible lines; callers then get
// 240 instead.
int gpu_display_height_or_default(void) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.height != 0 ? d.height : 240;
}
