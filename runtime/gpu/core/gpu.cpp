// GPU registers, reset, GPUSTAT, GP1 display control, the GP0 port state
// machine with CPU-to-VRAM uploads and poly-lines, and GPUREAD.

#include "gpu/core/gpu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "base/fatal_halt.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_neighbours.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_vram_dirty.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_ui.h"
#include "gpu/core/gpu_xfer_history.h"

alignas(64) uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
alignas(64) uint16_t vram_write_pixels[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
GpuState g_gpu;

uint32_t ws_frame_bases[4];
int32_t ws_frame_base_count = 0;
uint32_t g_pollhack_vblank_count = 0;

namespace {

// Word counts per opcode, command word included; -1 open (poly-lines),
// 0 undefined.
struct WordCountTable {
    int8_t n[256];
    constexpr WordCountTable() : n() {
        for (int op = 0; op < 256; ++op) {
            int c = 0;
            if (op < 0x20)
                c = (op == 0x02) ? 3 : 1;
            else if (op < 0x24)
                c = 4;
            else if (op < 0x28)
                c = 7;
            else if (op < 0x2C)
                c = 5;
            else if (op < 0x30)
                c = 9;
            else if (op < 0x34)
                c = 6;
            else if (op < 0x38)
                c = 9;
            else if (op < 0x3C)
                c = 8;
            else if (op < 0x40)
                c = 12;
            else if (op < 0x48)
                c = 3;
            else if (op < 0x50)
                c = -1;
            else if (op < 0x58)
                c = 4;
            else if (op < 0x60)
                c = -1;
            else if (op < 0x80) {
                // Rectangles: colour, position, texture word when textured, size
                // word when variable.
                const bool textured = op & 0x04;
                const bool variable = ((op >> 3) & 3) == 0;
                c = 2 + (textured ? 1 : 0) + (variable ? 1 : 0);
            } else if (op < 0xA0)
                c = 4;
            else if (op < 0xE0)
                c = 3;
            else if (op < 0xF0)
                c = 1;
            else if (op < 0xFF)
                c = 0;
            else
                c = 1;
            n[op] = int8_t(c);
        }
    }
};
constexpr WordCountTable kWordCounts;

int s_pollhack_env = -1;

bool pollhack_enabled() {
    if (s_pollhack_env < 0) {
        const char *v = std::getenv("PSX_POLLHACK_VBLANK");
        s_pollhack_env = (v && v[0] == '1') ? 1 : 0;
    }
    return s_pollhack_env == 1;
}

struct ExecPhaseScope {
    int32_t saved;
    ExecPhaseScope() : saved(g_exec_phase) { g_exec_phase = 4; }
    ~ExecPhaseScope() { g_exec_phase = saved; }
};

inline uint16_t colour24_to_15(uint32_t word) {
    return uint16_t(((word >> 3) & 0x1F) | (((word >> 11) & 0x1F) << 5) | (((word >> 19) & 0x1F) << 10));
}

void note_display_start(uint32_t x) {
    for (int i = 0; i < ws_frame_base_count; ++i)
        if (ws_frame_bases[i] == x) return;
    if (ws_frame_base_count < 4) {
        ws_frame_bases[ws_frame_base_count++] = x;
        return;
    }
    ws_frame_bases[0] = ws_frame_bases[1];
    ws_frame_bases[1] = ws_frame_bases[2];
    ws_frame_bases[2] = ws_frame_bases[3];
    ws_frame_bases[3] = x;
}

void set_vertical_range(uint32_t word) {
    GpuState &g = g_gpu;
    const uint32_t y1 = word & 0x3FF;
    const uint32_t y2 = (word >> 10) & 0x3FF;
    const bool d24 = g.display_depth & 1;
    if (y1 < y2) {
        const uint32_t h = y2 - y1;
        if (d24 && g.s_d24_prev_disp_h != 0 && g.s_d24_prev_disp_h != h) {
            g.s_d24_upload_x1 = 0;
            g.s_d24_present_hold = 3;
        }
        g.s_d24_prev_disp_h = h;
    } else if (d24 && g.s_d24_prev_disp_h != 0) {
        g.s_d24_upload_x1 = 0;
        g.s_d24_present_hold = 3;
    }
    g.v_display_y1 = y1;
    g.v_display_y2 = y2;
}

void set_display_mode(uint32_t word) {
    GpuState &g = g_gpu;
    g.hres1 = word & 3;
    g.vres = (word >> 2) & 1;
    g.video_mode = (word >> 3) & 1;
    psx_video_timing_set_pal(int(g.video_mode));
    const uint32_t depth = (word >> 4) & 1;
    if (depth != g.display_depth) g.s_d24_upload_x1 = 0;
    g.display_depth = depth;
    g.vertical_interlace = (word >> 5) & 1;
    if (!g.vertical_interlace) g.interlace_field = 0;
    g.reverse_flag = (word >> 7) & 1;
    g.hres2 = (word >> 6) & 1;
}

void gpu_info(uint32_t word) {
    GpuState &g = g_gpu;
    switch (word & 0xF) {
        case 2:
            g.gpuread_latch = g.texture_window_value;
            break;
        case 3:
            g.gpuread_latch = (g.draw_area_top << 10) | g.draw_area_left;
            break;
        case 4:
            g.gpuread_latch = (g.draw_area_bottom << 10) | g.draw_area_right;
            break;
        case 5:
            g.gpuread_latch =
                ((uint32_t(g.draw_offset_y) << 11) & 0x3FF800) | (uint32_t(g.draw_offset_x) & 0x7FF);
            break;
        case 7:
            g.gpuread_latch = 2;
            break;
        case 8:
            g.gpuread_latch = 0;
            break;
        default:
            break;
    }
}

// One pixel of a CPU-to-VRAM upload, written straight into VRAM.
inline void upload_pixel(uint16_t p) {
    GpuState &g = g_gpu;
    const uint32_t c = (uint32_t(g.vram_write_x) + g.vram_write_col) & 0x3FF;
    const uint32_t r = (uint32_t(g.vram_write_y) + g.vram_write_row) & 0x1FF;
    if (!(g.check_mask_bit && (gr_vram_read(int(c), int(r)) & 0x8000))) {
        vram[r * GPU_VRAM_WIDTH + c] = g.set_mask_bit ? uint16_t(p | 0x8000) : p;
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(r);
    }
}

// Advances the upload cursor; true when the rectangle is complete.
inline bool upload_advance() {
    GpuState &g = g_gpu;
    if (++g.vram_write_col == g.vram_write_w) {
        g.vram_write_col = 0;
        if (++g.vram_write_row == g.vram_write_h) return true;
    }
    return false;
}

void upload_word(uint32_t word) {
    GpuState &g = g_gpu;
    if (a0_capture_slot >= 0) gpu_xfer_upload_word(word);
    upload_pixel(uint16_t(word));
    if (upload_advance()) {
        gp0_commit_cpu_to_vram();
        return;
    }
    upload_pixel(uint16_t(word >> 16));
    if (upload_advance()) {
        gp0_commit_cpu_to_vram();
        return;
    }
    if (--g.vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

// upload_word on each of up to n data words, except that the commit is
// left to the caller: returns the words taken, with *complete set when
// they end the transfer. The pixels are written row segment by row
// segment. The cursor must lie inside the rectangle.
uint32_t upload_run(const uint32_t *words, uint32_t n, bool *complete) {
    GpuState &g = g_gpu;
    const uint32_t x = g.vram_write_x, y = g.vram_write_y, w = g.vram_write_w, h = g.vram_write_h;
    const bool check = g.check_mask_bit != 0, dirty = g_psx_vram_dirty_tracking != 0;
    const uint16_t set = g.set_mask_bit ? 0x8000 : 0;
    uint32_t col = g.vram_write_col, row = g.vram_write_row;
    // Pixels to write: up to the rectangle's end, the run's end, or the end
    // of the word that counts the expected words down to 0 (a count of 0
    // wraps and ends nothing).
    const uint64_t to_end = uint64_t(h - row - 1) * w + (w - col);
    const uint64_t by_count = g.vram_write_remaining ? 2 * uint64_t(g.vram_write_remaining) : UINT64_MAX;
    const uint64_t pixels = std::min({to_end, by_count, 2 * uint64_t(n)});
    const uint32_t taken = uint32_t((pixels + 1) / 2);
    if (a0_capture_slot >= 0)
        for (uint32_t i = 0; i < taken; ++i) gpu_xfer_upload_word(words[i]);
    // The words as the pixel stream they carry, the low half of each first.
    typedef uint16_t __attribute__((may_alias)) Half;
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel stream in host order");
    const Half *stream = reinterpret_cast<const Half *>(words);
    for (uint64_t done = 0; done < pixels;) {
        const uint32_t seg = uint32_t(std::min<uint64_t>(w - col, pixels - done));
        const uint32_t r = (y + row) & 0x1FF, c0 = (x + col) & 0x3FF;
        uint16_t *line = vram + r * GPU_VRAM_WIDTH;
        const Half *src = stream + done;
        bool stored = false;
        if (check) {
            for (uint32_t k = 0; k < seg; ++k) {
                const uint32_t c = (c0 + k) & 0x3FF;
                if (gr_vram_read(int(c), int(r)) & 0x8000) continue;
                line[c] = uint16_t(src[k] | set);
                stored = true;
            }
        } else {
            // Up to the right edge of VRAM, then on from column 0.
            const uint32_t first = std::min(seg, GPU_VRAM_WIDTH - c0);
            const __m128i set8 = _mm_set1_epi16(short(set));
            uint32_t k = 0;
            for (; k + 8 <= first; k += 8)
                _mm_storeu_si128(
                    reinterpret_cast<__m128i *>(line + c0 + k),
                    _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + k)), set8));
            for (; k < first; ++k) line[c0 + k] = uint16_t(src[k] | set);
            for (uint32_t k = first; k < seg; ++k) line[k - first] = uint16_t(src[k] | set);
            stored = seg > 0;
        }
        if (stored && dirty) gpu_vram_dirty_mark_row_impl(r);
        done += seg;
        col += seg;
        if (col == w) {
            col = 0;
            ++row;
        }
    }
    g.vram_write_col = uint16_t(col);
    g.vram_write_row = uint16_t(row);
    if (pixels == to_end) {
        *complete = true;
    } else if (pixels == by_count) {
        g.vram_write_remaining = 0;
        *complete = true;
    } else {
        g.vram_write_remaining -= taken;
        *complete = false;
    }
    return taken;
}

inline bool polyline_terminator(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

inline void polyline_vertex(uint32_t word, int *x, int *y) {
    parse_vertex(word, x, y);
    *x += g_gpu.draw_offset_x;
    *y += g_gpu.draw_offset_y;
}

inline bool segment_in_range(int x0, int y0, int x1, int y1) {
    return std::abs(x1 - x0) <= 1023 && std::abs(y1 - y0) <= 511;
}

void polyline_mono_word(uint32_t word) {
    GpuState &g = g_gpu;
    if (g.polyline_has_prev >= 2 && polyline_terminator(word)) {
        g.gp0_state = GP0_IDLE;
        return;
    }
    int x, y;
    polyline_vertex(word, &x, &y);
    if (g.polyline_has_prev == 0) {
        g.polyline_prev_x = x;
        g.polyline_prev_y = y;
        g.polyline_has_prev = 1;
        return;
    }
    if (segment_in_range(g.polyline_prev_x, g.polyline_prev_y, x, y))
        gr_draw_line(g.polyline_prev_x, g.polyline_prev_y, x, y, g.polyline_color);
    g.polyline_prev_x = x;
    g.polyline_prev_y = y;
    g.polyline_has_prev = 2;
}

void polyline_shaded_word(uint32_t word) {
    GpuState &g = g_gpu;
    switch (g.polyline_has_prev) {
        case 0: {
            int x, y;
            polyline_vertex(word, &x, &y);
            g.polyline_prev_x = x;
            g.polyline_prev_y = y;
            g.polyline_prev_c = g.polyline_color;
            g.polyline_has_prev = 1;
            return;
        }
        case 1:
        case 3:
            if (g.polyline_has_prev == 3 && polyline_terminator(word)) {
                g.gp0_state = GP0_IDLE;
                return;
            }
            g.polyline_color = colour24_to_15(word);
            g.polyline_has_prev = 2;
            return;
        default: {
            int x, y;
            polyline_vertex(word, &x, &y);
            if (segment_in_range(g.polyline_prev_x, g.polyline_prev_y, x, y))
                gr_draw_shaded_line(g.polyline_prev_x, g.polyline_prev_y, g.polyline_prev_c, x, y,
                                    g.polyline_color);
            g.polyline_prev_x = x;
            g.polyline_prev_y = y;
            g.polyline_prev_c = g.polyline_color;
            g.polyline_has_prev = 3;
            return;
        }
    }
}

void command_word(uint32_t word) {
    GpuState &g = g_gpu;
    const uint32_t op = word >> 24;
    const int n = kWordCounts.n[op];
    if (n == 0) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "GPU GP0 unknown command 0x%02X (word 0x%08X)", op, word);
        psx_fatal_halt(reason);
    }
    if (n < 0) {
        g.polyline_has_prev = 0;
        g.polyline_color = colour24_to_15(word);
        g.polyline_prev_c = g.polyline_color;
        g.polyline_semi_trans = (word >> 25) & 1;
        gr_set_semi_transparency(int(g.polyline_semi_trans), int(g.semi_transparency));
        gp0_draw_count += 1;
        gp0_opcode_count[op] += 1;
        g.gp0_state = (word & (1u << 28)) ? GP0_POLYLINE_SHADED : GP0_POLYLINE_MONO;
        return;
    }
    g.gp0_cmd_buf[0] = word;
    g.gp0_cmd_source_addr = g.gp0_next_source_addr;
    g.gp0_words_collected = 1;
    g.gp0_words_needed = uint32_t(n);
    if (n == 1) {
        gp0_execute_command();
    } else {
        g.gp0_state = GP0_COLLECTING;
    }
}

}  // namespace

