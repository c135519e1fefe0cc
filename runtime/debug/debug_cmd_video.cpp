// The video family of debug commands: internal resolution and dynamic
// resolution, the HD texture pack, the renderer's filtering, blending and
// post-effect switches and the user's post-effects preset, scanlines,
// display timing and the present, OpenGL present and coherence rings.

#include <SDL.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fnv1a.h"
#include "debug/debug_cmd_helpers.h"
#include "debug/debug_commands.h"
#include "debug/debug_host_services.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/trace_reply.h"
#include "gpu/core/gpu_diag.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_post.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_settings.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/present/dynres.h"
#include "gpu/present/frame_pacing.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_ring.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/video_settings.h"
#include "textures/hd_texture_config.h"
#include "textures/hd_texture_session.h"

namespace {

using ull = unsigned long long;

// Marks a key missing from a request. The usual -1 cannot serve here, because -1 and -2 are both
// valid values of internal_resolution.
constexpr int kAbsent = -1000000;

using debug_cmd_helpers::clamp_int;

// Any code other than the OpenGL and Vulkan ones reads as "software", so a new backend needs its
// own case here or it is reported under that name.
const char *backend_name(int code) {
    return code == GR_OPENGL ? "opengl" : (code == GR_VULKAN ? "vulkan" : "software");
}

// Both fields are checked before anything changes. The host applies the
// change live (not during a netplay match) and tells what still needs a
// restart. The settings file stays as it is: the two resolution fields are
// not persisted and this command changes no other field.
void cmd_video_set(int id, const char *line) {
    const int ir = json_get_int(line, "internal_resolution", kAbsent);
    const int ss = json_get_int(line, "supersample", kAbsent);
    // A request with neither field is refused rather than treated as a query, so this command
    // cannot be used just to read the current state.
    if (ir == kAbsent && ss == kAbsent)
        return debug_reply_error(id, "video_set needs internal_resolution and/or supersample");
    if (ir != kAbsent && !(ir == -2 || ir == -1 || (ir >= 1 && ir <= 8640)))
        return debug_reply_error(id, "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)");
    if (ss != kAbsent && (ss < 1000 || ss > 4000))
        return debug_reply_error(id, "invalid supersample (1000..4000 thousandths)");
    // A field left out is filled with the current setting, since the host call takes both. While
    // dynamic resolution is on, the current setting is expressed as -2. Example:
    // {"supersample":2000} with dynamic resolution on passes -2 and 2000, so automatic mode is
    // kept instead of being replaced by a fixed resolution.
    int new_ir = g_video_dynres ? -2 : g_video_internal_res;
    int new_ss = g_video_ss_milli;
    if (ir != kAbsent) new_ir = ir;
    if (ss != kAbsent) new_ss = ss;
    const unsigned restart = debug_host_services()->video_apply_resolution(new_ir, new_ss);
    // Read only after the apply call, so the reply can show the requested pair next to the pair in
    // effect. Where the two differ, the request has not taken hold yet.
    int applied_ir = 0, applied_ss = 0, capable = 0, failed = 0;
    psx_video_resolution_applied(&applied_ir, &applied_ss, &capable, &failed);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"restart\":%u,\"internal_resolution\":%d,\"supersample\":%d,"
        "\"applied_internal_resolution\":%d,\"applied_supersample\":%d,\"live_capable\":%d,\"restart_pending\":%d}",
        id, restart, new_ir, new_ss, applied_ir, applied_ss, capable, failed);
}

// The fragment is a run of JSON members without outer braces, spliced in after "ok". The comma
// before it is written only when there is a fragment, so a failed or empty result still gives
// valid JSON: {"id":1,"ok":true}.
void cmd_display_timing(int id, const char *) {
    char frag[4096];
    if (psx_display_timing_json(frag, sizeof frag) <= 0) frag[0] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, frag[0] ? "," : "", frag);
}

// Built like the display_timing reply: members without braces, with the comma dropped when nothing
// was produced.
void cmd_dynres(int id, const char *) {
    char frag[2048];
    if (psx_dynres_status_json(frag, sizeof frag) <= 0) frag[0] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, frag[0] ? "," : "", frag);
}

