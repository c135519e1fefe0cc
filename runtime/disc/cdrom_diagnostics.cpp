// The CD-ROM controller's flight recorder: the trace, command and sector
// histories, timing records with their statistics, read bursts, the copy of
// the last sector and the netplay bisection lines. Every writer stores a
// few fields into a preallocated ring; nothing here changes emulation.

#include "disc/cdrom_diagnostics.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core_debug_hooks.h"
#include "core/io_registers.h"
#include "disc/cdrom_internal.h"
#include "disc/disc_hooks.h"
#include "platform/clock.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

using namespace cdrom_detail;

extern "C" {
// Copied into each trace record; fill_entry subtracts it from the read delay while a read is
// running.
uint32_t g_cdrom_clock_lag = 0;
uint32_t g_cd_overwrite_count = 0;
uint32_t g_cd_overwrite_first_prev = 0, g_cd_overwrite_first_new = 0, g_cd_overwrite_first_frame = 0;
uint32_t g_cd_overwrite_last_prev = 0, g_cd_overwrite_last_new = 0, g_cd_overwrite_last_frame = 0;
}

namespace {

// The trace as readers see it: filled from the records below when a reader
// asks for the ring.
CdromTraceEntry s_trace[CDROM_TRACE_SIZE];
// Accesses recorded since the last clear, which is also the next sequence number. An access lives
// in slot seq % CDROM_TRACE_SIZE until a later one lands there.
uint64_t s_trace_seq = 0;
uint64_t s_trace_filled = 0;  // entries below this sequence are in s_trace

// What an access writes: the values an entry is made of, as they stand, so
// that a guest polling the controller (an entry per register access) pays
// for copies only. Two cache lines a record; the lines fetched ahead are
// those a later record fills.
struct alignas(128) TraceRecord {
    uint64_t seq;
    int32_t aux, value;
    uint32_t func, store_pc, frame, i_stat;
    // The time of the access. fill_entry measures the pending deadline from here, not from the
    // time of reading.
    uint64_t cycle;
    uint32_t clock_lag;
    uint8_t kind, width;
    // The FIFO state has its own fields; fill_entry takes it from here and not from head.
    int32_t fifo_pos, fifo_size;
    // A field that fill_entry reads through head_field must lie wholly within these bytes. Moving
    // one in State beyond kTraceHeadBytes would make the entry read past the copy.
    unsigned char head[kTraceHeadBytes];  // the leading bytes of State
};
// trace_cdrom fetches a record as two lines, at offsets 0 and 64; a larger record would be fetched
// only in part.
static_assert(sizeof(TraceRecord) == 128, "a trace record fills two cache lines");
TraceRecord s_records[CDROM_TRACE_SIZE];
// Distance in records: while record 100 is written, the lines of record 108 are fetched.
constexpr uint64_t kTracePrefetchAhead = 8;

// Reads one State field out of the raw bytes, with memcpy because head carries no alignment for T.
// The caller names the type, so T must match the field's type in State; the offset alone cannot
// catch a mismatch.
template <typename T>
T head_field(const TraceRecord &r, size_t offset) {
    T v;
    std::memcpy(&v, r.head + offset, sizeof v);
    return v;
}

// The entry a record stands for, by the same rules the controller's fields
// are read under.
void fill_entry(const TraceRecord &r, CdromTraceEntry &e) {
    e.seq = r.seq;
    e.aux = r.aux;
    e.value = r.value;
    e.func = r.func;
    e.store_pc = r.store_pc;
    e.frame = r.frame;
    e.i_stat = r.i_stat;
    e.kind = r.kind;
    e.width = r.width;
    e.index_reg = head_field<uint8_t>(r, offsetof(State, index_reg));
    e.stat_reg = head_field<uint8_t>(r, offsetof(State, stat_reg));
    e.irq_enable = head_field<uint8_t>(r, offsetof(State, irq_enable));
    e.irq_flag = head_field<uint8_t>(r, offsetof(State, irq_flag));
    // The FIFO counts are 32-bit in State and are narrowed to a byte for the entry, hence the
    // int32_t reads.
    e.param_count = uint8_t(head_field<int32_t>(r, offsetof(State, param_count)));
    e.response_read = uint8_t(head_field<int32_t>(r, offsetof(State, response_read)));
    e.response_count = uint8_t(head_field<int32_t>(r, offsetof(State, response_count)));
    e.data_avail = (r.fifo_size > 0 && r.fifo_pos < r.fifo_size) ? 1 : 0;
    e.request_reg = head_field<uint8_t>(r, offsetof(State, request_reg));
    e.mode_reg = head_field<uint8_t>(r, offsetof(State, mode_reg));
    e.pending_cmd = head_field<uint8_t>(r, offsetof(State, pending.cmd));
    const int32_t pending_active = head_field<int32_t>(r, offsetof(State, pending.active));
    const int32_t reading = head_field<int32_t>(r, offsetof(State, reading));
    e.pending_active = uint8_t(pending_active ? 1 : 0);
    e.reading = uint8_t(reading ? 1 : 0);
    e.read_cmd = head_field<uint8_t>(r, offsetof(State, read_cmd));
    e.fifo_pos = r.fifo_pos;
    e.fifo_size = r.fifo_size;
    // Cycles until the second response, 0 when none or reached, capped.
    const uint64_t due = head_field<uint64_t>(r, offsetof(State, pending.due));
    uint32_t due_in = 0;
    // With the access at cycle 1000, a due cycle of 1500 gives 500 and one of 900 gives 0. The
    // comparison comes before the subtraction, which is unsigned and would wrap for a deadline
    // already passed.
    if (pending_active && due != 0 && due > r.cycle) {
        const uint64_t d = due - r.cycle;
        due_in = d > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(d);
    }
    e.pending_due_in = due_in;
    // Between events the read clock counts down by every cycle stepped.
    const int32_t read_delay = head_field<int32_t>(r, offsetof(State, read_delay));
    // A stored delay of 1000 with a lag of 300 shows as 700. The subtraction is done unsigned so
    // that going below zero wraps instead of being signed overflow. Without a read the stored
    // value is shown unchanged.
    e.read_delay = reading ? int32_t(uint32_t(read_delay) - r.clock_lag) : read_delay;
}

// In the command and sector rings the counter is the total ever written. The newest entry is at
// (count - 1) % CDROM_HISTORY_SIZE, and older ones are overwritten without notice.
CdromCommandRecord s_commands[CDROM_HISTORY_SIZE];
uint64_t s_commands_seq = 0;
CdromSectorRecord s_sectors[CDROM_HISTORY_SIZE];
uint64_t s_sectors_seq = 0;

CdromTimingRecord s_timing[CDROM_TIMING_SIZE];
uint64_t s_timing_total = 0;
// Cycle at which the next sector is expected, or 0 when none is known. The next record opened
// takes it as its schedule.
uint64_t s_timing_next_due = 0;
// These three hold sequence numbers rather than slots, with -1 for none, so that timing_slot can
// tell when the record has since been overwritten.
int64_t s_timing_pending_seq = -1;  // record whose INT1 is held
int64_t s_timing_irq_seq = -1;      // record whose INT1 was set last
int64_t s_timing_tick_seq = -1;     // record of the tick now being processed

// Probe counters since the last cdrom_timing_reset.
struct TimingProbe {
    uint64_t stream_starts, stream_start_cycles;
    uint64_t motor_count, motor_cycles, stop_count, stop_cycles;
    uint64_t pause_count, pause_cycles, seek_count, seek_cycles;
    // Where the statistics window begins: the first sequence number that counts, and the cycle of
    // the reset.
    uint64_t reset_seq, reset_cycle;
};
TimingProbe s_probe;

CdromReadBurst s_bursts[CDROM_BURST_SIZE];
// Bursts ever started, not bursts held; it goes on past CDROM_BURST_SIZE and the slot is taken
// modulo that size.
int32_t s_burst_count = 0;

// The result serves as a memcpy length, so a count outside 0 to 16 must not get through: -1
// becomes 0 and 20 becomes 16.
uint8_t clamp_fifo_count(int n) { return uint8_t(n < 0 ? 0 : (n > 16 ? 16 : n)); }

// Finds the record of a sequence number, or null when it was not opened yet or has left the ring.
// Callers may therefore keep a number for as long as they like.
CdromTimingRecord *timing_slot(uint64_t seq) {
    // The first test keeps the subtraction from wrapping. With CDROM_TIMING_SIZE + 5 records
    // opened, sequence 4 is gone and 5 is the oldest still found.
    if (seq >= s_timing_total || s_timing_total - seq > CDROM_TIMING_SIZE) return nullptr;
    CdromTimingRecord &r = s_timing[seq % CDROM_TIMING_SIZE];
    return r.seq == seq ? &r : nullptr;
}

// Host time, unrelated to emulated cycles; only the burst records use it.
uint64_t host_ms() { return plat_clock_now_ns() / 1000000u; }

// Byte list for the bisection lines: "%02x" joined by commas (at most 16
// bytes, 48 characters), or "-" when empty.
void byte_list(char *out, size_t size, const uint8_t *bytes, int count) {
    if (count <= 0 || !bytes) {
        std::snprintf(out, size, "-");
        return;
    }
    size_t n = 0;
    out[0] = '\0';
    // The first byte takes two characters and each later one three, so 16 bytes need 47. The size
    // test leaves room for a comma, two digits and the terminator, which keeps snprintf from
    // truncating and n from running past the buffer.
    for (int i = 0; i < count && i < 16 && n + 4 <= size && n + 3 <= 48; ++i)
        n += size_t(std::snprintf(out + n, size - n, "%s%02x", i ? "," : "", bytes[i]));
}

// Read at each stream start (a few times a second at most), so the switch
// follows the environment of the moment.
bool stream_bisect_env() {
    // Unset, empty and exactly "0" mean off; any other text, even "00", means on.
    const char *e = std::getenv("PSX_RB_CD_BISECT");
    return e && e[0] && std::strcmp(e, "0") != 0;
}

}  // namespace

