// Debug commands of the serial port SIO0 (byte trace, interrupt ring,
// card transactions and hand-offs, pacing), the memory cards (status, image
// bytes, read summary, data-write watch), the SPU (registers, voices, sound
// RAM, events) and the audio path (tap statistics, events). The SPU and
// audio commands report failures under "err".

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/card_read_summary.h"
#include "debug/debug_cmd_helpers.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_out_dir.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_ring_walk.h"
#include "debug/debug_server.h"
#include "debug/serial_trace_store.h"
#include "devices/audio_ring.h"
#include "devices/audio_trace.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/spu.h"

namespace {

// Works as a ring index only while SIO_TRACE_ENTRIES is a power of two. The interrupt ring uses
// the same mask.
constexpr uint32_t kSioMask = SIO_TRACE_ENTRIES - 1;
// The size of one card image, 128 KiB, which bounds the offset and length of an image read.
constexpr uint32_t kCardBytes = 131072;
// The longest text one byte-trace record can take in a reply.
constexpr size_t kSioRecordMax = 256;
// The longest text one card transaction can take (two lists of 256 bytes).
constexpr size_t kCardTxnMax = 4096;

using debug_cmd_helpers::reply_ok;

// The text goes into the JSON unescaped, so it must hold no quotes or backslashes.
void reply_err(int id, const char *text) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text);
}

// The two control values are cut to 16 bits so that they print as four digits.
void cmd_sio_state(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
        "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%u,\"mc_acks\":%u,\"mc_cmds\":%u,\"mc_reads\":%u,"
        "\"mc_read_done\":%u,\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%u,\"mc_abort_state\":%u,"
        "\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%u,\"tx_writes\":%u,\"tx_gated\":%u,"
        "\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons(),
        sio_get_mc_probe_count(), sio_get_mc_ack_count(), sio_get_mc_cmd_count(), sio_get_mc_read_count(),
        sio_get_mc_read_done(), sio_get_mc_last_caller(), sio_get_mc_abort_count(), sio_get_mc_abort_state(),
        sio_get_mc_abort_ctrl() & 0xFFFFu, sio_get_mc_max_state(), sio_get_tx_writes(), sio_get_tx_gated(),
        sio_get_last_ctrl_on_tx() & 0xFFFFu);
}

// The byte trace as the reader sees it: ring, next write slot, records held.
struct SioTraceView {
    const SioTraceRecord *ring = nullptr;
    // The slot the next record will go to, so the newest record lies one before it.
    uint32_t index = 0;
    // Counts all records written, including those the ring has since overwritten.
    uint32_t total = 0;
    uint32_t held = 0;
    // Reads the position once, so one reply works from a single set of bounds.
    SioTraceView() {
        total = sio_get_trace(&ring, &index);
        held = total < SIO_TRACE_ENTRIES ? total : SIO_TRACE_ENTRIES;
    }
    // The record n places back from the newest (0 = newest).
    const SioTraceRecord &back(uint32_t n) const { return ring[(index - 1 - n) & kSioMask]; }
};

// The callers reserve kSioRecordMax characters for each record, so a new field has to fit within
// that limit too.
void sio_record_json(DebugReplyText &out, const SioTraceRecord &r, bool comma) {
    out.appendf(
        "%s{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%u,\"mc_post\":%u,\"dev_pre\":%u,"
        "\"dev_post\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%u,\"irq_cd\":%u,\"in_exc\":%u,"
        "\"ctr\":%u,\"sr\":\"0x%08X\",\"slot0\":%u,\"slot1\":%u}",
        comma ? "," : "", r.seq, r.sent, r.received, r.card_state_before, r.card_state_after, r.device_before,
        r.device_after, r.ctrl, r.func, r.card_aborted, r.countdown, r.exception_level, r.ram_sample,
        r.status_reg, r.saved_state0, r.saved_state1);
}

// Sends the newest count records, oldest first. The count is limited in turn by the request, the
// records held and the reply size.
void cmd_sio_trace(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 64), 1, int(SIO_TRACE_ENTRIES));
    const SioTraceView v;
    uint32_t n = uint32_t(count) < v.held ? uint32_t(count) : v.held;
    // A reply over the server's size limit would be dropped whole: show as
    // many of the newest records as fit and say the list was cut.
    const size_t cap = debug_server_reply_cap();
    // Keeps 1024 characters for the text around the list: a limit of 65536 leaves room for (65536
    // - 1024) / 256 = 252 records. The test against 1024 also prevents an unsigned wrap when the
    // limit is tiny.
    const size_t fit = cap > 1024 ? (cap - 1024) / kSioRecordMax : 0;
    const bool truncated = n > fit;
    if (truncated) n = uint32_t(fit);
    DebugReplyText out;
    if (!out.alloc(size_t(n) * kSioRecordMax + 512)) return debug_reply_error(id, "oom");
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,", id, v.total, n);
    if (truncated) out.append("\"truncated\":true,");
    out.append("\"entries\":[");
    // back(0) is the newest, so counting down from n - 1 gives rising order: for n = 3 it reads
    // back(2), back(1), back(0).
    for (uint32_t i = 0; i < n; ++i) sio_record_json(out, v.back(n - 1 - i), i > 0);
    out.append("]}");
    out.send();
}

// Window commands need their centre field.
bool has_field(const char *line, const char *key) {
    // Only the result of the lookup counts; the text is thrown away.
    char probe[40];
    return json_get_str(line, key, probe, sizeof probe) != nullptr;
}