void cmd_dynres_force(int id, const char *line) {
    const int scale = json_get_int(line, "scale", -1);
    // Zero is a real request, to release the forced scale, so only negative values count as
    // missing. That is also why "forced" in the reply is 1 for any nonzero scale and 0 after a
    // release.
    if (scale < 0) return debug_reply_error(id, "need scale (0 releases)");
    const int level = psx_dynres_force(scale);
    if (level < 0) return debug_reply_error(id, "dynamic resolution is not on");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0);
}

// The CPU copy of VRAM, brought up to date from the renderer, hashed pixel
// by pixel (low byte, then high byte).
uint64_t vram_hash() {
    // Must come before the reads: gpu_vram_peek works on the CPU copy, and without the sync the
    // hash would cover old pixels and miss whatever the renderer changed since.
    gl_renderer_sync_cpu();
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t y = 0; y < 512; ++y)
        for (uint32_t x = 0; x < 1024; ++x) {
            const uint16_t p = gpu_vram_peek(x, y);
            // Splitting with a shift fixes the byte order whatever the host's endianness: pixel
            // 0x1234 is fed as 0x34, then 0x12.
            const uint8_t bytes[2] = {uint8_t(p), uint8_t(p >> 8)};
            h = fnv1a64_update(h, bytes, 2);
        }
    return h;
}

// Walks the renderer through a comma-separated list of scales and checks that VRAM content
// survives each step. Every hash is compared with the one taken before the first step, not with
// the previous step, so damage that persists shows as same 0 on all later entries too. Example:
// seq "2,4,1" makes three steps, then a fourth back to the starting level.
void cmd_dynres_check(int id, const char *line) {
    char seq[256];
    if (!json_get_str(line, "seq", seq, sizeof seq) || !*seq) return debug_reply_error(id, "need seq");
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    // A ceiling of 1 leaves no other scale to step to, so the check would prove nothing.
    if (st.ceiling <= 1) return debug_reply_error(id, "runtime scale steps are not available");
    // Saved before any step, because st is overwritten by the stats call inside the loop.
    const int start = st.level;
    const uint64_t hash0 = vram_hash();
    char steps[4096];
    size_t len = 1;
    steps[0] = '[';
    int mismatches = 0;
    // Stops when the list ends or when fewer than about 160 bytes of the buffer remain, which
    // leaves room for one more entry. A long list can therefore be cut short, and the steps array
    // shows how many were run. An empty item in the middle counts as 0: "1,,2" steps to 1, 0 and
    // 2, while a trailing comma adds nothing.
    for (char *p = seq; p && *p && len < 3936;) {
        char *comma = std::strchr(p, ',');
        if (comma) *comma = '\0';
        const int to = std::atoi(p);
        // A refused step does not end the run. Its result goes into "ok", and the hash is still
        // compared, so a failed step that disturbed VRAM is caught as well.
        const int ok = gl_renderer_step_internal_scale_now(to);
        gl_renderer_dynres_stats(&st);
        const bool same = vram_hash() == hash0;
        if (!same) ++mismatches;
        len += size_t(std::snprintf(steps + len, sizeof steps - len,
                                    "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}",
                                    len > 1 ? "," : "", to, ok, st.level, same ? 1 : 0, st.last_ms, st.last_areas));
        // snprintf returns the length it wanted to write, which can exceed the space left. The cap
        // of 4094 keeps the last two bytes for the closing bracket and the terminator.
        if (len >= sizeof steps - 2) len = sizeof steps - 2;
        p = comma ? comma + 1 : nullptr;
    }
    steps[len++] = ']';
    steps[len] = '\0';
    gl_renderer_step_internal_scale_now(start);
    // The step back to the start is checked too. It has no entry of its own, so mismatches can be
    // one higher than the number of entries with same 0.
    if (vram_hash() != hash0) ++mismatches;
    TraceReply r;
    if (!r.open(id, len + 200, "alloc failed")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":%s}", id,
          ull(hash0), mismatches, start, steps);
    r.send();
}