namespace cdrom_detail {

// Runs for every traced access, so it only copies. Decoding waits until cdrom_debug_get_trace is
// given a ring pointer, and has to work from this record alone because g has moved on by then.
void trace_cdrom(uint8_t kind, int32_t aux, int32_t value, uint8_t width) {
    const uint64_t seq = s_trace_seq++;
    TraceRecord &r = s_records[seq % CDROM_TRACE_SIZE];
    r.seq = seq;
    r.aux = aux;
    r.value = value;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.frame = host_frame();
    r.i_stat = i_stat;
    r.cycle = now();
    r.clock_lag = g_cdrom_clock_lag;
    r.kind = kind;
    r.width = width;
    r.fifo_pos = g.fifo.pos;
    r.fifo_size = g.fifo.size;
    std::memcpy(r.head, &g, kTraceHeadBytes);
    // The ring is far larger than the caches: the lines of a record a few
    // accesses on are fetched now, so that they have arrived when it is
    // written.
    const TraceRecord &ahead = s_records[(seq + kTracePrefetchAhead) % CDROM_TRACE_SIZE];
    // The arguments 1 and 3 ask for the line in a state ready for writing and to be kept in the
    // caches. The second call covers the other half of the 128-byte record.
    __builtin_prefetch(&ahead, 1, 3);
    __builtin_prefetch(reinterpret_cast<const char *>(&ahead) + 64, 1, 3);
}

// Stores the command together with the controller state as it stands at the call, so what the
// entry shows depends on whether the caller has already changed g.
void record_command_history(uint8_t kind, uint8_t command, const uint8_t *params, int count) {
    const uint64_t seq = s_commands_seq++;
    CdromCommandRecord &r = s_commands[seq % CDROM_HISTORY_SIZE];
    // Slots are reused: without this, parameter and response bytes of an older command would
    // remain beyond the new counts.
    std::memset(&r, 0, sizeof r);
    r.seq = seq;
    r.cycle = now();
    r.frame = host_frame();
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.i_stat = i_stat;
    r.kind = kind;
    r.command = command;
    r.param_count = clamp_fifo_count(count);
    // With null params the count is kept and the bytes stay 0.
    if (params) std::memcpy(r.params, params, r.param_count);
    r.stat_reg = g.stat_reg;
    r.request_reg = g.request_reg;
    r.irq_enable = g.irq_enable;
    r.irq_flag = g.irq_flag;
    r.mode_reg = g.mode_reg;
    r.seek_min = g.seek_min;
    r.seek_sec = g.seek_sec;
    r.seek_sect = g.seek_sect;
    r.read_min = uint8_t(g.read_min);
    r.read_sec = uint8_t(g.read_sec);
    r.read_sect = uint8_t(g.read_sect);
    r.read_cmd = g.read_cmd;
    r.reading = uint8_t(g.reading ? 1 : 0);
    r.pending_cmd = g.pending.cmd;
    r.pending_active = uint8_t(g.pending.active ? 1 : 0);
    r.queued_cmd = g.queued_cmd.cmd;
    r.queued_valid = uint8_t(g.queued_cmd.valid ? 1 : 0);
    r.response_count = clamp_fifo_count(g.response_count);
    // Copied from the start of the response FIFO whatever the read position, so bytes the guest
    // has already taken can be included.
    std::memcpy(r.response, g.response_fifo, r.response_count);
}

// The entry keeps its own copy of the leading bytes and does not hold on to the bytes or info
// pointers.
void record_sector_history(int lba, int length, uint8_t mode, int have_raw, const uint8_t *bytes,
                           const SectorInfo *info) {
    const uint64_t seq = s_sectors_seq++;
    CdromSectorRecord &r = s_sectors[seq % CDROM_HISTORY_SIZE];
    std::memset(&r, 0, sizeof r);
    r.seq = seq;
    r.lba = lba;
    r.length = length;
    r.frame = host_frame();
    r.mode = mode;
    r.have_raw = uint8_t(have_raw ? 1 : 0);
    // Without info these fields stay 0, the same as an info whose values are all zero.
    if (info) {
        r.info.raw_mode = info->raw_mode;
        r.info.file = info->file;
        r.info.channel = info->channel;
        r.info.submode = info->submode;
        r.info.coding = info->coding;
        r.info.delivered = info->delivered;
        r.info.xa_audio = info->xa_audio;
        r.info.skipped = info->skipped;
    }
    // Only the first 128 bytes are kept, while r.length holds the length as passed: a 2048-byte
    // sector shows length 2048 and bytes_len 128. A negative length keeps no bytes.
    const int kept = length < 0 ? 0 : (length > 128 ? 128 : length);
    r.bytes_len = uint16_t(kept);
    if (bytes && kept) std::memcpy(r.bytes, bytes, size_t(kept));
}

// Flags accumulate and are not taken back. A record that has left the ring is skipped silently.
void cd_timing_flag(uint64_t seq, uint8_t flag) {
    if (CdromTimingRecord *r = timing_slot(seq)) r->flags |= flag;
}

// Opens the record of a sector being processed now and returns its sequence number, the handle for
// the flag and INT1 calls that follow.
uint64_t cd_timing_open(int lba) {
    const uint64_t seq = s_timing_total++;
    CdromTimingRecord &r = s_timing[seq % CDROM_TIMING_SIZE];
    std::memset(&r, 0, sizeof r);
    r.seq = seq;
    r.processed = now();
    // With no deadline known the sector counts as exactly on time, so the first one after a stop
    // does not show up as late.
    r.scheduled = s_timing_next_due ? s_timing_next_due : r.processed;
    r.frame = host_frame();
    r.lba = lba;
    return seq;
}

// Opens a record and makes it the current one until cd_timing_tick_end. In between,
// cd_timing_tick_current gives its number; outside a tick it gives -1.
void cd_timing_tick_begin(int lba) { s_timing_tick_seq = int64_t(cd_timing_open(lba)); }

int64_t cd_timing_tick_current() { return s_timing_tick_seq; }

// The new deadline is stored only now, after the tick's own record has taken the previous one as
// its schedule.
void cd_timing_tick_end(uint64_t next_due) {
    s_timing_tick_seq = -1;
    s_timing_next_due = next_due;
}

// Flag 0x04 marks a held INT1 and 0x08 one that was replaced. If 7 is held when 8 arrives, 7 gets
// 0x08 and 8 gets 0x04. The old record must be flagged before the number is overwritten.
void cd_timing_int1_held(uint64_t seq) {
    // A newer sector replaces the INT1 still held back for an older one.
    if (s_timing_pending_seq >= 0) cd_timing_flag(uint64_t(s_timing_pending_seq), 0x08);
    cd_timing_flag(seq, 0x04);
    s_timing_pending_seq = int64_t(seq);
}

// Hands over the held record and forgets it, so that the next held INT1 does not mark it as lost.
// Gives -1 when nothing is held.
int64_t cd_timing_take_held() {
    const int64_t seq = s_timing_pending_seq;
    s_timing_pending_seq = -1;
    return seq;
}

void cd_timing_int1_set(int64_t seq) {
    // A negative number is accepted so that the result of cd_timing_take_held can be passed on
    // unchecked.
    if (seq < 0) return;
    if (CdromTimingRecord *r = timing_slot(uint64_t(seq))) {
        r->flags |= 0x10;
        r->int1_set = now();
    }
    // Remembered for cd_timing_int1_raised, which closes the pair. A second INT1 set before that
    // call takes the place of the first.
    s_timing_irq_seq = seq;
}

// Stamps the moment the INT1 set last was raised, then forgets it, so further calls do nothing
// until another INT1 is set.
void cd_timing_int1_raised() {
    if (s_timing_irq_seq < 0) return;
    if (CdromTimingRecord *r = timing_slot(uint64_t(s_timing_irq_seq))) {
        // The first stamp stands, even if the same record is set and raised again.
        if (!(r->flags & 0x20)) {
            r->flags |= 0x20;
            r->int1_raised = now();
        }
    }
    s_timing_irq_seq = -1;
}

// Starts the schedule of a stream: at cycle 10000 with a first delay of 500, the first sector is
// expected at 10500. A negative delay counts as 0.
void cd_timing_stream_start(int32_t first_delay) {
    const uint32_t d = first_delay > 0 ? uint32_t(first_delay) : 0;
    s_probe.stream_starts += 1;
    s_probe.stream_start_cycles += d;
    s_timing_next_due = now() + d;
    g_core_debug_hooks.event_ring_record_aux(9, 18, int64_t(d));
    if (stream_bisect_env()) {
        std::fprintf(
            stderr,
            "tessary: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
            "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
            (unsigned long long)now(), interrupts_get_cycles_since_vblank(), int(d), g.mode_reg,
            g_disc_speed_divisor, g.read_cmd, read_lba(), g.read_min, g.read_sec, g.read_sect, g.irq_flag,
            int(cycles_until(g.irq_present_due)));
    }
}

// Without this, the first sector of a later stream could be measured against a deadline left over
// from this one.
void cd_timing_stream_stop() { s_timing_next_due = 0; }

// Moves the expected cycle of the next sector; the stream start counters are left alone, since
// this is not a new start.
void cd_timing_reschedule(uint64_t next_due) { s_timing_next_due = next_due; }

// Adds up the delays commands are scheduled with. The full delay is counted at the call, and
// nothing here takes it back if the command ends differently. Other commands are ignored.
void cd_probe_schedule(uint8_t cmd, uint64_t delay) {
    switch (cmd) {
        case 0x07:  // MotorOn
            s_probe.motor_count += 1;
            s_probe.motor_cycles += delay;
            break;
        case 0x08:  // Stop
            s_probe.stop_count += 1;
            s_probe.stop_cycles += delay;
            break;
        case 0x09:  // Pause
            s_probe.pause_count += 1;
            s_probe.pause_cycles += delay;
            break;
        // Both kinds of seek share one counter.
        case 0x15:  // SeekL
        case 0x16:  // SeekP
            s_probe.seek_count += 1;
            s_probe.seek_cycles += delay;
            break;
        default:
            break;
    }
}

// Notes one sector: it either lengthens the newest burst or begins another. An extension with no
// burst recorded yet begins one, since there is no slot to extend.
void cd_note_burst_ring(int extended) {
    const int warm = warm_route_active_valid();
    const uint32_t rate =
        warm ? uint32_t(g.warm_routes[g.warm_route_active_index].rate) : uint32_t(g_instant_max_per_frame);
    const uint64_t tick = host_ms();
    if (extended && s_burst_count > 0) {
        CdromReadBurst &b = s_bursts[(s_burst_count - 1) % int(CDROM_BURST_SIZE)];
        b.last_frame = host_frame();
        b.last_tick_ms = tick;
        b.sectors += 1;
        b.rate = rate;
        // A divisor of 0 marks a sector read under a warm route, whose rate comes from the route
        // instead of the global limit. An extension overwrites rate and divisor, so a burst shows
        // those of its last sector.
        b.divisor = warm ? 0 : uint32_t(g_disc_speed_divisor);
        return;
    }
    CdromReadBurst &b = s_bursts[s_burst_count % int(CDROM_BURST_SIZE)];
    b.first_frame = b.last_frame = host_frame();
    b.first_tick_ms = b.last_tick_ms = tick;
    b.sectors = 1;
    b.rate = rate;
    b.divisor = warm ? 0 : uint32_t(g_disc_speed_divisor);
    // Raised after the slot is filled, because the slot index above comes from the old count.
    s_burst_count += 1;
}

void cd_bisect_cmd_log(const char *tag, uint8_t command, const uint8_t *params, int count) {
    // Asked first, so that nothing is formatted or printed while bisection is inactive.
    if (!g_disc_hooks.psx_netplay_cd_bisect_active()) return;
    const int n = count < 0 ? 0 : (count > 16 ? 16 : count);
    const int rn = g.response_count < 0 ? 0 : (g.response_count > 16 ? 16 : g.response_count);
    char plist[64], rlist[64];
    byte_list(plist, sizeof plist, params, n);
    byte_list(rlist, sizeof rlist, g.response_fifo, rn);
    // There are 75 sectors to a second, and sector 0 lies at 00:02:00, hence the 150. A seek to
    // 00:02:16 gives 2 * 75 + 16 - 150 = 16. The seek fields are used here as plain binary.
    const int seek_lba = (g.seek_min * 60 + g.seek_sec) * 75 + g.seek_sect - 150;
    const int tracks = command == 0x13 ? cdrom_mounted_track_count() : 0;
    int td_lba = -1;
    // For GetTD the response is status, minute, second, the last two in BCD: 02 and 10 give 130 *
    // 75 - 150 = 9600. Any other command, or a response under three bytes, leaves -1.
    if (command == 0x14 && rn >= 3)
        td_lba = (from_bcd(g.response_fifo[1]) * 60 + from_bcd(g.response_fifo[2])) * 75 - 150;
    std::fprintf(
        stderr,
        "tessary: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
        "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
        "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
        tag, g_disc_hooks.psx_netplay_sim_tick(), (unsigned long long)now(),
        interrupts_get_cycles_since_vblank(), command, n, plist, g.stat_reg, rn, rlist, g.irq_flag,
        g.mode_reg, g.reading ? 1 : 0, g.pending.active ? 1 : 0,
        int(g.pending.active ? cycles_until(g.pending.due) : 0), g.pending.active ? g.pending.cmd : 0,
        g.seek_min, g.seek_sec, g.seek_sect, seek_lba, g.read_min, g.read_sec, g.read_sect, tracks, td_lba,
        g_disc_hooks.psx_netplay_is_resimulating() ? 1 : 0);
}

}  // namespace cdrom_detail

