// Debug commands that reach the mod runtime and the launch record: named
// plugin commands, the plugins' counters, the resident packs with their read
// events, and the launch-timing ring.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debug_commands.h"
#include "debug/debug_host_services.h"
#include "debug/debug_json.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server.h"
#include "mods/mod_commands.h"
#include "mods/mod_resident_status.h"

namespace {

// The handlers copy data from the mod runtime or the host into buffers of their own and then wrap
// it in a JSON reply. Row counts that come back are clamped to the local arrays before use. For
// pack status and events, whose length isn't known beforehand, a writer is run again with larger
// heap blocks until its text fits; the handler owns the resulting block and frees it once the text
// is in the reply. Plugin replies, counter names and timing labels are escaped or filtered before
// they enter a JSON string.
constexpr int kCounterRows = 128;
// Serves both as the ceiling for the requested count and as the capacity told to the client.
constexpr int kLaunchTimingSlots = 256;

// The plugin's reply text as a JSON string body: a backslash before each
// double quote and backslash, a line feed as \n, other control characters
// left out; cut once it reaches limit characters.
void escape_reply(char *out, size_t out_size, const char *text, size_t limit) {
    size_t n = 0;
    // The margin of 3 leaves room for a two-character escape and the terminator. Both limits are
    // tested before a character and not within its escape, so a pair is never split, though the
    // result may exceed limit by one.
    for (const char *p = text; *p && n < limit && n + 3 < out_size; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out[n++] = '\\';
            out[n++] = char(c);
        } else if (c == '\n') {
            out[n++] = '\\';
            out[n++] = 'n';
        } else if (c >= 0x20) {
            out[n++] = char(c);
        }
    }
    out[n] = '\0';
}

void cmd_mod_cmd(int id, const char *line) {
    char name[64], args[1024];
    if (!json_get_str(line, "name", name, sizeof name) || !name[0])
        return debug_reply_error(id, "name required");
    // Arguments are optional, and a plugin command called without them gets an empty string.
    if (!json_get_str(line, "args", args, sizeof args)) args[0] = '\0';
    char reply[1024];
    reply[0] = '\0';
    const int result = psx_mod_run_command(name, args, reply, int(sizeof reply));
    // Only -1 is treated as an unknown command; any other result, negative ones included, is
    // passed on in a successful reply.
    if (result == -1) return debug_reply_error(id, "unknown mod command");
    // Guards against a command that filled the buffer to its last byte without a terminator.
    reply[sizeof reply - 1] = '\0';
    // At worst 1023 reply characters are doubled to 2046, which fits here with the terminator.
    char esc[2048];
    escape_reply(esc, sizeof esc, reply, 2045);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"result\":%d,\"reply\":\"%s\"}", id, result, esc);
}

void cmd_mod_counters(int id, const char *) {
    const char *names[kCounterRows] = {};
    uint64_t counts[kCounterRows] = {}, last[kCounterRows] = {};
    uint64_t overflow = 0;
    const uint64_t used = psx_mod_counters_snapshot(names, counts, last, kCounterRows, &overflow);
    // The snapshot may report more counters than there are rows, so 200 becomes 128. The
    // comparison is done in 64 bits, before the cast to int could cut the value.
    const int n = used > uint64_t(kCounterRows) ? kCounterRows : int(used);
    DebugReplyText out;
    if (!out.alloc(size_t(n) * 160 + 256)) return debug_reply_error(id, "alloc failed");
    out.appendf("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id,
                (unsigned long long)s_frame_count);
    for (int i = 0; i < n; ++i) {
        char clean[95];
        size_t k = 0;
        for (const char *p = names[i] ? names[i] : ""; *p && k < 94; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            // Characters that would need escaping are dropped, so a kept character takes one byte
            // and 94 of them fit in clean. A null name is sent as an empty one.
            if (c == '"' || c == '\\' || c < 0x20) continue;
            clean[k++] = char(c);
        }
        clean[k] = '\0';
        out.appendf("%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", i ? "," : "", clean,
                    (unsigned long long)counts[i], (unsigned long long)last[i]);
    }
    out.appendf("],\"overflow\":%llu}", (unsigned long long)overflow);
    out.send();
}

// Runs writer with growing blocks (start bytes, x4 per failed attempt) and
// returns the block that held the text, or null. *too_large tells a text
// that never fitted from a block that could not be had.
char *grow_until_fits(size_t start, int attempts, size_t *size, bool *too_large,
                      int (*writer)(char *, size_t, const int *), const int *args) {
    size_t bytes = start;
    *too_large = false;
    // With a start of 4096 and 6 attempts the blocks go from 4096 through 16384 up to 4194304
    // bytes.
    for (int i = 0; i < attempts; ++i, bytes *= 4) {
        char *buf = static_cast<char *>(std::malloc(bytes));
        // Here too_large is still false, which lets the caller report a failed allocation and not
        // an oversized text.
        if (!buf) return nullptr;
        buf[0] = '\0';
        // A nonzero result means the text fitted; the block then passes to the caller, who must
        // free it.
        if (writer(buf, bytes, args)) {
            *size = bytes;
            return buf;
        }
        // Freed before the next attempt, so two blocks are not held at the same time. The writer
        // starts over in the new one.
        std::free(buf);
    }
    *too_large = true;
    return nullptr;
}