// With none of its three keys this is a plain query. Otherwise it changes the pack's switches
// first and then replies with the state after the change.
void cmd_hd_textures(int id, const char *line) {
    GpuHdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    const int replacements = json_get_int(line, "replacements", -1);
    const int dump = json_get_int(line, "dump", -1);
    const int reload = json_get_int(line, "reload", 0);
    if (replacements >= 0 || dump >= 0 || reload != 0) {
        // Reached when any one key asks for a change, so the other may still be -1 for "not
        // given". Anything below that or above 1 is refused before the pack is touched.
        if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1)
            return debug_reply_error(id, "replacements and dump must be 0 or 1");
        if (!d.root || !*d.root)
            return debug_reply_error(id, "no texture pack is configured; enable the mod and click Play");
        char msg[512] = "";
        if (replacements >= 0) {
            // Setting replacements goes through a full configure with the current root, keeping
            // the current dump switch unless a new one was given. In this branch reload is not
            // looked at; it counts only when replacements is absent.
            if (!gpu_hd_textures_configure(d.root, replacements, dump >= 0 ? dump : d.dump, msg, sizeof msg))
                return debug_reply_error(id, msg);
        } else {
            // Done before the reload, so if the reload fails the error reply is sent with the dump
            // switch already changed.
            if (dump >= 0) gpu_hd_textures_set_dump_enabled(dump);
            if (reload != 0 && !gpu_hd_textures_reload(msg, sizeof msg)) return debug_reply_error(id, msg);
        }
        // Fetched again so that the reply describes the state after the change and not the
        // snapshot taken on entry.
        gpu_hd_textures_get_diag(&d);
    }
    // Static to keep 12 KB off the stack. The buffers are shared between calls, so this handler
    // must not run on two threads at once.
    static char root[8192], diag[4096];
    json_escape_string(root, sizeof root, d.root ? d.root : "");
    json_escape_string(diag, sizeof diag, d.diagnostic ? d.diagnostic : "");
    const int backend = gr_backend();
    TraceReply r;
    // Reserves both escape buffers at their full size, plus 1024 bytes for the key names and the
    // counters.
    if (!r.open(id, sizeof root + sizeof diag + 1024, "alloc failed")) return;
    r.add(0,
          "{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%d,"
          "\"backend\":\"%s\",\"replacement_backend_supported\":%s,\"replacement_count\":%llu,"
          "\"draw_queries\":%llu,\"matched_draws\":%llu,\"ready_draws\":%llu,\"applied_draws\":%llu,"
          "\"dumped_textures\":%llu,\"pending_dump_sources\":%llu,\"composition_hits\":%llu,"
          "\"composition_builds\":%llu,\"composition_pixels\":%llu,\"gl_uploads\":%llu,\"gl_evictions\":%llu,"
          "\"decoded_images\":%llu,\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"%s\"}",
          id, root, d.active ? "true" : "false", d.replacements ? "true" : "false", d.dump ? "true" : "false",
          d.format, backend_name(backend), backend == GR_OPENGL ? "true" : "false", ull(d.replacement_count),
          ull(d.draw_queries), ull(d.matched_draws), ull(d.ready_draws), ull(d.applied_draws),
          ull(d.dumped_textures), ull(d.pending_dump_sources), ull(d.composition_hits), ull(d.composition_builds),
          ull(d.composition_pixels), ull(d.gl_uploads), ull(d.gl_evictions), ull(d.decoded_images),
          ull(d.decode_evictions), ull(d.decoded_bytes), diag);
    r.send();
}

void cmd_texture_filter(int id, const char *line) {
    const int mode = json_get_int(line, "mode", -1);
    // A negative or missing mode changes nothing. The reply asks the renderer for its mode instead
    // of echoing the request, so a value it did not take becomes visible.
    if (mode >= 0) gr_set_texture_filter(mode);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gr_texture_filter());
}

