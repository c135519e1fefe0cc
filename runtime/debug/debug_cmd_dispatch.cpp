// Dispatch and function-trace commands: dispatch statistics, segment misses
// and unknown dispatch targets, the server's function entry/exit rings with
// their filter, and the core's function-entry trace (fntrace).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/fntrace.h"
#include "core/text_appender.h"
#include "debug/crash_trace.h"
#include "debug/debug_cmd_helpers.h"
#include "debug/debug_commands.h"
#include "debug/debug_instruments.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/diag_ring_memory.h"
#include "psx_dispatch.h"
#include "psx_inline.h"

namespace {

// Both ring pointers stay null until debug_dispatch_reset_at_start maps them. While they are null,
// the append functions return without recording and the dump commands answer "not initialized".
FnEntryRecord *s_fn_entry;
FnExitRecord *s_fn_exit;
// Each counter is the sequence number that the next record will get. The record goes to slot seq %
// DEBUG_FN_RING_LEN, so the counter gives both the total since the last clear and the write
// position.
uint64_t s_fn_entry_seq, s_fn_exit_seq;
int32_t s_fn_stack_top;
uint64_t s_fn_unmatched_returns, s_fn_stack_overflows, s_fn_tail_calls;
uint64_t s_fn_direct_seen, s_fn_direct_no_cpu, s_fn_direct_filtered;
// Gate for both server rings. It is separate from the filter bounds, so tracing can be switched
// off while the range is kept.
uint32_t s_fn_trace_active;
uint32_t s_fn_trace_filter_lo, s_fn_trace_filter_hi = 0xFFFFFFFFu;

// Dispatch targets seen while the server runs (0 = empty).
uint32_t s_dispatch_unique[4096];

// Default span of a range dump when the request has no "seq_lo": this many sequence numbers back
// from the newest.
constexpr uint64_t kFnDumpWindow = 1048576;

// A reply buffer of the size a dump may use; null (after an "oom" reply)
// when it cannot be had.
using debug_cmd_helpers::reply_buffer;

// The range is half-open: lo is traced and hi is not. With lo 0x80010000 and hi 0x80020000,
// 0x8001FFFC passes and 0x80020000 does not. If lo is not below hi, nothing passes.
bool fn_traced(uint32_t func) {
    return s_fn_trace_active && func >= s_fn_trace_filter_lo && func < s_fn_trace_filter_hi;
}

// Reports counters kept by the dispatcher, the crash trace and the segment-miss log. They are
// apart from this file's function rings, so fn_clear does not change them.
void cmd_dispatch_stats(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d,"
        "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
        id, (unsigned long long)g_dispatch_static_hits, (unsigned long long)crash_trace_unknown_seq_get(),
        int(crash_trace_unknown_unique_count()), (unsigned long long)psx_segment_miss_total(),
        psx_segment_miss_unique());
}

// Looks an address up in the table filled by debug_dispatch_note_target. A missing "addr" leaves
// 0, which marks an empty slot, so it is answered as not found without a search.
void cmd_dispatch_check(int id, const char *line) {
    uint64_t addr64 = 0;
    debug_read_num(line, "addr", &addr64);
    const uint32_t addr = uint32_t(addr64);
    bool found = false;
    if (addr != 0) {
        for (uint32_t k = 0; k < 4096; ++k) {
            // The hash and the linear probe must match debug_dispatch_note_target. 0x80010000 and
            // 0x80014000 both start at slot 0, so the second one to arrive lies further along.
            // Entries are not removed one by one, so the first empty slot proves the address is
            // absent.
            const uint32_t v = s_dispatch_unique[((addr >> 2) + k) & 4095u];
            if (v == 0) break;
            if (v == addr) {
                found = true;
                break;
            }
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}\n", id,
                          addr, found ? "true" : "false", 0ull);
}

void cmd_dispatch_tail(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"addrs\":[", id, 0ull, 0);
    debug_server_send_line("]}\n");
}

