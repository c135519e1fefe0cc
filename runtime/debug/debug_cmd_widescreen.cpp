// The widescreen family of debug commands: the GTE's display aspect,
// culling margin, backdrop margin, far threshold and sky-dome settings with
// their probes, aspect-cone and tag statistics, the backdrop and HUD group
// listings, the draw census, switched on and off and dumped as CSV into
// the debug output folder, native-wide mode and HUD tagging, the backdrop
// stretch and its debug filter, and the backdrop refresh correction.

#include <cstdlib>
#include <cstring>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/trace_reply.h"
#include "devices/gte_projection.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_bg2d.h"
#include "gpu/core/gpu_ws_native_wide.h"
#include "gpu/core/gpu_ws_sites.h"
#include "gpu/gl/gl_projected.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/gl_wide_slots.h"
#include "gpu/present/video_settings.h"

namespace {

// A frame number field: absent or not a number gives false.
bool frame_field(const char *line, const char *key, uint32_t *out) {
    char text[32];
    // An empty string counts as absent here, so the conversion below has at least one character to
    // look at.
    if (!json_get_str(line, key, text, sizeof text) || !*text) return false;
    char *end = nullptr;
    // Base 0 takes the radix from the text itself: "16" and "0x10" both give 16, while "010" is
    // octal and gives 8.
    const unsigned long long v = std::strtoull(text, &end, 0);
    // Three refusals share this line: no digits at all, trailing text as in "12a", and a value
    // beyond 32 bits. The last also catches "-1", which strtoull wraps to its largest value. *out
    // is written only after all three pass.
    if (end == text || *end != '\0' || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

// A hexadecimal text field of at most size - 1 characters, with or without
// a leading 0x; false when absent or empty.
bool hex_field(const char *line, const char *key, size_t size, uint32_t *out) {
    char text[40];
    // The caller's size sets how long the text may be, but it is capped at the local buffer, so a
    // size above 40 cannot make the read overrun it.
    if (size > sizeof text) size = sizeof text;
    if (!json_get_str(line, key, text, size) || !*text) return false;
    const char *p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    *out = uint32_t(std::strtoul(p, nullptr, 16));
    return true;
}

// {"cmd":"ws_census","action":"on"|"off"} switches recording;
// {"cmd":"ws_census","start":F,"end":L,"out":"name.csv"} writes frames
// F..L of the ring ("psx_census.csv" without "out").
void cmd_ws_census(int id, const char *line) {
    char action[16];
    // Only the exact words "on" and "off" switch recording; with any other action the request is
    // treated as a dump and needs start and end.
    if (json_get_str(line, "action", action, sizeof action) &&
        (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0)) {
        // The comparison above leaves just two possible words, so the second letter decides: 'n'
        // for "on", 'f' for "off".
        const int on = gpu_ws_census_set(action[1] == 'n');
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                              static_cast<unsigned long long>(gpu_ws_census_seq()));
        return;
    }
    uint32_t first = 0, last = 0;
    // Both ends are required. They are parsed before the dump is called, so an incomplete request
    // writes no file.
    if (!frame_field(line, "start", &first) || !frame_field(line, "end", &last))
        return debug_reply_error(id, "missing start/end (or action on|off)");
    char path[256];
    if (!json_get_str(line, "out", path, sizeof path) || !*path) std::strcpy(path, "psx_census.csv");
    const uint32_t rows = gpu_ws_census_dump(first, last, path);
    // The all-ones value marks failure, which leaves 0 free as a valid result: a range that
    // matched no rows still answers ok with "rows":0.
    if (rows == 0xFFFFFFFFu) return debug_reply_error(id, "census dump: cannot open file");
    // The path comes from the client and may hold backslashes or quotes that would break the JSON
    // string. At most 255 characters doubled by escaping make 510, which fits in 600.
    char esc[600];
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%u,\"path\":\"%s\",\"seq\":%llu}", id, rows, esc,
                          static_cast<unsigned long long>(gpu_ws_census_seq()));
}


// Sets the display aspect as a ratio of two positive numbers. Both fields default to 0, so a
// missing one is refused by the same test as a zero or negative one, and the setter is not
// reached.
void cmd_ws_aspect(int id, const char *line) {
    const int num = json_get_int(line, "num", 0), den = json_get_int(line, "den", 0);
    if (num <= 0 || den <= 0) return debug_reply_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

// Looks up the counters of a single site by its address; there is no listing form, so the client
// has to know which address to ask for.
void cmd_ws_aspect_cone_site(int id, const char *line) {
    uint32_t address = 0;
    if (!hex_field(line, "address", 32, &address)) return debug_reply_error(id, "missing address");
    // Slot 0 comes back as the site's address and slots 1 to 8 as counters, in the order of the
    // keys in the reply. The order here and in the format string must change together.
    uint64_t c[9] = {};
    if (!gpu_ws_get_aspect_cone_site_debug(address, c)) return debug_reply_error(id, "aspect-cone site not configured");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
        "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,"
        "\"queue_reject\":%llu}",
        id, uint32_t(c[0]), (unsigned long long)c[1], (unsigned long long)c[2], (unsigned long long)c[3],
        (unsigned long long)c[4], (unsigned long long)c[5], (unsigned long long)c[6], (unsigned long long)c[7],
        (unsigned long long)c[8]);
}

void cmd_ws_margin(int id, const char *line) {
    // The default of -2 lies just below the accepted range, so a missing field stays distinct from
    // -1, which is a real request to clear the override.
    const int value = json_get_int(line, "value", -2);
    if (value < -1) return debug_reply_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(value);
    // The state is fetched after the override has been passed on, so x_margin and
    // activation_margin in the reply are read later than the change, while "override" merely
    // echoes the request.
    GpuWsDebugInfo w{};
    gpu_ws_get_debug(&w);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}", id, value,
        w.x_margin, w.activation_margin, w.active);
}