extern "C" int gpu_gp0_command_word_count(uint32_t op) { return kWordCounts.n[op & 0xFF]; }

extern "C" void gpu_set_power_on_video_mode(int pal) {
    g_gpu.s_power_on_video_mode = pal != 0;
    g_gpu.video_mode = pal != 0;
    psx_video_timing_set_pal(pal != 0);
}

extern "C" void gpu_init(void) {
    gpu_reset_state(1);
    gpu_xfer_history_clear();
    g_gpu.video_mode = g_gpu.s_power_on_video_mode;
    psx_video_timing_set_pal(int(g_gpu.video_mode));
}

extern "C" void gpu_reset_state(int clear_vram) {
    GpuState &g = g_gpu;
    gpu_ws_reset_scene_state();
    if (clear_vram) {
        std::memset(vram, 0, sizeof vram);
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);

    g.gp0_state = GP0_IDLE;
    g.gp0_words_collected = 0;
    g.gp0_words_needed = 0;
    g.gp0_next_source_addr = 0xFFFFFFFFu;
    g.gp0_cmd_source_addr = 0xFFFFFFFFu;
    std::memset(g.gp0_cmd_buf, 0, sizeof g.gp0_cmd_buf);

    g.polyline_color = g.polyline_prev_c = 0;
    g.polyline_prev_x = g.polyline_prev_y = 0;
    g.polyline_semi_trans = 0;
    g.polyline_has_prev = 0;
    g.vram_write_x = g.vram_write_y = g.vram_write_w = g.vram_write_h = 0;
    g.vram_write_col = g.vram_write_row = 0;
    g.vram_read_x = g.vram_read_y = g.vram_read_w = g.vram_read_h = 0;
    g.vram_read_col = g.vram_read_row = 0;
    g.vram_write_remaining = 0;
    g.vram_read_active = 0;

    g.texpage_x = g.texpage_y = g.semi_transparency = g.texpage_colors = 0;
    g.dither_enabled = 0;
    gr_set_dither(0);
    gpu_split_trace_reset();

    g.draw_to_display = g.set_mask_bit = g.check_mask_bit = 0;
    g.interlace_field = g.reverse_flag = g.texture_disable = 0;
    g.draw_area_left = g.draw_area_top = g.draw_area_right = g.draw_area_bottom = 0;
    g.draw_offset_x = g.draw_offset_y = 0;
    g.texture_window_value = 0;
    g.hres2 = g.hres1 = g.vres = g.video_mode = 0;
    psx_video_timing_set_pal(0);

    g.display_depth = g.vertical_interlace = 0;
    g.display_disabled = 1;
    g.irq1_flag = g.dma_direction = g.lcf = 0;
    g.display_area_x = g.display_area_y = 0;
    g.h_display_x1 = 0x200;
    g.h_display_x2 = 0xC00;
    g.v_display_y1 = 16;
    g.v_display_y2 = 256;
    g.gpuread_latch = 0;
    g.gpustat_poll_count = 0;

    g.s_d24_upload_x1 = 0;
    g.s_d24_present_hold = 0;
    g.s_d24_present_skip = 0;
    g.s_d24_prev_disp_h = 0;
}