// Has two modes: a missing or non-positive "tail" gives a summary per miss target, and a positive
// one lists that many of the newest events.
void cmd_segment_misses(int id, const char *line) {
    const int tail = json_get_int(line, "tail", 0);
    constexpr size_t kCap = 512u * 1024u;
    auto buf = reply_buffer(id, kCap);
    if (!buf) return;
    TextAppender out{buf.get(), int(kCap)};
    const uint64_t total = psx_segment_miss_total();
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, (unsigned long long)total,
            psx_segment_miss_unique());
    if (tail < 1) {
        out.add("\"summary\":[");
        // Static storage keeps these arrays off the stack, but it also means that two calls of
        // this handler must not overlap.
        static uint32_t targets[200], homes[200], kinds[200];
        static uint64_t counts[200];
        const uint32_t n = psx_segment_miss_summary(targets, homes, counts, kinds, 200);
        // Stops 112 bytes short of the buffer's 524288, so that the closing brackets still find
        // room and the reply stays valid JSON.
        for (uint32_t i = 0; i < n && out.len < 524176; ++i) {
            out.add("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "",
                    targets[i], homes[i], (unsigned long long)counts[i],
                    psx_segment_miss_kind_name(kinds[i]));
        }
    } else {
        uint64_t n = uint64_t(tail);
        // Clamp to the total before computing total - n below, because the unsigned subtraction
        // would wrap if more events were asked for than exist.
        if (n > total) n = total;
        if (n > PSX_SEGMENT_MISS_RING_LEN) n = PSX_SEGMENT_MISS_RING_LEN;
        out.add("\"tail\":%d,\"entries\":[", int(n));
        // Walks from oldest to newest: with a total of 1000 and a tail of 3 it reads events 997,
        // 998 and 999. The separate k exists just to leave the comma off the first entry.
        for (uint64_t s = total - n, k = 0; s < total && out.len < 524128; ++s, ++k) {
            SegmentMissEvent e{};
            psx_segment_miss_get(&e, uint32_t(s));
            out.add(
                "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                "\"frame\":%u,\"kind\":\"%s\"}",
                k ? "," : "", (unsigned long long)e.seq, e.target, e.home, e.ra, e.sp, e.stamp,
                psx_segment_miss_kind_name(e.kind));
        }
    }
    out.add("]}\n");
    debug_server_send_line(buf.get());
}

// Rebuilds the distinct table from the newest ring records.
void unknown_unique_rebuild(UnknownDispatchUnique *table, uint32_t *used, uint64_t total) {
    // Wipes the 1024 slots first, since a count of 0 is what marks a slot as free for the probe
    // below.
    std::memset(table, 0, sizeof(UnknownDispatchUnique) * 1024);
    *used = 0;
    // Reads at most the newest 65536 records, so the rebuilt counts cover that window and not the
    // whole total.
    const uint64_t n = total < 65536 ? total : 65536;
    for (uint64_t s = total - n; s < total; ++s) {
        UnknownDispatchEntry e{};
        crash_trace_unknown_get(&e, uint32_t(s));
        for (uint32_t k = 0; k < 1024; ++k) {
            // Open addressing by word address: 0x1000 and 0x2000 both start at slot 0, and the
            // later one moves on to the next free slot. If all 1024 slots hold other addresses,
            // the record is left out of the table.
            UnknownDispatchUnique &slot = table[((e.phys >> 2) + k) & 1023u];
            // The count test must come with the address test. A wiped slot has phys 0, so without
            // it a record for address 0 would match an empty slot and never be added to the number
            // used.
            if (slot.count != 0 && slot.phys == e.phys) {
                ++slot.count;
                break;
            }
            if (slot.count == 0) {
                slot.phys = e.phys;
                slot.count = 1;
                ++*used;
                break;
            }
        }
    }
}

