// Screenshot and capture commands: the displayed picture read from VRAM, a
// fixed VRAM band, the display ring of the last 64 recorded frames and the
// present image ring's thumbnails, written as PNG (or raw VRAM) files
// inside the server's output folder.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_neighbours.h"
#include "debug/debug_out_dir.h"
#include "debug/debug_png.h"
#include "debug/debug_server.h"
#include "debug/gpu_timeline.h"
#include "debug/present_image_ring.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_gp0_ring.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/present/screenshot.h"

namespace {

constexpr int kRingEntries = 64;
constexpr size_t kVramWords = size_t(GPU_VRAM_WIDTH) * GPU_VRAM_HEIGHT;

struct DisplayRingEntry {
    int32_t frame;
    uint8_t valid;
    GpuDisplayInfo info;
};
DisplayRingEntry s_disp_ring[kRingEntries];
uint16_t *s_disp_ring_px;
int s_disp_ring_enabled = -1;

// Capture freeze: while frozen the display ring keeps its frames.
int s_capture_frozen;
uint64_t s_capture_mark_count;
uint64_t s_capture_mark_frame;
int s_capture_wide_ok;
char s_capture_wide_path[512];

// Coordinates a client sends are taken inside VRAM, so that no arithmetic
// on them can overflow.
int vram_x(int x) { return x < 0 ? 0 : (x > GPU_VRAM_WIDTH - 1 ? GPU_VRAM_WIDTH - 1 : x); }
int vram_y(int y) { return y < 0 ? 0 : (y > GPU_VRAM_HEIGHT - 1 ? GPU_VRAM_HEIGHT - 1 : y); }

// Converts the displayed picture (width capped at 640, height at 512) to
// RGB rows, from the live VRAM (image null) or a copy.
std::vector<uint8_t> display_rgb(const GpuDisplayInfo &d, const uint16_t *image, uint32_t *w, uint32_t *h) {
    *w = uint32_t(d.width > 640 ? 640 : d.width);
    *h = uint32_t(d.height > 512 ? 512 : d.height);
    std::vector<uint8_t> rgb(size_t(*w) * *h * 3);
    for (uint32_t y = 0; y < *h; ++y) {
        for (uint32_t x = 0; x < *w; ++x) {
            uint8_t *p = &rgb[(size_t(y) * *w + x) * 3];
            if (image) {
                gpu_display_pixel_rgb_in(image, &d, int(x), int(y), &p[0], &p[1], &p[2]);
            } else {
                gpu_display_pixel_rgb(&d, int(x), int(y), &p[0], &p[1], &p[2]);
            }
        }
    }
    return rgb;
}

// Writes a PNG into the output folder; null on success, else the reply text.
const char *write_png(const char *path, const std::vector<uint8_t> &rgb, uint32_t w, uint32_t h) {
    const char *err = nullptr;
    FILE *f = debug_out_open(path, &err);
    if (!f) return err;
    const int ok = png_write_channels(f, rgb.data(), w, h);
    const bool closed = debug_out_close(f, ok) != 0;
    return ok && closed ? nullptr : "png encode failed";
}

void path_field(const char *line, char *path, size_t n, const char *def) {
    if (!json_get_str(line, "path", path, n) || !*path) std::snprintf(path, n, "%s", def);
}

void reply_path_error(int id, const char *text) { debug_reply_error(id, text); }

void cmd_screenshot_file(int id, const char *line) {
    char path[512];
    path_field(line, path, sizeof path, "psx_screenshot.png");
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return debug_reply_error(id, "display disabled");
    if (!d.depth24) {
        gl_renderer_sync_cpu();
        vk_renderer_sync_cpu();
    }
    uint32_t w, h;
    const std::vector<uint8_t> rgb = display_rgb(d, nullptr, &w, &h);
    if (const char *err = write_png(path, rgb, w, h)) return reply_path_error(id, err);
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, esc, w,
                          h);
}