void cmd_ws_tag_stats(int id, const char *) {
    // The first call fills slots 0 and 1, the second slots 2 and 3. The names table below is
    // indexed the same way, so a reordering must touch both.
    WsTagStats s[4] = {};
    gpu_ws_get_tag_stats(&s[0], &s[1]);
    gpu_ws_get_role_stats(&s[2], &s[3]);
    static const char *const names[4] = {"hud", "background", "hud_roles", "world_roles"};
    char buf[2048];
    // snprintf returns the length it wanted, so len may only be added up while everything fits;
    // past the end, the size subtraction would wrap. With every counter at its widest an entry
    // stays under 250 characters, so four of them fit in 2048.
    int len = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"frame\":%llu", id,
                            (unsigned long long)s_frame_count);
    for (int i = 0; i < 4; ++i)
        len += std::snprintf(buf + len, sizeof buf - size_t(len),
                             ",\"%s\":{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,"
                             "\"guard_mismatch\":%llu,\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                             names[i], (unsigned long long)s[i].calls, (unsigned long long)s[i].rejected,
                             (unsigned long long)s[i].hits, (unsigned long long)s[i].stale,
                             (unsigned long long)s[i].mismatched, s[i].last_tag_frame, s[i].last_hit_frame);
    std::snprintf(buf + len, sizeof buf - size_t(len), "}");
    debug_server_send_line(buf);
}

// A fragment writer's text placed after "ok" in a buffer of `bytes`.
void send_fragment(int id, size_t bytes, int (*write)(char *, int)) {
    TraceReply r;
    if (!r.open(id, bytes, "alloc failed")) return;
    // The text ends in a comma so that the writer can begin directly with its first key.
    r.add(0, "{\"id\":%d,\"ok\":true,", id);
    // Four bytes of the remaining room are withheld from the writer, enough for the closing brace
    // and the terminator.
    const int n = write(r.buf.get() + r.len, int(r.cap - r.len - 4));
    // A result of zero, a negative one or one that reaches the offered room is not counted, so a
    // fragment that may have been cut short is dropped as a whole and not sent as broken JSON.
    if (n > 0 && size_t(n) < r.cap - r.len - 4) r.len += size_t(n);
    // The writer may have left text behind r.len even when its result was refused; terminating
    // here cuts that off.
    r.buf[r.len] = '\0';
    // Removes the comma left over when there was no fragment, or one ending in a comma:
    // {"id":7,"ok":true, becomes {"id":7,"ok":true before the brace is added.
    if (r.buf[r.len - 1] == ',') r.buf[--r.len] = '\0';
    r.close("}");
    r.send();
}

void cmd_ws_backdrop_ring(int id, const char *) { send_fragment(id, 64 * 1024, psx_ws_backdrop_ring_json); }
void cmd_ws_ui_groups(int id, const char *) { send_fragment(id, 512 * 1024, psx_ws_ui_groups_json); }

void cmd_ws_backdrop_margin(int id, const char *line) {
    // Negative margins are valid settings, so no default value could stand for "not given". The
    // key is searched for in the raw line instead, and without it the command only reports.
    if (std::strstr(line, "\"m\"")) g_ws_bd_margin = json_get_int(line, "m", g_ws_bd_margin);
    const int m = g_ws_bd_margin;
    // Order matters in this chain: -2 is picked out before the general negative case. So -2 gives
    // adaptive, -1 or -3 whole-row, 0 off and 8 widen-cols.
    const char *mode = m == -2 ? "adaptive" : (m < 0 ? "whole-row" : (m == 0 ? "off" : "widen-cols"));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, m, mode);
}

