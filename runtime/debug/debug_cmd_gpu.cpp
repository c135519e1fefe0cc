// The GPU family of debug commands: display, register and counter views of
// the GPU core, the GP0 ring and GPU timeline readers, the shaded-quad
// capture, VRAM peeks of the CPU copy and of the OpenGL image, and the
// OpenGL batch-site tables.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "debug/debug_cmd_helpers.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/gpu_timeline.h"
#include "debug/io_trace_store.h"
#include "debug/trace_reply.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_diag.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_gp0_ring.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/core/gpu_xfer_history.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_renderer_vram.h"

namespace {

using ull = unsigned long long;

using debug_cmd_helpers::clamp_int;

// Collects every figure through the getters first and opens the reply afterwards, so a failed
// allocation costs only the reads. The JSON is one object written in several pieces that must stay
// in this order, as some of them open a level that a later one closes.
void cmd_gpu_state(int id, const char *) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const uint32_t stat = gpu_read_gpustat();
    uint32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
    // The first four values are the drawing area and print as unsigned; the last two are the
    // drawing offset and keep their sign.
    int32_t area[6] = {};
    gpu_get_draw_area(area);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    const uint64_t words = gpu_get_gp0_count();
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    GpuWsDebugInfo w{};
    gpu_ws_get_debug(&w);

    TraceReply r;
    if (!r.open(id, 8192, "alloc failed")) return;
    // depth is derived from the depth24 flag, 24 when it is set and 15 otherwise, and the raw flag
    // is printed beside it.
    r.add(0,
          "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,"
          "\"screen_offset_y\":%d,\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],"
          "\"v_display\":[%u,%u],\"hres1\":%u,\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,"
          "\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,\"gp0_env\":%llu,\"gp0_copy\":%llu,"
          "\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],"
          "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},",
          id, d.display_x, d.display_y, d.width, d.height, d.screen_offset_y, d.depth24 ? 24 : 15, d.depth24,
          d.disabled, x1, x2, y1, y2, hres1, hres2, stat, ull(words), ull(nop), ull(fill), ull(draw), ull(env),
          ull(copy), uint32_t(area[0]), uint32_t(area[1]), uint32_t(area[2]), uint32_t(area[3]), area[4], area[5],
          split, left_age, right_age);
    // The ws object opened here stays open across the next pieces: auto_ui, aspect_cone,
    // terrain_angle and backdrop are all nested in it.
    r.add(0,
          "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
          "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,"
          "\"view_left\":%d,\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],"
          "\"bg2d_generations\":%u,\"cur_frame\":%llu,\"last_tag_frame\":%u,\"last_3d_frame\":%u,"
          "\"gte_verts\":%u,\"last_world3d_frame\":%u,\"ovh_prims\":%u,\"last_ovh_frame\":%u,",
          w.configured, w.active, w.game_mode, w.present_native_43, w.x_margin, w.activation_margin, w.squash_num,
          w.squash_den, w.mode, w.nw_extra, w.view_anchor, w.view_left, w.view_right, w.view_shift,
          w.view_padding[0], w.view_padding[1], w.bg2d_generations, ull(w.cur_frame), w.last_tag_frame,
          w.last_3d_frame, w.gte_verts, w.last_world3d_frame, w.ovh_prims, w.last_ovh_frame);
    r.add(0,
          "\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%u,\"candidates\":%llu,"
          "\"transforms\":%llu},",
          w.auto_ui_configured, w.auto_ui_in_place, w.auto_ui_dense, uint32_t(w.auto_ui_ot_rank),
          ull(w.auto_ui_candidates), ull(w.auto_ui_transforms));
    const auto &c = w.aspect_cone;
    r.add(0,
          "\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,"
          "\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,"
          "\"queue_highwater\":[%u,%u,%u]},",
          ull(c.calls), ull(c.identity_43), ull(c.vanilla_keep), ull(c.visible_keep), ull(c.guard_keep),
          ull(c.hysteresis_keep), ull(c.outside_reject), ull(c.queue_reject), c.queue_highwater[0],
          c.queue_highwater[1], c.queue_highwater[2]);
    r.add(0, "\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%u,\"max_widened\":%u},",
          ull(w.terrain_angle.calls), ull(w.terrain_angle.identity_43), uint32_t(w.terrain_angle.max_vanilla),
          uint32_t(w.terrain_angle.max_widened));
    const auto &b = w.backdrop;
    // The three closing braces end backdrop, ws and the whole reply, which is why this command
    // sends without a call to close. A new ws member has to go before them.
    r.add(0,
          "\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%d,\"short\":%d,\"x\":[%d,%d],"
          "\"reveal\":%d,\"canon_pct\":%u,\"left_pct\":%u,\"right_pct\":%u,\"last_short\":%u,"
          "\"evaluations\":%llu,\"short_frames\":%llu}}}",
          b.veto, b.eval_frame, b.rects, b.full[0], b.short_[0], b.x[0], b.x[1], int(b.reveal), b.canon_pct,
          b.left_pct, b.right_pct, b.last_short, ull(b.evaluations), ull(b.short_frames));
    r.send();
}

