// The frame report family of debug commands: the video summary, HD texture
// uploads at a VRAM point and HD movie state, interpolation, frame
// generation and render-thread state, Vulkan and OpenGL per-frame
// performance, the frame trace export, the per-frame fingerprint ring and
// the guest dispatch tail.

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/fntrace.h"
#include "debug/debug_cmd_helpers.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/frame_fingerprint.h"
#include "debug/frame_trace.h"
#include "debug/trace_reply.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_frame_perf.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_scale_info.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/present/dynres.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/video_settings.h"
#include "gpu/vulkan/vk_perf.h"
#include "textures/hd_texture_config.h"

namespace {

using ull = unsigned long long;

using debug_cmd_helpers::clamp_int;

// Collects several snapshots into one flat reply. The structs start zeroed, so fields that a query
// does not fill are printed as 0 rather than as stack contents.
void cmd_video_info(int id, const char *) {
    int dynamic = 0, level = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&dynamic, &level, &floor, &ceiling);
    GlScaleInfo gl{};
    const int have_gl = gl_renderer_scale_info(&gl);
    PsxVideoResolutionInfo vr{};
    psx_video_resolution_info(&vr);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int backend = gr_backend();
    const int scale = gr_scale();
    // The arguments must follow the order of the format string exactly, since they are matched by
    // position. internal_lines is the render scale times the display height, with the scale held
    // to at least 1 and the height to at least 0: scale 2 with 240 lines gives 480.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%"
        "s\","
        "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,"
        "\"texture_filter\":%d,\"internal_lines\":%u,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,"
        "\"gl_swap_interval\":%d,\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,"
        "\"fbo_w\":%d,\"fbo_h\":%d,\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,"
        "\"drawable_h\":%d,\"display_x\":%u,\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%"
        "d,"
        "\"windowed\":%d,\"hires_window_x\":%d,\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,"
        "\"hires_window_grows\":%d,\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
        id, dynamic, level, floor, have_gl ? gl.alloc_scale : 0,
        backend == GR_OPENGL ? "opengl" : (backend == GR_VULKAN ? "vulkan" : "software"), vr.preset,
        vr.reference_lines, vr.requested_scale, scale, gr_texture_filter(),
        unsigned(std::max(1, scale)) * unsigned(std::max(0, d.height)), have_gl, gl.max_dim, gl.max_scale,
        gl_renderer_get_swap_interval(), gl.clamp_reason, gl.alloc_retries, gl.budget_mib, gl.fbo_w, gl.fbo_h,
        vr.hidpi_window, vr.window_w, vr.window_h, vr.drawable_w, vr.drawable_h, unsigned(d.display_x),
        unsigned(d.display_y), unsigned(d.width), unsigned(d.height), gl.hr_scale, gl.windowed, gl.window_x,
        gl.window_w, gl.window_fbo_w, gl.window_fbo_h, gl.window_grows, gl.window_tiles, gl.window_mib);
}

// The list buffer is static to keep 16 KiB off the stack, so calls of this handler must not
// overlap.
void cmd_hd_uploads(int id, const char *line) {
    static char list[16384];
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    list[0] = '\0';
    // Negative coordinates are refused before the cast, because -1 would become 4294967295. They
    // give a count of 0 and an empty list, not an error.
    const int count =
        x >= 0 && y >= 0 ? gpu_hd_textures_debug_uploads_at(uint32_t(x), uint32_t(y), list, sizeof list) : 0;
    TraceReply r;
    // The reply needs room for a full list plus the fields around it, hence the extra 128 bytes.
    if (!r.open(id, sizeof list + 128, "alloc failed")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[%s]}", id, count > 0 ? count : 0,
          count > 0 ? list : "");
    r.send();
}

// A fragment of members placed after "ok"; `empty` stands in when the
// owner writes nothing.
void send_members(int id, const char *frag, const char *empty) {
    // The comma is printed just when there is something after it. With both texts empty the reply
    // ends at "ok":true, while an empty fragment with the fallback "enabled":0 becomes
    // "ok":true,"enabled":0.
    const char *body = frag && *frag ? frag : empty;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, *body ? "," : "", body);
}