extern "C" {

// Returns the number of accesses recorded and, when asked for the ring, first decodes the records
// added since the last such request. The ring is a static array that a later request updates in
// place.
uint64_t cdrom_debug_get_trace(const CdromTraceEntry **ring) {
    if (ring) {
        // Only the newest CDROM_TRACE_SIZE records are still in the ring.
        uint64_t seq = s_trace_filled;
        // If nothing was decoded yet and CDROM_TRACE_SIZE + 10 accesses were recorded, decoding
        // starts at 10. Starting at 0 would decode the overwritten slots twice.
        if (s_trace_seq - seq > CDROM_TRACE_SIZE) seq = s_trace_seq - CDROM_TRACE_SIZE;
        for (; seq < s_trace_seq; ++seq)
            fill_entry(s_records[seq % CDROM_TRACE_SIZE], s_trace[seq % CDROM_TRACE_SIZE]);
        s_trace_filled = s_trace_seq;
        *ring = s_trace;
    }
    return s_trace_seq;
}

// Gives the live ring, not a copy: later commands write into it. The returned total tells how many
// slots are filled and which is the newest.
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **ring) {
    if (ring) *ring = s_commands;
    return s_commands_seq;
}

uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **ring) {
    if (ring) *ring = s_sectors;
    return s_sectors_seq;
}