// Like segment_misses, a missing or non-positive "tail" selects the summary and a positive one the
// newest records. The summary uses the crash trace's own table as scratch space and has to restore
// it before it returns.
void cmd_unknown_dispatch_log(int id, const char *line) {
    const int tail = json_get_int(line, "tail", 0);
    constexpr size_t kCap = 2u * 1024u * 1024u;
    auto buf = reply_buffer(id, kCap);
    if (!buf) return;
    TextAppender out{buf.get(), int(kCap)};
    const uint64_t total = crash_trace_unknown_seq_get();
    uint32_t *used = nullptr;
    UnknownDispatchUnique *table = crash_trace_unknown_unique_table(&used);
    if (tail < 1) {
        out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[", id,
                (unsigned long long)total, int(*used));
        // Selection by repeated scan: each pass finds the largest remaining count, up to 200 rows.
        // The strict comparison gives ties to the lower slot.
        for (int printed = 0; printed < 200 && out.len <= 2097024; ++printed) {
            int best = -1;
            for (int i = 0; i < 1024; ++i) {
                if (table[i].count != 0 && (best < 0 || table[i].count > table[best].count)) best = i;
            }
            if (best < 0) break;
            out.add("%s{\"phys\":\"0x%08X\",\"count\":%llu}", printed ? "," : "", table[best].phys,
                    (unsigned long long)table[best].count);
            // Zeroing the count takes the row out of the next pass. It also destroys the shared
            // table's contents, which is why the rebuild after the loop is needed.
            table[best].count = 0;
        }
        // Must run on the summary path once the counts have been consumed. Without it the table
        // would look partly empty to its other users, and the next summary would lack the rows
        // just printed.
        unknown_unique_rebuild(table, used, total);
        out.add("]}\n");
    } else {
        uint64_t n = uint64_t(tail);
        if (n > total) n = total;
        if (n > 65536) n = 65536;
        out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%d,\"entries\":[", id,
                (unsigned long long)total, int(*used), int(n));
        // Stops 255 bytes before the end of the 2 MiB buffer, so a long tail is cut after a whole
        // entry. The "tail" value in the header is the number chosen, not the number printed.
        for (uint64_t s = total - n, k = 0; s < total && out.len < 2096897; ++s, ++k) {
            UnknownDispatchEntry e{};
            crash_trace_unknown_get(&e, uint32_t(s));
            out.add(
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                "\"a1\":\"0x%08X\",\"frame\":%u}",
                k ? "," : "", (unsigned long long)e.seq, e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
        }
        out.add("]}\n");
    }
    debug_server_send_line(buf.get());
}

// Changes just the bounds that the request supplies and switches tracing on in any case, so a call
// without arguments resumes with the previous range.
void cmd_fn_filter(int id, const char *line) {
    uint32_t v = 0;
    if (debug_read_addr(line, "lo", &v)) s_fn_trace_filter_lo = v;
    if (debug_read_addr(line, "hi", &v)) s_fn_trace_filter_hi = v;
    s_fn_trace_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}\n", id,
                          s_fn_trace_filter_lo, s_fn_trace_filter_hi, 1);
}