void cmd_fmv_hd(int id, const char *) {
    char frag[512];
    // The buffer is uninitialised, so when the writer reports nothing it must be made an empty
    // string before send_members looks at its first character.
    if (gl_renderer_fmv_hd_debug_json(frag, sizeof frag) <= 0) frag[0] = '\0';
    send_members(id, frag, "");
}

void cmd_gl_interp(int id, const char *) {
    int enabled = 0, suspended = 0, history = 0, source = 0, flip = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0, captures = 0, duplicates = 0;
    // Two queries feed one reply: this one covers the presentation side, and the next one covers
    // where source frames come from. All outputs start at 0.
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gl_renderer_interpolation_source_diag(&source, &flip, &captures, &duplicates);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
        "\"target_hz\":%.3f,\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,"
        "\"duplicates\":%llu}",
        id, enabled, suspended, history, host_hz, target_hz, ull(swaps), source ? "flip" : "vblank",
        unsigned(flip), ull(captures), ull(duplicates));
}

void cmd_frame_gen(int id, const char *) {
    char frag[4096];
    // The same pattern as fmv_hd, but with a fallback, so a client finds an "enabled" member even
    // when the renderer writes nothing.
    if (gl_renderer_frame_gen_json(frag, sizeof frag) <= 0) frag[0] = '\0';
    send_members(id, frag, "\"enabled\":0");
}

void cmd_render_thread(int id, const char *) {
    char frag[4096];
    // Here the fallback member is "active":0, which lets a client tell an idle or absent render
    // thread from a failed command.
    if (gl_renderer_render_thread_json(frag, sizeof frag) <= 0) frag[0] = '\0';
    send_members(id, frag, "\"active\":0");
}

// The Vulkan renderer's newest frame-timing records (an empty list
// without Vulkan frames).
void cmd_vk_perf(int id, const char *line) {
    static char buf[49152];
    const int count = json_get_int(line, "count", 60);
    // The text is pasted unquoted as the value of "vk_perf", so it has to be valid JSON by itself.
    // An empty array keeps the reply parseable when there are no records.
    if (vk_perf_json(buf, sizeof buf, count) <= 0) std::strcpy(buf, "[]");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, buf);
}