void cdrom_debug_clear_trace(void) {
    std::memset(s_trace, 0, sizeof s_trace);
    std::memset(s_records, 0, sizeof s_records);
    s_trace_seq = 0;
    // Must be reset along with s_trace_seq. A value left above it would make the unsigned
    // difference in cdrom_debug_get_trace wrap, and new records would not be decoded.
    s_trace_filled = 0;
}

void cdrom_debug_clear_command_history(void) {
    std::memset(s_commands, 0, sizeof s_commands);
    s_commands_seq = 0;
}

void cdrom_debug_clear_sector_history(void) {
    std::memset(s_sectors, 0, sizeof s_sectors);
    s_sectors_seq = 0;
}

// Copies part of the last sector and returns the number of bytes copied. The info is filled first,
// so it is valid even when the result is 0, and passing a null dst is a way to ask for it alone.
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t len, uint8_t *dst,
                                      CdromLastSectorInfo *info) {
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->data_avail = g.fifo.size > (g.fifo.pos > 0 ? g.fifo.pos : 0) ? 1 : 0;
        info->data_pos = g.fifo.pos;
        info->data_size = g.fifo.size;
        info->last_sector_lba = g.last_sector_lba;
        info->last_sector_size = g.last_sector_size;
        info->last_sector_frame = g.last_sector_frame;
        info->last_sector_mode = g.last_sector_mode;
        info->last_sector_have_raw = g.last_sector_have_raw;
    }
    const int32_t size = g.last_sector_size > int32_t(kSlotBytes) ? int32_t(kSlotBytes) : g.last_sector_size;
    // A size of zero or less is turned away before it is converted to unsigned, and an offset at
    // or past the end before it is subtracted below.
    if (!dst || size <= 0 || offset >= uint32_t(size)) return 0;
    // Compared with what is left rather than by adding offset and len, which could overflow. With
    // a size of 2048, offset 2000 and len 100 copy 48 bytes.
    const uint32_t n = len < uint32_t(size) - offset ? len : uint32_t(size) - offset;
    std::memcpy(dst, g.last_sector_buffer + offset, n);
    return n;
}

