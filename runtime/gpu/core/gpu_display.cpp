// Display description from the GP1 display registers, display pixels as RGB
// with the optional screen colour table, and 24-bit picture staging.

#include "gpu/core/gpu_display.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/core/color_lut.h"
#include "gpu/core/gpu.h"

namespace {

// Turns the display registers in g_gpu into a GpuDisplayInfo, which callers then pass back to read
// pixels, rows or a whole 24-bit frame from VRAM. 15-bit pixels go through the screen colour table
// if one is in use, otherwise each channel is simply widened; 24-bit pixels bypass the table. The
// table is built at the first 15-bit read after the kind is set. 24-bit staging places the picture
// in a full frame of black and uses g_gpu.s_d24_upload_x1 to decide how far right it may reach.
int32_t s_screen_kind_cfg = 0;
int32_t s_screen_lut_init = 0;
// Null means plain widening, whether because the kind is raw, the table changes nothing or it
// could not be created.
ColorLut *s_screen_lut = nullptr;

int32_t display_width(const GpuState &g) {
    const uint32_t x1 = g.h_display_x1, x2 = g.h_display_x2;
    uint32_t w;
    if (g.hres2) {
        w = x1 < x2 ? ((x2 - x1) / 7 + 2) & ~3u : 368;
    } else {
        // Display clocks per pixel for the four resolutions. A range of 2560 clocks at divisor 8
        // gives 320; adding 2 and clearing the low two bits rounds to a multiple of 4. An empty or
        // reversed range falls back to the nominal width.
        static constexpr uint32_t kDiv[4] = {10, 8, 5, 4};
        static constexpr uint32_t kPlain[4] = {256, 320, 512, 640};
        w = x1 < x2 ? ((x2 - x1) / kDiv[g.hres1 & 3] + 2) & ~3u : kPlain[g.hres1 & 3];
    }
    if (w > 640) w = 640;
    // A range shorter than two pixels rounds to 0, so the width is kept within 4 to 640.
    if (w == 0) w = 4;
    return int32_t(w);
}

// Establishes the colour table after the kind is set: the configured kind,
// or the one PSX_SCREEN names. A pass-through table is not kept.
void ensure_screen_lut() {
    if (s_screen_lut_init) return;
    // Set before the work, so a table that cannot be created is not attempted again for every
    // pixel.
    s_screen_lut_init = 1;
    color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
    int kind = s_screen_kind_cfg;
    // An unset or unknown name leaves the configured kind in place.
    screen_kind_from_name(std::getenv("PSX_SCREEN"), &kind);
    if (kind == 0) return;
    const ColorLutParams params = {kind, -1.0, 0};
    s_screen_lut = color_lut_create(&params);
    if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
        color_lut_destroy(s_screen_lut);
        s_screen_lut = nullptr;
    }
}

// Byte k of a VRAM row, low byte of each word first: byte 3 is the high half of word 1.
inline uint8_t row_byte(const uint16_t *row, int k) { return uint8_t(row[k >> 1] >> (8 * (k & 1))); }

// A 15-bit pixel as opaque ARGB, each channel widened to 8 bits (red from
// bits 0-4, green 5-9, blue 10-14, times 8).
inline uint32_t argb555(uint32_t p) {
    // White, 0x7FFF, becomes 0xFFF8F8F8, as the low three bits of each channel stay 0. The mask
    // bit is dropped.
    return 0xFF000000u | (p & 0x1Fu) << 19 | (p & 0x3E0u) << 6 | (p & 0x7C00u) >> 7;
}

// The same pixel's channels one by one.
inline void rgb555(uint16_t p, uint8_t *r, uint8_t *g, uint8_t *b) {
    const uint32_t c = argb555(p);
    *r = uint8_t(c >> 16);
    *g = uint8_t(c >> 8);
    *b = uint8_t(c);
}

