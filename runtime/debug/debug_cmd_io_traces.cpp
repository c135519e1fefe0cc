// I/O register traces and the diagnostics rings of the console: arm and
// dump the read trace and the I/O write trace, control and dump the parity
// and device traces, and write, tail or clear the execution event ring.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "debug/debug_cmd_helpers.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "debug/io_trace_store.h"
#include "debug/parity_trace.h"
#include "debug/trace_reply.h"

namespace {

using debug_cmd_helpers::clamp_int;

// Adds one address range to the read trace. The limit is tested first and both addresses are read
// before a slot is taken, so a rejected command uses none up.
void cmd_rtrace_arm(int id, const char *line) {
    if (g_mmio_rtrace_range_count >= MMIO_RTRACE_MAX_RANGES)
        return debug_reply_error(id, "max ranges reached");
    uint32_t lo, hi;
    if (!debug_read_addr(line, "lo", &lo)) return debug_reply_error(id, "missing lo");
    if (!debug_read_addr(line, "hi", &hi)) return debug_reply_error(id, "missing hi");
    // Keeps the low 29 bits, which folds the MIPS KSEG0 and KSEG1 mirrors onto one physical
    // address: 0x9F801070 and 0xBF801070 both become 0x1F801070. The reply shows the folded
    // values.
    lo &= 0x1FFFFFFFu;
    hi &= 0x1FFFFFFFu;
    const int slot = g_mmio_rtrace_range_count++;
    g_mmio_rtrace_ranges[slot] = MmioRange{lo, hi};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                          lo, hi);
}

void cmd_rtrace_ranges(int id, const char *) {
    // The reply is built from several sends that together form one JSON object, so no other reply
    // may be sent between the first and the last.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, g_mmio_rtrace_range_count);
    for (int i = 0; i < g_mmio_rtrace_range_count; ++i) {
        if (i) debug_server_send_fmt(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i,
                              g_mmio_rtrace_ranges[i].lo, g_mmio_rtrace_ranges[i].hi);
    }
    debug_server_send_fmt("]}");
}

void cmd_rtrace_stats(int id, const char *) {
    // seq counts every record ever written, not those still held. With 10 records in a larger ring
    // the oldest is 0 and the newest 9. An empty ring also reports 0 for both, so total is what
    // tells the cases apart.
    const uint64_t total = g_mmio_rtrace.seq;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
        "\"ranges\":%d}",
        id, (unsigned long long)total, int(MMIO_TRACE_LEN),
        (unsigned long long)(total >= MMIO_TRACE_LEN ? total - MMIO_TRACE_LEN : 0),
        (unsigned long long)(total ? total - 1 : 0), g_mmio_rtrace_range_count);
}

