// Write-trace commands: arm and list the watched ranges, reset the four
// stores, report their counters and dump them as JSON (with a per-address
// summary of the boot log).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "debug/debug_cmd_helpers.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/debug_shared_constants.h"
#include "debug/trace_reply.h"
#include "debug/write_trace_store.h"

namespace {

using debug_shared_constants::kPhys;

using debug_cmd_helpers::reply_ok;

using debug_cmd_helpers::clamp_int;

// Sequence number of the oldest record a ring still holds, with numbering from 0. After 10 writes
// into 4 slots the result is 6, so records 6 to 9 remain; before the ring has filled it is 0.
unsigned long long oldest_of(uint64_t total, uint64_t capacity) {
    return total >= capacity ? (unsigned long long)(total - capacity) : 0ull;
}
// An empty store and one holding a single record both give 0, since total - 1 must not wrap below
// zero. The "total" sent beside it tells the two apart.
unsigned long long newest_of(uint64_t total) { return total ? (unsigned long long)(total - 1) : 0ull; }

// The addr_lo/addr_hi filter shared by every dump; given bounds are
// physical addresses, as the records are (a KSEG0 or KSEG1 address names
// the same RAM).
struct AddrFilter {
    // The defaults admit every physical address, so a request without bounds filters nothing.
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    explicit AddrFilter(const char *line) {
        if (debug_read_addr(line, "addr_lo", &lo)) lo &= kPhys;
        if (debug_read_addr(line, "addr_hi", &hi)) hi &= kPhys;
    }
    // The range is half open: 0x1000 to 0x1004 passes 0x1000 through 0x1003. Only the start
    // address of the write is compared, so a wider write that begins below lo and reaches into the
    // range is not matched.
    bool pass(uint32_t a) const { return a >= lo && a < hi; }
};

// Reads the required lo and hi of an arm request; false after the error reply.
bool read_lo_hi(int id, const char *line, uint32_t *lo, uint32_t *hi) {
    // Stops at the first missing bound, so a failed request gets one error reply. Callers must
    // return without replying themselves.
    if (!debug_read_addr(line, "lo", lo)) {
        debug_reply_error(id, "missing lo");
        return false;
    }
    if (!debug_read_addr(line, "hi", hi)) {
        debug_reply_error(id, "missing hi");
        return false;
    }
    *lo &= kPhys;
    *hi &= kPhys;
    // Both bounds leave here as physical addresses: 0x80010000 has become 0x00010000. Nothing
    // checks that lo lies below hi.
    return true;
}

// Appends one range to the armed list and answers with its slot, the number that the disarm
// command takes.
void cmd_wtrace_arm(int id, const char *line) {
    WtraceState &w = g_wtrace;
    // The limit is tested before the slot is taken, which keeps the index below within the array.
    if (w.range_count >= WTRACE_MAX_RANGES) return debug_reply_error(id, "max ranges reached");
    uint32_t lo, hi;
    // Parsing comes before the count is raised; otherwise a request with a missing bound would
    // leave an armed slot with undefined limits.
    if (!read_lo_hi(id, line, &lo, &hi)) return;
    const int slot = w.range_count++;
    w.ranges[slot] = WtraceRange{lo, hi};
    // Announces the edit. Each command that alters the list makes this call once the entries and
    // the count are both final, and a new one has to do the same.
    wtrace_ranges_changed();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                          lo, hi);
}