extern "C" uint32_t gpu_read_gpustat(void) {
    GpuState &g = g_gpu;
    if (g.gpustat_poll_count + 1 > 999) {
        g.gpustat_poll_count = 0;
        if (pollhack_enabled()) {
            g_pollhack_vblank_count += 1;
            g.lcf ^= 1;
            psx_irq_raise(0, 0);
            g_core_debug_hooks.event_ring_record_aux(10, 16, -1);
        }
    } else {
        g.gpustat_poll_count += 1;
    }
    return gpu_peek_gpustat();
}

extern "C" int gpu_count_gpustat_reads(uint64_t n) {
    // With the vblank poll hack every thousandth read raises an interrupt:
    // reads then cannot be counted without being made.
    if (pollhack_enabled()) return 0;
    GpuState &g = g_gpu;
    g.gpustat_poll_count = uint32_t((g.gpustat_poll_count + n) % 1000u);
    return 1;
}

extern "C" uint32_t gpu_peek_gpustat(void) {
    const GpuState &g = g_gpu;
    uint32_t s = 0;
    s |= (g.texpage_x & 0xF);
    s |= (g.texpage_y & 1) << 4;
    s |= (g.semi_transparency & 3) << 5;
    s |= (g.texpage_colors & 3) << 7;
    s |= (g.dither_enabled & 1) << 9;
    s |= (g.draw_to_display & 1) << 10;
    s |= (g.set_mask_bit & 1) << 11;
    s |= (g.check_mask_bit & 1) << 12;
    s |= (g.interlace_field & 1) << 13;
    s |= (g.reverse_flag & 1) << 14;
    s |= (g.texture_disable & 1) << 15;
    s |= (g.hres2 & 1) << 16;
    s |= (g.hres1 & 3) << 17;
    s |= (g.vres & 1) << 19;
    s |= (g.video_mode & 1) << 20;
    s |= (g.display_depth & 1) << 21;
    s |= (g.vertical_interlace & 1) << 22;
    s |= (g.display_disabled & 1) << 23;
    s |= (g.irq1_flag & 1) << 24;
    s |= ((g.dma_direction & 3) != 0 ? 1u : 0u) << 25;
    s |= 1u << 26;
    s |= (g.vram_read_active & 1) << 27;
    s |= 1u << 28;
    s |= (g.dma_direction & 3) << 29;
    s |= (g.lcf & 1) << 31;
    return s;
}