void cmd_dump_buffer(int id, const char *line) {
    char path[512];
    path_field(line, path, sizeof path, "psx_buffer.png");
    // Any row a client names is taken inside VRAM (the band wraps there).
    const int y = vram_y(json_get_int(line, "y", 0));
    const char *err = nullptr;
    FILE *f = debug_out_open(path, &err);
    if (!f) return debug_reply_error(id, err);
    gl_renderer_sync_cpu();
    vk_renderer_sync_cpu();
    GpuDisplayInfo d{};
    d.display_x = 0;
    d.display_y = y;
    d.width = 512;
    d.height = 240;
    uint32_t w, h;
    const std::vector<uint8_t> rgb = display_rgb(d, nullptr, &w, &h);
    const int ok = png_write_channels(f, rgb.data(), w, h);
    const bool closed = debug_out_close(f, ok) != 0;
    if (!ok || !closed) return debug_reply_error(id, "png encode failed");
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, esc, y);
}

// The ring entry of frame f when it holds that frame, else null.
const DisplayRingEntry *ring_entry(int f) {
    const DisplayRingEntry &e = s_disp_ring[unsigned(f) % kRingEntries];
    return e.valid && e.frame == f ? &e : nullptr;
}

// The frame and output path a display-ring request names, and the ring
// entry that holds the frame (after the renderer has caught up); null, with
// the error replied, when either is missing or the frame is not held.
const DisplayRingEntry *ring_request(int id, const char *line, int *frame, char *path, size_t path_size) {
    const int f = json_get_int(line, "frame", -1);
    if (f < 0) {
        debug_reply_error(id, "missing frame");
        return nullptr;
    }
    if (!json_get_str(line, "path", path, path_size) || !*path) {
        debug_reply_error(id, "missing path");
        return nullptr;
    }
    if (!s_disp_ring_px) {
        debug_reply_error(id, "display ring not started");
        return nullptr;
    }
    gl_renderer_render_thread_sync("display_ring");
    const DisplayRingEntry *e = ring_entry(f);
    if (!e) debug_reply_error(id, "frame not in display ring");
    *frame = f;
    return e;
}

// The VRAM copy the ring keeps for frame f.
const uint16_t *ring_image(int f) { return s_disp_ring_px + size_t(unsigned(f) % kRingEntries) * kVramWords; }

void cmd_display_ring_get(int id, const char *line) {
    int f = 0;
    char path[512];
    const DisplayRingEntry *e = ring_request(id, line, &f, path, sizeof path);
    if (!e) return;
    const uint16_t *image = ring_image(f);
    uint32_t w, h;
    const std::vector<uint8_t> rgb = display_rgb(e->info, image, &w, &h);
    if (const char *err = write_png(path, rgb, w, h)) return debug_reply_error(id, err);
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"depth24\":%d}", id,
        f, esc, w, h, e->info.depth24 ? 1 : 0);
}

void cmd_display_ring_aux(int id, const char *line) {
    int f = 0;
    char path[512];
    if (!ring_request(id, line, &f, path, sizeof path)) return;
    const char *err = nullptr;
    FILE *out = debug_out_open(path, &err);
    if (!out) return debug_reply_error(id, err);
    const uint16_t *image = ring_image(f);
    const size_t words = std::fwrite(image, sizeof(uint16_t), kVramWords, out);
    debug_out_close(out, words == kVramWords);
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, f,
                          esc, unsigned(words));
}

void cmd_display_ring_stats(int id, const char *) {
    gl_renderer_render_thread_sync("display_ring");
    int valid = 0;
    uint32_t lo = 0, hi = 0;
    if (s_disp_ring_px) {
        for (const DisplayRingEntry &e : s_disp_ring) {
            if (!e.valid) continue;
            const uint32_t f = uint32_t(e.frame);
            if (valid == 0 || f < lo) lo = f;
            if (valid == 0 || f > hi) hi = f;
            ++valid;
        }
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"capacity\":%d,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}", id,
        kRingEntries, valid, lo, hi);
}