// The OpenGL renderer's per-frame samples (timer queries and wall times)
// as averages over all frames, the wide ones and the 4:3 ones. The wide
// path's mirror and canonical passes, its CPU flush and wide-set counts
// and FBO creations are not sampled separately: they report 0 and the
// whole scene counts as canonical.
void cmd_frame_perf(int id, const char *) {
    // One aggregate each for all frames, the wide ones and the 4:3 ones, selected by -1, 1 and 0.
    // Just the first is checked for samples; either of the other two may be empty, which shows as
    // an "n" of 0.
    GlPerfAggregate all{}, wide{}, narrow{};
    if (gl_renderer_perf_aggregate(-1, &all) == 0)
        return debug_reply_error(id,
                                 "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    gl_renderer_perf_aggregate(1, &wide);
    gl_renderer_perf_aggregate(0, &narrow);
    double tex_frac = 0;
    gl_renderer_perf_prim_split(&tex_frac);
    // The callee receives a bare pointer and cannot see the length, so this array must stay as
    // large as what gl_renderer_batch_diag writes.
    uint64_t batch[9] = {};
    gl_renderer_batch_diag(batch);
    // Average GPU cost of one primitive in microseconds: 4 ms for 2000 primitives gives 1000 * 4 /
    // 2000 = 2. With no primitives it gives 0, because a division by zero would print inf or nan,
    // which JSON does not allow.
    const auto per_prim = [](const GlPerfAggregate &a) {
        return a.prims_avg > 0 ? 1000.0 * a.scene_gpu_ms_avg / a.prims_avg : 0.0;
    };
    TraceReply r;
    if (!r.open(id, 4096, "alloc failed")) return;
    // The four add calls build a single JSON object between them. This one opens it and ends in a
    // comma, so the parts after it must keep their order.
    r.add(0,
          "{\"id\":%d,\"ok\":true,\"samples\":%u,\"wide_frames\":%u,\"frames_4_3\":%u,\"tex_frac\":%.3f,"
          "\"ws_ablate\":%d,\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],",
          id, all.n, wide.n, narrow.n, tex_frac, gl_renderer_get_ws_ablate(), ull(batch[0]), ull(batch[1]),
          ull(batch[2]), ull(batch[3]), ull(batch[4]), ull(batch[5]), ull(batch[6]), ull(batch[7]),
          ull(batch[8]));
    r.add(0,
          "\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_"
          "avg\":%.3f,"
          "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,"
          "\"present_gpu_ms_max\":%.3f,\"prims_avg\":%.0f},",
          all.total_ms_avg, all.total_ms_max, all.emu_cpu_ms_avg, all.present_wall_ms_avg,
          all.scene_gpu_ms_avg, all.scene_gpu_ms_max, all.present_gpu_ms_avg, all.present_gpu_ms_max,
          all.prims_avg);
    r.add(0,
          "\"wide_16_9\":{\"n\":%u,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
          "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
          "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,"
          "\"mirror_passes_avg\":%.1f,\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%"
          ".3f,"
          "\"batches_avg\":%.1f,\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},",
          wide.n, wide.total_ms_avg, wide.emu_cpu_ms_avg, wide.scene_gpu_ms_avg, wide.scene_gpu_ms_max,
          wide.present_gpu_ms_avg, wide.prims_avg, per_prim(wide), 0.0, 0.0, wide.scene_gpu_ms_avg, 0.0, 0.0,
          0.0, 0.0, wide.batches_avg, 0.0, 0.0);
    // The last part closes both its own object and the outer one, so a new section has to be
    // inserted before it.
    r.add(0,
          "\"a4_3\":{\"n\":%u,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
          "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
          "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
          narrow.n, narrow.total_ms_avg, narrow.emu_cpu_ms_avg, narrow.scene_gpu_ms_avg,
          narrow.scene_gpu_ms_max, narrow.present_gpu_ms_avg, narrow.prims_avg, per_prim(narrow), 0.0,
          narrow.batches_avg);
    r.send();
}

// Exports in two passes: the first call, with a null buffer, returns the length needed, and the
// second writes into a buffer of that size. Both must use the same exporter and the same max, or
// the measured length would not apply.
void cmd_frame_trace(int id, const char *line) {
    int max = json_get_int(line, "max", 240);
    if (max < 0) max = 0;
    char format[16];
    if (!json_get_str(line, "format", format, sizeof format)) std::strcpy(format, "json");
    // Any format other than "chrome" uses the plain JSON exporter, and the reply still echoes the
    // name that was requested.
    const bool chrome = std::strcmp(format, "chrome") == 0;
    auto exporter = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    const int need = exporter(nullptr, 0, uint32_t(max));
    if (need <= 0) return debug_reply_error(id, "frame trace export failed");
    // The nothrow form returns null when memory runs out, so a very large trace gives an error
    // reply instead of an exception. The extra byte is for the terminating zero.
    std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(need) + 1]);
    if (!text) return debug_reply_error(id, "out of memory");
    if (exporter(text.get(), need + 1, uint32_t(max)) <= 0)
        return debug_reply_error(id, "frame trace export failed");
    char esc[40];
    // The format name comes from the request, so a quote or backslash in it must be escaped before
    // it is placed inside a JSON string.
    json_escape_string(esc, sizeof esc, format);
    TraceReply r;
    // The trace text is copied into a second buffer along with the fields around it, so both
    // copies exist at once until this handler returns.
    if (!r.open(id, size_t(need) + 512, "out of memory")) return;
    r.add(0,
          "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":"
          "%llu,"
          "\"format\":\"%s\",\"max\":%d,\"trace\":%s}",
          id, psx_frame_trace_enabled(), psx_frame_trace_capacity(), ull(psx_frame_trace_committed()),
          ull(psx_frame_trace_dropped()), ull(psx_frame_trace_missing()), esc, max, text.get());
    r.send();
}