// Only the ring is handed over for clearing; the armed ranges are not touched here.
void cmd_rtrace_clear(int id, const char *) {
    mmio_trace_ring_clear(&g_mmio_rtrace);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_mmio_clear(int id, const char *) {
    mmio_trace_ring_clear(&g_mmio_trace);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Shared by the read and write trace dumps, which differ only in the ring and the error text.
// Filters are applied while walking the ring, so count limits the matching entries and not the
// records looked at.
void mmio_dump(int id, const char *line, const MmioTraceRing &ring, const char *absent) {
    if (!ring.records) return debug_reply_error(id, absent);
    uint32_t addr = 0;
    // An address filter is used only if addr is present and readable. It is compared exactly,
    // without the folding done by cmd_rtrace_arm, so it must be given in the recorded form.
    const bool by_addr = debug_read_addr(line, "addr", &addr) != 0;
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    int count = clamp_int(json_get_int(line, "count", 65536), 1, int(MMIO_TRACE_LEN));
    // The whole reply must stay within the server's reply limit, or it would
    // be dropped: ask for no more entries than fit.
    const size_t limit = trace_reply_limit();
    // Allows 512 bytes per entry and 2048 for the rest: a limit of 1048576 gives room for 2044
    // entries. The test avoids an unsigned wrap when the limit is 2048 or less.
    const size_t fit = limit > 2048 ? (limit - 2048) / 512 : 1;
    if (size_t(count) > fit) count = int(fit < 1 ? 1 : fit);
    // Chooses the direction of the walk. With a small count it decides whether the latest or the
    // earliest matches are returned.
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const size_t cap = size_t(count) * 512 + 256;
    TraceReply r;
    if (!r.open(id, cap)) return;
    const uint64_t total = ring.seq;
    const uint32_t available = uint32_t(std::min<uint64_t>(total, MMIO_TRACE_LEN));
    // Once the ring has filled, head is the slot to be overwritten next and so holds the oldest
    // record. Before that the records start at slot 0.
    const uint32_t oldest = total >= MMIO_TRACE_LEN ? ring.head : 0;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
          (unsigned long long)total, available);
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < available && emitted < uint32_t(count) && r.len < cap - 256; ++i) {
        const uint32_t slot =
            newest ? (ring.head + MMIO_TRACE_LEN - 1 - i) % MMIO_TRACE_LEN : (oldest + i) % MMIO_TRACE_LEN;
        const MmioTraceRecord &e = ring.records[slot];
        if (by_addr && e.addr != addr) continue;
        // A negative bound means no bound, and both ends are inclusive. Widening to 64 bits keeps
        // the signed bound from being converted to unsigned in the comparison.
        if (frame_lo >= 0 && int64_t(e.frame) < frame_lo) continue;
        if (frame_hi >= 0 && int64_t(e.frame) > frame_hi) continue;
        if (!r.add(kTraceReplyTail,
                   "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%"
                   "08X\","
                   "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%"
                   "08X\","
                   "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%"
                   "08X\","
                   "\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                   emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.val, e.func, e.pc, e.cpu_pc, e.ra,
                   e.sp, e.a0, e.a1, e.a2, e.a3, e.sr, e.epc, e.i_stat, e.i_mask, e.frame, unsigned(e.w)))
            break;
        // Reached only after the entry went into the reply, so "emitted" matches the array's
        // length and also decides whether a comma is needed.
        ++emitted;
    }
    r.close("],\"emitted\":%u}", emitted);
    r.send();
}

void cmd_rtrace_dump(int id, const char *line) {
    mmio_dump(id, line, g_mmio_rtrace, "rtrace not initialized");
}
void cmd_mmio_dump(int id, const char *line) {
    mmio_dump(id, line, g_mmio_trace, "mmio trace not initialized");
}

// Resets, arms or disarms, and reports. The reset runs before the arming, so one command can start
// a fresh trace. Any arm value other than 0 or 1 changes nothing, which makes a bare command a
// status query.
void cmd_parity_ctl(int id, const char *line) {
    if (json_get_int(line, "reset", 0) != 0) parity_trace_reset();
    const int arm = json_get_int(line, "arm", -1);
    if (arm == 0 || arm == 1) parity_trace_arm(arm);
    char reply[160];
    std::snprintf(reply, sizeof reply, "{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n",
                  id, parity_trace_is_armed(), parity_trace_is_frozen(),
                  (unsigned long long)parity_trace_total());
    debug_server_send_line(reply);
}

// Decides whether two neighbouring events can be folded into one. Sequence, frame, cycle and
// registers are ignored, since they may differ while the watched state stays the same.
bool same_state(const ParityEvent &a, const ParityEvent &b) {
    if (a.kind != b.kind || a.tcb_epc != b.tcb_epc || a.tcb_state != b.tcb_state) return false;
    for (int k = 0; k < PARITY_TRACE_WATCHES; ++k) {
        if (a.watch_value[k] != b.watch_value[k]) return false;
    }
    return true;
}

constexpr size_t kBigReply = 12582912;  // 12 MiB