// Sends the records around one sequence number. Without seq there is no sensible centre, so the
// command refuses instead of falling back to 0.
void cmd_sio_trace_window(int id, const char *line) {
    if (!has_field(line, "seq")) return debug_reply_error(id, "missing seq");
    // 64 bits keep seq - before and seq + after from overflowing at the ends of the int range.
    const int64_t seq = json_get_int(line, "seq", 0);
    int64_t before = json_get_int(line, "before", 8), after = json_get_int(line, "after", 16);
    if (before < 0) before = 0;
    const SioTraceView v;
    // An empty ring gets newest = -1 and oldest = 0. The clipping below then leaves hi under lo,
    // and the count becomes 0.
    const int64_t newest = v.held ? int64_t(v.back(0).seq) : -1;
    const int64_t oldest = v.held ? int64_t(v.back(v.held - 1).seq) : 0;
    // A negative after asks for the record seq alone.
    int64_t lo = after < 0 ? seq : seq - before, hi = after < 0 ? seq : seq + after;
    if (lo < oldest) lo = oldest;
    if (hi > newest) hi = newest;
    // Both ends are included. With records 100 to 163 held, seq 105, before 8 and after 16, the
    // range 97 to 121 is clipped to 100 to 121, which is 22 records.
    const uint64_t count = hi >= lo ? uint64_t(hi - lo + 1) : 0;
    DebugReplyText out;
    // The range was already clipped to what the ring holds, so a huge before or after does not
    // enlarge the buffer.
    if (!out.alloc(size_t(count) * kSioRecordMax + 512)) return debug_reply_error(id, "oom");
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%lld,\"seq\":%lld,\"entries\":[", id, v.total,
                (long long)oldest, (long long)seq);
    // The distance from the newest record finds the slot, and the stored number confirms it: a
    // slot with another number yields no entry. With an empty ring the walk is skipped, because
    // there is no record to measure from.
    const uint64_t emitted =
        v.held ? debug_ring_walk(out, uint64_t(lo), uint64_t(lo) + count, false, count, out.cap - 32,
                                 [&](DebugReplyText &o, uint64_t s, bool comma) {
                                     const SioTraceRecord &r = v.back(uint32_t(newest - int64_t(s)));
                                     if (r.seq != uint32_t(s)) return false;
                                     sio_record_json(o, r, comma);
                                     return true;
                                 })
               : 0;
    out.appendf("],\"emitted\":%llu}", (unsigned long long)emitted);
    out.send();
}

// Answers with a fixed empty trace, in the layout of a trace reply.
void cmd_sio_pc_trace(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

// Also fixed and empty, but it still requires byte_seq and returns it, as the other window
// commands do.
void cmd_sio_pc_window(int id, const char *line) {
    if (!has_field(line, "byte_seq")) return debug_reply_error(id, "missing byte_seq");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],"
        "\"emitted\":0}",
        id, json_get_int(line, "byte_seq", 0));
}

// The control-register trace (serial_trace_store).
constexpr size_t kCtrlRegRecordMax = 400;

// Each record must stay within kCtrlRegRecordMax, by which both callers size their buffers.
void sio_ctrl_reg_json(DebugReplyText &out, const SioCtrlRegRecord &r, bool comma) {
    out.appendf(
        "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"value\":\"0x%08X\",\"byte_seq\":%u,"
        "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
        "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\","
        "\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"width\":%u,\"in_exc\":%u,"
        "\"ctr\":%u}",
        comma ? "," : "", (unsigned long long)r.seq, r.pc, r.func, r.value, r.byte_seq, r.cpu_pc, r.ra, r.sp,
        r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.sr, r.epc, r.istat, r.imask, r.width, r.in_exc, r.ctr);
}

// A ring that was not allocated counts as holding nothing. This keeps the loops in both
// control-register commands from reaching ctrl_reg_at with a null ring.
uint64_t ctrl_reg_held() {
    const uint64_t total = g_serial_traces.ctrl ? g_serial_traces.ctrl_seq : 0;
    return total < SIO_CTRL_REG_TRACE_LEN ? total : SIO_CTRL_REG_TRACE_LEN;
}

// Valid only for the last ctrl_reg_held() numbers before ctrl_seq. An older number would land on
// the record that replaced it.
const SioCtrlRegRecord &ctrl_reg_at(uint64_t seq) {
    return g_serial_traces.ctrl[seq % SIO_CTRL_REG_TRACE_LEN];
}

void cmd_sio_ctrl_reg_trace(int id, const char *line) {
    // A count of 0 is allowed here and returns the totals with an empty list.
    const int count = debug_clamp(json_get_int(line, "count", 200), 0, int(SIO_CTRL_REG_TRACE_LEN));
    const uint64_t total = g_serial_traces.ctrl_seq, held = ctrl_reg_held();
    const uint64_t n = uint64_t(count) < held ? uint64_t(count) : held;
    DebugReplyText out;
    if (!out.alloc(size_t(n) * kCtrlRegRecordMax + 256)) return debug_reply_error(id, "oom");
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                (unsigned long long)total, (unsigned long long)held);
    // ctrl_seq is the number the next record will get. With total = 10 and n = 3 this reads
    // records 7, 8 and 9.
    for (uint64_t i = 0; i < n; ++i) sio_ctrl_reg_json(out, ctrl_reg_at(total - n + i), i > 0);
    out.append("]}");
    out.send();
}

// Selects by the byte_seq stored in each record, not by the record's own number. Several records
// may carry the same byte_seq and some values may be absent, so the held part of the ring is
// searched from end to end.
void cmd_sio_ctrl_reg_window(int id, const char *line) {
    if (!has_field(line, "byte_seq")) return debug_reply_error(id, "missing byte_seq");
    const int64_t centre = json_get_int(line, "byte_seq", 0);
    int64_t before = json_get_int(line, "before", 8), after = json_get_int(line, "after", 16);
    if (before < 0) before = 0;
    // A negative after asks for the centre record alone.
    int64_t lo = after < 0 ? centre : centre - before, hi = after < 0 ? centre : centre + after;
    if (lo < 0) lo = 0;
    const uint64_t total = g_serial_traces.ctrl_seq, held = ctrl_reg_held();
    // The first pass only counts the matches, to size the buffer. Its condition must stay the same
    // as in the second pass, or the buffer no longer fits the output.
    uint64_t matching = 0;
    // total - held is the oldest record still in the ring.
    for (uint64_t s = total - held; s < total; ++s) {
        const int64_t b = int64_t(ctrl_reg_at(s).byte_seq);
        if (b >= lo && b <= hi) ++matching;
    }
    DebugReplyText out;
    if (!out.alloc(size_t(matching) * kCtrlRegRecordMax + 256)) return debug_reply_error(id, "oom");
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%lld,\"entries\":[",
                id, (unsigned long long)total, (unsigned long long)held, (long long)centre);
    uint64_t emitted = 0;
    for (uint64_t s = total - held; s < total; ++s) {
        const SioCtrlRegRecord &r = ctrl_reg_at(s);
        const int64_t b = int64_t(r.byte_seq);
        if (b < lo || b > hi) continue;
        // The comma depends on what was sent so far, not on the loop position, because records
        // outside the window are passed over.
        sio_ctrl_reg_json(out, r, emitted > 0);
        ++emitted;
    }
    out.appendf("],\"emitted\":%llu}", (unsigned long long)emitted);
    out.send();
}