extern "C" void gpu_write_gp1(uint32_t word) {
    GpuState &g = g_gpu;
    const uint32_t cmd = (word >> 24) & 0x3F;
    switch (cmd) {
        case 0x00:
            gpu_reset_state(0);
            break;
        case 0x01:
            if (g.gp0_state == GP0_CPU_TO_VRAM) {
                // The rows already written (the current one in part) are in
                // VRAM: commit them so that every backend has them too.
                const int rows = g.vram_write_row + (g.vram_write_col > 0 ? 1 : 0);
                if (rows > 0) {
                    g.vram_write_h = rows;
                    gp0_commit_cpu_to_vram();
                } else {
                    gr_vram_upload_set_open(0);
                }
            }
            g.gp0_state = GP0_IDLE;
            g.gp0_words_collected = 0;
            g.gp0_words_needed = 0;
            g.vram_write_remaining = 0;
            break;
        case 0x02:
            g.irq1_flag = 0;
            break;
        case 0x03:
            // Blanking the display with reveal clearing on wipes the wide
            // side margins of every framebuffer the game has shown.
            if (ws_clear_reveal && (word & 1) && !g.display_disabled && ws_mode_now() == 2)
                for (int32_t i = 0; i < ws_frame_base_count && i < 4; ++i)
                    gr_wide_clear_margins(int(ws_frame_bases[i]), 0, 512, 0, 3);
            g.display_disabled = word & 1;
            break;
        case 0x04:
            g.dma_direction = word & 3;
            break;
        case 0x05:
            g.display_area_x = word & 0x3FF;
            g.display_area_y = (word >> 10) & 0x1FF;
            note_display_start(g.display_area_x);
            g_core_debug_hooks.gpu_timeline_note(2, int(g.display_area_x), int(g.display_area_y));
            break;
        case 0x06:
            g.h_display_x1 = word & 0xFFF;
            g.h_display_x2 = (word >> 12) & 0xFFF;
            break;
        case 0x07:
            set_vertical_range(word);
            break;
        case 0x08:
            set_display_mode(word);
            break;
        default:
            if (cmd >= 0x10 && cmd <= 0x1F) {
                gpu_info(word);
                break;
            }
            char reason[96];
            std::snprintf(reason, sizeof reason, "GPU GP1 unknown command 0x%02X (word 0x%08X)", cmd, word);
            psx_fatal_halt(reason);
    }
}