// Leaves the bounds and the recorded entries alone, so the rings can still be dumped after tracing
// stops.
void cmd_fn_disable(int id, const char *) {
    s_fn_trace_active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

// Counters and ring contents are reset together, because readers derive slots from the counters
// and fn_entry_tail compares stored sequence numbers with them. The null checks let this run even
// if a ring could not be mapped. Filter bounds and the active flag are not touched.
void fn_rings_clear() {
    s_fn_entry_seq = s_fn_exit_seq = 0;
    s_fn_stack_top = 0;
    s_fn_unmatched_returns = s_fn_stack_overflows = s_fn_tail_calls = 0;
    s_fn_direct_seen = s_fn_direct_no_cpu = s_fn_direct_filtered = 0;
    if (s_fn_entry) diag_ring_zero(s_fn_entry, sizeof(FnEntryRecord) * DEBUG_FN_RING_LEN);
    if (s_fn_exit) diag_ring_zero(s_fn_exit, sizeof(FnExitRecord) * DEBUG_FN_RING_LEN);
}

void cmd_fn_clear(int id, const char *) {
    fn_rings_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// The counters show why a ring may be empty: direct_filtered rises when an entry is refused by the
// range or while tracing is off, and direct_no_cpu rises through debug_fn_note_entry_without_cpu.
void cmd_fn_stats(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,"
        "\"unmatched_returns\":%llu,\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,"
        "\"exit_capacity\":%llu,\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,"
        "\"direct_seen\":%llu,\"direct_no_cpu\":%llu,\"direct_filtered\":%llu}\n",
        id, (unsigned long long)s_fn_entry_seq, (unsigned long long)s_fn_exit_seq, s_fn_stack_top,
        (unsigned long long)s_fn_unmatched_returns, (unsigned long long)s_fn_stack_overflows,
        (unsigned long long)s_fn_tail_calls, (unsigned long long)DEBUG_FN_RING_LEN,
        (unsigned long long)DEBUG_FN_RING_LEN, s_fn_trace_filter_lo, s_fn_trace_filter_hi,
        int(s_fn_trace_active), (unsigned long long)s_fn_direct_seen, (unsigned long long)s_fn_direct_no_cpu,
        (unsigned long long)s_fn_direct_filtered);
}

// The range fields shared by the entry and exit dumps, already clamped to
// what the ring holds.
struct FnDumpRange {
    // The sequence range includes seq_lo and excludes seq_hi. The field oldest is the lowest
    // sequence number whose slot has not been overwritten.
    uint64_t seq_lo, seq_hi, oldest;
    uint32_t addr_lo, addr_hi;
    int count;
};

// Sets defaults first, lets the request override them, then clamps. The order matters:
// debug_read_num leaves its output alone when the key is missing, so the defaults survive.
FnDumpRange fn_dump_parse(const char *line, uint64_t total) {
    FnDumpRange r{};
    // With a total of 3000000 the default start is 1951424. With fewer records than the window it
    // is 0, which also avoids an unsigned wrap.
    r.seq_lo = total >= kFnDumpWindow ? total - kFnDumpWindow : 0;
    r.seq_hi = total;
    r.addr_lo = 0;
    r.addr_hi = 0xFFFFFFFFu;
    debug_read_num(line, "seq_lo", &r.seq_lo);
    debug_read_num(line, "seq_hi", &r.seq_hi);
    debug_read_addr(line, "addr_lo", &r.addr_lo);
    debug_read_addr(line, "addr_hi", &r.addr_hi);
    r.count = json_get_int(line, "count", 256);
    if (r.count < 1) r.count = 1;
    if (r.count > 2048) r.count = 2048;
    r.oldest = total >= DEBUG_FN_RING_LEN ? total - DEBUG_FN_RING_LEN : 0;
    // Without this, an older sequence number would map to a slot that already holds a newer
    // record, and the dump would list entries outside the requested range.
    if (r.seq_lo < r.oldest) r.seq_lo = r.oldest;
    if (r.seq_hi > total) r.seq_hi = total;
    return r;
}

// Lists entries oldest first from seq_lo. To page through the ring, a client can ask again with
// seq_lo set one past the last "seq" it received.
void cmd_fn_entry_dump(int id, const char *line) {
    if (!s_fn_entry) return debug_reply_error(id, "not initialized");
    const FnDumpRange r = fn_dump_parse(line, s_fn_entry_seq);
    // Allows 640 bytes per entry plus 256 for the frame, so the largest count, 2048, needs 1310976
    // bytes. The loop's room check uses the same 640, and the two should change together.
    const size_t cap = size_t(r.count) * 640 + 256;
    auto buf = reply_buffer(id, cap);
    if (!buf) return;
    TextAppender out{buf.get(), int(cap)};
    out.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[",
        id, (unsigned long long)s_fn_entry_seq, (unsigned long long)r.oldest, (unsigned long long)r.seq_lo,
        (unsigned long long)r.seq_hi);
    int emitted = 0;
    // Records skipped by the address filter do not use up the count, so a narrow filter may scan
    // the whole range. If seq_lo is at or above seq_hi, the list is simply empty.
    for (uint64_t s = r.seq_lo; s < r.seq_hi && emitted < r.count && out.left() >= 640; ++s) {
        const FnEntryRecord &e = s_fn_entry[s % DEBUG_FN_RING_LEN];
        if (e.func < r.addr_lo || e.func >= r.addr_hi) continue;
        out.add(
            "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
            "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"depth\":%u,\"frame\":%u,\"exit_seq\":%llu}",
            emitted ? "," : "", (unsigned long long)e.seq, e.func, e.ra, e.a0, e.a1, e.a2, e.a3, e.t1, e.s0,
            e.s1, e.s2, e.s3, e.depth, e.frame, (unsigned long long)e.exit_seq);
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(buf.get());
}

// Works as the entry dump does, with its own total and a smaller allowance of 512 bytes per
// record. The "entry_seq" field is whatever the appending caller stored, so it can name an entry
// that has since left the entry ring.
void cmd_fn_exit_dump(int id, const char *line) {
    if (!s_fn_exit) return debug_reply_error(id, "not initialized");
    const FnDumpRange r = fn_dump_parse(line, s_fn_exit_seq);
    const size_t cap = size_t(r.count) * 512 + 256;
    auto buf = reply_buffer(id, cap);
    if (!buf) return;
    TextAppender out{buf.get(), int(cap)};
    out.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[",
        id, (unsigned long long)s_fn_exit_seq, (unsigned long long)r.oldest, (unsigned long long)r.seq_lo,
        (unsigned long long)r.seq_hi);
    int emitted = 0;
    for (uint64_t s = r.seq_lo; s < r.seq_hi && emitted < r.count && out.left() >= 512; ++s) {
        const FnExitRecord &e = s_fn_exit[s % DEBUG_FN_RING_LEN];
        if (e.func < r.addr_lo || e.func >= r.addr_hi) continue;
        out.add(
            "%s{\"seq\":%llu,\"entry_seq\":%llu,\"func\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
            "\"depth\":%u,\"frame\":%u}",
            emitted ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.entry_seq, e.func, e.v0,
            e.v1, e.depth, e.frame);
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(buf.get());
}

// Shows the newest entries without any filter, in oldest-to-newest order, with at most 256 per
// call.
void cmd_fn_entry_tail(int id, const char *line) {
    if (!s_fn_entry) return debug_reply_error(id, "not initialized");
    int count = json_get_int(line, "count", 64);
    if (count < 1) count = 1;
    if (count > 256) count = 256;
    const size_t cap = size_t(count) * 512 + 256;
    auto buf = reply_buffer(id, cap);
    if (!buf) return;
    TextAppender out{buf.get(), int(cap)};
    const uint64_t total = s_fn_entry_seq;
    const uint64_t oldest = total >= DEBUG_FN_RING_LEN ? total - DEBUG_FN_RING_LEN : 0;
    // Steps back count records but not below 0: with a total of 10 and a count of 64 it starts at
    // 0. The next line then keeps it inside the part of the ring that is still held.
    uint64_t first = total >= uint64_t(count) ? total - uint64_t(count) : 0;
    if (first < oldest) first = oldest;
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    int emitted = 0;
    // The limit leaves 512 bytes of the buffer free before an entry is started, enough for one
    // entry and the closing text.
    for (uint64_t s = first; s < total && out.len < int(size_t(count) * 512 - 256); ++s) {
        const FnEntryRecord &e = s_fn_entry[s % DEBUG_FN_RING_LEN];
        // Skips a slot whose stored number is not the one expected, so a stale or wiped record is
        // not reported under the wrong position.
        if (e.seq != s) continue;
        out.add(
            "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
            "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"frame\":%u}",
            emitted ? "," : "", (unsigned long long)e.seq, e.func, e.ra, e.a0, e.a1, e.a2, e.a3, e.t1, e.s0,
            e.s1, e.s2, e.s3, e.frame);
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(buf.get());
}

void cmd_fntrace_arm(int id, const char *line) {
    uint32_t target = 0;
    if (!debug_read_addr(line, "target", &target)) return debug_reply_error(id, "missing target");
    // Address 0 is not armed as a target; it is a request to drop the whole arm list, the same as
    // fntrace_arm_clear.
    if (target == 0) {
        fntrace_arm_clear();
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    }
    fntrace_arm(target);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target,
                          fntrace_arm_count());
}

void cmd_fntrace_arm_clear(int id, const char *) {
    fntrace_arm_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_fntrace_armed(int id, const char *) {
    constexpr size_t kCap = 2048;
    auto buf = reply_buffer(id, kCap);
    if (!buf) return;
    TextAppender out{buf.get(), int(kCap)};
    const uint32_t n = fntrace_arm_count();
    out.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, n);
    for (uint32_t i = 0; i < n; ++i) out.add("%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    out.add("]}");
    debug_server_send_line(buf.get());
}

void cmd_fntrace_clear(int id, const char *) {
    fntrace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// With "seq_lo" or "seq_hi" present, entries come oldest first from that range. With neither, they
// come newest first, and the reply's seq_lo and seq_hi are both 0.
void cmd_fntrace_dump(int id, const char *line) {
    uint32_t target_lo = 0, target_hi = 0xFFFFFFFFu;
    debug_read_addr(line, "target_lo", &target_lo);
    debug_read_addr(line, "target_hi", &target_hi);
    uint64_t seq_lo = 0, seq_hi = 0;
    const bool has_lo = debug_read_num(line, "seq_lo", &seq_lo) != 0;
    const bool has_hi = debug_read_num(line, "seq_hi", &seq_hi) != 0;
    int count = json_get_int(line, "count", 256);
    if (count < 1) count = 1;
    if (count > int(PSX_FNTRACE_RING_LEN)) count = int(PSX_FNTRACE_RING_LEN);
    // The total is read once, so the range, the oldest sequence and the header all agree with one
    // another.
    const uint64_t total = g_fntrace_seq;
    const uint64_t available = total < PSX_FNTRACE_RING_LEN ? total : PSX_FNTRACE_RING_LEN;
    const uint64_t oldest = total - available;
    constexpr size_t kCap = 4u * 1024u * 1024u;
    auto buf = reply_buffer(id, kCap);
    if (!buf) return;
    TextAppender out{buf.get(), int(kCap)};
    const bool range = has_lo || has_hi;
    uint64_t lo = 0, hi = 0;
    if (range) {
        // A seq_hi of 0 or above the total is replaced by the total rather than rejected.
        hi = (has_hi && seq_hi >= 1 && seq_hi <= total) ? seq_hi : total;
        lo = (has_lo ? seq_lo : 0);
        if (lo < oldest) lo = oldest;
        // Keeps the range from running backwards: with a total of 1000, seq_lo 400 and seq_hi 300,
        // both become 300 and nothing is listed. It also covers a seq_hi older than the ring's
        // oldest record.
        if (lo > hi) lo = hi;
    }
    out.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
        id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)lo,
        (unsigned long long)hi, target_lo, target_hi, fntrace_arm_count());
    int emitted = 0;
    // Prints the sequence number derived from the position, not one stored in the record. Targets
    // outside the half-open address range return early and do not count toward the limit.
    auto emit = [&](uint64_t s) {
        const FnTraceRecord &e = g_fntrace_ring[s % PSX_FNTRACE_RING_LEN];
        if (e.target < target_lo || e.target >= target_hi) return;
        out.add(
            "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
            emitted ? "," : "", (unsigned long long)s, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.s3, e.sp,
            e.host_frame);
        ++emitted;
    };
    // This is 256 bytes below the 4 MiB buffer size, leaving room for the last entry and the
    // closing fields.
    constexpr int kTextLimit = 4194048;
    if (range) {
        for (uint64_t s = lo; s < hi && emitted < count && out.len <= kTextLimit; ++s) emit(s);
    } else {
        // Counting k up and subtracting avoids a descending unsigned loop, which could not end by
        // testing for a value below 0.
        for (uint64_t k = 0; k < available && emitted < count && out.len <= kTextLimit; ++k)
            emit(total - 1 - k);
    }
    out.add("],\"emitted\":%d}\n", emitted);
    debug_server_send_line(buf.get());
}

}  // namespace