void cmd_sio_ctrl_reg_clear(int id, const char *) {
    sio_ctrl_reg_trace_clear();
    reply_ok(id);
}

// Reports one audit entry for each device. The order of kDevices must match the order in which
// sio_get_card_arm_audit fills the array.
void cmd_sio_arm_audit(int id, const char *) {
    SioArmAudit audit[3];
    sio_get_card_arm_audit(audit);
    static const char *const kDevices[3] = {"card", "pad", "none"};
    DebugReplyText out;
    if (!out.alloc(2048)) return debug_reply_error(id, "oom");
    out.appendf("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                int(sio_get_card_arm_countdown_after()));
    for (int i = 0; i < 3; ++i) {
        const SioArmAudit &a = audit[i];
        out.appendf(
            "%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%"
            "04X\","
            "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
            i ? "," : "", kDevices[i], a.tx_total, a.armed, a.no_ack, a.no_ackirqen, a.ctrl_last,
            a.stat_pre_last, a.stat_post_last);
    }
    out.append("}}");
    out.send();
}

// Takes the source code stored in an interrupt record. The src filter of the two interrupt
// commands compares with the same numbers, so src = 1 asks for "card" and src = 2 for "pad".
const char *irq_src_name(uint8_t src) { return src == 1 ? "card" : src == 2 ? "pad" : "unknown"; }

// Both interrupt commands reserve kSioRecordMax characters for a record, the same limit as for the
// byte trace.
void sio_irq_json(DebugReplyText &out, const SioIrqRecord &r, bool comma) {
    out.appendf(
        "%s{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
        "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
        "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
        comma ? "," : "", r.seq, irq_src_name(r.source), r.port, r.delay, r.byte_seq, r.card_state, r.device,
        r.ctrl & 0xFFFFu, r.func, r.ram_sample, r.i_stat_before, r.i_stat_after);
}

// Takes the newest count records first and filters by source afterwards. With count = 64 and ten
// pad records among them, src = 2 gives "shown" 64 and "emitted" 10; it does not look further back
// for more.
void cmd_sio_irq_dump(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 64), 1, int(SIO_TRACE_ENTRIES));
    // A negative value turns the filter off.
    const int src = json_get_int(line, "src", -1);
    const SioIrqRecord *ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    const uint32_t held = total < SIO_TRACE_ENTRIES ? total : SIO_TRACE_ENTRIES;
    uint32_t n = uint32_t(count) < held ? uint32_t(count) : held;
    const size_t cap = debug_server_reply_cap();
    // The same size calculation as in cmd_sio_trace, and just as there a cut keeps the newest
    // records.
    const size_t fit = cap > 1024 ? (cap - 1024) / kSioRecordMax : 0;
    const bool truncated = n > fit;
    if (truncated) n = uint32_t(fit);
    DebugReplyText out;
    if (!out.alloc(size_t(n) * kSioRecordMax + 512)) return debug_reply_error(id, "oom");
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%u,\"src_filter\":%d,", id, total, n, src);
    if (truncated) out.append("\"truncated\":true,");
    out.append("\"entries\":[");
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // The unsigned subtraction may wrap, and the mask brings it back into the ring: with index
        // = 2 and n = 5 the first slot read is the third from the end.
        const SioIrqRecord &r = ring[(index - n + i) & kSioMask];
        if (src >= 0 && r.source != uint32_t(src)) continue;
        sio_irq_json(out, r, emitted > 0);
        ++emitted;
    }
    out.appendf("],\"emitted\":%u}", emitted);
    out.send();
}

// Finds interrupts by the serial byte they belong to. Unlike the dump it searches all the records
// held, so the source filter does not shorten the search.
void cmd_sio_irq_window(int id, const char *line) {
    if (!has_field(line, "byte_seq")) return debug_reply_error(id, "missing byte_seq");
    const int64_t centre = json_get_int(line, "byte_seq", 0);
    int64_t before = json_get_int(line, "before", 8), after = json_get_int(line, "after", 16);
    const int src = json_get_int(line, "src", -1);
    if (before < 0) before = 0;
    // As in the other window commands, a negative after asks for the centre alone.
    int64_t lo = after < 0 ? centre : centre - before;
    if (lo < 0) lo = 0;
    const int64_t hi = after < 0 ? centre : centre + after;
    const SioIrqRecord *ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    const uint32_t held = total < SIO_TRACE_ENTRIES ? total : SIO_TRACE_ENTRIES;
    DebugReplyText out;
    // A fixed buffer, since the number of matches is not known beforehand. The loop stops as soon
    // as another full record and the closing text might not fit, and as it begins with the oldest
    // record, the earliest matches are the ones kept.
    if (!out.alloc(65536)) return debug_reply_error(id, "oom");
    out.appendf(
        "{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%lld,\"src_filter\":%d,"
        "\"entries\":[",
        id, total, held, (long long)centre, src);
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < held && out.len + kSioRecordMax + 32 < out.cap; ++i) {
        const SioIrqRecord &r = ring[(index - held + i) & kSioMask];
        if (int64_t(r.byte_seq) < lo || int64_t(r.byte_seq) > hi) continue;
        if (src >= 0 && r.source != uint32_t(src)) continue;
        sio_irq_json(out, r, emitted > 0);
        ++emitted;
    }
    out.appendf("],\"emitted\":%u}", emitted);
    out.send();
}

