// The geometry coprocessor's diagnostic traces and their JSON writers.

#include "devices/gte_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/core_debug_hooks.h"
#include "devices/gte.h"
#include "psx_memory.h"

// Runs a geometry command while keeping a record of it: the data registers are copied before the
// command, the command runs, and the copy together with the resulting slots goes into rings of
// recent records. The low six bits of the command decide which rings and which frame counter it
// touches. All records live in one static state, where a ring's running total gives the next
// sequence number and, modulo the ring length, the place to write. The JSON writers share one ring
// walk, which filters records by sequence number and stops when the caller's buffer is full.
int32_t g_gte_trace_on;

namespace {

// The totals count records since the last reset, not records still held. The record with sequence
// number n sits at n modulo the ring length, so changing how either is advanced breaks the lookup
// in the dump functions.
struct GteTraceState {
    uint64_t exec_count;
    GteRtpEntry rtp[GTE_RTP_RING_LEN];
    uint64_t rtp_total;
    GteIntplEntry intpl[GTE_INTPL_RING_LEN];
    uint64_t intpl_total;
    GteLatchEntry latch[GTE_LATCH_RING_LEN];
    uint64_t latch_total;
    GteLatchEntry latched;  // the set-up last latched (seq unused)
    GteFrameStat fstat[GTE_FSTAT_RING_LEN];
    uint64_t fstat_total;  // frames closed
    GteFrameStat current;
    // Zero after a reset, so the next command opens a fresh frame even if its number equals the
    // zeroed current.frame.
    int current_open;
};

GteTraceState s_gte_trace;

// Register words pack two signed halves: 0x0010FFF0 gives -16 from the low half and 16 from the
// high half.
inline int16_t signed_lo16(uint32_t w) { return int16_t(w & 0xFFFFu); }
inline int16_t signed_hi16(uint32_t w) { return int16_t(w >> 16); }

// The frame statistics follow the host frame counter: a new frame closes
// the one being counted.
GteFrameStat &frame_stat_now() {
    GteTraceState &t = s_gte_trace;
    const uint32_t frame = uint32_t(s_frame_count);
    // Tests for a different frame number, not a larger one, so a counter that jumps back also
    // closes the frame. Frames in which no command was traced leave no record.
    if (t.current_open && t.current.frame != frame) {
        t.fstat[t.fstat_total % GTE_FSTAT_RING_LEN] = t.current;
        ++t.fstat_total;
        t.current_open = 0;
    }
    if (!t.current_open) {
        t.current = GteFrameStat{};
        t.current.frame = frame;
        t.current_open = 1;
    }
    return t.current;
}

// Vertex n is read from the earlier copy at words 2n (x low, y high) and 2n + 1 (z). The results
// come from the slots after the command: fifo_slot 2 reads SXY2 at 14 and SZ3 at 19, while slot 0
// reads SXY0 at 12 and SZ1 at 17.
void note_rtp(const CPUState *cpu, const uint32_t before[32], uint32_t command, int vertex, int fifo_slot) {
    GteTraceState &t = s_gte_trace;
    GteRtpEntry &e = t.rtp[t.rtp_total % GTE_RTP_RING_LEN];
    // The number is taken before the increment, so it matches the index chosen on the line above.
    // Once the ring is full this overwrites the oldest record.
    e.seq = t.rtp_total++;
    e.frame = uint32_t(s_frame_count);
    e.func = g_debug_current_func_addr;
    e.command = command;
    e.vx = signed_lo16(before[2 * vertex]);
    e.vy = signed_hi16(before[2 * vertex]);
    e.vz = signed_lo16(before[2 * vertex + 1]);
    e.sx = signed_lo16(cpu->gte_data[12 + fifo_slot]);
    e.sy = signed_hi16(cpu->gte_data[12 + fifo_slot]);
    e.sz = uint16_t(cpu->gte_data[17 + fifo_slot]);
    // These registers hold one set of values per command, so the three records of a three-vertex
    // command carry the same IR, MAC0 and FLAG.
    e.ir1 = int32_t(cpu->gte_data[9]);
    e.ir2 = int32_t(cpu->gte_data[10]);
    e.ir3 = int32_t(cpu->gte_data[11]);
    e.mac0 = int32_t(cpu->gte_data[24]);
    e.flag = cpu->gte_ctrl[31];
    e.vertex = uint8_t(vertex);
    e.render = g_psx_render_pass_active ? 1 : 0;
}

// IR0..IR3 and RGBC come from the earlier copy because the command may have replaced them. The far
// colour can be read afterwards, since commands do not write those control registers. One record
// is made per command, holding the final RGB2 and MAC values.
void note_intpl(const CPUState *cpu, const uint32_t before[32], uint32_t command) {
    GteTraceState &t = s_gte_trace;
    GteIntplEntry &e = t.intpl[t.intpl_total % GTE_INTPL_RING_LEN];
    e.seq = t.intpl_total++;
    e.frame = uint32_t(s_frame_count);
    e.func = g_debug_current_func_addr;
    e.command = command;
    e.ir0 = int32_t(before[8]);
    e.in_ir1 = int32_t(before[9]);
    e.in_ir2 = int32_t(before[10]);
    e.in_ir3 = int32_t(before[11]);
    e.rgbc = before[6];
    e.fc_r = cpu->gte_ctrl[21];
    e.fc_g = cpu->gte_ctrl[22];
    e.fc_b = cpu->gte_ctrl[23];
    e.rgb2 = cpu->gte_data[22];
    e.mac1 = int32_t(cpu->gte_data[25]);
    e.mac2 = int32_t(cpu->gte_data[26]);
    e.mac3 = int32_t(cpu->gte_data[27]);
    e.flag = cpu->gte_ctrl[31];
}

// Latches the projection set-up when it differs from the last one latched.
void note_latch(const CPUState *cpu, uint32_t command) {
    GteTraceState &t = s_gte_trace;
    GteLatchEntry now{};
    for (int i = 0; i < 5; ++i) now.rt[i] = cpu->gte_ctrl[i];
    for (int i = 0; i < 3; ++i) now.tr[i] = int32_t(cpu->gte_ctrl[5 + i]);
    now.ofx = int32_t(cpu->gte_ctrl[24]);
    now.ofy = int32_t(cpu->gte_ctrl[25]);
    // The slot's canonical form is sign-extended, but the distance is unsigned: a slot of
    // 0xFFFF8000 is recorded as 32768.
    now.h = cpu->gte_ctrl[26] & 0xFFFFu;
    now.dqa = int32_t(cpu->gte_ctrl[27]);
    now.dqb = int32_t(cpu->gte_ctrl[28]);
    // Compares the registers alone. Including frame, func or command would make an unchanged
    // set-up look new.
    const auto same = [&](const GteLatchEntry &a) {
        return std::memcmp(a.rt, now.rt, sizeof now.rt) == 0 &&
               std::memcmp(a.tr, now.tr, sizeof now.tr) == 0 && a.ofx == now.ofx && a.ofy == now.ofy &&
               a.h == now.h && a.dqa == now.dqa && a.dqb == now.dqb;
    };
    // After a reset the latched copy is all zeros, so without the test on the total a first set-up
    // of all zeros would be missed.
    if (t.latch_total != 0 && same(t.latched)) return;
    now.frame = uint32_t(s_frame_count);
    now.func = g_debug_current_func_addr;
    now.command = command;
    now.seq = t.latch_total++;
    t.latched = now;
    t.latch[now.seq % GTE_LATCH_RING_LEN] = now;
}

// Appends printf text at *len when it fits whole (the terminating NUL
// included); returns false and leaves the text as it was otherwise.
bool put(char *out, int size, int *len, const char *fmt, ...) {
    // Needs *len below size on entry, which holds because text is accepted only when its NUL fits
    // too.
    if (!out || size <= 0) return false;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(out + *len, size_t(size - *len), fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text needs, without the NUL. With size 10 and *len 6,
    // three characters fit, but four give 10 >= 10 and are refused.
    if (n < 0 || *len + n >= size) {
        // Cuts off the partial text, so the buffer still ends after the last whole record.
        out[*len] = '\0';
        return false;
    }
    *len += n;
    return true;
}

// Walks a ring of `total` records (capacity cap) from the newest backwards
// or the oldest held forwards, skipping `offset` matches, and calls write
// for up to max of them; returns the number written.
template <typename Pick, typename Write>
int walk_ring(uint64_t total, uint64_t cap, int max, int newest, int offset, Pick pick, Write write) {
    // With a total of 20000 and a capacity of 16384, the held records run from 3616 to 19999.
    // Older numbers would map to slots that now hold newer records.
    const uint64_t held = total < cap ? total : cap;
    int emitted = 0, skipped = 0;
    for (uint64_t i = 0; i < held && emitted < max; ++i) {
        const uint64_t seq = newest ? total - 1 - i : total - held + i;
        if (!pick(seq)) continue;
        // Only records that pass pick count towards the offset, so paging works on the filtered
        // list.
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        // Stops at the first record that does not fit rather than trying shorter ones, so the
        // output has no gaps. The count passed to write is 0 for the first record, which is how
        // the writers leave out the leading comma.
        if (!write(seq, emitted)) break;
        ++emitted;
    }
    return emitted;
}

}  // namespace

extern "C" {

// Keeps what has been recorded, so traces can still be dumped after being switched off.
void gte_trace_set_enabled(int on) { g_gte_trace_on = on ? 1 : 0; }

// Also drops the frame being counted, and leaves the on/off switch as it is.
void gte_trace_reset(void) { std::memset(&s_gte_trace, 0, sizeof s_gte_trace); }

uint32_t gte_trace_execute(CPUState *cpu, uint32_t command, int timed) {
    GteTraceState &t = s_gte_trace;
    uint32_t before[32];
    // Must come before the command runs, as the command can overwrite its own inputs.
    std::memcpy(before, cpu->gte_data, sizeof before);
    if (timed)
        gte_execute_untraced(cpu, command);
    else
        psx_hle_gte_execute_untraced(cpu, command);
    ++t.exec_count;
    GteFrameStat &f = frame_stat_now();
    ++f.commands;
    switch (command & 0x3F) {
        case 0x01:
            note_latch(cpu, command);
            // A single projection takes vertex 0 and pushes its result into the newest place of
            // the FIFOs, slot 2.
            note_rtp(cpu, before, command, 0, 2);
            ++f.vertices;
            break;
        case 0x30:
            note_latch(cpu, command);
            // Three pushes leave the results in vertex order, so vertex and slot numbers agree.
            for (int v = 0; v < 3; ++v) note_rtp(cpu, before, command, v, v);
            f.vertices += 3;
            break;
        case 0x06:
            ++f.nclips;
            break;
        case 0x2D:
        case 0x2E:
            ++f.averages;
            break;
        case 0x10:
        case 0x11:
        case 0x29:
        case 0x2A:
            note_intpl(cpu, before, command);
            ++f.interpolations;
            break;
        case 0x13:
        case 0x14:
        case 0x16:
        case 0x1B:
        case 0x1C:
        case 0x1E:
        case 0x20:
        case 0x3F:
            ++f.lighting;
            break;
        default:
            ++f.other;
            break;
    }
    return 0;
}

uint64_t gte_get_exec_count(void) { return s_gte_trace.exec_count; }
uint64_t gte_rtp_ring_total(void) { return s_gte_trace.rtp_total; }
uint64_t gte_latch_total(void) { return s_gte_trace.latch_total; }
uint64_t gte_intpl_ring_total(void) { return s_gte_trace.intpl_total; }

// Writes comma-separated objects without enclosing brackets and returns how many were written. A
// negative frame or render matches any record; newest selects newest-first order, otherwise the
// oldest held comes first.
int gte_rtp_ring_dump_json(char *out, int size, int max, int newest, int frame, int offset, int render) {
    if (!out || size <= 0) return 0;
    // Leaves a valid empty string when no record matches or none fits.
    out[0] = '\0';
    int len = 0;
    const GteTraceState &t = s_gte_trace;
    return walk_ring(
        t.rtp_total, GTE_RTP_RING_LEN, max, newest, offset,
        [&](uint64_t seq) {
            const GteRtpEntry &e = t.rtp[seq % GTE_RTP_RING_LEN];
            return (frame < 0 || e.frame == uint32_t(frame)) && (render < 0 || e.render == uint32_t(render));
        },
        [&](uint64_t seq, int n) {
            const GteRtpEntry &e = t.rtp[seq % GTE_RTP_RING_LEN];
            return put(out, size, &len,
                       "%s{\"seq\":%llu,\"frame\":%u,\"func\":\"0x%08X\",\"cmd\":\"0x%08X\",\"vertex\":%u,"
                       "\"v\":[%d,%d,%d],\"sxy\":[%d,%d],\"sz\":%u,\"ir\":[%d,%d,%d],\"mac0\":%d,"
                       "\"flag\":\"0x%08X\",\"render\":%u}",
                       n ? "," : "", (unsigned long long)e.seq, e.frame, e.func, e.command, e.vertex, e.vx,
                       e.vy, e.vz, e.sx, e.sy, e.sz, e.ir1, e.ir2, e.ir3, e.mac0, e.flag, e.render);
        });
}

int gte_intpl_ring_dump_json(char *out, int size, int max, int newest, int frame, int offset) {
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    int len = 0;
    const GteTraceState &t = s_gte_trace;
    return walk_ring(
        t.intpl_total, GTE_INTPL_RING_LEN, max, newest, offset,
        [&](uint64_t seq) { return frame < 0 || t.intpl[seq % GTE_INTPL_RING_LEN].frame == uint32_t(frame); },
        [&](uint64_t seq, int n) {
            const GteIntplEntry &e = t.intpl[seq % GTE_INTPL_RING_LEN];
            return put(out, size, &len,
                       "%s{\"seq\":%llu,\"frame\":%u,\"func\":\"0x%08X\",\"cmd\":\"0x%08X\",\"ir0\":%d,"
                       "\"ir_in\":[%d,%d,%d],\"rgbc\":\"0x%08X\",\"fc\":[%d,%d,%d],\"rgb2\":\"0x%08X\","
                       "\"mac\":[%d,%d,%d],\"flag\":\"0x%08X\"}",
                       n ? "," : "", (unsigned long long)e.seq, e.frame, e.func, e.command, e.ir0, e.in_ir1,
                       e.in_ir2, e.in_ir3, e.rgbc, int32_t(e.fc_r), int32_t(e.fc_g), int32_t(e.fc_b), e.rgb2,
                       e.mac1, e.mac2, e.mac3, e.flag);
        });
}

// Lists the newest set-ups first, without a filter.
int gte_latch_dump_json(char *out, int size, int max) {
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    int len = 0;
    const GteTraceState &t = s_gte_trace;
    return walk_ring(
        t.latch_total, GTE_LATCH_RING_LEN, max, 1, 0, [](uint64_t) { return true; },
        [&](uint64_t seq, int n) {
            const GteLatchEntry &e = t.latch[seq % GTE_LATCH_RING_LEN];
            return put(
                out, size, &len,
                "%s{\"seq\":%llu,\"frame\":%u,\"func\":\"0x%08X\",\"cmd\":\"0x%08X\",\"rt\":[\"0x%08X\","
                "\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],\"tr\":[%d,%d,%d],\"ofx\":%d,\"ofy\":%d,"
                "\"h\":%u,\"dqa\":%d,\"dqb\":%d}",
                n ? "," : "", (unsigned long long)e.seq, e.frame, e.func, e.command, e.rt[0], e.rt[1],
                e.rt[2], e.rt[3], e.rt[4], e.tr[0], e.tr[1], e.tr[2], e.ofx, e.ofy, e.h, e.dqa, e.dqb);
        });
}

// Lists closed frames, newest first. The frame still being counted does not appear until a traced
// command arrives under another frame number.
int gte_fstat_dump_json(char *out, int size, int frames) {
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    int len = 0;
    const GteTraceState &t = s_gte_trace;
    return walk_ring(
        t.fstat_total, GTE_FSTAT_RING_LEN, frames, 1, 0, [](uint64_t) { return true; },
        [&](uint64_t seq, int n) {
            const GteFrameStat &e = t.fstat[seq % GTE_FSTAT_RING_LEN];
            return put(out, size, &len,
                       "%s{\"frame\":%u,\"cmds\":%u,\"verts\":%u,\"nclip\":%u,\"avsz\":%u,\"intpl\":%u,"
                       "\"light\":%u,\"other\":%u}",
                       n ? "," : "", e.frame, e.commands, e.vertices, e.nclips, e.averages, e.interpolations,
                       e.lighting, e.other);
        });
}

}  // extern "C"