void cmd_gpu_opcodes(int id, const char *) {
    TraceReply r;
    // The longest entry, a comma, a quoted opcode, a colon and a ten-digit count, is 18
    // characters. At 24 bytes for each of the 256 opcodes, plus 128 for the frame around them, the
    // text fits even if all are in use.
    if (!r.open(id, 256 * 24 + 128, "alloc failed")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    // Opcodes with a zero count are skipped, so the index cannot tell which entry comes first. The
    // separator starts empty and becomes a comma after the first entry written.
    const char *sep = "";
    for (uint32_t op = 0; op < 256; ++op) {
        const int32_t n = gpu_get_opcode_count(op);
        if (n == 0) continue;
        // The signed counter is printed as unsigned, so a count that has passed 2147483647 still
        // shows as a positive number.
        r.add(0, "%s\"0x%02X\":%u", sep, op, uint32_t(n));
        sep = ",";
    }
    r.close("}}");
    r.send();
}

void cmd_gpu_ring_stats(int id, const char *) {
    uint32_t lo = 0, hi = 0;
    gpu_gp0_ring_frame_span(&lo, &hi);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,"
        "\"newest_frame\":%u}",
        id, ull(gpu_gp0_ring_total()), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), lo, hi);
}

void cmd_gpu_frame_dump(int id, const char *line) {
    const int frame = json_get_int(line, "frame", -1);
    // The default of -1 makes a missing frame and a negative one take the same error path.
    if (frame < 0) return debug_reply_error(id, "missing frame");
    const int count = clamp_int(json_get_int(line, "count", 8192), 1, 65536);
    std::vector<uint32_t> words;
    try {
        // The buffer is counted in 32-bit words, with sizeof(GpuGp0RingRecord) / 4 of them for
        // each record asked for. A failed allocation is caught here and answered with an error
        // reply, so the exception does not leave the command.
        words.resize(size_t(count) * (sizeof(GpuGp0RingRecord) / 4));
    } catch (...) {
        return debug_reply_error(id, "alloc failed");
    }
    const uint32_t n = gpu_gp0_ring_dump_frame(uint32_t(frame), words.data(), uint32_t(words.size()));
    TraceReply r;
    // The text area is sized by the records found, not by the number requested: 10 records get
    // 4256 bytes even if 8192 were asked for.
    const size_t text = size_t(n) * 400 + 256;
    if (!r.open(id, text, "alloc failed")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[", id, uint32_t(frame),
          int(n), gpu_gp0_ring_max_words());
    const char *sep = "";
    constexpr size_t kPer = sizeof(GpuGp0RingRecord) / 4;
    // The second condition keeps the copy below inside the vector, whatever record count the dump
    // reports.
    for (uint32_t i = 0; i < n && (i + 1) * kPer <= words.size(); ++i) {
        GpuGp0RingRecord rec;
        // Copying the words into a real record avoids reading the word array through a pointer of
        // another type.
        std::memcpy(&rec, &words[size_t(i) * kPer], sizeof rec);
        if (!r.add(kTraceReplyTail,
                   "%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,\"pc\":\"0x%08X\","
                   "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"w\":[",
                   sep, rec.seq, rec.op, rec.n, rec.src, rec.ot, rec.pc, rec.func, rec.ra))
            break;
        // At most 12 words are listed, while the n field still gives the full number. A record
        // with n of 20 shows 20 there and 12 words here.
        for (uint32_t k = 0; k < rec.n && k < 12; ++k) r.add(kTraceReplyTail, "%s\"0x%08X\"", k ? "," : "", rec.w[k]);
        r.add(kTraceReplyTail, "]");
        // For opcode 0x80 the slots after the twelfth word are printed under their own names:
        // w[18] as csp, and w[12] to w[17] as bld, ending at the first zero. This is why the word
        // list above must not run past 12.
        if (rec.op == 0x80) {
            r.add(kTraceReplyTail, ",\"csp\":\"0x%08X\",\"bld\":[", rec.w[18]);
            for (int k = 0; k < 6 && rec.w[12 + k]; ++k) r.add(kTraceReplyTail, "%s\"0x%08X\"", k ? "," : "", rec.w[12 + k]);
            r.add(kTraceReplyTail, "]");
        }
        r.add(kTraceReplyTail, "}");
        sep = ",";
    }
    r.close("]}");
    r.send();
}

constexpr size_t kTimelineText = 327936;
// The scan stops once the text is longer than this. An event that starts exactly at the limit
// still has 129 bytes for itself and the closing text.
constexpr size_t kTimelineStop = 327807;
constexpr int kTimelineMaxEvents = 4096;

// Scans the live part of the timeline from old to new and emits the events whose frame lies
// between from and to, both included. When the event limit cuts the list short, it is therefore
// the newest matches that are left out.
void cmd_gpu_timeline(int id, const char *line) {
    const uint64_t total = gpu_timeline_total();
    GpuTimelineEntry e{};
    uint32_t newest_frame = 0, oldest_frame = 0;
    // The total > 0 test must come first, because total - 1 would wrap around on an empty
    // timeline. Both frame numbers then stay 0.
    if (total > 0 && gpu_timeline_get(total - 1, &e)) newest_frame = e.frame;
    // Only the last GPU_TIMELINE_SIZE entries are considered. If five more than that have been
    // recorded, the scan starts at entry 5.
    const uint64_t first = total > GPU_TIMELINE_SIZE ? total - GPU_TIMELINE_SIZE : 0;
    if (total > 0 && gpu_timeline_get(first, &e)) oldest_frame = e.frame;
    const long long to = json_get_int(line, "to", int(newest_frame));
    // The default range is eight frames, since both ends count: a to of 100 gives 93 to 100. Early
    // in a run it can go negative, for example 3 gives -4, and the clamp below raises that to 0.
    long long from = json_get_int(line, "from", int(to - 7));
    if (to < from) return debug_reply_error(id, "to < from");
    if (from < 0) from = 0;
    TraceReply r;
    if (!r.open(id, kTimelineText, "alloc failed")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id, ull(total), oldest_frame,
          newest_frame);
    int emitted = 0;
    const char *sep = "";
    for (uint64_t i = first; i < total; ++i) {
        if (emitted >= kTimelineMaxEvents || r.len > kTimelineStop) break;
        // An entry that cannot be fetched is passed over without ending the scan or counting
        // towards the limit.
        if (!gpu_timeline_get(i, &e)) continue;
        if (e.frame < uint64_t(from) || (long long)e.frame > to) continue;
        if (!r.add(kTraceReplyTail, "%s[%llu,%llu,%u,\"%s\",%u,%u]", sep, ull(i), ull(e.cycle), e.frame,
                   gpu_timeline_kind_name(e.kind), e.a, e.b))
            break;
        sep = ",";
        ++emitted;
    }
    r.close("],\"truncated\":%s}", emitted >= kTimelineMaxEvents ? "true" : "false");
    r.send();
}

// The GP1 words the guest wrote (io_trace_store), oldest first or, with
// newest, from the newest back, within a frame range.
void cmd_gp1_dump(int id, const char *line) {
    // The record array is a null pointer until the trace is set up, so this check has to come
    // before any slot is read.
    const Gp1TraceRing &g = g_gp1_trace;
    if (!g.records) return debug_reply_error(id, "gp1 trace not initialized");
    const int64_t frame_lo = json_get_int(line, "frame_lo", 0);
    const int64_t frame_hi = json_get_int(line, "frame_hi", 2147483647);
    const int count = clamp_int(json_get_int(line, "count", 4096), 1, 524288);
    const int newest = json_get_int(line, "newest", 0);
    const uint64_t total = g.seq;
    const uint32_t available = uint32_t(total < GP1_TRACE_LEN ? total : GP1_TRACE_LEN);
    // Each record gets 512 bytes, so the default of 4096 takes 2 MiB. From 262144 records on, the
    // area is fixed at 0x7FFFF00, which with the extra 256 bytes below comes to exactly 0x8000000.
    const size_t area = count >= 262144 ? size_t(0x7FFFF00) : size_t(count) * 512;
    TraceReply r;
    if (!r.open(id, area + 256, "oom")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, ull(total),
          available);
    // Until the ring has filled, the oldest record is in slot 0. After that it is in the slot at
    // head, the next one to be overwritten.
    const uint32_t oldest = total < GP1_TRACE_LEN ? 0 : g.head;
    uint32_t emitted = 0;
    // count limits the records emitted, not those examined, so records outside the frame range use
    // none of it. The length test keeps the 256 bytes beyond area free for the closing text.
    for (uint32_t i = 0; i < available && emitted < uint32_t(count) && r.len < area; ++i) {
        // Adding GP1_TRACE_LEN before subtracting keeps the unsigned sum from going below zero.
        // With newest set and head at 1, the walk visits slot 0 and then the last slot of the
        // ring.
        const uint32_t slot =
            newest ? (g.head + GP1_TRACE_LEN - 1 - i) % GP1_TRACE_LEN : (oldest + i) % GP1_TRACE_LEN;
        const Gp1TraceRecord &e = g.records[slot];
        // Both sides are widened to 64 bits so that an unsigned frame number and a possibly
        // negative bound compare by value.
        if (int64_t(e.frame) < frame_lo || int64_t(e.frame) > frame_hi) continue;
        if (!r.add(
                kTraceReplyTail,
                "%s{\"seq\":%llu,\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%"
                "08X\","
                "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\","
                "\"epc\":\"0x%08X\",\"frame\":%u}",
                emitted ? "," : "", ull(e.seq), e.value, e.func, e.pc, e.cpu_pc, e.ra, e.sp, e.a0, e.a1, e.sr,
                e.epc, e.frame))
            break;
        ++emitted;
    }
    r.close("],\"emitted\":%u}", emitted);
    r.send();
}

// Only arms the capture and answers at once. The quads themselves are fetched later with
// get_quads, so ok here does not mean that any have been captured.
void cmd_capture_quads(int id, const char *) {
    gpu_arm_shaded_quad_capture();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_get_quads(int id, const char *) {
    const GpuShadedQuad *q = nullptr;
    const int count = gpu_get_shaded_quad_capture(&q);
    char buf[8192];
    size_t len = size_t(std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, count));
    // A record takes at most 154 characters, so one that starts at 7936 still fits. If the limit
    // ends the loop early, the count field is larger than the number of quads listed.
    for (int i = 0; i < count && q && len <= 7936; ++i) {
        const GpuShadedQuad &e = q[i];
        len += size_t(std::snprintf(buf + len, sizeof buf - len,
                                    "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\","
                                    "\"0x%06X\"]}",
                                    i ? "," : "", e.x[0], e.y[0], e.x[1], e.y[1], e.x[2], e.y[2], e.x[3], e.y[3],
                                    uint32_t(e.colour[0]) & 0xFFFFFFu, uint32_t(e.colour[1]) & 0xFFFFFFu,
                                    uint32_t(e.colour[2]) & 0xFFFFFFu, uint32_t(e.colour[3]) & 0xFFFFFFu));
        if (len >= sizeof buf - 8) break;
    }
    // snprintf returns the length it wanted to write, which can exceed the space left. Capping len
    // keeps the size passed below from wrapping and leaves room for the closing brackets.
    if (len > sizeof buf - 8) len = sizeof buf - 8;
    std::snprintf(buf + len, sizeof buf - len, "]}");
    debug_server_send_line(buf);
}

// The rectangle fields shared by the two peeks; w and h clamp to 1..128.
struct PeekRect {
    int x, y, w, h;
};
// Missing fields give an 8 by 1 strip at the origin. x and y are passed on exactly as the client
// sent them.
PeekRect peek_rect(const char *line) {
    return {json_get_int(line, "x", 0), json_get_int(line, "y", 0), clamp_int(json_get_int(line, "w", 8), 1, 128),
            clamp_int(json_get_int(line, "h", 1), 1, 128)};
}

void cmd_vram_peek(int id, const char *line) {
    const PeekRect p = peek_rect(line);
    TraceReply r;
    // Each pixel is four hex digits, so the largest peek, 128 by 128, needs 65536 characters plus
    // 160 for the header and the end.
    if (!r.open(id, size_t(p.w) * size_t(p.h) * 4 + 160, "alloc failed")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"", id, p.x, p.y, p.w, p.h);
    // Pixels go out row by row with no separators, so pixel (col, row) starts at digit (row * w +
    // col) * 4. With w of 8, column 2 of row 1 starts at digit 40.
    for (int row = 0; row < p.h; ++row)
        for (int col = 0; col < p.w; ++col)
            r.add(0, "%04x", gpu_vram_peek(uint32_t(p.x + col), uint32_t(p.y + row)));
    r.close("\"}");
    r.send();
}

void cmd_gl_fbo_peek(int id, const char *line) {
    const PeekRect p = peek_rect(line);
    std::vector<uint16_t> px;
    try {
        px.resize(size_t(p.w) * size_t(p.h));
    } catch (...) {
        return debug_reply_error(id, "alloc failed");
    }
    // The renderer writes straight into px, which must already hold w * h elements. A zero result
    // covers both an inactive pipeline and a bad rectangle, hence the combined message.
    if (!gl_renderer_fbo_peek(p.x, p.y, p.w, p.h, px.data()))
        return debug_reply_error(id, "GL pipeline inactive or rect out of range");
    int dirty = 0, up[5] = {}, pack[5] = {};
    gl_renderer_diag(&dirty, up, pack);
    TraceReply r;
    if (!r.open(id, px.size() * 4 + 320, "alloc failed")) return;
    r.add(0,
          "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],"
          "\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"",
          id, p.x, p.y, p.w, p.h, dirty, up[0], up[1], up[2], up[3], up[4], pack[0], pack[1], pack[2], pack[3],
          pack[4]);
    for (uint16_t v : px) r.add(0, "%04x", v);
    r.close("\"}");
    r.send();
}

void cmd_gl_vram_diff(int id, const char *) {
    uint32_t count = 0;
    int bbox[4] = {1024, 512, -1, -1};
    int xy[8][2] = {};
    uint32_t values[8] = {};
    // The result carries two facts: 0 means the comparison could not run, and any other value is
    // one more than the number of samples filled in. A result of 4 means three samples, and 1
    // means none.
    const int ok = gl_renderer_vram_diff(&count, bbox, xy, values);
    if (!ok) return debug_reply_error(id, "GL pipeline inactive");
    int dirty = 0;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    // With no mismatches the box is reported inverted, its minimum above its maximum, so a client
    // can recognise it as empty.
    if (count == 0) {
        bbox[0] = 1024, bbox[1] = 512, bbox[2] = -1, bbox[3] = -1;
    }
    // The header takes at most 156 characters and eight samples at most 352, so the lengths
    // returned by snprintf can be added up without a check.
    char buf[1024];
    int len = std::snprintf(buf, sizeof buf,
                            "{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                            "\"samples_xy_fbo_cpu\":[",
                            id, count, bbox[0], bbox[1], bbox[2], bbox[3], dirty);
    // Each value packs two pixels, the one from the framebuffer in the low half and the CPU copy
    // in the high half: 0x7FFF001F prints as 0x001F and then 0x7FFF.
    for (int i = 0; i < ok - 1 && i < 8; ++i)
        len += std::snprintf(buf + len, sizeof buf - size_t(len), "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "",
                             xy[i][0], xy[i][1], values[i] & 0xFFFFu, values[i] >> 16);
    std::snprintf(buf + len, sizeof buf - size_t(len), "]}");
    debug_server_send_line(buf);
}

void cmd_batch_sites(int id, const char *) {
    // The loop below reads the renderer's tables directly, so the sync with the render thread has
    // to come before it.
    gl_renderer_render_thread_sync("batch_sites");
    TraceReply r;
    // An entry is at most 35 characters, so 40 bytes for each of the 2 * 128 sites hold both
    // tables when full.
    if (!r.open(id, 2 * 128 * 40 + 128, "alloc failed")) return;
    r.add(0, "{\"id\":%d,\"ok\":true", id);
    static const char *const names[2] = {"tex", "flat"};
    for (int t = 0; t < 2; ++t) {
        r.add(0, ",\"%s\":[", names[t]);
        const char *sep = "";
        for (int s = 0; s < 128; ++s) {
            const gl_detail::GlBatchSite &site = gl_detail::s_batch_sites[t][s];
            // A cause of 0 marks a slot with nothing to report. Such slots are skipped, so an
            // entry's position in the reply is not its index in the table.
            if (site.cause == 0) continue;
            r.add(0, "%s[%d,%llu]", sep, site.cause, ull(site.count));
            sep = ",";
        }
        r.add(0, "]");
    }
    r.close("}");
    r.send();
}

}  // namespace

// The null pair ends the table, which carries no count of its own, so a new command has to be
// added above it.
const DebugCommand debug_cmds_gpu[] = {
    {"gpu_state", cmd_gpu_state},
    {"gpu_opcodes", cmd_gpu_opcodes},
    {"gpu_ring_stats", cmd_gpu_ring_stats},
    {"gpu_frame_dump", cmd_gpu_frame_dump},
    {"gpu_timeline", cmd_gpu_timeline},
    {"gp1_dump", cmd_gp1_dump},
    {"capture_quads", cmd_capture_quads},
    {"get_quads", cmd_get_quads},
    {"vram_peek", cmd_vram_peek},
    {"gl_vram_diff", cmd_gl_vram_diff},
    {"gl_fbo_peek", cmd_gl_fbo_peek},
    {"batch_sites", cmd_batch_sites},
    {nullptr, nullptr},
};