// The positions in the array are fixed by sio_get_burst_stats: 0 to 7 are plain counters and 8 is
// the code of the last break reason, named here.
void cmd_sio_burst_stats(int id, const char *) {
    // Zeroed, so an element that is not filled in prints as 0 and not as stack contents.
    uint64_t b[10] = {};
    sio_get_burst_stats(b);
    const char *reason = b[8] == 1 ? "idle" : b[8] == 2 ? "mode_clear" : b[8] == 3 ? "capped" : "n/a";
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,"
        "\"break_idle\":%llu,\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,"
        "\"last_iters\":%llu,\"last_break_reason\":\"%s\"}",
        id, (unsigned long long)b[0], (unsigned long long)b[1], (unsigned long long)b[2],
        (unsigned long long)b[3], (unsigned long long)b[4], (unsigned long long)b[5],
        (unsigned long long)b[6], (unsigned long long)b[7], reason);
}

// Answers with a fixed empty trace.
void cmd_chain_trace(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

// The array positions are fixed by sio_get_pace_state. Position 7 is the bus owner and is turned
// into a name, and position 1 is not reported. The model name and the quantum of 64 are constant
// text in the reply, so they must be edited here if the pacing changes.
void cmd_pace_state(int id, const char *) {
    int64_t p[16] = {};
    sio_get_pace_state(p);
    const char *owner = p[7] == 0 ? "none" : p[7] == 1 ? "card" : p[7] == 2 ? "pad" : "unknown";
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"cycle_paced\",\"sio_quantum_cycles\":64,\"timing_active\":%"
        "lld,"
        "\"shift_active\":%lld,\"shift_remaining\":%lld,\"tx_buffered\":%lld,\"ack_active\":%lld,"
        "\"ack_remaining\":%lld,\"bus_owner\":\"%s\",\"bus_byte_index\":%lld,\"tx_writes_buffered\":%lld,"
        "\"tx_writes_dropped_busy\":%lld,\"tx_writes_dropped_cross_device\":%lld,\"tx_buffer_promoted\":%lld,"
        "\"tx_buffer_promoted_during_card\":%lld,\"pad_byte_processed_in_card_data\":%lld,"
        "\"cross_device_pad_during_card\":%lld}",
        id, (long long)p[0], (long long)p[2], (long long)p[3], (long long)p[4], (long long)p[5],
        (long long)p[6], owner, (long long)p[8], (long long)p[9], (long long)p[10], (long long)p[11],
        (long long)p[12], (long long)p[13], (long long)p[14], (long long)p[15]);
}

// Reports both card slots in one reply, under the keys slot0 and slot1.
void cmd_mc_status(int id, const char *) {
    DebugReplyText out;
    // Large enough for both slots: each escaped path takes at most 1023 characters, and the other
    // fields are short.
    char block[4096];
    out.use(block, sizeof block);
    out.appendf("{\"id\":%d,\"ok\":true", id);
    for (int slot = 0; slot < 2; ++slot) {
        const char *path = nullptr;
        uint8_t magic[2] = {};
        int present = 0, dirty = 0;
        memcard_debug_info(slot, &path, magic, &present, &dirty);
        char esc[1024];
        // A path may contain backslashes or quotes, which would break the JSON. A null path is
        // shown as an empty text.
        json_escape_string(esc, sizeof esc, path ? path : "");
        const char m0 = (magic[0] >= 0x20 && magic[0] <= 0x7E && magic[0] != '"' && magic[0] != '\\')
                            ? char(magic[0])
                            : '?';
        const char m1 = (magic[1] >= 0x20 && magic[1] <= 0x7E && magic[1] != '"' && magic[1] != '\\')
                            ? char(magic[1])
                            : '?';
        out.appendf(
            ",\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%c%c\",\"magic_hex\":\"%"
            "02X%02X\","
            "\"flush_result\":%d}",
            slot, present ? "true" : "false", dirty ? "true" : "false", esc, m0, m1, magic[0], magic[1],
            memcard_last_flush_result(slot));
    }
    out.append("}");
    out.send();
}

// Returns part of a card image as hex. The bytes go through a heap buffer that is freed by hand,
// so each way out after the malloc has to free it.
void cmd_card_buffer_dump(int id, const char *line) {
    // The default of -1 fails the check below, which makes slot a required field.
    const int slot = json_get_int(line, "slot", -1);
    if (slot != 0 && slot != 1) return debug_reply_error(id, "bad slot");
    const int offset = json_get_int(line, "offset", 0);
    // An offset equal to the card size passes this test. Its length then becomes 0, and the
    // command ends with the read error further down.
    if (offset < 0 || offset > int(kCardBytes)) return debug_reply_error(id, "bad offset");
    int len = json_get_int(line, "len", 256);
    if (len <= 0) return debug_reply_error(id, "bad len");
    if (len > int(kCardBytes)) len = int(kCardBytes);
    // Shortens a read that runs past the end: offset 131000 with len 256 becomes 72 bytes. Both
    // values are at most 131072 here, so the sum cannot overflow.
    if (uint32_t(offset) + uint32_t(len) > kCardBytes) len = int(kCardBytes) - offset;
    // Asks for at least one byte, because malloc(0) may return null and that would look like a
    // failed allocation.
    uint8_t *bytes = static_cast<uint8_t *>(std::malloc(size_t(len > 0 ? len : 1)));
    DebugReplyText out;
    // Either allocation may have failed; free accepts a null pointer, so one branch handles both
    // cases. Each byte takes two hex digits, and 256 characters are left for the text around them.
    if (!bytes || !out.alloc(size_t(len) * 2 + 256)) {
        std::free(bytes);
        return debug_reply_error(id, "alloc failed");
    }
    const uint32_t copied =
        len > 0 ? memcard_debug_read_buffer(slot, uint32_t(offset), uint32_t(len), bytes) : 0;
    // Nothing was copied, which also covers the length of 0 from an offset at the very end.
    if (copied == 0) {
        std::free(bytes);
        return debug_reply_error(id, "slot empty or read failed");
    }
    // "len" is the number of bytes copied, which can be less than was asked for.
    out.appendf("{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%u,\"hex\":\"", id, slot, offset,
                copied);
    out.append_hex_bytes(bytes, copied, false);
    out.append("\"}");
    // The hex text is already in the reply, so the raw bytes can go before it is sent.
    std::free(bytes);
    out.send();
}

// The list is fixed and empty. The reply returns the limited count and says whether an address
// bound was given.
void cmd_card_trace_dump(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 200), 0, 65536);
    char probe[40];
    // Either bound is enough. Its value is not read.
    const bool filtered = json_get_str(line, "addr_lo", probe, sizeof probe) ||
                          json_get_str(line, "addr_hi", probe, sizeof probe);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%d,\"filtered\":%d,\"entries\":[]}",
                          id, count, filtered ? 1 : 0);
}