void cmd_parity_dump(int id, const char *line) {
    const int count =
        clamp_int(json_get_int(line, "count", int(PARITY_TRACE_CAPACITY)), 1, int(PARITY_TRACE_CAPACITY));
    const bool transitions = json_get_int(line, "transitions", 0) != 0;
    // The nothrow form yields null when memory is short, so the command can answer with an error
    // instead of throwing. The array frees itself on each return path.
    std::unique_ptr<ParityEvent[]> events(new (std::nothrow) ParityEvent[size_t(count)]);
    if (!events) return debug_reply_error(id, "oom");
    const uint32_t n = parity_trace_get(events.get(), uint32_t(count));
    TraceReply r;
    if (!r.open(id, kBigReply)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[",
          id, (unsigned long long)parity_trace_total(), parity_trace_is_armed(), parity_trace_is_frozen(), n);
    uint32_t emitted = 0;
    // 0xBFF800 is 2048 bytes below kBigReply, so the loop stops before the buffer is full and
    // leaves space for another entry and the closing text.
    for (uint32_t i = 0; i < n && r.len <= 0xBFF800u; ++i) {
        uint32_t reps = 1;
        if (transitions) {
            // Folds a run of equal kind 0 events into its last one: four in a row give one entry
            // with reps 4 and the fourth's sequence number. Other kinds are always listed singly.
            // Testing i + 1 < n keeps the look-ahead inside the fetched events.
            while (events[i].kind == 0 && i + 1 < n && same_state(events[i], events[i + 1])) {
                ++i;
                ++reps;
            }
        }
        const ParityEvent &e = events[i];
        if (!r.add(kTraceReplyTail,
                   "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%"
                   "08X\","
                   "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%"
                   "08X\","
                   "\"target\":\"0x%08X\",\"w\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%"
                   "08X\"],"
                   "\"wwpc\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
                   "\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],"
                   "\"wwt\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
                   emitted ? "," : "", (unsigned long long)e.seq, e.frame, (unsigned long long)e.cycle, reps,
                   parity_kind_str(e.kind), e.current_tcb, e.value, e.ra, e.sp, e.tcb_epc, e.tcb_state, e.arg,
                   e.watch_value[0], e.watch_value[1], e.watch_value[2], e.watch_value[3], e.watch_value[4],
                   e.watch_value[5], e.last_wpc[0], e.last_wpc[1], e.last_wpc[2], e.last_wpc[3],
                   e.last_wpc[4], e.last_wpc[5], (unsigned long long)e.last_wcycle[0],
                   (unsigned long long)e.last_wcycle[1], (unsigned long long)e.last_wcycle[2],
                   (unsigned long long)e.last_wcycle[3], (unsigned long long)e.last_wcycle[4],
                   (unsigned long long)e.last_wcycle[5], e.last_wframe[0], e.last_wframe[1], e.last_wframe[2],
                   e.last_wframe[3], e.last_wframe[4], e.last_wframe[5], e.last_wtcb[0], e.last_wtcb[1],
                   e.last_wtcb[2], e.last_wtcb[3], e.last_wtcb[4], e.last_wtcb[5]))
            break;
        ++emitted;
    }
    // With transitions on, "emitted" can be smaller than the "count" in the head, which is the
    // number of events fetched before folding.
    r.close("],\"emitted\":%u}\n", emitted);
    r.send();
}

// Works like the parity control: reset first, then arm, and a command with neither only reports.
void cmd_devtrace_ctl(int id, const char *line) {
    if (json_get_int(line, "reset", 0) != 0) device_trace_reset();
    const int arm = json_get_int(line, "arm", -1);
    if (arm == 0 || arm == 1) device_trace_arm(arm);
    char reply[128];
    std::snprintf(reply, sizeof reply, "{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id,
                  device_trace_is_armed(), (unsigned long long)device_trace_total());
    debug_server_send_line(reply);
}

// Takes the number as text, because cycle counts can exceed an int. Base 0 accepts decimal and
// hex, so "0x10" gives 16. The default applies only when the member can't be read; text that is no
// number gives 0.
uint64_t read_u64(const char *line, const char *key, uint64_t def) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return def;
    return std::strtoull(text, nullptr, 0);
}