// Replaces the whole list by one range, unlike the arm command, which adds to it. Ranges armed
// earlier are gone afterwards.
void cmd_wtrace_range(int id, const char *line) {
    uint32_t lo, hi;
    if (!read_lo_hi(id, line, &lo, &hi)) return;
    g_wtrace.ranges[0] = WtraceRange{lo, hi};
    // Equal bounds describe an empty range and are taken as a request to watch nothing: slot 0 is
    // written, but a count of 0 leaves it out.
    g_wtrace.range_count = lo == hi ? 0 : 1;
    wtrace_ranges_changed();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void cmd_wtrace_disarm(int id, const char *line) {
    WtraceState &w = g_wtrace;
    const int slot = json_get_int(line, "slot", -1);
    // A missing slot reads as -1 and fails here together with slots beyond the count. On an empty
    // list every slot is refused.
    if (slot < 0 || slot >= w.range_count) return debug_reply_error(id, "invalid slot");
    // The later ranges close the gap, so slot numbers above the removed one drop by one: with four
    // ranges, removing slot 1 moves two entries and the old slot 2 becomes 1. Source and
    // destination overlap, hence memmove. For the last slot the size is 0.
    std::memmove(&w.ranges[slot], &w.ranges[slot + 1],
                 sizeof(WtraceRange) * size_t(w.range_count - slot - 1));
    --w.range_count;
    wtrace_ranges_changed();
    reply_ok(id);
}

void cmd_wtrace_disarm_all(int id, const char *) {
    // Clearing the count is enough, because the loops here read only the slots below it; the old
    // entries stay in the array unused.
    g_wtrace.range_count = 0;
    wtrace_ranges_changed();
    reply_ok(id);
}

void cmd_wtrace_ranges(int id, const char *) {
    const WtraceState &w = g_wtrace;
    TraceReply r;
    // 64 bytes per range cover the widest entry, and the extra 128 hold the opening and closing
    // text, so the full list fits.
    if (!r.open(id, size_t(WTRACE_MAX_RANGES) * 64 + 128)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, w.range_count);
    for (int i = 0; i < w.range_count; ++i) {
        r.add(0, "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, w.ranges[i].lo,
              w.ranges[i].hi);
    }
    r.close("]}");
    r.send();
}

void cmd_wtrace_reset(int id, const char *) {
    wtrace_ring_reset();
    reply_ok(id);
}

void cmd_wtrace_stats(int id, const char *) {
    const WtraceState &w = g_wtrace;
    // "total" counts the writes since numbering began, overwritten ones included. The span from
    // oldest_seq to newest_seq is what a dump can still return.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
        "\"ranges\":%d}",
        id, (unsigned long long)w.ring_seq, int(WTRACE_RING_LEN), oldest_of(w.ring_seq, WTRACE_RING_LEN),
        newest_of(w.ring_seq), w.range_count);
}

// Slot of the i-th entry of a ring walk (oldest first, or newest first).
uint32_t ring_slot(uint32_t i, bool newest, uint64_t total, uint32_t head, uint32_t capacity) {
    // head is the slot written next, so the newest record lies just before it. With 8 slots and
    // head 3, i = 0 gives slot 2 and i = 3 gives slot 7. Adding the capacity first keeps the
    // unsigned difference from wrapping; i must stay below the capacity.
    if (newest) return uint32_t((uint64_t(head) + capacity - 1 - i) % capacity);
    // Until the ring has filled, the oldest record is in slot 0. Afterwards it is the one about to
    // be overwritten, at head: with 8 slots and head 3 the walk runs 3 to 7, then 0 to 2.
    const uint32_t oldest = total >= capacity ? head : 0;
    return uint32_t((uint64_t(oldest) + i) % capacity);
}