// RGB rows from 32-bit 0x00RRGGBB pixels (alpha_grey: the top byte on all
// three channels).
std::vector<uint8_t> argb_to_rgb(const uint32_t *px, size_t count, bool alpha_grey) {
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = px[i];
        if (alpha_grey) {
            rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = uint8_t(v >> 24);
        } else {
            rgb[i * 3] = uint8_t(v >> 16);
            rgb[i * 3 + 1] = uint8_t(v >> 8);
            rgb[i * 3 + 2] = uint8_t(v);
        }
    }
    return rgb;
}

void reply_written(int id, const char *path, int w, int h, int scale) {
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    if (scale > 0) {
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id, esc, w, h,
            scale);
    } else {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, esc,
                              w, h);
    }
}

void cmd_screenshot_hires(int id, const char *line) {
    char path[512];
    path_field(line, path, sizeof path, "psx_screenshot_hires.png");
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return debug_reply_error(id, "display disabled");
    if (d.depth24) return debug_reply_error(id, "24bpp scanout (unsupported)");
    const int w = d.width > 640 ? 640 : d.width, h = d.height > 512 ? 512 : d.height;
    int scale = gr_scale() < 1 ? 1 : gr_scale();
    std::vector<uint32_t> px(size_t(w) * scale * size_t(h) * scale);
    bool have = false;
    if (scale > 1 && gr_backend() == 1) {
        int ow = 0, oh = 0;
        have = gl_renderer_read_display_hires(d.display_x, d.display_y, w, h, px.data(), int(px.size()), &ow,
                                              &oh) > 0 &&
               ow == w * scale && oh == h * scale;
    }
    if (!have && scale > 1) {
        have = gr_render_display_hires(px.data(), w * scale * 4, d.display_x, d.display_y, w, h) >=
               w * scale * h * scale;
    }
    if (!have) {
        scale = 1;
        px.assign(size_t(w) * h, 0);
        if (gr_render_display(px.data(), w * 4, d.display_x, d.display_y, w, h) <= 0) {
            return debug_reply_error(id, "no display surface");
        }
    }
    const std::vector<uint8_t> rgb = argb_to_rgb(px.data(), px.size(), false);
    if (const char *err = write_png(path, rgb, uint32_t(w * scale), uint32_t(h * scale)))
        return debug_reply_error(id, err);
    reply_written(id, path, w * scale, h * scale, scale);
}

// Renders the displayed frame through the widescreen compositor and writes
// it; null on success, else the reply text.
const char *write_wide_png(const char *path, int *out_w, int *out_h) {
    const int extra = ws_nw_extra();
    if (extra <= 0) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return "display disabled";
    const int scale = gr_scale() < 1 ? 1 : gr_scale();
    int width = d.width + extra, base = d.display_x;
    if (gpu_ws_netplay_local_viewport_width() > 0) {
        width = gpu_ws_netplay_local_viewport_width();
        base = gpu_ws_netplay_local_viewport_base_x();
    }
    const int w = width * scale, h = d.height * scale;
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    if (gr_render_wide_display(px.data(), w * 4, base, d.display_y, d.height) <= 0) {
        return "no wide surface for displayed buffer";
    }
    const std::vector<uint8_t> rgb = argb_to_rgb(px.data(), px.size(), false);
    if (const char *err = write_png(path, rgb, uint32_t(w), uint32_t(h))) return err;
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
    return nullptr;
}

void cmd_wide_shot(int id, const char *line) {
    char path[512];
    path_field(line, path, sizeof path, "psx_wide.png");
    if (!gr_wide_supported()) return debug_reply_error(id, "active backend has no wide compositor");
    gl_renderer_sync_cpu();
    int w = 0, h = 0;
    if (const char *err = write_wide_png(path, &w, &h)) return debug_reply_error(id, err);
    reply_written(id, path, w, h, 0);
}