void cmd_frame_fingerprint(int id, const char *line) {
    // With "reset_on_load" set, the command just arms the reset and returns. No entries are
    // dumped, and the other arguments are ignored.
    if (json_get_int(line, "reset_on_load", 0) != 0) {
        frame_fingerprint_arm_reset();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
        return;
    }
    const int count = clamp_int(json_get_int(line, "count", 1024), 1, int(kFrameFingerprintRing));
    // A negative bound, the default, means no limit on that side. Both bounds are inclusive, so
    // setting them to the same frame selects just that frame.
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const uint64_t total = frame_fingerprint_total();
    const uint32_t available = uint32_t(std::min<uint64_t>(total, kFrameFingerprintRing));
    // Until the ring has filled, the oldest entry is in slot 0; after that it is the one at the
    // head, which is the next to be overwritten. Starting there makes the listing run from oldest
    // to newest.
    const uint32_t start = total < kFrameFingerprintRing ? 0 : frame_fingerprint_head();
    TraceReply r;
    if (!r.open(id, size_t(count) * 320 + 512, "oom")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, ull(total),
          available);
    int printed = 0;
    // Filtered frames do not use up the count. Without bounds, a count below the number available
    // gives the oldest entries, not the newest.
    for (uint32_t i = 0; i < available && printed < count; ++i) {
        // Once the ring has wrapped, start + i can reach or pass the ring length, so
        // frame_fingerprint_slot has to accept such an index.
        const FrameFingerprint &e = frame_fingerprint_slot(start + i);
        if (lo >= 0 && e.frame < uint32_t(lo)) continue;
        if (hi >= 0 && e.frame > uint32_t(hi)) continue;
        // A failed add means the entry did not fit. Stopping here keeps the earlier entries, and
        // the closing text below still completes the reply.
        if (!r.add(
                8,
                "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\","
                "\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%"
                "llu}",
                printed ? "," : "", e.frame, ull(e.wr), ull(e.pc), ull(e.wc), ull(e.ws), ull(e.mmio),
                ull(e.mc), ull(e.sp), ull(e.sc), ull(e.qc), ull(e.cyc)))
            break;
        ++printed;
    }
    r.close("]}");
    r.send();
}

void cmd_disp_ring(int id, const char *line) {
    const int count = clamp_int(json_get_int(line, "count", 64), 1, int(PSX_DISP_TAIL_LEN));
    const uint64_t total = g_disp_tail_seq;
    // The number of entries is the smallest of what was recorded, what the ring holds and what was
    // asked for. With 10 records and a count of 64 it is 10, so total - k below cannot wrap.
    const uint32_t k = uint32_t(std::min<uint64_t>({total, PSX_DISP_TAIL_LEN, uint64_t(count)}));
    // Sized by the entries actually present, at 130 bytes each, rather than by the requested
    // count.
    const size_t cap = size_t(k) * 130 + 256;
    TraceReply r;
    if (!r.open(id, cap, "oom")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    // Lists the newest k entries with the oldest of them first, so the last line is the most
    // recent dispatch.
    for (uint64_t seq = total - k; seq < total; ++seq) {
        // Stops when fewer than 200 bytes of the planned size remain, before another entry is
        // attempted.
        if (r.len > size_t(k) * 130 + 56) break;
        const DispatchTailRecord &e = g_disp_tail[seq % PSX_DISP_TAIL_LEN];
        // The comma test singles out the first entry by arithmetic: with a total of 1000 and k of
        // 64 the loop starts at 936, and 936 + 64 equals 1000 just there.
        if (!r.add(
                8,
                "%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
                seq + k == total ? "" : ",", ull(seq), ull(e.cycle), e.target, e.ra, e.sp))
            break;
    }
    r.close("]}");
    r.send();
}

}  // namespace

// Maps command names to the file-local handlers above. The null pair marks the end, so new
// commands go before it.
const DebugCommand debug_cmds_frame_reports[] = {
    {"video_info", cmd_video_info},   {"hd_uploads", cmd_hd_uploads},
    {"fmv_hd", cmd_fmv_hd},           {"gl_interp", cmd_gl_interp},
    {"frame_gen", cmd_frame_gen},     {"render_thread", cmd_render_thread},
    {"vk_perf", cmd_vk_perf},         {"frame_perf", cmd_frame_perf},
    {"frame_trace", cmd_frame_trace}, {"frame_fingerprint", cmd_frame_fingerprint},
    {"disp_ring", cmd_disp_ring},     {nullptr, nullptr},
};