void cmd_wtrace_dump(int id, const char *line) {
    const WtraceState &w = g_wtrace;
    // The ring pointer is null as long as the store has no memory, so this test has to come before
    // any record is read.
    if (!w.ring) return debug_reply_error(id, "trace not initialized");
    const AddrFilter addr(line);
    uint32_t pc_lo_raw = 0, pc_hi_raw = 0xFFFFFFFFu;
    const bool has_lo = debug_read_addr(line, "pc_lo", &pc_lo_raw) != 0;
    const bool has_hi = debug_read_addr(line, "pc_hi", &pc_hi_raw) != 0;
    // The pc test is switched on only by a given bound, because it also drops records whose pc is
    // 0. A dump without pc bounds keeps those.
    const bool pc_filter = has_lo || has_hi;
    const uint32_t pc_lo = has_lo ? pc_lo_raw & kPhys : 0;
    // An absent pc_hi bounds nothing: every physical pc lies below it.
    const uint32_t pc_hi = has_hi ? pc_hi_raw & kPhys : 0x20000000u;
    // -1 leaves a frame bound open. Both frame bounds are inclusive, unlike addr_hi and pc_hi, so
    // equal values select a single frame.
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    // Out-of-range counts are pulled in and not refused: 0 becomes 1 and 5000 becomes 2048. This
    // also bounds the size of the reply buffer.
    const int count = clamp_int(json_get_int(line, "count", 256), 1, 2048);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const size_t limit = size_t(count) * 512;
    TraceReply r;
    if (!r.open(id, limit + 256)) return;
    const uint32_t available = uint32_t(w.ring_seq < WTRACE_RING_LEN ? w.ring_seq : WTRACE_RING_LEN);
    // pc_lo and pc_hi are echoed as the client sent them, before masking, so they may differ from
    // the physical values used in the comparison.
    r.add(0,
          "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
          "\"entries\":[",
          id, (unsigned long long)w.ring_seq, available, pc_lo_raw, pc_hi_raw);
    uint32_t emitted = 0;
    // Three things end the walk: no records left, enough entries written, or the text budget used
    // up. Records that fail the filters do not count, so a narrow filter searches the whole ring
    // if it has to.
    for (uint32_t i = 0; i < available && emitted < uint32_t(count) && r.len < limit; ++i) {
        const WtraceRecord &e = w.ring[ring_slot(i, newest, w.ring_seq, w.ring_head, WTRACE_RING_LEN)];
        if (!addr.pass(e.addr)) continue;
        // A record without a pc can satisfy no pc bound. The others are compared by physical
        // address, with the upper bound excluded.
        if (pc_filter && (e.pc == 0 || (e.pc & kPhys) < pc_lo || (e.pc & kPhys) >= pc_hi)) continue;
        if (frame_lo >= 0 && int64_t(e.frame) < frame_lo) continue;
        if (frame_hi >= 0 && int64_t(e.frame) > frame_hi) continue;
        // A refused entry ends the loop before emitted is raised, so the number that closes the
        // reply covers only accepted entries. emitted also decides on the comma: it is 0 until the
        // first entry is in.
        if (!r.add(
                kTraceReplyTail,
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
                "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%"
                "08X\","
                "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
                "\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"frame\":%u,\"w\":%u,\"dma_ch\":%d}",
                emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.old, e.new_value, e.ra, e.func, e.pc,
                e.cpu_pc, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.s0, e.s1, e.s2, e.s3, e.s4,
                e.s5, e.frame, unsigned(e.w), int(e.dma_ch)))
            break;
        ++emitted;
    }
    r.close("],\"emitted\":%u}", emitted);
    r.send();
}

// Dumps the boot log, which is read as a plain array from index 0 to boot_count - 1 and not as a
// ring. It takes address bounds but no pc or frame bounds.
void cmd_wtrace_boot_dump(int id, const char *line) {
    const WtraceState &w = g_wtrace;
    if (!w.boot) return debug_reply_error(id, "boot trace not initialized");
    const AddrFilter addr(line);
    const int count = clamp_int(json_get_int(line, "count", 256), 1, 1024);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const size_t limit = size_t(count) * 512;
    TraceReply r;
    if (!r.open(id, limit + 256)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[", id,
          (unsigned long long)w.boot_total, w.boot_count);
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < w.boot_count && emitted < uint32_t(count) && r.len < limit; ++i) {
        // With five records stored, newest visits 4, 3, 2, 1, 0 and the default 0 to 4; no wrap
        // has to be worked out.
        const WtraceRecord &e = w.boot[newest ? w.boot_count - 1 - i : i];
        if (!addr.pass(e.addr)) continue;
        if (!r.add(
                kTraceReplyTail,
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
                "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%"
                "08X\","
                "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.old, e.new_value, e.ra, e.func, e.pc,
                e.cpu_pc, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.frame, unsigned(e.w)))
            break;
        ++emitted;
    }
    r.close("],\"emitted\":%u}", emitted);
    r.send();
}