void cmd_texture_lod(int id, const char *line) {
    int mode = json_get_int(line, "mode", -1);
    int aniso = json_get_int(line, "aniso", -1);
    if (mode >= 0 || aniso >= 0) {
        // The setter takes both values at once, so the one not given is filled from the renderer.
        // Example: {"aniso":32} keeps the present mode and sets anisotropy to 16, the top of the
        // range.
        if (mode < 0) mode = gl_renderer_texture_lod();
        if (aniso < 0) aniso = gl_renderer_anisotropy();
        gl_renderer_set_texture_lod(mode != 0, clamp_int(aniso, 1, 16));
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gl_renderer_texture_lod(),
                          gl_renderer_anisotropy());
}

void cmd_accurate_blending(int id, const char *line) {
    const int on = json_get_int(line, "on", -1);
    if (on >= 0) gl_renderer_set_accurate_blending(on != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_accurate_blending());
}

void cmd_dithering(int id, const char *line) {
    const int mode = json_get_int(line, "mode", -1);
    // Only 1 and 2 are passed on as they are. Any other value, negative ones below -1 included,
    // turns dithering off: mode 7 sets 0.
    if (mode != -1) gl_renderer_set_dithering(mode == 1 || mode == 2 ? mode : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_dithering());
}

void cmd_post_aa(int id, const char *line) {
    const int mode = json_get_int(line, "mode", -1);
    // Out-of-range modes fall back to 0 instead of giving an error, so the mode in the reply is
    // the one to trust.
    if (mode != -1) gl_renderer_set_post_aa(mode >= 0 && mode <= 2 ? mode : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id,
                          gl_renderer_post_aa(), gl_renderer_post_aa_passes(), gl_renderer_post_aa_gpu_us());
}

void cmd_scanline(int id, const char *line) {
    const int on = json_get_int(line, "on", -1);
    const int pct = json_get_int(line, "pct", -1);
    float strength = 0;
    const int current = psx_video_get_scanlines(&strength);
    // The setter runs even for a plain query, with the current switch handed back and -1 standing
    // for "no strength given". A pct outside 0..100 is treated the same way as a missing one.
    psx_video_set_scanlines(on >= 0 ? on != 0 : current, pct >= 0 && pct <= 100 ? float(pct) / 100.0f : -1.0f);
    const int now = psx_video_get_scanlines(&strength);
    // Rounds to the nearest percent. 35 is stored as the float 0.35, which is slightly less, so
    // plain truncation would report 34.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, now,
                          int(std::floor(double(strength) * 100.0 + 0.5)));
}

void cmd_gl_texwin_batch(int id, const char *line) {
    const int on = json_get_int(line, "on", -1);
    if (on >= 0) gl_renderer_set_texture_window_batching(on != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_texture_window_batching());
}

void cmd_fmv_chroma(int id, const char *line) {
    const int on = json_get_int(line, "on", -1);
    if (on >= 0) gl_renderer_set_fmv_chroma_smoothing(on != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%d}", id,
                          gl_renderer_fmv_chroma_smoothing(), gl_renderer_fmv_chroma_frames());
}

void cmd_gl_ws_ablate(int id, const char *line) {
    const int mode = json_get_int(line, "mode", -1);
    // The mode is passed through without a range check. Only -1 cannot be requested, since it
    // means the key is missing.
    if (mode != -1) gl_renderer_set_ws_ablate(mode);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_get_ws_ablate());
}

void cmd_gl_wide_fast(int id, const char *line) {
    const int on = json_get_int(line, "on", -1);
    if (on >= 0) gl_renderer_set_wide_fast(on != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_wide_fast());
}

// Sends the newest n entries, oldest first, as arrays without key names. Readers go by position,
// so columns must not be reordered or removed; the ninth is a constant 0 that holds its place.
void cmd_present_ring(int id, const char *line) {
    const int n = clamp_int(json_get_int(line, "n", 300), 1, int(kPresentRingSize));
    const uint64_t total = present_ring_total();
    TraceReply r;
    const size_t cap = size_t(n) * 128 + 96;
    if (!r.open(id, cap, "alloc failed")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull(total));
    const char *sep = "";
    // Sequence numbers are absolute, not ring slots. With total 1000 and n 300 this runs from 700
    // to 999; with total 50 it starts at 0, the comparison keeping the unsigned subtraction from
    // wrapping.
    for (uint64_t seq = total > uint64_t(n) ? total - uint64_t(n) : 0; seq < total; ++seq) {
        if (r.len >= cap - 32) break;
        PresentRingEntry e{};
        // An entry that cannot be fetched is skipped, so gaps in the sequence column are possible.
        // The separator is set only after a row is written, so a skip leaves no stray comma.
        if (!present_ring_get(seq, &e)) continue;
        if (!r.add(8, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u,%u]", sep, ull(seq), e.frame,
                   e.mode <= 3 ? present_mode_name(e.mode) : "?", e.present_width, e.width, e.height,
                   e.ws_game_mode, e.ws_native43, 0u, long(e.frames_since_tag), e.nw_offset, e.gte_vertices,
                   e.overhead_prims, e.backdrop_recent ? 1u : 0u))
            break;
        sep = ",";
    }
    r.close("]}");
    r.send();
}