// Returns 1 when the key is present and 0, with the output untouched, when it is not. Base 0 lets
// the text choose its radix: "0x10" gives 16, "10" gives 10 and "010" gives 8. Text without digits
// still returns 1 and stores 0.
int debug_read_num(const char *line, const char *key, uint64_t *out) {
    char text[64];
    if (!json_get_str(line, key, text, sizeof text)) return 0;
    *out = std::strtoull(text, nullptr, 0);
    return 1;
}

// Brings the function trace to a known state at server start. The rings are mapped the first time
// and reused on later starts, then cleared. The filter returns to the full range with tracing off
// before the environment is consulted, so a rejected setting leaves exactly those defaults.
void debug_dispatch_reset_at_start(void) {
    if (!s_fn_entry) s_fn_entry = diag_ring_map_array<FnEntryRecord>(DEBUG_FN_RING_LEN);
    if (!s_fn_exit) s_fn_exit = diag_ring_map_array<FnExitRecord>(DEBUG_FN_RING_LEN);
    fn_rings_clear();
    s_fn_trace_active = 0;
    s_fn_trace_filter_lo = 0;
    s_fn_trace_filter_hi = 0xFFFFFFFFu;
    // Expects two numbers with a separator, such as "0x80010000-0x80020000", which sets both
    // bounds and starts tracing from the first call. A single number is ignored.
    if (const char *f = std::getenv("PSX_FN_FILTER")) {
        char *end = nullptr;
        const unsigned long long lo = std::strtoull(f, &end, 0);
        const char *p = end;
        while (*p == ' ' || *p == '\t') ++p;
        // If no digits were read, strtoull leaves end equal to f, so this test rejects text that
        // does not begin with a number.
        if (end != f && (*p == ':' || *p == ';' || *p == ',' || *p == '-')) {
            ++p;
            while (*p == ' ' || *p == '\t') ++p;
            char *end2 = nullptr;
            const unsigned long long hi = std::strtoull(p, &end2, 0);
            // The upper bound must fit in 32 bits and lie above the lower one, which means that lo
            // fits as well and neither cast below can truncate.
            if (end2 != p && lo < hi && hi <= 0xFFFFFFFFull) {
                s_fn_trace_filter_lo = uint32_t(lo);
                s_fn_trace_filter_hi = uint32_t(hi);
                s_fn_trace_active = 1;
            }
        }
    }
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
}