// Running digest of the writes to one address. The first_ fields are set once and the last_ fields
// with each record. The first_nonzero_ fields mean something only while nonzero_writes is above 0.
struct AddrSummary {
    uint32_t addr;
    uint64_t writes, first_seq, last_seq;
    uint32_t first_new, last_new, first_pc, last_pc, first_ra, last_ra, first_func, last_func;
    uint32_t first_frame, last_frame;
    uint8_t first_w, last_w;
    uint32_t nonzero_writes;
    uint32_t min_new, max_new, or_new;
    bool has_ff, has_ffff;
    uint64_t first_nonzero_seq;
    uint32_t first_nonzero_new, first_nonzero_pc, first_nonzero_frame;
    // Holds the first eight values in order of change, beginning with the very first value
    // written.
    uint32_t transitions[8];
    // Goes on counting past eight, so it can exceed the number of values kept and must not be used
    // as an index bound without a clamp.
    uint32_t transition_count;
};

// Folds one record into its address's digest. Records must arrive oldest first, with first set for
// the opening one only, and the entry must have been zeroed before, since the flags and
// nonzero_writes are not initialised here.
void summary_note(AddrSummary &s, const WtraceRecord &e, bool first) {
    if (first) {
        s.addr = e.addr;
        s.writes = 1;
        s.first_seq = e.seq;
        s.first_new = e.new_value;
        s.first_pc = e.pc;
        s.first_ra = e.ra;
        s.first_func = e.func;
        s.first_frame = e.frame;
        s.first_w = e.w;
        // Minimum and maximum start from the first value; starting from the zeroed field would pin
        // the minimum at 0.
        s.min_new = s.max_new = s.or_new = e.new_value;
        s.transitions[0] = e.new_value;
        s.transition_count = 1;
    } else {
        // Compares with the previous value, so it has to run before last_new is updated further
        // down. Writes of 0, 0, 5, 5, 0 give the transitions 0, 5, 0 with a count of 3, out of 5
        // writes.
        if (e.new_value != s.last_new) {
            if (s.transition_count < 8) s.transitions[s.transition_count] = e.new_value;
            ++s.transition_count;
        }
        ++s.writes;
        if (e.new_value < s.min_new) s.min_new = e.new_value;
        if (e.new_value > s.max_new) s.max_new = e.new_value;
        s.or_new |= e.new_value;
    }
    s.last_seq = e.seq;
    s.last_new = e.new_value;
    s.last_pc = e.pc;
    s.last_ra = e.ra;
    s.last_func = e.func;
    s.last_frame = e.frame;
    s.last_w = e.w;
    // These flags need the whole value to match: 0x1FF or 0xFF00 does not set has_ff.
    if (e.new_value == 0xFFu) s.has_ff = true;
    if (e.new_value == 0xFFFFu) s.has_ffff = true;
    if (e.new_value != 0) {
        // The counter still being 0 identifies the first nonzero write, which is why it is raised
        // only after the fields are stored.
        if (s.nonzero_writes == 0) {
            s.first_nonzero_seq = e.seq;
            s.first_nonzero_new = e.new_value;
            s.first_nonzero_pc = e.pc;
            s.first_nonzero_frame = e.frame;
        }
        ++s.nonzero_writes;
    }
}