// The index is the end reason stored in the transaction, where 0 stands for one that is still
// open. The order of the names must follow those codes.
const char *txn_end_name(uint8_t reason) {
    static const char *const kNames[] = {"open",       "success",       "abort_reselect", "abort_reset",
                                         "abort_slot", "abort_bad_cmd", "abort_other"};
    return reason <= 6 ? kNames[reason] : "unknown";
}

// Writes one transaction with both byte lists. The sector is cut to 16 bits, so -1 prints as
// 0xFFFF.
void emit_card_txn_json(DebugReplyText &out, const SioCardTxn &t, bool live, bool comma) {
    out.appendf(
        "%s{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%d,"
        "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
        "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
        comma ? "," : "", t.seq, t.port, t.cmd, uint32_t(uint16_t(t.sector)), t.bytes, t.presence_acks,
        t.byte_seq_start, t.byte_seq_last, t.func_start, t.func_end, txn_end_name(t.end_reason), t.end_state,
        live ? "true" : "false");
    // The lists stop at 256 bytes, although "bytes" gives the full count.
    const uint32_t n = t.bytes < 256 ? t.bytes : 256;
    // Each element takes up to 7 characters with its comma. Two lists of 256 come to about 3584,
    // which leaves some 500 of kCardTxnMax for the other fields.
    for (uint32_t i = 0; i < n; ++i) out.appendf("%s\"0x%02X\"", i ? "," : "", t.sent[i]);
    out.append("],\"rx\":[");
    for (uint32_t i = 0; i < n; ++i) out.appendf("%s\"0x%02X\"", i ? "," : "", t.received[i]);
    out.append("]}");
}

// Sends the newest closed transactions, oldest first, and then the open one if there is one. The
// slot filter applies after the count, so fewer than "count" may appear.
void cmd_card_txn_dump(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 16), 1, int(SIO_CARD_TXN_ENTRIES));
    const int slot = json_get_int(line, "slot", -1);
    const SioCardTxn *log = nullptr;
    uint32_t index = 0;
    int open = 0;
    const uint32_t total = sio_get_card_txns(&log, &index, &open);
    const uint32_t held = total < SIO_CARD_TXN_ENTRIES ? total : SIO_CARD_TXN_ENTRIES;
    uint32_t n = uint32_t(count) < held ? uint32_t(count) : held;
    const SioCardTxn *live = sio_get_card_txn_live();
    // A reply over the server's size limit would be dropped whole: keep the
    // newest transactions that fit (with room for the open one) and say the
    // list was cut.
    const size_t cap = debug_server_reply_cap();
    // One place is taken off for the open transaction: a limit of 65536 gives 64512 / 4096 = 15,
    // less 1, so 14. The condition makes the quotient at least 2, and the subtraction cannot wrap.
    const size_t fit = cap > 1024 + 2 * kCardTxnMax ? (cap - 1024) / kCardTxnMax - 1 : 0;
    const bool truncated = n > fit;
    if (truncated) n = uint32_t(fit);
    DebugReplyText out;
    // One record more than n, for the open transaction.
    if (!out.alloc(size_t(n + 1) * kCardTxnMax + 512)) return debug_reply_error(id, "oom");
    out.appendf("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%u,", id,
                total, live ? "true" : "false", slot, n);
    if (truncated) out.append("\"truncated\":true,");
    out.append("\"entries\":[");
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // The mask requires SIO_CARD_TXN_ENTRIES to be a power of two.
        const SioCardTxn &t = log[(index - n + i) & (SIO_CARD_TXN_ENTRIES - 1)];
        if (slot >= 0 && t.port != uint32_t(slot)) continue;
        emit_card_txn_json(out, t, false, emitted > 0);
        ++emitted;
    }
    // The open transaction comes from its own pointer and not from the log, so it is not part of
    // "count", but it is part of "emitted". It goes last as the newest one and obeys the same slot
    // filter.
    if (live && (slot < 0 || live->port == uint32_t(slot))) {
        emit_card_txn_json(out, *live, true, emitted > 0);
        ++emitted;
    }
    out.appendf("],\"emitted\":%u}", emitted);
    out.send();
}