// A run of 15-bit pixels widened, eight at a time: each pixel's blue and
// green bytes and its red and alpha bytes are put together in 16-bit lanes
// and the two halves interleaved into 32-bit pixels; the rest one by one.
void argb555_run(const uint16_t *__restrict src, uint32_t *__restrict dst, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i green = _mm_set1_epi16(0x03E0), blue = _mm_set1_epi16(0x7C00);
    const __m128i red = _mm_set1_epi16(0x001F), alpha = _mm_set1_epi16(short(0xFF00));
    for (; i + 8 <= n; i += 8) {
        // Unaligned loads and stores, because a display line can start at any column.
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i gb = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(p, green), 6),
                                        _mm_srli_epi16(_mm_and_si128(p, blue), 7));
        const __m128i ar = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(p, red), 3), alpha);
        // The first operand supplies the low half of each 32-bit pixel, so green and blue must
        // come first and red and alpha second.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_unpacklo_epi16(gb, ar));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 4), _mm_unpackhi_epi16(gb, ar));
    }
#endif
    // Takes up to seven leftover pixels, or the entire run where SSE2 is not available.
    for (; i < n; ++i) dst[i] = argb555(src[i]);
}

// Pixel (x, y) of the picture in the given VRAM image; false for a 24-bit
// pixel beyond its row (black).
bool pixel_rgb(const uint16_t *image, const GpuDisplayInfo *info, int x, int y, uint8_t *r, uint8_t *g,
               uint8_t *b) {
    if (info->depth24) {
        const uint16_t *row = image + (((info->display_y + y) & 0x1FF) << 10);
        // Byte offset in the 2048-byte row. From display column 0, pixel 681 uses bytes 2043-2045
        // and is the last that fits. 24-bit rows do not wrap, while the 15-bit path below wraps at
        // column 1023.
        const int o = (info->display_x & 0x3FF) * 2 + 3 * x;
        if (o < 0 || o + 2 > 2047) {
            *r = *g = *b = 0;
            return false;
        }
        *r = row_byte(row, o);
        *g = row_byte(row, o + 1);
        *b = row_byte(row, o + 2);
        return true;
    }
    const uint16_t p = image[(((info->display_y + y) & 0x1FF) << 10) + ((info->display_x + x) & 0x3FF)];
    ensure_screen_lut();
    if (s_screen_lut) {
        color_lut_map555(s_screen_lut, p, r, g, b);
    } else {
        rgb555(p, r, g, b);
    }
    return true;
}

inline uint32_t argb(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

}  // namespace

// Fields a branch does not set stay 0, so a 15-bit picture has no picture_top or source_top.
extern "C" void gpu_get_display_info(GpuDisplayInfo *info) {
    const GpuState &g = g_gpu;
    GpuDisplayInfo d{};
    d.display_x = int32_t(g.display_area_x);
    d.display_y = int32_t(g.display_area_y);
    d.width = display_width(g);
    d.depth24 = int32_t(g.display_depth & 1);
    d.disabled = int32_t(g.display_disabled);
    const int32_t y1 = int32_t(g.v_display_y1), y2 = int32_t(g.v_display_y2);
    const bool pal = g.video_mode & 1, vres = g.vres & 1;
    if (y1 >= y2) {
        d.height = d.frame_height = vres ? 480 : 240;
    } else {
        const int32_t first = pal ? 20 : 16, last = pal ? 308 : 256, centre = pal ? 326 : 272;
        const int32_t frame = pal ? 288 : 240, frame_i = pal ? 576 : 480;
        // Both ends are clamped to the visible lines, 16 to 256 or 20 to 308 for PAL. A range
        // wholly outside ends with a equal to b, and so with height 0.
        const int32_t a = y1 < first ? first : (y1 > last ? last : y1);
        const int32_t b = y2 < first ? first : (y2 > last ? last : y2);
        if (a >= b) {
            d.height = 0;
            // A 24-bit display keeps its frame height here, so staging still produces a full black
            // frame.
            d.frame_height = d.depth24 ? (vres ? frame_i : frame) : 0;
        } else {
            // v is the number of visible lines, t the gap above the picture and s the lines cut
            // off at the top. With 60 Hz timing, 24 to 232 gives v 208, t 8, s 0; a start at 10
            // gives t 0, s 6.
            const int32_t v = b - a, t = a - first, s = y1 < first ? first - y1 : 0;
            const int32_t o = (a + b - centre) / 2;
            if (!d.depth24) {
                // Interlaced pictures have two rows per line, limited to the 512 rows of VRAM: 288
                // PAL lines would need 576.
                d.height = vres ? (2 * v < 512 ? 2 * v : 512) : v;
                d.frame_height = d.height;
                d.screen_offset_y = vres ? 2 * o : o;
            } else if (!vres) {
                d.height = t >= frame ? 0 : (v < frame - t ? v : frame - t);
                d.frame_height = frame;
                d.picture_top = t < frame ? t : frame;
                d.source_top = s;
                d.screen_offset_y = o;
            } else {
                d.height = 2 * t >= frame_i ? 0 : (2 * v < frame_i - 2 * t ? 2 * v : frame_i - 2 * t);
                d.frame_height = frame_i;
                d.picture_top = 2 * t < frame_i ? 2 * t : frame_i;
                d.source_top = 2 * s;
                d.screen_offset_y = 2 * o;
            }
        }
    }
    *info = d;
}

