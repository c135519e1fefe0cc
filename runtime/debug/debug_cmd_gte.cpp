// The GTE and PGXP family of debug commands: GTE registers and rings, the
// PGXP switches, shadows and rings, the geometry and texture correction
// counters and the NCLIP site statistics.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "debug/debug_cmd_helpers.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/trace_reply.h"
#include "devices/gte.h"
#include "devices/gte_nclip.h"
#include "devices/gte_precision.h"
#include "devices/pgxp.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_settings.h"

namespace {

using ull = unsigned long long;

using debug_cmd_helpers::clamp_int;

// A hexadecimal request field (at most 31 characters, optional 0x); false
// when absent.
bool hex_field(const char *line, const char *key, uint32_t *out) {
    char text[32];
    // The output is left untouched when the key is absent, so a caller can preload it with its
    // default, as cmd_pgxp_store_ring does with the widest address range.
    if (!json_get_str(line, key, text, sizeof text)) return false;
    const char *p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    *out = uint32_t(std::strtoul(p, nullptr, 16));
    return true;
}

// Dumps the 32 control and 32 data registers as hex strings. A register takes at most 13
// characters with its quotes and comma, so the 64 of them need 832 of the 2048 bytes and leave
// ample room for the header.
void cmd_gte_state(int id, const char *) {
    const CPUState *cpu = debug_server_cpu();
    if (!cpu) return debug_reply_error(id, "no cpu");
    TraceReply r;
    if (!r.open(id, 2048, "alloc failed")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[", id, ull(gte_get_exec_count()));
    for (int i = 0; i < 32; ++i) r.add(0, "%s\"0x%08X\"", i ? "," : "", cpu->gte_ctrl[i]);
    r.add(0, "],\"gte_data\":[");
    for (int i = 0; i < 32; ++i) r.add(0, "%s\"0x%08X\"", i ? "," : "", cpu->gte_data[i]);
    r.close("]}");
    r.send();
}

// Replies {"id":..,"ok":true,"<total key>":<total>,"emitted":<n>,<extra>"<key>":[<ring text>]}
// with the text a ring's writer puts into `bytes`; write returns the
// number of records written.
template <typename Write>
void send_ring(int id, size_t bytes, const char *total_key, unsigned long long total, const char *extra,
               const char *key, Write write) {
    // The zero fill makes the block an empty string before the writer runs, so the strlen below
    // finds a terminator even if the writer puts nothing in. The catch turns a failed allocation
    // into an error reply instead of letting the exception leave the handler.
    std::vector<char> text;
    try {
        text.assign(bytes, '\0');
    } catch (...) {
        return debug_reply_error(id, "oom");
    }
    // The writer takes its size as an int. The largest request, 4096 records of 720 bytes plus
    // 256, comes to 2949376 and fits easily.
    const int emitted = write(text.data(), int(bytes));
    TraceReply r;
    // The reply is sized from the text actually written, not from the callers' per-record
    // estimate. The extra 160 bytes cover the wrapper: braces, key names and the printed numbers.
    if (!r.open(id, std::strlen(text.data()) + std::strlen(extra) + 160, "oom")) return;
    // A null total key drops the total from the reply; cmd_gte_frame_stats uses this. The extra
    // text goes in unchanged just before the list key, so it must be empty or end in a comma.
    if (total_key)
        r.add(0, "{\"id\":%d,\"ok\":true,\"%s\":%llu,\"emitted\":%d,%s\"%s\":[%s]}", id, total_key, total,
              emitted, extra, key, text.data());
    else
        r.add(0, "{\"id\":%d,\"ok\":true,\"emitted\":%d,%s\"%s\":[%s]}", id, emitted, extra, key,
              text.data());
    r.send();
}

void cmd_gte_ring_dump(int id, const char *line) {
    // The clamp also bounds memory, since the text block is sized from the count. The default of
    // 64 records gives 64 * 720 + 256 = 46336 bytes.
    const int count = clamp_int(json_get_int(line, "count", 64), 1, 4096);
    const int newest = json_get_int(line, "newest", 1);
    const int frame = json_get_int(line, "frame", -1);
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    int render = json_get_int(line, "render", -1);
    // Values other than 0 and 1 become -1, the same as an absent field, so a request with render 5
    // is treated as having no render choice.
    if (render != 0 && render != 1) render = -1;
    send_ring(id, size_t(count) * 720 + 256, "total", ull(gte_rtp_ring_total()), "", "entries",
              [&](char *out, int size) {
                  return gte_rtp_ring_dump_json(out, size, count, newest, frame, offset, render);
              });
}

void cmd_gte_intpl_dump(int id, const char *line) {
    const int count = clamp_int(json_get_int(line, "count", 64), 1, 512);
    const int newest = json_get_int(line, "newest", 1);
    const int frame = json_get_int(line, "frame", -1);
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    // Echoes the offset after clamping, so a request with offset -5 reads back 0. The trailing
    // comma is needed because send_ring prints the list key right behind this text.
    char extra[40];
    std::snprintf(extra, sizeof extra, "\"offset\":%d,", offset);
    send_ring(id, size_t(count) * 420 + 256, "total", ull(gte_intpl_ring_total()), extra, "entries",
              [&](char *out, int size) {
                  return gte_intpl_ring_dump_json(out, size, count, newest, frame, offset);
              });
}

void cmd_gte_frame_stats(int id, const char *line) {
    const int frames = clamp_int(json_get_int(line, "frames", 120), 1, 512);
    // Passes a null total key, so the 0 given as the total is never printed.
    send_ring(id, size_t(frames) * 96 + 256, nullptr, 0, "", "frames",
              [&](char *out, int size) { return gte_fstat_dump_json(out, size, frames); });
}

void cmd_gte_latch_dump(int id, const char *line) {
    const int count = clamp_int(json_get_int(line, "count", 64), 1, 256);
    send_ring(id, size_t(count) * 720 + 256, "latch_total", ull(gte_latch_total()), "", "entries",
              [&](char *out, int size) { return gte_latch_dump_json(out, size, count); });
}

// The tolerance of a pgxp request: the number after the "tolerance" key,
// found by skipping blanks, quotes and colons; false when the first other
// character cannot start a number.
bool tolerance_field(const char *line, float *out) {
    // Searches the raw request line for the quoted name instead of using a json_get helper, since
    // the value may be a fraction and may stand bare or in quotes.
    const char *p = std::strstr(line, "\"tolerance\"");
    if (!p) return false;
    // Steps over the name and its two quotes, 9 + 2 characters, to the text after the key.
    p += 11;
    // The upper bound lets the colon through, as it sorts just before the semicolon, and stops at
    // letters and braces. For \"tolerance\": \"0.5\" the loop skips the colon, the blank and the
    // quote, then parses 0.5. The unsigned char casts are needed because the ctype functions are
    // undefined for negative values.
    while (*p && std::isprint(static_cast<unsigned char>(*p)) && *p < ';') {
        if (*p == ' ' || *p == '"' || *p == ':') {
            ++p;
            continue;
        }
        // A minus sign or a leading point starts a number, so -1 and .5 are read; a plus sign or a
        // comma ends the search with false.
        if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.') {
            *out = std::strtof(p, nullptr);
            return true;
        }
        return false;
    }
    return false;
}

// Works as both setter and query. Fields that are absent or negative leave their setting alone,
// and the reply is built after the setters have run, so it shows the new state. A request with no
// fields is a plain status read.
void cmd_pgxp(int id, const char *line) {
    const int geometry = json_get_int(line, "geometry", -1);
    const int texture = json_get_int(line, "texture", -1);
    if (geometry >= 0) {
        // Geometry goes first, because the texture call after it is what picks up the change. With
        // geometry given and texture absent, the current texture setting is passed back in.
        gte_geometry_correction_set(geometry != 0);
        // Setting texture correction again, even to its current value,
        // re-derives whether PGXP runs after the geometry change.
        gpu_texture_correction_set(texture >= 0 ? texture != 0 : gpu_texture_correction_enabled());
    } else if (texture >= 0) {
        gpu_texture_correction_set(texture != 0);
    }
    // The one variable is reused for four independent switches: -1 stands for an absent field, 0
    // turns a switch off and a positive number turns it on.
    int v;
    if ((v = json_get_int(line, "cpu_mode", -1)) >= 0) pgxp_set_cpu_mode(v != 0);
    if ((v = json_get_int(line, "position_fallback", -1)) >= 0) pgxp_set_position_fallback(v != 0);
    if ((v = json_get_int(line, "preserve_projection", -1)) >= 0) pgxp_set_preserve_projection(v != 0);
    if ((v = json_get_int(line, "culling", -1)) >= 0) pgxp_set_culling(v != 0);
    float tol = 0;
    // Tolerance has no reserved \"absent\" number, so presence is reported by the return value and
    // a tolerance of 0 can be set.
    if (tolerance_field(line, &tol)) pgxp_set_tolerance(tol);

    // Comes after the setters and before the renderer counters are fetched, so the triangle, clear
    // and seam numbers below are read behind the sync point.
    gl_renderer_render_thread_sync("pgxp");
    uint64_t tris = 0, clears = 0, seams = 0;
    gl_renderer_pgxp_render_stats(&tris, &clears, &seams);
    // The five slots are printed by position as config, area, fill, threshold and present, so this
    // order must match the one the renderer fills in.
    unsigned long long reasons[5] = {};
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
        "\"preserve_projection\":%d,\"culling\":%d,\"suppress\":%u,\"active\":%d,\"depth_buffer\":%d,"
        "\"depth_tris\":%llu,\"depth_clears\":%llu,\"seam_tris\":%llu,\"depth_clear_reasons\":{\"config\":%llu,"
        "\"area\":%llu,\"fill\":%llu,\"threshold\":%llu,\"present\":%llu}}",
        id, int(pgxp_enabled()), pgxp_cpu_mode(), double(pgxp_tolerance()), pgxp_position_fallback(),
        pgxp_preserve_projection(), pgxp_culling(), pgxp_test_suppress_depth(), int(pgxp_test_active()),
        gl_renderer_get_pgxp_depth(), ull(tris), ull(clears), ull(seams), reasons[0], reasons[1], reasons[2],
        reasons[3], reasons[4]);
}

// The two sizes belong together. An entry prints at most 126 characters, comma included. One
// started at the stop mark ends by 28671 + 126 = 28797, and the closing bracket, brace and
// terminator bring that to exactly 28800. Lengthening the entry format means lowering the stop
// mark.
constexpr size_t kShadowText = 28800;
constexpr size_t kShadowStop = 28671;

void cmd_pgxp_shadow(int id, const char *line) {
    // Static storage keeps the block off the stack. Calls share it, so the handler must not run
    // twice at the same time.
    static char block[kShadowText];
    char space_text[16] = "";
    json_get_str(line, "space", space_text, sizeof space_text);
    // Maps gpr to 1 and gte to 2; other text, or no field, selects space 0. Space 0 is keyed by a
    // hexadecimal address, the other two by a decimal index.
    const int space = std::strcmp(space_text, "gpr") == 0 ? 1 : (std::strcmp(space_text, "gte") == 0 ? 2 : 0);
    const int count = clamp_int(json_get_int(line, "count", 1), 1, 256);
    uint32_t key = 0;
    if (space == 0) {
        hex_field(line, "addr", &key);
    } else {
        key = uint32_t(json_get_int(line, "index", 0));
    }
    // Addresses advance a word at a time and register indexes by one: addr 0x80010000 with count 3
    // reads 0x80010000, 0x80010004 and 0x80010008, while index 5 with count 2 reads 5 and 6.
    const uint32_t step = space == 0 ? 4 : 1;
    size_t len = size_t(std::snprintf(block, sizeof block, "{\"id\":%d,\"ok\":true,\"slots\":[", id));
    for (int i = 0; i < count && len <= kShadowStop; ++i, key += step) {
        int32_t live = 0, value = 0, flags = 0, x16 = 0, y16 = 0;
        int16_t z = 0;
        // The first key the lookup refuses ends the list, so the reply can hold fewer slots than
        // the count asked for.
        if (!pgxp_debug_shadow(space, key, &live, &value, &flags, &x16, &y16, &z)) break;
        // The depth goes through uint16_t so that it prints as 0 to 65535; without that step a
        // stored -1 would be sign-extended and print as 4294967295.
        len += size_t(std::snprintf(block + len, sizeof block - len,
                                    "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,"
                                    "\"x16\":%d,\"y16\":%d,\"z\":%u}",
                                    i ? "," : "", key, live, uint32_t(value), uint32_t(flags), x16, y16,
                                    uint32_t(uint16_t(z))));
        // snprintf returns the length it wanted, which can exceed the space left. Pulling the
        // length back to the last byte keeps the next write inside the block.
        if (len >= sizeof block) len = sizeof block - 1;
    }
    std::snprintf(block + len, sizeof block - len, "]}");
    debug_server_send_line(block);
}

// Works in two passes: the first walks from the newest record back and keeps the sequence numbers
// of matches until the count is reached, the second prints them oldest first. When more records
// match than fit the count, the newest ones are kept.
void cmd_pgxp_tri_ring(int id, const char *line) {
    const PgxpTriRecord *ring = nullptr;
    uint32_t size = 0;
    const uint64_t total = pgxp_tri_ring(&ring, &size);
    const int frame = json_get_int(line, "frame", -1);
    const int pass = json_get_int(line, "pass", -1);
    // The rectangle filter is switched on by the x0 key alone; x1, y0 or y1 without it have no
    // effect. Sides left out fall back to -2048 and 2047.
    const bool rect = std::strstr(line, "\"x0\"") != nullptr;
    const int x0 = json_get_int(line, "x0", -2048), y0 = json_get_int(line, "y0", -2048);
    const int x1 = json_get_int(line, "x1", 2047), y1 = json_get_int(line, "y1", 2047);
    const int count = clamp_int(json_get_int(line, "count", 4096), 1, 16384);
    // Number of records still held. With a total of 10 and a ring of 4, the walk visits sequence
    // numbers 9, 8, 7 and 6 in slots 1, 0, 3 and 2. A missing ring gives 0, so the reply is an
    // empty list and the modulo never sees a zero size.
    const uint64_t n = ring && size ? (total < size ? total : size) : 0;
    std::vector<uint64_t> picked;
    try {
        // Reserving up front puts the allocation inside the try block; the push_back calls below
        // stay within this capacity and cannot throw for lack of memory.
        picked.reserve(size_t(count));
    } catch (...) {
        return debug_reply_error(id, "oom");
    }
    for (uint64_t k = 0; k < n && picked.size() < size_t(count); ++k) {
        const uint64_t seq = total - 1 - k;
        const PgxpTriRecord &e = ring[seq % size];
        PgxpTriDetail d;
        // The body is copied into a typed struct rather than cast in place, which avoids alignment
        // and aliasing trouble.
        std::memcpy(&d, e.body, sizeof d);
        if (frame >= 0 && d.frame != uint32_t(frame)) continue;
        if (pass >= 0 && e.in_checkpoint != uint8_t(pass)) continue;
        if (rect) {
            bool inside = false;
            // One corner inside the rectangle, borders included, is enough to keep the triangle. A
            // triangle that merely crosses the rectangle with its corners outside is dropped.
            for (int v = 0; v < 3; ++v)
                inside |= d.x[v] >= x0 && d.x[v] <= x1 && d.y[v] >= y0 && d.y[v] <= y1;
            if (!inside) continue;
        }
        picked.push_back(seq);
    }
    TraceReply r;
    if (!r.open(id, picked.size() * 400 + 256)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%zu,\"tris\":[", id, ull(total), picked.size());
    // Counts down through the newest-first picks to print them in time order. The first one
    // printed is the last index, hence the comma test against the size.
    for (size_t i = picked.size(); i-- > 0;) {
        const PgxpTriRecord &e = ring[picked[i] % size];
        PgxpTriDetail d;
        std::memcpy(&d, e.body, sizeof d);
        r.add(kTraceReplyTail, "%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[",
              i + 1 == picked.size() ? "" : ",", ull(e.seq), d.frame, d.source, e.opcode, e.in_checkpoint);
        // Vertices are plain arrays without keys, so the order is part of the format: index, word,
        // x, y, px, py, found, z.
        for (int v = 0; v < 3; ++v)
            r.add(kTraceReplyTail, "%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", v ? "," : "", d.index[v], d.word[v],
                  d.x[v], d.y[v], d.px[v], d.py[v], d.found[v], d.z[v]);
        r.add(kTraceReplyTail, "]}");
    }
    r.close("]}");
    r.send();
}

void cmd_pgxp_store_ring(int id, const char *line) {
    const PgxpStoreRecord *ring = nullptr;
    uint32_t size = 0;
    const uint64_t total = pgxp_store_ring(&ring, &size);
    // Unlike the triangle ring, which answers with an empty list, a missing store ring is reported
    // as an error, so a client can tell it from a ring without matches.
    if (!ring || size == 0) return debug_reply_error(id, "pgxp store ring not allocated (engine never armed)");
    // These defaults survive when a field is absent. The lower bound is inclusive and the upper
    // one exclusive: addr_lo 0x100 with addr_hi 0x104 keeps 0x100 to 0x103.
    uint32_t lo = 0, hi = 0xFFFFFFFFu, pc = 0;
    hex_field(line, "addr_lo", &lo);
    hex_field(line, "addr_hi", &hi);
    // Presence is kept apart from the value, so a request can filter on a pc of 0.
    const bool want_pc = hex_field(line, "pc", &pc);
    const int frame = json_get_int(line, "frame", -1);
    const int count = clamp_int(json_get_int(line, "count", 1024), 1, 65536);
    const uint64_t n = total < size ? total : size;
    std::vector<uint64_t> picked;
    try {
        picked.reserve(size_t(count));
    } catch (...) {
        return debug_reply_error(id, "oom");
    }
    // Filtering happens before counting, so the count limits matches, not records looked at. The
    // walk may cover the whole ring to find a few.
    for (uint64_t k = 0; k < n && picked.size() < size_t(count); ++k) {
        const uint64_t seq = total - 1 - k;
        const PgxpStoreRecord &e = ring[seq % size];
        if (e.address < lo || e.address >= hi) continue;
        if (frame >= 0 && e.frame != uint32_t(frame)) continue;
        if (want_pc && e.pc != pc) continue;
        picked.push_back(seq);
    }
    TraceReply r;
    if (!r.open(id, picked.size() * 200 + 256)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%zu,\"stores\":[", id, ull(total), picked.size());
    for (size_t i = picked.size(); i-- > 0;) {
        const PgxpStoreRecord &e = ring[picked[i] % size];
        r.add(kTraceReplyTail,
              "%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\","
              "\"reg\":%u,\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
              i + 1 == picked.size() ? "" : ",", ull(e.seq), e.frame, e.pc, e.address, e.value, e.opcode, e.reg,
              e.src_live, e.src_flags, e.dst_flags, e.x16, e.y16);
    }
    r.close("]}");
    r.send();
}

// Code 0 and codes of 5 or more give a question mark, so an unexpected byte never indexes past the
// table.
const char *miss_reason(uint8_t code) {
    static const char *const names[5] = {"?", "untracked", "mismatch", "partial", "no_z"};
    return code < 5 ? names[code] : "?";
}

void cmd_pgxp_miss_ring(int id, const char *line) {
    const PgxpWordMiss *ring = nullptr;
    uint32_t size = 0;
    const uint64_t total = pgxp_word_miss_ring(&ring, &size);
    const int count = json_get_int(line, "count", 256);
    // Stays 0 when the count is not positive or the ring is missing. The print loop then does not
    // run, so it neither touches the ring nor divides by a zero size.
    uint64_t k = 0;
    if (count > 0 && ring && size) {
        k = total < size ? total : size;
        if (k > uint64_t(count)) k = uint64_t(count);
    }
    TraceReply r;
    if (!r.open(id, size_t(k) * 160 + 256)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    // Prints the newest k records oldest first without a pick list, since there is no filter: a
    // total of 1000 with k = 10 runs from 990 to 999.
    for (uint64_t seq = total - k; seq < total; ++seq) {
        const PgxpWordMiss &e = ring[seq % size];
        r.add(kTraceReplyTail,
              "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,"
              "\"live\":%u,\"reason\":\"%s\"}",
              seq == total - k ? "" : ",", ull(e.seq), e.addr, e.packet, e.shadow, e.flags, e.live,
              miss_reason(e.reason));
    }
    r.close("]}");
    r.send();
}

void cmd_geom_correction(int id, const char *) {
    uint64_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    // Filled by position and printed in the same order: attempts, armed, no_correction, no_source,
    // no_depth.
    uint64_t tc[5] = {};
    gpu_texture_correction_stats(&tc[0], &tc[1], &tc[2], &tc[3], &tc[4]);
    PgxpStats s{};
    pgxp_get_stats(&s);
    TraceReply r;
    if (!r.open(id, 4096, "alloc failed")) return;
    // The lookups here come from the geometry correction counters; the pgxp object further down
    // has its own lookups field from PgxpStats, and the two are separate numbers.
    r.add(0,
          "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,"
          "\"geometry_vertex_hits\":%llu,\"perspective_triangles\":%d,\"texcorr\":{\"attempts\":%llu,"
          "\"armed\":%llu,\"no_correction\":%llu,\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%llu,"
          "\"miss_unrecorded\":%llu,\"miss_ambiguous\":%llu,",
          id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), ull(hits),
          gpu_texture_correction_hits(), ull(tc[0]), ull(tc[1]), ull(tc[2]), ull(tc[3]), ull(tc[4]), ull(lookups),
          ull(unrecorded), ull(ambiguous));
    r.add(0,
          "\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
          "\"preserve_projection\":%d,\"culling\":%d,",
          int(pgxp_enabled()), pgxp_cpu_mode(), double(pgxp_tolerance()), pgxp_position_fallback(),
          pgxp_preserve_projection(), pgxp_culling());
    r.add(0,
          "\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,\"native\":%llu,\"value_mismatch\":%llu,"
          "\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"depth_only\":%llu,\"w_valid\":%llu,\"produced\":%llu,"
          "\"swc2_stores\":%llu,\"ppp_produced\":%llu,\"ppp_window_fallback\":%llu,\"tri_precise\":%llu,"
          "\"tri_mixed\":%llu,\"tri_native\":%llu,\"rect_bypass\":%llu,\"rect_partial\":%llu,"
          "\"nclip_precise\":%llu,\"nclip_disagree\":%llu,\"nclip_corrected\":%llu,",
          ull(s.lookups), ull(s.dataflow_hit), ull(s.fallback_hit), ull(s.native), ull(s.value_mismatch),
          ull(s.trunc_reject), ull(s.tolerance_reject), ull(s.depth_only), ull(s.w_valid), ull(s.produced),
          ull(s.swc2_stores), ull(s.ppp_produced), ull(s.ppp_window_fallback), ull(s.tri_precise),
          ull(s.tri_mixed), ull(s.tri_native), ull(s.rect_bypass), ull(s.rect_partial), ull(s.nclip_precise),
          ull(s.nclip_disagree), ull(s.nclip_corrected));
    // The three closing braces end the word object, the pgxp object opened two calls earlier and
    // the reply itself.
    r.close("\"word\":{\"lookups\":%llu,\"hit\":%llu,\"untracked\":%llu,\"mismatch\":%llu,\"partial\":%llu,"
            "\"no_z\":%llu}}}",
            ull(s.word_lookups), ull(s.word_hit), ull(s.word_untracked), ull(s.word_mismatch), ull(s.word_partial),
            ull(s.word_no_z));
    r.send();
}

void cmd_nclip_stats(int id, const char *line) {
    // The table size of 256 is repeated as the limit in both calls below and must change together
    // with them.
    static GteNclipStat funcs[256], sites[256];
    const int nf = gte_nclip_func_stats(funcs, 256);
    const int ns = gte_nclip_site_stats(sites, 256);
    uint64_t hits = 0, fallbacks = 0, disagree = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagree);
    TraceReply r;
    // A row prints at most 59 characters: a comma, two brackets, a 12-character key and four
    // numbers of up to 10 digits with their commas. The 72 bytes allowed per row therefore
    // suffice.
    if (!r.open(id, size_t(nf + ns) * 72 + 256, "alloc failed")) return;
    r.add(0,
          "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,"
          "\"disagreements\":%llu,\"funcs\":[",
          id, gpu_ws_precise_nclip_enabled(), int(gte_nclip_exact_enabled()), ull(hits), ull(fallbacks),
          ull(disagree));
    for (int i = 0; i < nf; ++i)
        r.add(8, "%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", funcs[i].key, funcs[i].calls, funcs[i].changed,
              funcs[i].fallbacks, funcs[i].last_frame);
    r.add(0, "],\"sites\":[");
    for (int i = 0; i < ns; ++i)
        r.add(8, "%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", sites[i].key, sites[i].calls, sites[i].changed,
              sites[i].fallbacks, sites[i].last_frame);
    r.close("]}");
    // The reply shows the state from before the reset and the switch.
    if (json_get_int(line, "reset", 0) != 0) gte_nclip_stats_reset();
    // Absent or negative leaves the mode alone. A request that turns exact on while it is off
    // still gets \"exact\":0 back; the next call shows 1.
    const int exact = json_get_int(line, "exact", -1);
    if (exact >= 0) gte_nclip_exact_set_enabled(exact != 0);
    r.send();
}

}  // namespace

// The pair of nulls marks the end of the table, which carries no count, so new commands go above
// it.
const DebugCommand debug_cmds_gte[] = {
    {"gte_state", cmd_gte_state},
    {"gte_ring_dump", cmd_gte_ring_dump},
    {"gte_intpl_dump", cmd_gte_intpl_dump},
    {"gte_frame_stats", cmd_gte_frame_stats},
    {"gte_latch_dump", cmd_gte_latch_dump},
    {"pgxp", cmd_pgxp},
    {"pgxp_shadow", cmd_pgxp_shadow},
    {"pgxp_tri_ring", cmd_pgxp_tri_ring},
    {"pgxp_store_ring", cmd_pgxp_store_ring},
    {"pgxp_miss_ring", cmd_pgxp_miss_ring},
    {"geom_correction", cmd_geom_correction},
    {"nclip_stats", cmd_nclip_stats},
    {nullptr, nullptr},
};