// Copies the caller's record into the ring if tracing is on and the function is in range. Refused
// entries are counted; null records, and calls made before the ring is mapped, are not.
void debug_fn_ring_append_entry(const FnEntryRecord *record) {
    if (!s_fn_entry || !record) return;
    if (!fn_traced(record->func)) {
        ++s_fn_direct_filtered;
        return;
    }
    ++s_fn_direct_seen;
    FnEntryRecord &slot = s_fn_entry[s_fn_entry_seq % DEBUG_FN_RING_LEN];
    slot = *record;
    // Comes after the copy, because the copy brings in whatever seq the caller had. The ring's own
    // number has to win for the slot and the sequence to agree.
    slot.seq = s_fn_entry_seq++;
}

// Unlike entries, refused exits are not counted anywhere, so the two totals can differ without a
// filter counter to explain it.
void debug_fn_ring_append_exit(const FnExitRecord *record) {
    if (!s_fn_exit || !record) return;
    if (!fn_traced(record->func)) return;
    FnExitRecord &slot = s_fn_exit[s_fn_exit_seq % DEBUG_FN_RING_LEN];
    slot = *record;
    slot.seq = s_fn_exit_seq++;
}

// Gives direct access to the live ring, which may be null. The record for sequence s is at s %
// DEBUG_FN_RING_LEN, to be read together with debug_fn_entry_total.
const FnEntryRecord *debug_fn_entry_ring(void) { return s_fn_entry; }