void cmd_ws_far_threshold(int id, const char *line) {
    // The threshold changes only when the key occurs in the line; the current value is the
    // fallback, so a field that cannot be read as a number leaves it unchanged.
    if (std::strstr(line, "\"t\"")) gte_ws_set_far_threshold(json_get_int(line, "t", gte_ws_get_far_threshold()));
    int32_t mn = 0, mx = 0;
    uint32_t n = 0, far = 0;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    // With no samples there is no meaningful minimum, so sz_min is reported as 0 while sz_n is 0.
    // The threshold is read back from its getter and not echoed from the request.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}", id,
        gte_ws_get_far_threshold(), n ? mn : 0, mx, n, far);
}

void cmd_ws_dome(int id, const char *line) {
    // A bare command is a request in itself, turning the expansion on at 16:9. All three values
    // are passed on each time, so sending only "num" also sets on to 1 and den to 9.
    const int on = json_get_int(line, "on", 1), num = json_get_int(line, "num", 16), den = json_get_int(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0, num, den);
}

void cmd_ws_dome_probe(int id, const char *line) {
    const int on = json_get_int(line, "on", -1), thr = json_get_int(line, "thr", -1);
    // Without "on", or with a negative one, the probe's setting is left alone and the command just
    // dumps. A given "on" is applied before the dump is taken.
    if (on >= 0) gte_dome_probe(on, thr);
    // The arrays are not initialised; only the first n entries returned by the dump may be read.
    uint32_t ra[48], hits[48], max_z[48];
    const int n = gte_dome_probe_dump(ra, hits, max_z, 48);
    // Highest hit count first; equal counts keep slot order.
    for (int i = 1; i < n; ++i) {
        const uint32_t a = ra[i], h = hits[i], z = max_z[i];
        int j = i - 1;
        // The three arrays are parallel and must shift together. The strict comparison is what
        // keeps ties in order: hits of 3, 9, 9 become 9, 9, 3 with the two nines in their former
        // order.
        for (; j >= 0 && hits[j] < h; --j) ra[j + 1] = ra[j], hits[j + 1] = hits[j], max_z[j + 1] = max_z[j];
        ra[j + 1] = a, hits[j + 1] = h, max_z[j + 1] = z;
    }
    char buf[4096];
    int len = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    // An entry takes at most 56 characters, so one started at length 4016 ends by 4072 and still
    // leaves room for the closing brackets.
    for (int i = 0; i < n && len <= 4016; ++i)
        len += std::snprintf(buf + len, sizeof buf - size_t(len), "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}",
                             i ? "," : "", ra[i], hits[i], int32_t(max_z[i]));
    std::snprintf(buf + len, sizeof buf - size_t(len), "]}");
    debug_server_send_line(buf);
}

void cmd_ws_hud_mode(int id, const char *line) {
    // The setting has no query form: a missing field reads as -1 and is refused. The reply shows
    // what the setter returned, not the number sent.
    const int on = json_get_int(line, "tag_rects", -1);
    if (on < 0) return debug_reply_error(id, "missing tag_rects (0|1)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, gpu_ws_set_nw_hud_tag_rects(on));
}

void cmd_ws_nw(int id, const char *line) {
    // Both switches are optional and independent. -1 means "leave as is", so a request with
    // neither is a plain status query.
    const int on = json_get_int(line, "on", -1);
    const int correction = json_get_int(line, "projection_correction", -1);
    if (on >= 0) psx_ws_set_native_wide(on != 0);
    if (correction >= 0) psx_mod_set_native_wide_projection_correction(correction != 0);
    GpuWsDebugInfo w{};
    gpu_ws_get_debug(&w);
    uint64_t vertices = 0;
    // One call delivers two results: the correction state as its return value and the vertex count
    // through the pointer. It must run before the reply is formatted, as vertices is 0 until then.
    const int corrected = gpu_ws_native_wide_projection_correction(&vertices);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,\"projection_correction\":%d,"
        "\"projection_vertices\":%llu,\"nclip_rescues\":%llu,\"oversize_triangles\":%llu}",
        id, psx_ws_get_native_wide(), w.mode, w.nw_extra, corrected, (unsigned long long)vertices,
        (unsigned long long)gpu_ws_native_wide_nclip_rescues(),
        (unsigned long long)gl_renderer_wide_triangle_recovery_count());
}