extern "C" void gpu_display_pixel_rgb(const GpuDisplayInfo *info, int x, int y, uint8_t *r, uint8_t *g,
                                      uint8_t *b) {
    pixel_rgb(vram, info, x, y, r, g, b);
}

extern "C" uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *info, int x, int y) {
    uint8_t r, g, b;
    pixel_rgb(vram, info, x, y, &r, &g, &b);
    return argb(r, g, b);
}

extern "C" void gpu_display_row_argb(const GpuDisplayInfo *info, int y, uint32_t *out, int count) {
    // Pixel by pixel, so that pixels beyond the end of the VRAM row come out black.
    if (info->depth24) {
        for (int x = 0; x < count; ++x) out[x] = gpu_display_pixel_argb(info, x, y);
        return;
    }
    const uint16_t *row = vram + (((info->display_y + y) & 0x1FF) << 10);
    const int x0 = info->display_x;
    // Must run before the table is tested, since after a change of kind the pointer still refers
    // to the old table.
    ensure_screen_lut();
    if (s_screen_lut) {
        for (int x = 0; x < count; ++x) {
            uint8_t r, g, b;
            color_lut_map555(s_screen_lut, row[(x0 + x) & 0x3FF], &r, &g, &b);
            out[x] = argb(r, g, b);
        }
        return;
    }
    // The line in at most two straight runs (it wraps at column 1023), so
    // the conversion loop runs over plain arrays.
    int x = 0;
    while (x < count) {
        const int col = (x0 + x) & 0x3FF;
        // From column 900, a line of 320 pixels is a run of 124 up to column 1023, then 196 from
        // column 0.
        const int run = count - x < 1024 - col ? count - x : 1024 - col;
        argb555_run(row + col, out + x, run);
        x += run;
    }
}

extern "C" void gpu_display_pixel_rgb_in(const uint16_t *image, const GpuDisplayInfo *info, int x, int y,
                                         uint8_t *r, uint8_t *g, uint8_t *b) {
    pixel_rgb(image, info, x, y, r, g, b);
}

// Numbers outside 0 to 3 count as 0. The old table remains until the next 15-bit read rebuilds it.
extern "C" void gpu_set_screen_kind(int kind) {
    s_screen_kind_cfg = kind >= 0 && kind < 4 ? kind : 0;
    s_screen_lut_init = 0;
}

extern "C" int screen_kind_from_name(const char *name, int *kind) {
    if (!name || !kind) return 0;
    // The position in this list is the kind number. Names must match exactly, and *kind is left
    // untouched when none does.
    static const char *const kNames[4] = {"raw", "crt", "composite", "trinitron"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(name, kNames[i]) == 0) {
            *kind = i;
            return 1;
        }
    return 0;
}