extern "C" void gpu_set_gp0_source(uint32_t addr) { g_gpu.gp0_next_source_addr = addr; }

extern "C" void gpu_write_gp0(uint32_t word) {
    ExecPhaseScope phase;
    GpuState &g = g_gpu;
    g.gp0_write_count += 1;
    switch (g.gp0_state) {
        case GP0_IDLE:
            command_word(word);
            break;
        case GP0_COLLECTING:
            g.gp0_cmd_buf[g.gp0_words_collected & 15] = word;
            g.gp0_words_collected += 1;
            if (uint32_t(g.gp0_words_collected) >= g.gp0_words_needed) {
                g.gp0_state = GP0_IDLE;
                gp0_execute_command();
            }
            break;
        case GP0_CPU_TO_VRAM:
            upload_word(word);
            break;
        case GP0_POLYLINE_MONO:
            polyline_mono_word(word);
            break;
        case GP0_POLYLINE_SHADED:
            polyline_shaded_word(word);
            break;
        default:
            // A state restored from elsewhere that the port does not know.
            g.gp0_state = GP0_IDLE;
            command_word(word);
            break;
    }
}

namespace {

// Where word k of a run came from: a table of addresses, or consecutive
// words from the first one.
struct AddressTable {
    const uint32_t *a;
    uint32_t operator[](uint32_t k) const { return a[k]; }
};
struct ConsecutiveAddresses {
    uint32_t first;
    uint32_t operator[](uint32_t k) const { return first + 4 * k; }
};

template <typename Addresses>
void write_gp0_run(const uint32_t *words, Addresses addresses, uint32_t n) {
    ExecPhaseScope phase;
    GpuState &g = g_gpu;
    uint32_t i = 0;
    while (i < n) {
        if (g.gp0_state == GP0_IDLE) {
            // A command whose words are all here is collected in one go.
            const int c = kWordCounts.n[words[i] >> 24];
            if (c > 0 && uint32_t(c) <= n - i) {
                const uint32_t k = uint32_t(c);
                std::memcpy(g.gp0_cmd_buf, words + i, k * sizeof(uint32_t));
                g.gp0_cmd_source_addr = addresses[i];
                g.gp0_next_source_addr = addresses[i + k - 1];
                g.gp0_words_collected = int32_t(k);
                g.gp0_words_needed = k;
                g.gp0_write_count += k;
                i += k;
                gp0_execute_command();
                continue;
            }
        } else if (g.gp0_state == GP0_COLLECTING) {
            // The rest of a command begun before the run.
            const uint32_t want = g.gp0_words_needed - uint32_t(g.gp0_words_collected);
            if (g.gp0_words_needed <= 16 && uint32_t(g.gp0_words_collected) < g.gp0_words_needed &&
                want <= n - i) {
                for (uint32_t j = 0; j < want; ++j)
                    g.gp0_cmd_buf[g.gp0_words_collected + int32_t(j)] = words[i + j];
                g.gp0_next_source_addr = addresses[i + want - 1];
                g.gp0_words_collected = int32_t(g.gp0_words_needed);
                g.gp0_write_count += want;
                i += want;
                g.gp0_state = GP0_IDLE;
                gp0_execute_command();
                continue;
            }
        } else if (g.gp0_state == GP0_CPU_TO_VRAM) {
            // Data words, taken in a row.
            if (g.vram_write_col < g.vram_write_w && g.vram_write_row < g.vram_write_h) {
                bool complete = false;
                const uint32_t k = upload_run(words + i, n - i, &complete);
                g.gp0_next_source_addr = addresses[i + k - 1];
                g.gp0_write_count += k;
                i += k;
                if (complete) gp0_commit_cpu_to_vram();
                continue;
            }
        }
        g.gp0_next_source_addr = addresses[i];
        gpu_write_gp0(words[i]);
        ++i;
    }
}

}  // namespace