void cmd_ws_backdrop_stretch(int id, const char *line) {
    using namespace gl_detail;
    const int on = json_get_int(line, "on", -1), pct = json_get_int(line, "pct", -1);
    const int thresh = json_get_int(line, "thresh", -1), mode = json_get_int(line, "mode", -1);
    // The synchronisation comes before the first write to the stretch settings and is done once,
    // however many fields are given. A pure query skips it.
    if (on >= 0 || pct >= 0 || thresh >= 0 || mode >= 0) gl_renderer_render_thread_sync("ws_backdrop_stretch");
    // Each setting is replaced only by a value of 0 or more, so the client can change one of them
    // without resending the others.
    if (on >= 0) g_ws_bd_stretch_on = on;
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    if (thresh >= 0) g_ws_bd_phase_thresh = thresh;
    if (mode >= 0) g_ws_bd_phase_mode = mode;
    // The stretch figures are those of the last presented frame. No
    // backdrop address range is configured in this build (0..0).
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,"
        "\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\","
        "\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
        id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode,
        g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off, 0u, 0u,
        g_bdg_src_lo, g_bdg_src_hi);
}

void cmd_ws_dbg_stretch(int id, const char *line) {
    using namespace gl_detail;
    const int mode = json_get_int(line, "mode", -1), pct = json_get_int(line, "pct", -1);
    uint32_t lo = 0, hi = 0, clut = 0;
    // Presence is kept in separate flags because 0 is a usable bound; the value alone could not
    // tell "lo":"0" from a missing field.
    const bool has_lo = hex_field(line, "lo", 40, &lo), has_hi = hex_field(line, "hi", 40, &hi);
    const bool has_clut = hex_field(line, "clut", 40, &clut);
    if (mode >= 0 || pct >= 0) gl_renderer_render_thread_sync("ws_dbg_stretch");
    // Choosing a filter mode, 0 included, also forces the stretch on and sets the phase mode to 1,
    // overriding what ws_backdrop_stretch had set. Sending only "pct" leaves both alone.
    if (mode >= 0) {
        g_dbg_mode = mode;
        g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    // The mask strips the segment bits, so a KSEG0 address such as 0x80123456 is stored as
    // 0x00123456. Both bounds are masked alike.
    if (has_lo) g_dbg_lo = lo & 0x1FFFFFFFu;
    if (has_hi) g_dbg_hi = hi & 0x1FFFFFFFu;
    if (has_clut) g_dbg_clut = uint16_t(clut);
    uint32_t matched = 0, tagged = 0;
    gpu_ws_dbg_matches(&matched, &tagged);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
        "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
        id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, unsigned(g_dbg_clut),
        int(matched), int(tagged), int(s_wide_counters.bdg_applied));
}

// The refill correction of the scrolling backgrounds: its switch, the
// columns its last refill handled and, asked for, its consistency check
// over the guest's ring and map.
void cmd_qvd6_freshfix(int id, const char *line) {
    const int on = json_get_int(line, "on", -1);
    if (on >= 0) gpu_ws_qvd6_set_freshfix(on);
    // These values stand in the reply when "validate" is not given or not positive: a total of 0
    // with bad at -1 then means that no check was run.
    int total = 0, bad = -1;
    if (json_get_int(line, "validate", 0) > 0) total = gpu_ws_qvd6_validate(&bad);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,\"validate_total\":%d,"
        "\"validate_bad\":%d}",
        id, gpu_ws_qvd6_freshfix_get(), long(gpu_ws_qvd6_refill_cols()), total, bad);
}

}  // namespace

// Pairs each command name with its handler. The null pair marks the end, so new commands go above
// it.
const DebugCommand debug_cmds_widescreen[] = {
    {"ws_census", cmd_ws_census},
    {"ws_aspect", cmd_ws_aspect},
    {"ws_aspect_cone_site", cmd_ws_aspect_cone_site},
    {"ws_margin", cmd_ws_margin},
    {"ws_tag_stats", cmd_ws_tag_stats},
    {"ws_backdrop_ring", cmd_ws_backdrop_ring},
    {"ws_ui_groups", cmd_ws_ui_groups},
    {"ws_backdrop_margin", cmd_ws_backdrop_margin},
    {"ws_far_threshold", cmd_ws_far_threshold},
    {"ws_dome", cmd_ws_dome},
    {"ws_dome_probe", cmd_ws_dome_probe},
    {"ws_hud_mode", cmd_ws_hud_mode},
    {"ws_nw", cmd_ws_nw},
    {"ws_backdrop_stretch", cmd_ws_backdrop_stretch},
    {"ws_dbg_stretch", cmd_ws_dbg_stretch},
    {"qvd6_freshfix", cmd_qvd6_freshfix},
    {nullptr, nullptr},
};