void cmd_screenshot(int id, const char *line) {
    if (gr_wide_supported() && ws_nw_extra() > 0) return cmd_wide_shot(id, line);
    cmd_screenshot_file(id, line);
}

void cmd_wide_full(int id, const char *line) {
    char path[512];
    path_field(line, path, sizeof path, "psx_wide_full.png");
    const int base = vram_x(json_get_int(line, "base_x", 0));
    const bool alpha = json_get_int(line, "alpha", 0) != 0;
    gl_renderer_sync_cpu();
    std::vector<uint32_t> px(size_t(4194304));
    int w = 0, h = 0;
    if (gr_wide_dump_full(px.data(), int(px.size()), &w, &h, base) <= 0 || w <= 0 || h <= 0) {
        return debug_reply_error(id, "no wide surface (SW backend? native-wide engaged?)");
    }
    const std::vector<uint8_t> rgb = argb_to_rgb(px.data(), size_t(w) * size_t(h), alpha);
    if (const char *err = write_png(path, rgb, uint32_t(w), uint32_t(h))) return debug_reply_error(id, err);
    reply_written(id, path, w, h, 0);
}

void cmd_screenshot_wide_hires(int id, const char *line) {
    char path[512];
    path_field(line, path, sizeof path, "psx_screenshot_wide_hires.png");
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return debug_reply_error(id, "display disabled");
    const int base = vram_x(json_get_int(line, "base_x", d.display_x));
    const int scale = gr_scale() < 1 ? 1 : gr_scale();
    const int present_width = ws_nw_present_width();
    const uint64_t need = uint64_t(scale) * uint64_t(present_width > 0 ? present_width : 0) *
                          uint64_t(scale) * uint64_t(d.display_y + d.height);
    const size_t cap = (need > 67108864ull && need < 268435456ull) ? size_t(need) : size_t(67108864);
    std::vector<uint32_t> px;
    try {
        px.resize(cap);
    } catch (...) {
        return debug_reply_error(id, "alloc failed");
    }
    int sw = 0, sh = 0;
    if (gr_wide_dump_full(px.data(), int(cap), &sw, &sh, base) <= 0 || sw <= 0 || sh <= 0) {
        return debug_reply_error(id, "no wide surface (native-wide not engaged?)");
    }
    const int top = d.display_y * scale > 0 ? d.display_y * scale : 0;
    const int band = (sh - top) < d.height * scale ? sh - top : d.height * scale;
    if (band <= 0) return debug_reply_error(id, "display band outside the surface");
    const std::vector<uint8_t> rgb =
        argb_to_rgb(px.data() + size_t(top) * size_t(sw), size_t(sw) * size_t(band), false);
    if (const char *err = write_png(path, rgb, uint32_t(sw), uint32_t(band)))
        return debug_reply_error(id, err);
    reply_written(id, path, sw, band, scale);
}

void cmd_host_osd_shot(int id, const char *line) {
    const DebugHostServices &host = *debug_host_services();
    char path[512];
    if (!json_get_str(line, "path", path, sizeof path) || !*path) return debug_reply_error(id, "need path");
    uint32_t *px = nullptr;
    int w = 0, h = 0;
    if (!host.host_osd_image(&px, &w, &h) || !px || w <= 0 || h <= 0) {
        return debug_reply_error(id, "no host OSD text image");
    }
    const std::vector<uint8_t> rgb = argb_to_rgb(px, size_t(w) * size_t(h), false);
    const char *err = write_png(path, rgb, uint32_t(w), uint32_t(h));
    if (err)
        return debug_reply_error(
            id, std::strcmp(err, "png encode failed") == 0 || std::strcmp(err, "cannot open file") == 0
                    ? "png write failed"
                    : err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

void cmd_present_shot(int id, const char *line) {
    char path[512];
    path_field(line, path, sizeof path, "psx_present_shot.png");
    // The presenter opens the file itself, relative to the working folder:
    // only a plain relative name is handed over.
    if (!debug_out_path_allowed(path)) {
        return debug_reply_error(
            id, "path refused: give a relative name inside the output folder (no '..', no absolute path)");
    }
    if (!debug_out_path_stays_inside(path)) return debug_reply_error(id, "cannot open file");
    if (!present_shot_request(path)) {
        return debug_reply_error(
            id,
            "present_shot unavailable (headless, or the Vulkan backend which has no present "
            "readback)");
    }
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id, esc,
                          int(present_shot_seq()));
}

void cmd_present_shot_seq(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, int(present_shot_seq()),
                          present_shot_ok() ? 1 : 0);
}