extern "C" void gpu_write_gp0_packet(const uint32_t *words, const uint32_t *addresses, uint32_t n) {
    write_gp0_run(words, AddressTable{addresses}, n);
}

extern "C" void gpu_write_gp0_words_from(const uint32_t *words, uint32_t first, uint32_t n) {
    write_gp0_run(words, ConsecutiveAddresses{first}, n);
}

extern "C" void gp0_commit_cpu_to_vram(void) {
    GpuState &g = g_gpu;
    const int x = g.vram_write_x, y = g.vram_write_y, w = g.vram_write_w, h = g.vram_write_h;
    if (w > 0 && h > 0) {
        uint16_t *out = vram_write_pixels;
        for (int j = 0; j < h; ++j) {
            const uint16_t *row = vram + ((y + j) & 0x1FF) * GPU_VRAM_WIDTH;
            if (x + w <= GPU_VRAM_WIDTH) {
                std::memcpy(out, row + x, size_t(w) * sizeof(uint16_t));
            } else {
                for (int i = 0; i < w; ++i) out[i] = row[(x + i) & 0x3FF];
            }
            out += w;
        }
    }
    gr_vram_upload_commit(x, y, w, h, vram_write_pixels);
    if ((g.display_depth & 1) && w >= 256 && g.s_d24_present_hold <= 0) {
        const uint32_t x1 = uint32_t(x + w < GPU_VRAM_WIDTH ? x + w : GPU_VRAM_WIDTH);
        if (x1 > g.s_d24_upload_x1) g.s_d24_upload_x1 = x1;
    }
    g.gp0_state = GP0_IDLE;
    g.vram_write_remaining = 0;
    g_gpu_service_hooks.text_xlate_vram_upload(x, y, w, h);
}

extern "C" uint32_t gpu_read_gpuread(void) {
    GpuState &g = g_gpu;
    if (!g.vram_read_active) return g.gpuread_latch;
    uint32_t word = 0;
    for (int half = 0; half < 2 && g.vram_read_active; ++half) {
        const uint16_t p = gr_vram_read((g.vram_read_x + g.vram_read_col) & 0x3FF,
                                        (g.vram_read_y + g.vram_read_row) & 0x1FF);
        word |= uint32_t(p) << (16 * half);
        if (++g.vram_read_col == g.vram_read_w) {
            g.vram_read_col = 0;
            if (++g.vram_read_row == g.vram_read_h) g.vram_read_active = 0;
        }
    }
    if (c0_capture_slot_fwd >= 0) gpu_xfer_read_word(word, !g.vram_read_active);
    g.gpuread_latch = word;
    return word;
}

extern "C" int gpu_display_is_depth24(void) { return int(g_gpu.display_depth & 1); }

extern "C" uint16_t *gpu_get_vram(void) { return vram; }