uint64_t debug_fn_entry_total(void) { return s_fn_entry_seq; }

void debug_fn_note_entry_without_cpu(void) { ++s_fn_direct_no_cpu; }

void debug_dispatch_note_target(uint32_t addr) {
    // Zero means an empty slot, so it cannot be stored as a target.
    if (addr == 0) return;
    // A short probe: once the table is crowded, new targets are dropped
    // rather than searched for on every dispatch.
    for (uint32_t k = 0; k < 32; ++k) {
        // The mask wraps the probe at the end of the table: 0x80013FFC starts at slot 4095 and
        // goes on to slot 0.
        uint32_t &slot = s_dispatch_unique[((addr >> 2) + k) & 4095u];
        if (slot == addr) return;
        if (slot == 0) {
            slot = addr;
            return;
        }
    }
}

// Remembers just the most recent function address in a global. It adds nothing to the entry ring
// and ignores the filter.
void debug_server_log_call_entry_fn(uint32_t func) { g_psx_last_fn_entry = func; }

// The handlers have internal linkage and are reached through this table, whose null pair marks the
// end. A const array would be local to this file by default, so extern gives it external linkage.
extern const DebugCommand debug_cmds_dispatch[] = {
    {"dispatch_stats", cmd_dispatch_stats},
    {"dispatch_check", cmd_dispatch_check},
    {"dispatch_tail", cmd_dispatch_tail},
    {"segment_misses", cmd_segment_misses},
    {"unknown_dispatch_log", cmd_unknown_dispatch_log},
    {"fn_filter", cmd_fn_filter},
    {"fn_disable", cmd_fn_disable},
    {"fn_clear", cmd_fn_clear},
    {"fn_stats", cmd_fn_stats},
    {"fn_entry_dump", cmd_fn_entry_dump},
    {"fn_entry_tail", cmd_fn_entry_tail},
    {"fn_exit_dump", cmd_fn_exit_dump},
    {"fntrace_arm", cmd_fntrace_arm},
    {"fntrace_arm_clear", cmd_fntrace_arm_clear},
    {"fntrace_armed", cmd_fntrace_armed},
    {"fntrace_clear", cmd_fntrace_clear},
    {"fntrace_dump", cmd_fntrace_dump},
    {nullptr, nullptr},
};