uint64_t cdrom_timing_total(void) { return s_timing_total; }

// Returns 1 with a copy of the record, or 0 with out untouched when the record is not in the ring.
int cdrom_timing_record(uint64_t seq, CdromTimingRecord *out) {
    const CdromTimingRecord *r = timing_slot(seq);
    if (!r || !out) return 0;
    *out = *r;
    return 1;
}

// Begins a new statistics window. The records and their numbering stay, so sequence numbers held
// elsewhere keep their meaning.
void cdrom_timing_reset(void) {
    s_probe = TimingProbe{};
    s_probe.reset_seq = s_timing_total;
    s_probe.reset_cycle = psx_cycle_count;
}

// Writes the members without the enclosing braces, which the caller has to add. Returns the length
// of the text, without the terminator.
int cdrom_timing_stats_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    const uint64_t total = s_timing_total;
    const uint64_t window_start = total > CDROM_TIMING_SIZE ? total - CDROM_TIMING_SIZE : 0;
    // Starts at the later of the last reset and the oldest record still held.
    const uint64_t from = s_probe.reset_seq > window_start ? s_probe.reset_seq : window_start;
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, over_1x = 0;
    uint64_t pended = 0, lost = 0, dma = 0, earliest = 0, latest = 0;
    bool any = false;
    for (uint64_t s = from; s < total; ++s) {
        const CdromTimingRecord *r = timing_slot(s);
        // Only records flagged 0x01 enter the figures; the others still count in records and
        // dropped.
        if (!r || !(r->flags & 0x01)) continue;
        ++data;
        if (!any || r->scheduled < earliest) earliest = r->scheduled;
        if (!any || r->processed > latest) latest = r->processed;
        any = true;
        // Early sectors stay out of the lateness sum and the bins. Exact ones add 0 to the sum, so
        // dividing it by the late count gives the average over late sectors alone.
        if (r->processed < r->scheduled) {
            ++early;
        } else {
            const uint64_t d = r->processed - r->scheduled;
            if (d == 0)
                ++exact;
            else
                ++late;
            late_sum += d;
            if (d > late_max) late_max = d;
            // Bins by cycles late: 0, 1 to 64, 65 to 1024, 1025 to 5000, and above. A sector 64
            // cycles late goes to bin 1, one 65 late to bin 2.
            bins[d == 0 ? 0 : d <= 64 ? 1 : d <= 1024 ? 2 : d <= 5000 ? 3 : 4] += 1;
        }
        if (r->flags & 0x10) {
            ++armed;
            // A stamp before the processing cycle counts as no delay; the unsigned subtraction
            // would otherwise give a huge one.
            const uint64_t d = r->int1_set >= r->processed ? r->int1_set - r->processed : 0;
            arm_sum += d;
            if (d > arm_max) arm_max = d;
        }
        if (r->flags & 0x20) {
            ++exposed;
            const uint64_t d = r->int1_raised >= r->processed ? r->int1_raised - r->processed : 0;
            exp_sum += d;
            if (d > exp_max) exp_max = d;
            if (d > kSectorSingle) ++over_1x;
        }
        if (r->flags & 0x04) ++pended;
        if (r->flags & 0x08) ++lost;
        if (r->flags & 0x02) ++dma;
    }
    const uint64_t records = total - s_probe.reset_seq;
    // Records since the reset that the ring no longer holds, and which the loop therefore could
    // not count.
    const uint64_t dropped = records > CDROM_TIMING_SIZE ? records - CDROM_TIMING_SIZE : 0;
    const uint64_t span = any && latest > earliest ? latest - earliest : 0;
    const uint64_t window = psx_cycle_count - s_probe.reset_cycle;
    // A plain sum of the scheduled delays; where two overlap, both count in full, which is why it
    // is an upper figure.
    const uint64_t upper = s_probe.stream_start_cycles + s_probe.pause_cycles + s_probe.seek_cycles +
                           s_probe.motor_cycles + s_probe.stop_cycles;
    const int n = std::snprintf(
        buf, size_t(size),
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%"
        "llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_"
        "max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%"
        "llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":"
        "%llu,"
        "\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        (unsigned long long)s_probe.stream_starts, (unsigned long long)records, (unsigned long long)dropped,
        (unsigned long long)data, (unsigned long long)exact, (unsigned long long)early,
        (unsigned long long)late, (unsigned long long)(late ? late_sum / late : 0),
        (unsigned long long)late_max, (unsigned long long)bins[0], (unsigned long long)bins[1],
        (unsigned long long)bins[2], (unsigned long long)bins[3], (unsigned long long)bins[4],
        (unsigned long long)armed, (unsigned long long)(armed ? arm_sum / armed : 0),
        (unsigned long long)arm_max, (unsigned long long)exposed,
        (unsigned long long)(exposed ? exp_sum / exposed : 0), (unsigned long long)exp_max,
        (unsigned long long)over_1x, (unsigned long long)pended, (unsigned long long)lost,
        (unsigned long long)dma, (unsigned long long)span, (unsigned long long)window,
        (unsigned long long)s_probe.stream_starts, (unsigned long long)s_probe.stream_start_cycles,
        (unsigned long long)s_probe.pause_count, (unsigned long long)s_probe.pause_cycles,
        (unsigned long long)s_probe.seek_count, (unsigned long long)s_probe.seek_cycles,
        (unsigned long long)s_probe.motor_count, (unsigned long long)s_probe.motor_cycles,
        (unsigned long long)s_probe.stop_count, (unsigned long long)s_probe.stop_cycles,
        (unsigned long long)upper);
    // snprintf returns the length the full text would need. If 900 characters meet a size of 100,
    // the text is cut and the result is 99, so a result of size - 1 can mean an incomplete list.
    return n < 0 ? 0 : (n >= size ? size - 1 : n);
}

// Copies the newest bursts, latest first, and returns how many: the smaller of max and the number
// held.
int cdrom_get_bursts(CdromReadBurst *out, int max) {
    if (!out || max <= 0) return 0;
    int held = s_burst_count < int(CDROM_BURST_SIZE) ? s_burst_count : int(CDROM_BURST_SIZE);
    const int n = max < held ? max : held;
    // With 5 bursts started, out[0] comes from sequence 4 and out[1] from 3. Because n does not
    // exceed the count, the index stays at 0 or above.
    for (int i = 0; i < n; ++i) out[i] = s_bursts[(s_burst_count - 1 - i) % int(CDROM_BURST_SIZE)];
    return n;
}

// The total ever started, which can exceed what cdrom_get_bursts is able to return.
int cdrom_get_burst_total(void) { return s_burst_count; }

}  // extern "C"