void cmd_wtrace_boot_summary(int id, const char *line) {
    const WtraceState &w = g_wtrace;
    if (!w.boot) return debug_reply_error(id, "boot trace not initialized");
    const AddrFilter addr(line);
    const int max_addrs = clamp_int(json_get_int(line, "max_addrs", 256), 1, 1024);
    // The trailing parentheses zero the table, which summary_note relies on. The nothrow form
    // returns null when memory runs out, so the client gets an error reply and no exception is
    // thrown.
    std::unique_ptr<AddrSummary[]> table(new (std::nothrow) AddrSummary[size_t(max_addrs)]());
    if (!table) return debug_reply_error(id, "oom");
    int distinct = 0;
    bool overflow = false;
    for (uint32_t i = 0; i < w.boot_count; ++i) {
        const WtraceRecord &e = w.boot[i];
        if (!addr.pass(e.addr)) continue;
        int at = -1;
        // A linear search through the addresses met so far. The work grows with stored records
        // times distinct addresses, the latter capped by max_addrs at 1024.
        for (int k = 0; k < distinct; ++k) {
            if (table[k].addr == e.addr) {
                at = k;
                break;
            }
        }
        if (at < 0) {
            // A full table turns away new addresses only. The loop goes on because later records
            // may belong to addresses already listed, whose counts would otherwise be too low.
            if (distinct == max_addrs) {
                overflow = true;
                continue;
            }
            summary_note(table[distinct++], e, true);
        } else {
            summary_note(table[at], e, false);
        }
    }
    // Sized by the addresses found and not by max_addrs. If none passed the filter, limit is 0,
    // the loop below does not run, and the extra 512 bytes hold the empty reply.
    const size_t limit = size_t(distinct) * 768;
    TraceReply r;
    if (!r.open(id, limit + 512)) return;
    r.add(0,
          "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[",
          id, (unsigned long long)w.boot_total, w.boot_count, distinct, overflow ? "true" : "false");
    for (int k = 0; k < distinct && r.len < limit; ++k) {
        const AddrSummary &s = table[k];
        // Remembers where this entry starts. It is built from several adds, so a later one can
        // fail when the first parts are already in the buffer.
        const size_t mark = r.len;
        bool ok = r.add(
            kTraceReplyTail,
            "%s{\"addr\":\"0x%08X\",\"writes\":%llu,\"first_seq\":%llu,\"last_seq\":%llu,\"first_new\":\"0x%"
            "08X\","
            "\"last_new\":\"0x%08X\",\"first_pc\":\"0x%08X\",\"last_pc\":\"0x%08X\",\"first_ra\":\"0x%08X\","
            "\"last_ra\":\"0x%08X\",\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_frame\":%u,"
            "\"last_frame\":%u,\"first_w\":%u,\"last_w\":%u,\"nonzero_writes\":%u,\"min_new\":\"0x%08X\","
            "\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s",
            k ? "," : "", s.addr, (unsigned long long)s.writes, (unsigned long long)s.first_seq,
            (unsigned long long)s.last_seq, s.first_new, s.last_new, s.first_pc, s.last_pc, s.first_ra,
            s.last_ra, s.first_func, s.last_func, s.first_frame, s.last_frame, unsigned(s.first_w),
            unsigned(s.last_w), s.nonzero_writes, s.min_new, s.max_new, s.or_new, s.has_ff ? "true" : "false",
            s.has_ffff ? "true" : "false");
        // An address that was only ever written with 0 has no first nonzero write, so those four
        // keys are left out and clients must treat them as optional.
        if (ok && s.nonzero_writes > 0) {
            ok = r.add(kTraceReplyTail,
                       ",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\",\"first_nonzero_pc\":"
                       "\"0x%08X\","
                       "\"first_nonzero_frame\":%u",
                       (unsigned long long)s.first_nonzero_seq, s.first_nonzero_new, s.first_nonzero_pc,
                       s.first_nonzero_frame);
        }
        ok = ok && r.add(kTraceReplyTail, ",\"transitions\":[");
        // For an address with 12 transitions the array is limited to the 8 values kept, while
        // transition_count below still reports 12.
        const uint32_t kept = s.transition_count < 8 ? s.transition_count : 8;
        for (uint32_t t = 0; ok && t < kept && r.len < limit + 448; ++t) {
            ok = r.add(kTraceReplyTail, "%s\"0x%08X\"", t ? "," : "", s.transitions[t]);
        }
        ok = ok && r.add(kTraceReplyTail, "],\"transition_count\":%u}", s.transition_count);
        if (!ok) {  // a summary goes in whole or not at all
            // Winding back to the mark removes the partial entry together with its leading comma,
            // so the closing brackets follow the last complete one.
            r.len = mark;
            r.buf[mark] = '\0';
            break;
        }
    }
    // The digests are already text in the reply, so their memory is given back before sending.
    table.reset();
    r.close("]}");
    r.send();
}