// Bloom strength or threshold: the number after the key's colon, or -1.
float bloom_field(const char *line, const char *quoted_key) {
    // The key is passed with its quotes, so "strength" cannot match inside a longer key. The
    // number may follow spaces, but a quoted or non-numeric value parses as 0, not as missing.
    const char *p = std::strstr(line, quoted_key);
    if (!p) return -1.0f;
    p = std::strchr(p + std::strlen(quoted_key), ':');
    return p ? std::strtof(p + 1, nullptr) : -1.0f;
}

void cmd_bloom(int id, const char *line) {
    GlBloomDebug b{};
    // One call both hands over the requested values, with -1 for each one missing, and fills in
    // the figures for the reply.
    gl_renderer_bloom_debug(bloom_field(line, "\"strength\""), bloom_field(line, "\"threshold\""),
                            json_get_int(line, "time", -1), &b);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":%llu,"
        "\"us_mean\":%.1f,\"gen_timed\":%llu,\"gen_us_mean\":%.1f,\"reused\":%llu}",
        id, double(b.strength), double(b.threshold), ull(b.passes), ull(b.real_samples), b.real_us,
        ull(b.generated_samples), b.generated_us, ull(b.reused));
}

// A preset request names one regular file directly inside the user's
// presets folder: no folders, no "." or "..", nothing absolute. Anything
// else could make the renderer read (and its compile log echo) any file.
bool preset_name_allowed(const char *name) {
    if (!*name) return true;  // clears the preset
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
        return false;
    char dir[1024];
    if (pfx_user_presets_dir(dir, sizeof dir) == 0 || !dir[0]) return false;
    char full[1600];
    // A path cut short by the buffer would name a different file from the one requested, so it is
    // refused before the lookup.
    if (std::snprintf(full, sizeof full, "%s/%s", dir, name) >= int(sizeof full)) return false;
    struct stat st{};
    // lstat looks at the entry itself, so a symbolic link is refused even when it points to a
    // regular file. Plain stat would follow it out of the folder.
    return ::lstat(full, &st) == 0 && S_ISREG(st.st_mode);
}

void cmd_post_shader(int id, const char *line) {
    char path[512];
    // Without a path the command only reports. The name is checked before the renderer sees it,
    // and a refusal leaves the current preset in place.
    if (json_get_str(line, "path", path, sizeof path)) {
        if (!preset_name_allowed(path))
            return debug_reply_error(id, "post_shader takes the name of a preset in the presets folder");
        gl_renderer_set_post_shader(path);
    }
    char frag[1536];
    frag[0] = '\0';
    const int loaded = gl_renderer_post_shader_loaded();
    // The reply writes a comma before the fragment in every case, so an empty one would break the
    // JSON. That is why this is an error here, while display_timing and dynres just leave their
    // fragment out.
    if (gl_renderer_post_shader_debug(frag, sizeof frag) <= 0 && !frag[0])
        return debug_reply_error(id, "post shader diagnostics exceed response capacity");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d,%s}", id, loaded, frag);
}