int write_status(char *buf, size_t size, const int *) { return psx_resident_status_json(buf, size); }

// The array holds the first frame, the last frame and the count, in the order in which
// cmd_resident_events fills it.
int write_events(char *buf, size_t size, const int *a) {
    return psx_resident_events_json(buf, size, a[0], a[1], a[2]);
}

void cmd_resident_status(int id, const char *) {
    size_t size = 0;
    bool too_large = false;
    char *text = grow_until_fits(4096, 6, &size, &too_large, write_status, nullptr);
    if (!text) return debug_reply_error(id, too_large ? "resident status too large" : "alloc failed");
    DebugReplyText out;
    // size is that of the block and not of the text, so it covers the text with its terminator,
    // and 64 more bytes take the wrapper.
    if (!out.alloc(size + 64)) {
        std::free(text);
        return debug_reply_error(id, "alloc failed");
    }
    out.appendf("{\"id\":%d,\"ok\":true,\"packs\":%s}", id, text);
    std::free(text);
    out.send();
}

void cmd_resident_events(int id, const char *line) {
    int args[3] = {json_get_int(line, "frame_lo", 0), json_get_int(line, "frame_hi", -1),
                   json_get_int(line, "count", 4096)};
    // A negative first frame is raised to 0, while the last frame goes to the writer as given,
    // including its default of -1.
    if (args[0] < 0) args[0] = 0;
    // Unlike the launch timings, which raise such a count to 1, this command refuses it.
    if (args[2] <= 0) return debug_reply_error(id, "count must be positive");
    size_t size = 0;
    bool too_large = false;
    char *text = grow_until_fits(65536, 5, &size, &too_large, write_events, args);
    if (!text) return debug_reply_error(id, too_large ? "resident events too large" : "alloc failed");
    DebugReplyText out;
    if (!out.alloc(size + 64)) {
        std::free(text);
        return debug_reply_error(id, "alloc failed");
    }
    // The writer's object minus its opening brace follows the head.
    out.appendf("{\"id\":%d,\"ok\":true,%s", id, text[0] == '{' ? text + 1 : text);
    std::free(text);
    out.send();
}

void cmd_host_launch_timings(int id, const char *line) {
    int count = json_get_int(line, "count", kLaunchTimingSlots);
    if (count <= 0) count = 1;
    if (count > kLaunchTimingSlots) count = kLaunchTimingSlots;
    // Static, to keep 256 rows off the stack. Rows of an earlier call remain in it, so only the
    // first n may be read.
    static PsxLaunchTimingRow rows[kLaunchTimingSlots];
    uint64_t total = 0, overwritten = 0;
    int n = debug_host_services()->host_launch_timing_snapshot(rows, count, &total, &overwritten);
    // A negative result is treated as no rows, which still gives a valid reply with an empty
    // array.
    if (n < 0) n = 0;
    if (n > count) n = count;
    DebugReplyText out;
    if (!out.alloc(size_t(n) * 1536 + 512)) return debug_reply_error(id, "alloc failed");
    out.appendf(
        "{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%d,"
        "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
        id, kLaunchTimingSlots, (unsigned long long)total, (unsigned long long)overwritten);
    for (int i = 0; i < n; ++i) {
        const PsxLaunchTimingRow &r = rows[i];
        char package[385], feature[385], stage[64];
        json_escape_string(package, sizeof package, r.package);
        json_escape_string(feature, sizeof feature, r.feature);
        // A row without a stage name is sent as unknown, so the key does not carry an empty text.
        json_escape_string(stage, sizeof stage, r.stage_name[0] ? r.stage_name : "unknown");
        out.appendf(
            "%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
            "\"duration_us\":%llu,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\",\"labels_truncated\":%u}",
            i ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.scope_id,
            (unsigned long long)r.parent_id, stage, (unsigned long long)r.start_us,
            (unsigned long long)r.duration_us, r.ok, package, feature, r.labels_truncated);
    }
    out.append("]}");
    out.send();
}

}  // namespace

const DebugCommand debug_cmds_mods[] = {
    {"mod_cmd", cmd_mod_cmd},
    {"mod_counters", cmd_mod_counters},
    {"resident_status", cmd_resident_status},
    {"resident_events", cmd_resident_events},
    {"host_launch_timings", cmd_host_launch_timings},
    {nullptr, nullptr},
};