void cmd_wtrace_boot_stats(int id, const char *) {
    const WtraceState &w = g_wtrace;
    char err[200];
    // The error is free text and is escaped before it goes into a JSON string.
    json_escape_string(err, sizeof err, w.env_error);
    // newest_seq is worked out from the total and not from the number stored, so when the two
    // differ it does not name the last record in the log.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,\"ranges\":%"
        "d,"
        "\"full\":%s,\"env_ranges\":%d,\"env_error\":\"%s\"}",
        id, (unsigned long long)w.boot_total, w.boot_count, int(WTRACE_BOOT_LEN), newest_of(w.boot_total),
        w.boot_range_count, w.boot_count >= WTRACE_BOOT_LEN ? "true" : "false", w.env_ranges, err);
}

void cmd_wtrace_boot_reset(int id, const char *) {
    wtrace_boot_reset();
    reply_ok(id);
}

void cmd_wtrace_all_dump(int id, const char *line) {
    const WtraceState &w = g_wtrace;
    if (!w.all) return debug_reply_error(id, "wtrace_all not initialized");
    const AddrFilter addr(line);
    const int count = clamp_int(json_get_int(line, "count", 256), 1, 2048);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // These records carry fewer fields than those of the main ring, hence 200 bytes per entry in
    // place of 512.
    const size_t limit = size_t(count) * 200;
    TraceReply r;
    if (!r.open(id, limit + 256)) return;
    const uint32_t available = uint32_t(w.all_seq < WTRACE_ALL_LEN ? w.all_seq : WTRACE_ALL_LEN);
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
          (unsigned long long)w.all_seq, available);
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < available && emitted < uint32_t(count) && r.len < limit; ++i) {
        // Same walk as the main ring's dump, but with this store's own counter, head and length;
        // mixing them with another store's would give wrong slots.
        const WtraceAllRecord &e = w.all[ring_slot(i, newest, w.all_seq, w.all_head, WTRACE_ALL_LEN)];
        if (!addr.pass(e.addr)) continue;
        if (!r.add(
                kTraceReplyTail,
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                "\"frame\":%u,\"w\":%u}",
                emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.new_value, e.pc, e.ra, e.frame,
                unsigned(e.w)))
            break;
        ++emitted;
    }
    r.close("],\"emitted\":%u}", emitted);
    r.send();
}

void cmd_wtrace_all_stats(int id, const char *) {
    const WtraceState &w = g_wtrace;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}", id,
        (unsigned long long)w.all_seq, int(WTRACE_ALL_LEN), oldest_of(w.all_seq, WTRACE_ALL_LEN),
        newest_of(w.all_seq));
}

void cmd_wtrace_all_reset(int id, const char *) {
    wtrace_all_reset();
    reply_ok(id);
}