void cmd_present_image_ring_get(int id, const char *line) {
    const int frame = json_get_int(line, "frame", -1);
    const int sequence = json_get_int(line, "sequence", -1);
    char path[512];
    if ((frame < 0 && sequence < 0) || !json_get_str(line, "path", path, sizeof path) || !*path)
        return debug_reply_error(id, "need frame or sequence and path");
    gl_renderer_render_thread_sync("present_image_ring");
    uint8_t *rgb = nullptr;
    int w = 0, h = 0;
    uint32_t found_frame = uint32_t(frame < 0 ? 0 : frame);
    const int found =
        sequence >= 0 ? present_image_ring_get_sequence_rgb(uint32_t(sequence), &rgb, &w, &h, &found_frame)
                      : present_image_ring_get_rgb(found_frame, &rgb, &w, &h);
    if (!found) return debug_reply_error(id, "image not in presented-image ring");
    const std::vector<uint8_t> pixels(rgb, rgb + size_t(w) * size_t(h) * 3);
    std::free(rgb);
    if (const char *err = write_png(path, pixels, uint32_t(w), uint32_t(h)))
        return debug_reply_error(id, std::strcmp(err, "png encode failed") == 0 ? "png write failed" : err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%d,\"width\":%d,\"height\":%d}",
                          id, found_frame, sequence, w, h);
}

void cmd_present_image_ring_stats(int id, const char *) {
    gl_renderer_render_thread_sync("present_image_ring");
    uint32_t lo = 0, hi = 0, lo_seq = 0, hi_seq = 0;
    int count = 0;
    present_image_ring_span(&lo, &hi, &count);
    present_image_ring_sequence_span(&lo_seq, &hi_seq);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,\"oldest_sequence\":%u,"
        "\"newest_sequence\":%u,\"frozen\":%d,\"capacity\":%d,\"height\":%d}",
        id, lo, hi, count, lo_seq, hi_seq, present_image_ring_frozen(), int(PRESENT_IMAGE_RING_SLOTS),
        int(PRESENT_IMAGE_RING_HEIGHT));
}

void cmd_capture_mark(int id, const char *line) {
    char op[16];
    if (!json_get_str(line, "op", op, sizeof op)) std::snprintf(op, sizeof op, "status");
    if (std::strcmp(op, "mark") == 0) {
        debug_server_capture_mark();
    } else if (std::strcmp(op, "release") == 0) {
        s_capture_frozen = 0;
        gpu_gp0_ring_set_frozen(0);
        present_image_ring_set_frozen(0);
        gpu_timeline_set_frozen(0);
    } else if (std::strcmp(op, "status") != 0) {
        return debug_reply_error(id, "op must be status|mark|release");
    }
    uint32_t gp0_lo = 0, gp0_hi = 0;
    gpu_gp0_ring_frame_span(&gp0_lo, &gp0_hi);
    gl_renderer_render_thread_sync("display_ring");
    uint32_t lo = 0, hi = 0;
    bool any = false;
    for (const DisplayRingEntry &e : s_disp_ring) {
        if (!s_disp_ring_px || !e.valid) continue;
        const uint32_t f = uint32_t(e.frame);
        if (!any || f < lo) lo = f;
        if (!any || f > hi) hi = f;
        any = true;
    }
    char esc[1100];
    json_escape_string(esc, sizeof esc, s_capture_wide_path);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,\"wide_path\":\"%s\","
        "\"wide_ok\":%d,\"display_ring\":[%u,%u],\"gp0_ring\":[%u,%u],\"frame\":%llu}",
        id, s_capture_frozen, (unsigned long long)s_capture_mark_frame,
        (unsigned long long)s_capture_mark_count, esc, s_capture_wide_ok, lo, hi, gp0_lo, gp0_hi,
        (unsigned long long)s_frame_count);
}

}  // namespace