// Sends the newest hand-off records, oldest first. The number is the smallest of the request, the
// ring size and the records written so far.
void cmd_card_handoff(int id, const char *line) {
    int count = json_get_int(line, "count", 64);
    if (count < 0) count = 0;
    uint32_t index = 0, total = 0;
    const SioCardHandoff *ring = sio_get_card_handoff(&index, &total);
    const uint32_t cap = sio_card_handoff_cap();
    uint32_t n = uint32_t(count) < cap ? uint32_t(count) : cap;
    if (n > total) n = total;
    // Sets aside 200 characters for each record on the stack, so a longer record format needs a
    // larger figure here.
    char block[SIO_CARD_HANDOFF_ENTRIES * 200 + 256];
    DebugReplyText out;
    out.use(block, sizeof block);
    out.appendf("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%u,\"count\":%u,\"entries\":[", id,
                sio_card_handoff_armed(), total, n);
    // The index is the record's kind. Kind 0 and values above 5 show as "?".
    static const char *const kKinds[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    for (uint32_t i = 0; i < n; ++i) {
        // The capacity is added before the subtraction to keep the unsigned value from wrapping.
        // With cap = 8, index = 1 and n = 3 the slots are 6, 7 and 0.
        const SioCardHandoff &h = ring[(index + cap - n + i) % cap];
        out.appendf(
            "%s{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%"
            "08X\","
            "\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
            i ? "," : "", kKinds[h.kind <= 5 ? h.kind : 0], h.value, h.i_mask & 0xFFFu, h.store_pc, h.func,
            h.ctrl, h.stat, h.card_state, (unsigned long long)h.cycle);
    }
    out.append("]}");
    out.send();
}

// The card-manager trace (serial_trace_store).
constexpr size_t kCardMgrRecordMax = 688;

// Pages through the trace by sequence number. "before" is an exclusive upper bound: if records 0
// to 999 are held, before = 500 and count = 100 give 400 to 499, and a next call with before = 400
// continues further back.
void cmd_card_mgr_trace(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 256), 1, int(CARD_MGR_TRACE_LEN));
    const int newest = json_get_int(line, "newest", 0);
    const int64_t before = json_get_int(line, "before", -1);
    const SerialTraceState &t = g_serial_traces;
    // An unallocated ring counts as empty, so the loop does not touch it.
    const uint64_t total = t.card ? t.card_seq : 0;
    // A missing, negative or too large bound means the end of the trace.
    const uint64_t b = before >= 0 && uint64_t(before) < total ? uint64_t(before) : total;
    const uint64_t oldest = total > CARD_MGR_TRACE_LEN ? total - CARD_MGR_TRACE_LEN : 0;
    // A bound older than the ring is raised to the oldest record. The difference top - oldest is
    // then 0, and the list stays empty instead of wrapping.
    const uint64_t top = b > oldest ? b : oldest;
    const uint64_t d = uint64_t(count) < top - oldest ? uint64_t(count) : top - oldest;
    DebugReplyText out;
    if (!out.alloc(size_t(d) * kCardMgrRecordMax + 256)) return debug_reply_error(id, "oom");
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
                (unsigned long long)total, (unsigned long long)oldest);
    bool comma = false;
    for (uint64_t i = 0; i < d; ++i) {
        if (out.len + kCardMgrRecordMax >= out.cap) break;
        // "newest" changes only the direction; the records are the same. With top = 500 and d = 3
        // it gives 499, 498, 497, and otherwise 497, 498, 499.
        const uint64_t seq = newest ? top - 1 - i : top - d + i;
        const CardMgrRecord &r = t.card[seq % CARD_MGR_TRACE_LEN];
        // The slot does not hold the record expected for this number. The separate comma flag
        // keeps the list valid when a record is passed over.
        if (r.seq != seq) continue;
        out.appendf(
            "%s{\"seq\":%llu,\"src\":%u,\"rep\":%u,\"frame\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
            "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
            "\"v0\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\"",
            comma ? "," : "", (unsigned long long)r.seq, r.src, r.rep, r.frame, r.func, r.pc, r.ra, r.a0,
            r.a1, r.a2, r.a3, r.v0, r.t0, r.t1);
        // Each key is an "s" followed by the address in hex, so the keys follow the address table.
        // words must be stored in the order of that table.
        for (int w = 0; w < CARD_MGR_SNAPSHOT_WORDS; ++w)
            out.appendf(",\"s%x\":\"0x%08X\"", unsigned(kCardMgrSnapshotAddrs[w]), r.words[w]);
        out.append("}");
        comma = true;
    }
    out.append("]}");
    out.send();
}

void cmd_card_mgr_clear(int id, const char *) {
    card_mgr_trace_clear();
    reply_ok(id);
}

// Sends the summaries from the start of the array, limited by both the reported count and the
// array size.
void cmd_card_read_summary(int id, const char *) {
    CardReadRecord *recs = nullptr;
    const uint32_t count = card_read_summary_get(&recs);
    char block[16384];
    DebugReplyText out;
    out.use(block, sizeof block);
    out.appendf("{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%u,\"entries\":[", id, count,
                CARD_READ_SUMMARY_SLOTS);
    // Another record is begun only while more than 512 characters of the block are free. "count"
    // can therefore be larger than the number of entries sent.
    for (uint32_t i = 0; i < count && i < CARD_READ_SUMMARY_SLOTS && out.len <= 15871; ++i) {
        const CardReadRecord &r = recs[i];
        out.appendf(
            "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%d,\"checksum\":\"0x%"
            "02X\","
            "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%"
            "08X\","
            "\"data_peek\":\"",
            i ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.slot, r.command, r.sector,
            r.checksum, r.bytes, r.func, r.store_pc, r.dest);
        // The first 16 bytes of the data kept with the record.
        out.append_hex_bytes(r.data, 16, true);
        out.append("\"}");
    }
    out.append("]}");
    out.send();
}

void cmd_card_read_summary_reset(int id, const char *) {
    card_read_summary_reset();
    reply_ok(id);
}

// Sends the newest watched writes, oldest first.
void cmd_card_data_writes(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 256), 1, int(CARD_DATA_WRITES_CAPACITY));
    CardDataWrite *ring = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    const uint32_t avail = card_data_writes_get(&ring, &total, &head);
    const uint32_t n = uint32_t(count) < avail ? uint32_t(count) : avail;
    // Static because 64 KiB is a lot for a stack. One reply at a time can use it.
    static char block[65536];
    DebugReplyText out;
    out.use(block, sizeof block);
    out.appendf("{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%u,\"entries\":[", id,
                (unsigned long long)total, avail, n);
    // Stops while 512 characters are still free for a last record and the closing brackets.
    for (uint32_t i = 0; i < n && out.len < 65024; ++i) {
        // head is the next slot to be written. The capacity is added first so that the subtraction
        // does not go below zero.
        const CardDataWrite &w = ring[(head + CARD_DATA_WRITES_CAPACITY - n + i) % CARD_DATA_WRITES_CAPACITY];
        out.appendf(
            "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":"
            "%u,"
            "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
            i ? "," : "", (unsigned long long)w.seq, (unsigned long long)w.cycle, w.address, w.value, w.size,
            w.state, w.idx, w.slot, w.store_pc, w.func);
    }
    out.append("]}");
    out.send();
}

void cmd_card_data_writes_reset(int id, const char *) {
    card_data_writes_reset();
    reply_ok(id);
}