void cmd_devtrace_dump(int id, const char *line) {
    const int count = clamp_int(json_get_int(line, "count", 65536), 1, int(DEVICE_TRACE_CAPACITY));
    const uint64_t cyc_lo = read_u64(line, "cyc_lo", 0);
    const uint64_t cyc_hi = read_u64(line, "cyc_hi", UINT64_MAX);
    const int src = json_get_int(line, "src", -1);
    std::unique_ptr<DeviceEvent[]> events(new (std::nothrow) DeviceEvent[size_t(count)]);
    if (!events) return debug_reply_error(id, "oom");
    // The events are copied first and filtered afterwards, so count limits what is fetched, not
    // what matches. A narrow filter with a small count may return nothing even if other events in
    // the trace match.
    const uint32_t n = device_trace_get(events.get(), uint32_t(count));
    TraceReply r;
    if (!r.open(id, kBigReply)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
          (unsigned long long)device_trace_total(), device_trace_is_armed(), n);
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < n && r.len <= 0xBFFF00u; ++i) {
        const DeviceEvent &e = events[i];
        // The lower bound is included and the upper one is not: 100 to 200 takes cycles 100 to
        // 199. Adjacent windows therefore never list an event twice.
        if (e.cycle < cyc_lo || e.cycle >= cyc_hi) continue;
        // A negative src, the default, lets events from every source through.
        if (src >= 0 && e.source != uint32_t(src)) continue;
        if (!r.add(kTraceReplyTail,
                   "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
                   emitted ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame,
                   e.source, device_source_str(e.source), e.value))
            break;
        ++emitted;
    }
    r.close("],\"emitted\":%u}\n", emitted);
    r.send();
}

// The file goes into the server's output folder under the output rules.
void cmd_event_ring_dump(int id, const char *line) {
    char path[256] = "event_ring.json";
    json_get_str(line, "path", path, sizeof path);
    FILE *f = debug_out_open(path, nullptr);
    if (!f) return debug_reply_error(id, "event_ring file open failed");
    const uint32_t n = event_ring_dump_stream(f);
    // The close result is checked too, so a file that could not be completed is reported as an
    // error and not as a finished dump.
    if (!debug_out_close(f, 1)) return debug_reply_error(id, "event_ring file open failed");
    // The name comes from the client and may hold quotes or backslashes. Doubling all 255 possible
    // characters takes 511 bytes with the terminator, which fits here.
    char esc[600];
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, esc, int(n));
}

void cmd_event_ring_tail(int id, const char *line) {
    // The upper limit also bounds the buffer, which is sized from n below.
    const int n = clamp_int(json_get_int(line, "n", 64), 1, 4000);
    TraceReply r;
    // The ring's writer keeps 600 bytes free at the end of what it is
    // given; without room beyond that a short tail would hold no event.
    if (!r.open(id, size_t(n + 2) * 256 + 1024, "alloc failed")) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"ring\":", id);
    // Writes straight into the reply buffer after the head. The 2 bytes held back are for the
    // closing brace and the terminator.
    const int used = event_ring_dump_json(r.buf.get() + r.len, int(r.cap - r.len - 2), n);
    // The ring's writer went past the reply object, so the length must be moved on by hand;
    // otherwise the closing brace would overwrite the events.
    r.len += size_t(used);
    r.close("}");
    r.send();
}

void cmd_event_ring_clear(int id, const char *) {
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}

}  // namespace

// A const at namespace scope has internal linkage in C++ by default; extern makes the table
// visible to other source files. The null pair ends the list, so new commands go before it.
extern const DebugCommand debug_cmds_io_traces[] = {
    {"rtrace_arm", cmd_rtrace_arm},
    {"rtrace_ranges", cmd_rtrace_ranges},
    {"rtrace_stats", cmd_rtrace_stats},
    {"rtrace_clear", cmd_rtrace_clear},
    {"rtrace_dump", cmd_rtrace_dump},
    {"mmio_dump", cmd_mmio_dump},
    {"mmio_clear", cmd_mmio_clear},
    {"parity_ctl", cmd_parity_ctl},
    {"parity_dump", cmd_parity_dump},
    {"devtrace_ctl", cmd_devtrace_ctl},
    {"devtrace_dump", cmd_devtrace_dump},
    {"event_ring_dump", cmd_event_ring_dump},
    {"event_ring_tail", cmd_event_ring_tail},
    {"event_ring_clear", cmd_event_ring_clear},
    {nullptr, nullptr},
};