const DebugCommand debug_cmds_capture[] = {
    {"screenshot", cmd_screenshot},
    {"screenshot_file", cmd_screenshot_file},
    {"screenshot_hires", cmd_screenshot_hires},
    {"wide_shot", cmd_wide_shot},
    {"screenshot_wide_hires", cmd_screenshot_wide_hires},
    {"wide_full", cmd_wide_full},
    {"host_osd_shot", cmd_host_osd_shot},
    {"present_shot", cmd_present_shot},
    {"present_shot_seq", cmd_present_shot_seq},
    {"dump_buffer", cmd_dump_buffer},
    {"capture_mark", cmd_capture_mark},
    {"display_ring_get", cmd_display_ring_get},
    {"display_ring_aux", cmd_display_ring_aux},
    {"display_ring_stats", cmd_display_ring_stats},
    {"present_image_ring_get", cmd_present_image_ring_get},
    {"present_image_ring_stats", cmd_present_image_ring_stats},
    {nullptr, nullptr},
};

void debug_capture_record_display(uint64_t frame_number) {
    if (s_disp_ring_enabled < 0) {
        const char *v = std::getenv("PSX_DISPLAY_RING");
        s_disp_ring_enabled = (v && v[0] == '0') ? 0 : 1;
    }
    if (!s_disp_ring_enabled || s_capture_frozen) return;
    if (!s_disp_ring_px) {
        s_disp_ring_px = static_cast<uint16_t *>(std::calloc(kRingEntries * kVramWords, sizeof(uint16_t)));
        if (!s_disp_ring_px) return;
    }
    const int32_t frame = int32_t(frame_number);
    DisplayRingEntry &e = s_disp_ring[unsigned(frame) % kRingEntries];
    e.frame = frame;
    e.valid = 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (!d.disabled && d.width > 0 && d.height > 0) {
        gpu_timeline_note(8, 0, (uint32_t(d.display_y) << 16) | uint32_t(d.display_x));
        e.info = d;
        // The renderer's read-back of VRAM, queued behind the render thread's
        // work rather than taking the GL context away from it every frame;
        // the CPU copy for a 24-bit display or when no renderer reads back.
        uint16_t *slice = s_disp_ring_px + size_t(unsigned(frame) % kRingEntries) * kVramWords;
        if (d.depth24 || !gl_renderer_fbo_peek_deferred(0, 0, 1024, 512, slice))
            std::memcpy(slice, gpu_get_vram(), kVramWords * sizeof(uint16_t));
        e.valid = 1;
    }
}

extern "C" int debug_server_capture_mark(void) {
    if (s_capture_frozen) return 1;
    ++s_capture_mark_count;
    s_capture_mark_frame = s_frame_count;
    std::snprintf(s_capture_wide_path, sizeof s_capture_wide_path, "capture_mark_%llu_wide.png",
                  (unsigned long long)s_frame_count);
    gl_renderer_sync_cpu();
    s_capture_wide_ok =
        gr_wide_supported() ? (write_wide_png(s_capture_wide_path, nullptr, nullptr) == nullptr) : 0;
    s_capture_frozen = 1;
    gpu_gp0_ring_set_frozen(1);
    gl_renderer_render_thread_sync("capture_mark");
    present_image_ring_set_frozen(1);
    gpu_timeline_set_frozen(1);
    return 0;
}