// Merges two state queries into one reply. The masks keep the printed widths: 24 bits for values
// with one bit for each voice, 20 bits for sound RAM addresses. reverb_on is bit 7 of the control
// register, so a control value of 0xC083 gives 1.
void cmd_spu_status(int id, const char *) {
    SpuDebugInfo d{};
    spu_debug_info(&d);
    SpuGlobalDebug gs{};
    spu_get_global_state(&gs);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,"
        "\"cd_l\":%d,"
        "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,"
        "\"peak\":%d,"
        "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
        "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
        "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
        "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":"
        "\"0x%06X\","
        "\"sweep_main\":%u}",
        id, d.control, d.active_mask & 0xFFFFFFu, d.main_vol_l, d.main_vol_r, d.cd_vol_l, d.cd_vol_r,
        d.key_on_count, (unsigned long long)d.render_frames, (unsigned long long)d.nonzero_frames,
        d.last_peak, d.peak, d.cd_frames, (unsigned long long)d.cd_push_frames,
        (unsigned long long)d.cd_overflow_frames, (unsigned long long)d.cd_underflow_frames,
        gs.pitch_mod & 0xFFFFFFu, gs.noise_enable & 0xFFFFFFu, gs.reverb_enable & 0xFFFFFFu,
        gs.endx & 0xFFFFFFu, gs.irq_flag, gs.irq_addr_bytes & 0xFFFFFu, (d.control >> 7) & 1u,
        gs.rev_base_bytes & 0xFFFFFu, gs.rev_cur & 0xFFFFFu, gs.capture_pos & 0xFFFu, gs.noise_lfsr,
        gs.sweep_mask_l & 0xFFFFFFu, gs.sweep_mask_r & 0xFFFFFFu, gs.main_sweep_bits);
}

// Sends the global registers and then each voice in order.
void cmd_spu_voices(int id, const char *) {
    SpuGlobalDebug gs{};
    spu_get_global_state(&gs);
    DebugReplyText out;
    // Leaves about 680 characters for each of the 24 voices, global fields included.
    if (!out.alloc(16384)) return reply_err(id, "alloc");
    out.appendf(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\","
        "\"kon\":\"0x%06X\",\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\","
        "\"endx\":\"0x%06X\",\"active_mask\":\"0x%06X\",\"voices\":[",
        id, gs.control, gs.main_vol_l, gs.main_vol_r, gs.kon_latch & 0xFFFFFFu, gs.koff_latch & 0xFFFFFFu,
        gs.pitch_mod & 0xFFFFFFu, gs.noise_enable & 0xFFFFFFu, gs.reverb_enable & 0xFFFFFFu,
        gs.endx & 0xFFFFFFu, gs.active_mask & 0xFFFFFFu);
    for (uint32_t v = 0; v < 24; ++v) {
        SpuVoiceDebug s{};
        spu_get_voice_state(v, &s);
        // The start and repeat registers count in units of 8 bytes and are multiplied to match the
        // byte addresses beside them: a start of 0x0200 is shown as 0x01000. The envelope level is
        // cut to 16 bits so that a negative value still prints as four digits.
        out.appendf(
            "%s{\"v\":%u,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\","
            "\"start\":\"0x%05X\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
            "\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,"
            "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%u,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
            v ? "," : "", v, s.active, s.vol_l, s.vol_r, s.pitch, uint32_t(s.start) * 8u & 0xFFFFFu,
            uint32_t(s.repeat) * 8u & 0xFFFFFu, s.adsr_lo, s.adsr_hi, s.block_addr & 0xFFFFFu,
            s.repeat_addr & 0xFFFFFu, s.block_flags, s.sample_index, s.pitch_counter,
            uint32_t(uint16_t(s.env_level)), s.env_phase, s.cur_vol_l, s.cur_vol_r);
    }
    out.append("]}");
    out.send();
}

// Reads sound RAM as hex, at most 4096 bytes per call.
void cmd_spu_ram(int id, const char *line) {
    const int addr = json_get_int(line, "addr", 0);
    const int len = debug_clamp(json_get_int(line, "len", 16), 1, 4096);
    uint8_t bytes[4096];
    // Sound RAM is 512 KiB, so 0x7FFFF is its last byte. An address outside it is not an error:
    // the reply has len 0 and an empty hex text.
    const uint32_t copied =
        (addr >= 0 && addr <= 0x7FFFF) ? spu_ram_peek(uint32_t(addr), bytes, uint32_t(len)) : 0;
    DebugReplyText out;
    if (!out.alloc(size_t(len) * 2 + 256)) return reply_err(id, "alloc");
    out.appendf("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"", id,
                uint32_t(addr) & 0xFFFFFu, copied);
    out.append_hex_bytes(bytes, copied, true);
    out.append("\"}");
    out.send();
}

// Kinds start at 1, hence the shift by one. The order of the names must follow the event codes.
const char *spu_event_name(uint8_t kind) {
    static const char *const kNames[] = {"KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return kind >= 1 && kind <= 5 ? kNames[kind - 1] : "?";
}

void cmd_spu_events(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 256), 1, 4096);
    // Static, as 4096 events would take much stack. Each call overwrites the events of the one
    // before.
    static SpuEvent events[4096];
    const uint32_t n = spu_event_get(events, uint32_t(count));
    DebugReplyText out;
    // Sized by the events returned, not by the count requested, with 256 characters for each.
    if (!out.alloc(size_t(n) * 256 + 256)) return reply_err(id, "alloc");
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
                (unsigned long long)spu_event_total(), n);
    for (uint32_t i = 0; i < n; ++i) {
        const SpuEvent &e = events[i];
        out.appendf(
            "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%u,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
            "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
            i ? "," : "", (unsigned long long)e.seq, e.frame, spu_event_name(e.kind), e.voice, e.pitch,
            e.address & 0xFFFFFu, e.adsr_lo, e.adsr_hi, e.vol_l, e.vol_r);
    }
    out.append("]}");
    out.send();
}

void cmd_spu_events_reset(int id, const char *) {
    spu_event_reset();
    reply_ok(id);
}