// Walks by sequence number and not by slot, so a client can read the store in pieces by passing
// the last seq it received plus one as seq_lo.
void cmd_wtrace_trans_dump(int id, const char *line) {
    const WtraceState &w = g_wtrace;
    if (!w.trans) return debug_reply_error(id, "wtrace_trans not initialized");
    const AddrFilter addr(line);
    const int count = clamp_int(json_get_int(line, "count", 256), 1, 2048);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    char seq_text[32];
    uint64_t seq_lo = 0;
    // Read as text because sequence numbers are 64 bits wide, more than an int field can carry.
    // Base 0 accepts decimal and 0x forms; text without a number gives 0, which sets no bound.
    if (json_get_str(line, "seq_lo", seq_text, sizeof seq_text)) seq_lo = std::strtoull(seq_text, nullptr, 0);
    const uint64_t total = w.trans_seq;
    const uint64_t available = total < WTRACE_TRANS_LEN ? total : WTRACE_TRANS_LEN;
    // Lowest sequence number still held. With a length of 8 and a total of 10, 8 records are
    // available and the first is number 2.
    const uint64_t first = total - available;
    // The limit lies 448 bytes, one entry's allowance, below the size opened next, so an entry
    // begun just under it still has room. count is at least 1, so the subtraction cannot go below
    // 256.
    const size_t limit = size_t(count) * 448 - 192;
    TraceReply r;
    if (!r.open(id, size_t(count) * 448 + 256)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
          (unsigned long long)total, (unsigned long long)available);
    int emitted = 0;
    // Returns false only when the reply takes no more text. A record that fails the address filter
    // returns true, so the walk carries on past it.
    auto emit = [&](uint64_t s) {
        // The mask picks the slot directly from the sequence number, which works only while the
        // length is a power of two: with 8 slots, record 10 is in slot 2.
        const WtraceTransRecord &e = w.trans[s & (WTRACE_TRANS_LEN - 1)];
        if (!addr.pass(e.addr)) return true;
        if (!r.add(
                kTraceReplyTail,
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\","
                "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"frame\":%u,"
                "\"w\":%u}",
                emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.old, e.new_value, e.pc, e.func, e.ra,
                e.sp, e.s0, e.s1, e.s2, e.s3, e.stk20, e.stk40, e.frame, unsigned(e.w)))
            return false;
        ++emitted;
        return true;
    };
    if (newest) {
        // s starts one past the newest record and is lowered before use, so it stops at first
        // without the unsigned value wrapping. seq_lo plays no part in this direction.
        for (uint64_t s = total; s > first && emitted < count && r.len < limit;) {
            if (!emit(--s)) break;
        }
    } else {
        // A start older than the ring's content is raised to the oldest record left, and one
        // beyond the end is cut to total, giving an empty list. With records 36 to 99 held, 10
        // starts at 36, 50 at 50, and 500 returns nothing.
        uint64_t s = seq_lo > first ? seq_lo : first;
        if (s > total) s = total;
        for (; s < total && emitted < count && r.len < limit; ++s) {
            if (!emit(s)) break;
        }
    }
    r.close("],\"emitted\":%d}", emitted);
    r.send();
}

void cmd_wtrace_trans_stats(int id, const char *) {
    const WtraceState &w = g_wtrace;
    char err[200];
    json_escape_string(err, sizeof err, w.env_error);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
        "\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"}",
        id, (unsigned long long)w.trans_seq, int(WTRACE_TRANS_LEN), oldest_of(w.trans_seq, WTRACE_TRANS_LEN),
        newest_of(w.trans_seq), w.trans_range_count, w.env_ranges, err);
}

void cmd_wtrace_trans_reset(int id, const char *) {
    wtrace_trans_reset();
    reply_ok(id);
}

}  // namespace

// A const array at namespace scope has internal linkage by default; extern makes it visible to
// other translation units. Several handlers appear under two names, such as wtrace_arm and
// wtrace_add, so a change to one alters both commands. The null pair stays last.
extern const DebugCommand debug_cmds_wtrace[] = {
    {"wtrace_arm", cmd_wtrace_arm},
    {"wtrace_add", cmd_wtrace_arm},
    {"wtrace_range", cmd_wtrace_range},
    {"wtrace_disarm", cmd_wtrace_disarm},
    {"wtrace_del", cmd_wtrace_disarm},
    {"wtrace_disarm_all", cmd_wtrace_disarm_all},
    {"wtrace_ranges", cmd_wtrace_ranges},
    {"wtrace_reset", cmd_wtrace_reset},
    {"wtrace_clear", cmd_wtrace_reset},
    {"wtrace_stats", cmd_wtrace_stats},
    {"wtrace_dump", cmd_wtrace_dump},
    {"wtrace_boot_dump", cmd_wtrace_boot_dump},
    {"wtrace_boot_summary", cmd_wtrace_boot_summary},
    {"wtrace_boot_stats", cmd_wtrace_boot_stats},
    {"wtrace_boot_reset", cmd_wtrace_boot_reset},
    {"wtrace_all_dump", cmd_wtrace_all_dump},
    {"wtrace_all_stats", cmd_wtrace_all_stats},
    {"wtrace_all_reset", cmd_wtrace_all_reset},
    {"wtrace_trans_dump", cmd_wtrace_trans_dump},
    {"wtrace_trans_stats", cmd_wtrace_trans_stats},
    {"wtrace_trans_reset", cmd_wtrace_trans_reset},
    {nullptr, nullptr},
};