extern "C" void gpu_depth24_present_row(const GpuDisplayInfo *info, int row, uint32_t *out, int out_width) {
    const int h = info->display_x & 0x3FF;
    const uint16_t *src = vram + (((info->display_y + row) & 0x1FF) << 10);
    int n = 0;
    // At column 1023 two bytes remain, too few for a pixel. The formula below would still give 1,
    // because its negative quotient truncates to 0. From column 0 it gives 682.
    if (h != 1023) {
        n = (2045 - 2 * h) / 3 + 1;
        if (n > out_width) n = out_width;
        // Two pixels are the six bytes of three whole words: pixel 2k starts
        // at the even byte 2h + 6k.
        int i = 0;
        for (; i + 2 <= n; i += 2) {
            const uint16_t *w = src + h + 3 * (i >> 1);
            // The low and high bytes of the three words are, in order, red and green of the first
            // pixel, blue of the first and red of the second, then green and blue of the second.
            const uint32_t w0 = w[0], w1 = w[1], w2 = w[2];
            out[i] = 0xFF000000u | (w0 & 0xFFu) << 16 | (w0 & 0xFF00u) | (w1 & 0xFFu);
            out[i + 1] = 0xFF000000u | (w1 & 0xFF00u) << 8 | (w2 & 0xFFu) << 8 | w2 >> 8;
        }
        for (; i < n; ++i) {
            const int o = 2 * h + 3 * i;
            out[i] = argb(row_byte(src, o), row_byte(src, o + 1), row_byte(src, o + 2));
        }
    }
    for (int i = n; i < out_width; ++i) out[i] = 0xFF000000u;
}

// Fills out_width x frame_height pixels and returns the number of picture lines among them.
// Without a buffer or a usable size nothing is written.
extern "C" int gpu_depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *out, int out_width,
                                         int right_blank) {
    if (!out || out_width <= 0 || !info || info->frame_height <= 0) return 0;
    const size_t total = size_t(out_width) * size_t(info->frame_height);
    if (info->picture_top >= info->frame_height) {
        for (size_t i = 0; i < total; ++i) out[i] = 0xFF000000u;
        return 0;
    }
    // The picture is clipped to the frame lines left below picture_top, so the row writes stay
    // inside the buffer.
    int n = info->frame_height - info->picture_top;
    if (info->height < n) n = info->height;
    if (n < 0) n = 0;
    // Black above and below the picture; its own lines are written whole.
    const size_t top = size_t(out_width) * size_t(info->picture_top > 0 ? info->picture_top : 0);
    const size_t bottom = size_t(out_width) * size_t(info->picture_top + n);
    for (size_t i = 0; i < top; ++i) out[i] = 0xFF000000u;
    for (size_t i = bottom; i < total; ++i) out[i] = 0xFF000000u;
    for (int i = 0; i < n; ++i)
        gpu_depth24_present_row(info, info->source_top + i,
                                out + size_t(info->picture_top + i) * size_t(out_width), out_width);
    if (out_width > 7 && right_blank > 0 && right_blank < out_width) {
        // First column of the right blank. It moves right when the upload covers more whole
        // pixels: with width 320 and blank 8 it is 312, but an upload from column 0 up to 474
        // holds 948 bytes, or 316 pixels, so blanking starts at 316.
        int k = out_width - right_blank;
        if (info->depth24) {
            const int h = info->display_x & 0x3FF;
            const int s = int(g_gpu.s_d24_upload_x1);
            if (h < s && (s - h) * 2 > 3) {
                const int m = (s - h) * 2 / 3;
                if (m < out_width && m < k) k = m;
            }
        }
        for (int i = 0; i < n; ++i) {
            uint32_t *row = out + size_t(info->picture_top + i) * size_t(out_width);
            for (int x = k; x < out_width; ++x) row[x] = 0xFF000000u;
        }
    }
    return n;
}

// How many of count pixels starting at VRAM column x the uploaded data covers: from 0 up to column
// 480 there are 960 bytes, so at most 320. Outside 24-bit mode count is returned unchanged; with
// less than one whole pixel covered the result is 0.
extern "C" int gpu_depth24_rgb_limit(int x, int count) {
    if (!(g_gpu.display_depth & 1) || count == 0) return count;
    const int s = int(g_gpu.s_d24_upload_x1), h = x & 0x3FF;
    if (h < s && (s - h) * 2 > 3) {
        const int d = (s - h) * 2;
        return d / 3 < count ? d / 3 : count;
    }
    return 0;
}

// With the edge at 0 no column lies before it, so in 24-bit mode gpu_depth24_rgb_limit gives 0 and
// staging keeps the plain right blank until the edge is set again.
extern "C" void gpu_depth24_upload_span_reset(void) { g_gpu.s_d24_upload_x1 = 0; }