// Joins the statistics of the trace taps with those of the audio output. "underruns" appears
// twice: the outer one is counted by the trace, the one under "out" by the output itself.
void cmd_audio_stats(int id, const char *) {
    AudioTraceStats st{};
    audio_trace_get_stats(&st);
    // Start values for the output query, so the reply has defined numbers even if the call leaves
    // some untouched.
    double fill_ms = 0, target_ms = 0, correction = 0;
    uint64_t underruns = 0, overruns = 0;
    int legacy = 0;
    int32_t host_rate = 0;
    const int active =
        psx_audio_out_stats(&fill_ms, &target_ms, &underruns, &overruns, &correction, &legacy, &host_rate);
    char block[2048];
    DebugReplyText out;
    out.use(block, sizeof block);
    out.appendf("{\"id\":%d,\"ok\":true,\"taps\":[", id);
    // The index is the tap number, the same one audio_trace_tap_rate takes.
    static const char *const kTapNames[] = {"spu_out", "cd_in", "host"};
    for (int t = 0; t < 3; ++t) {
        const AudioTraceTapStats &tap = st.tap[t];
        out.appendf(
            "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%d}",
            t ? "," : "", kTapNames[t], (unsigned long long)tap.frames, (unsigned long long)tap.nonzero,
            (unsigned long long)tap.audible, tap.peak, audio_trace_tap_rate(t));
    }
    out.appendf(
        "],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,"
        "\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,"
        "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,"
        "\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f},"
        "\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
        (unsigned long long)st.pump_calls, (unsigned long long)st.pump_skips,
        (unsigned long long)st.underruns, st.queue_hiwater, st.queue_lowater, (unsigned long long)st.mutes,
        (unsigned long long)st.unmutes, (unsigned long long)st.events_total, active,
        legacy ? "legacy-push" : "bridge-pull", host_rate, fill_ms, target_ms, (unsigned long long)underruns,
        (unsigned long long)overruns, correction, spu_output_available(),
        (unsigned long long)spu_output_overflow_drops());
    out.send();
}

// A number given as text in any C base or as a plain integer.
int64_t read_c_number(const char *line, const char *key, int64_t def) {
    char text[40];
    // The default applies only when the lookup finds no text. A text that is not a number gives 0.
    if (!json_get_str(line, key, text, sizeof text)) return def;
    // Base 0 lets the prefix decide: "0x10" is 16, "010" is 8 and "100" is 100. The 64-bit result
    // allows positions beyond the range of an int.
    return std::strtoll(text, nullptr, 0);
}

// Writes part of one tap's ring to a WAV file. The path must be checked before the dump, because
// the dump writes the file.
void cmd_audio_wav(int id, const char *line) {
    char path[512];
    if (!json_get_str(line, "path", path, sizeof path) || !path[0]) return reply_err(id, "missing path");
    const int tap = json_get_int(line, "tap", 0);
    const int64_t start = read_c_number(line, "start", -1);
    const int64_t count = read_c_number(line, "count", 0);
    // The file lands inside the output folder like every other file the
    // server writes; anything else is refused before the dump runs.
    if (!debug_out_path_stays_inside(path)) return reply_err(id, "dump failed (bad tap/path or empty ring)");
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    const int64_t frames = audio_trace_dump_wav(tap, path, start, uint64_t(count < 0 ? 0 : count));
    if (frames < 0) return reply_err(id, "dump failed (bad tap/path or empty ring)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%d,\"tap_total\":%llu}",
                          id, tap, (long long)frames, audio_trace_tap_rate(tap),
                          (unsigned long long)audio_trace_tap_total(tap));
}

// Numbered from 1 like the SPU events; a kind outside 1 to 10 shows as "?".
const char *audio_event_name(uint16_t kind) {
    static const char *const kNames[] = {"REG",    "RENDER",  "SKIP", "UNDERRUN", "MUTE",
                                         "UNMUTE", "CD_PUSH", "DMA",  "XA_ZERO",  "SINK_DROP"};
    return kind >= 1 && kind <= 10 ? kNames[kind - 1] : "?";
}

void cmd_audio_events(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 256), 1, 8192);
    // Static because of its size, and reused by each call.
    static AudioTraceEvent events[8192];
    const uint32_t n = audio_trace_events_get(events, uint32_t(count));
    DebugReplyText out;
    if (!out.alloc(size_t(n) * 192 + 256)) return reply_err(id, "alloc");
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
                (unsigned long long)audio_trace_events_total(), n);
    for (uint32_t i = 0; i < n; ++i) {
        const AudioTraceEvent &e = events[i];
        // The value a is cast to 32 bits unsigned, so a negative one prints as its two's
        // complement: -1 becomes 0xFFFFFFFF.
        out.appendf(
            "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}",
            i ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.sample_pos, e.frame,
            audio_event_name(e.kind), uint32_t(e.a), e.b);
    }
    out.append("]}");
    out.send();
}

}  // namespace

// Pairs each command name with its handler; a new command needs a line here. The null pair marks
// the end and must stay last.
const DebugCommand debug_cmds_serial[] = {
    {"sio_state", cmd_sio_state},
    {"sio_trace", cmd_sio_trace},
    {"sio_trace_window", cmd_sio_trace_window},
    {"sio_pc_trace", cmd_sio_pc_trace},
    {"sio_pc_window", cmd_sio_pc_window},
    {"sio_ctrl_reg_trace", cmd_sio_ctrl_reg_trace},
    {"sio_ctrl_reg_window", cmd_sio_ctrl_reg_window},
    {"sio_ctrl_reg_clear", cmd_sio_ctrl_reg_clear},
    {"sio_arm_audit", cmd_sio_arm_audit},
    {"sio_irq_dump", cmd_sio_irq_dump},
    {"sio_irq_window", cmd_sio_irq_window},
    {"sio_burst_stats", cmd_sio_burst_stats},
    {"chain_trace", cmd_chain_trace},
    {"pace_state", cmd_pace_state},
    {"mc_status", cmd_mc_status},
    {"card_buffer_dump", cmd_card_buffer_dump},
    {"card_trace_dump", cmd_card_trace_dump},
    {"card_txn_dump", cmd_card_txn_dump},
    {"card_handoff", cmd_card_handoff},
    {"card_mgr_trace", cmd_card_mgr_trace},
    {"card_mgr_clear", cmd_card_mgr_clear},
    {"card_read_summary", cmd_card_read_summary},
    {"card_read_summary_reset", cmd_card_read_summary_reset},
    {"card_data_writes", cmd_card_data_writes},
    {"card_data_writes_reset", cmd_card_data_writes_reset},
    {"spu_status", cmd_spu_status},
    {"spu_voices", cmd_spu_voices},
    {"spu_ram", cmd_spu_ram},
    {"spu_events", cmd_spu_events},
    {"spu_events_reset", cmd_spu_events_reset},
    {"audio_stats", cmd_audio_stats},
    {"audio_wav", cmd_audio_wav},
    {"audio_events", cmd_audio_events},
    {nullptr, nullptr},
};