void cmd_gl_present_ring(int id, const char *line) {
    static const char *const kinds[6] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
    const int n = clamp_int(json_get_int(line, "n", 300), 1, 4096);
    const uint64_t total = gl_renderer_pres_total();
    TraceReply r;
    const size_t cap = size_t(n) * 112 + 96;
    if (!r.open(id, cap, "alloc failed")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id, ull(total), SDL_GetTicks());
    const char *sep = "";
    for (uint64_t seq = total > uint64_t(n) ? total - uint64_t(n) : 0; seq < total; ++seq) {
        if (r.len >= cap - 64) break;
        GlPresentEvent e{};
        if (!gl_renderer_pres_get(seq, &e)) continue;
        // The casts show coordinates as signed 16-bit numbers, so a stored 65520 prints as -16.
        // The kind is checked against the table size before indexing, and an unknown one prints as
        // "?".
        if (!r.add(8, "%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", sep, ull(seq),
                   e.frame, e.kind < 6 ? kinds[e.kind] : "?", e.ticks, int16_t(e.src_x), int16_t(e.src_y),
                   int16_t(e.src_w), int16_t(e.src_h), int16_t(e.dst_x), int16_t(e.dst_y), int16_t(e.dst_w),
                   int16_t(e.dst_h), e.window_probe[0], e.window_probe[1], e.window_probe[2], e.gl_error,
                   e.source_probe[0], e.source_probe[1], e.source_probe[2], e.source_probe_valid))
            break;
        sep = ",";
    }
    r.close("]}");
    r.send();
}

void cmd_gl_coh_ring(int id, const char *line) {
    // Indexed by the event's kind, so the order of the names must follow the numbering of the
    // kinds. Slot 0 has no name of its own and prints like an unknown kind.
    static const char *const kinds[12] = {"?",    "flush", "fill",   "copy_src", "copy",   "draw",
                                          "pack", "ensure", "present", "upload", "peek", "diff"};
    const int n = clamp_int(json_get_int(line, "n", 200), 1, 8192);
    const int frame_min = json_get_int(line, "frame_min", -1);
    const uint64_t total = gl_renderer_coh_total();
    TraceReply r;
    const size_t cap = size_t(n + 1) * 64;
    if (!r.open(id, cap, "alloc failed")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull(total));
    const char *sep = "";
    for (uint64_t seq = total > uint64_t(n) ? total - uint64_t(n) : 0; seq < total; ++seq) {
        if (r.len >= cap - 128) break;
        gl_detail::GlCohEvent e{};
        if (!gl_renderer_coh_get(seq, &e)) continue;
        // The filter works inside the window of the last n events and does not widen it. With n
        // 200, matching events older than the last 200 are not found, so a search further back
        // needs a larger n.
        if (frame_min >= 0 && e.frame < uint32_t(frame_min)) continue;
        if (!r.add(8, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", sep, ull(seq), e.frame, e.kind < 12 ? kinds[e.kind] : "?",
                   int16_t(e.x0), int16_t(e.y0), int16_t(e.x1), int16_t(e.y1)))
            break;
        sep = ",";
    }
    r.close("]}");
    r.send();
}

}  // namespace

// Maps command names to handlers. The null pair marks the end of the list and must stay last; a
// handler without a row here cannot be reached through this table.
const DebugCommand debug_cmds_video[] = {
    {"video_set", cmd_video_set},
    {"display_timing", cmd_display_timing},
    {"dynres", cmd_dynres},
    {"dynres_force", cmd_dynres_force},
    {"dynres_check", cmd_dynres_check},
    {"hd_textures", cmd_hd_textures},
    {"texture_filter", cmd_texture_filter},
    {"texture_lod", cmd_texture_lod},
    {"accurate_blending", cmd_accurate_blending},
    {"dithering", cmd_dithering},
    {"post_aa", cmd_post_aa},
    {"scanline", cmd_scanline},
    {"gl_texwin_batch", cmd_gl_texwin_batch},
    {"present_ring", cmd_present_ring},
    {"bloom", cmd_bloom},
    {"post_shader", cmd_post_shader},
    {"gl_present_ring", cmd_gl_present_ring},
    {"gl_coh_ring", cmd_gl_coh_ring},
    {"fmv_chroma", cmd_fmv_chroma},
    {"gl_ws_ablate", cmd_gl_ws_ablate},
    {"gl_wide_fast", cmd_gl_wide_fast},
    {nullptr, nullptr},
};
