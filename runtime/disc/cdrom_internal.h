// State and helpers shared by the CD-ROM controller's source files. Not for
// use outside runtime/disc.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "disc/cdrom.h"
#include "disc/iso_reader_c.h"

namespace cdrom_detail {

constexpr uint32_t kSlotBytes = 2340;
constexpr int kRingSlots = 8;
constexpr uint32_t kIrqPresentDelay = 5000;
constexpr uint32_t kSectorSingle = 451584;  // one sector at single speed
constexpr uint32_t kSectorDouble = 225792;
constexpr uint32_t kVideoFrame = 564480;       // one NTSC frame
constexpr uint64_t kLidOpenCycles = 67737600;  // two seconds
constexpr uint32_t kMinDelay = 500;

// One sector buffer: the data FIFO and each ring slot.
struct Slot {
    uint8_t data[kSlotBytes];
    int32_t size;  // 2048, 2060 or 2340 valid bytes; 0 empty
    int32_t pos;   // next byte handed out; pos >= size: consumed
};

struct Pending {
    uint8_t cmd;
    int32_t active;
    int32_t stage;
    uint64_t due;
};

struct Queued {
    uint8_t cmd;
    uint8_t params[16];
    int32_t count;
    int32_t valid;
};

struct Lid {
    uint64_t close_due;
    uint8_t lid_open;
    uint8_t shell_opened;
};

// What the XA decoder and the sector rules see of one fetched sector.
struct SectorInfo {
    uint8_t raw_mode, file, channel, submode, coding;
    uint8_t delivered, xa_audio, skipped;
};

struct WarmRoute {
    int32_t arm_lba;
    int32_t lbas[64];
    int32_t count;
    int32_t rate;
};

// Everything cdrom_init resets.
struct State {
    // What a trace entry records of the controller, first and side by side
    // (kTraceHeadBytes): a register access copies the block as it stands.
    uint8_t index_reg, stat_reg, irq_enable, irq_flag, request_reg, mode_reg, read_cmd;
    int32_t param_count;
    int32_t response_count, response_read;
    Pending pending;
    int32_t reading;
    int32_t read_delay;

    // Registers and command flow.
    uint8_t param_fifo[16];
    uint8_t response_fifo[16];
    uint64_t irq_present_due;
    int32_t intc_request_latched;
    int32_t irq_generation, intc_latched_generation;
    Queued queued_cmd;
    uint8_t filter_file, filter_channel, cd_muted;
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba, setloc_pending, setloc_seek_far;
    int32_t read_min, read_sec, read_sect;

    // Sector ring, data FIFO and the last fetched sector (their buffers
    // at the end).
    int32_t ring_write, ring_read;
    uint8_t pending_dataready, pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;
    int32_t xa_data_end_pending;
    int32_t last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
    uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
    uint64_t dataready_fires, int1_pended, int1_lost, ring_dropped, ring_starved;

    // XA and CD-DA.
    int32_t xa_stream_active;
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_hist_l[2], xa_hist_r[2];
    int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending;
    uint64_t cdda_sectors_played;

    // Lid.
    Lid lid;
    int32_t lid_irq_pending;

    // Warm routes and accelerated-speed waits.
    int32_t warm_routes_count;
    int32_t warm_route_configured, warm_route_enabled, warm_route_armed, warm_route_armed_lba;
    int32_t warm_route_active, warm_route_active_index, warm_route_next, warm_route_last_lba;
    uint64_t warm_route_matches, warm_route_mismatches, warm_route_sectors;
    uint64_t warm_route_consumer_waits, warm_route_consumer_wait_cycles;
    int32_t accel_block_accum;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;

    // Newest read burst (host frames), for load detection.
    int32_t burst_valid;
    uint32_t burst_first_frame, burst_last_frame, burst_sectors;

    // The routes and the sector buffers last: a register poll reads only
    // fields above, which then share a few cache lines.
    WarmRoute warm_routes[16];
    Slot fifo;
    Slot ring[kRingSlots];
    uint8_t last_sector_buffer[kSlotBytes];
};

extern State g;

// The leading bytes of State that a trace entry is made from.
constexpr size_t kTraceHeadBytes = offsetof(State, read_delay) + sizeof(int32_t);

// Survive cdrom_init.
extern IsoHandle g_iso;
extern uint64_t s_stream_generation;
extern int32_t g_disc_speed_divisor, g_game_divisor, g_instant_max_per_frame;
extern uint8_t cd_pending_vol[4], cd_decode_vol[4];
extern int32_t s_savestate_cd_boost_vblanks;

extern const CdromNeighbours *g_nb;
extern const CdromNeighbours kDefaultNeighbours;

uint64_t now();
// Cycles from now until `t`, 0 when `t` is unset or past, capped at 2^31 - 1.
inline uint32_t cycles_until(uint64_t t) {
    const uint64_t n = now();
    if (t == 0 || t <= n) return 0;
    const uint64_t d = t - n;
    return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(d);
}
uint32_t host_frame();

// Response FIFO and interrupts.
void resp_clear();
void resp_push(uint8_t b);
void set_irq(uint8_t type);
void present_irq();
void error_response(uint8_t e);

// Commands.
void exec_command(uint8_t cmd);
void process_pending();

// Sector reads (stream, FIFO).
int read_lba();  // LBA of the read position
void advance_read_position();
void stop_stream();
void start_read_stream(uint8_t cmd);
int read_continues_current_stream();
int read_sector_at_with_raw(int min, int sec, int sect, const uint8_t *raw);
int deliver_read_sector_with_raw(const uint8_t *raw);
void read_step(uint32_t cycles);
void held_dataready_step();
void fifo_reload();
void request_write(uint8_t v);
uint8_t fifo_read_byte();
void clear_ring_and_fifo();

// Audio.
void reset_xa();
void stop_cdda();
int maybe_deliver_xa_audio(const uint8_t *raw, int lba, const SectorInfo *info);
void process_cdda_stream(uint32_t cycles);
void play_command(const uint8_t *p, int n);
void apply_volume(int16_t *frames, uint32_t count);

// Lid and disc change.
void begin_tray_open_cycle();
void process_lid_state();
void deliver_lid_irq();

// Speed settings.
uint32_t scaled_command_delay(uint32_t base);  // MotorOn/Stop and seeks
int32_t sector_period();                       // next-sector period of the running stream
int32_t first_sector_delay();
void warm_route_match(int lba);
void warm_route_disarm();
int warm_route_active_valid();
int consumer_wait_step(uint32_t cycles);  // 1 when the read clock stands still this step
int warm_route_consumer_blocked();        // an active route waits on the guest
// The guest has a sector or an interrupt it has not taken yet.
bool consumer_behind();
// Outside a warm route, a read whose guest lags behind may hold its clock
// only when no XA stream plays, the mode asks for none of XA-ADPCM, the XA
// filter or whole sectors, and the drive does not run at its natural speed.
inline bool accel_wait_allowed() {
    return !(g.xa_stream_active || (g.mode_reg & 0x68) || g_disc_speed_divisor == 1);
}
// consumer_wait_step may hold the read clock while the guest lags behind.
// Inline: every lagged register access asks it while a read runs.
inline bool consumer_wait_possible() {
    if (g.warm_route_active) return true;
    return accel_wait_allowed() && consumer_behind();
}

// Reset of everything cdrom_init covers.
void reset_state();

// Flight recorder (cdrom_diagnostics.cpp): the trace, the command and
// sector histories, timing records with their bookkeeping, read bursts
// and the netplay bisection line.
void trace_cdrom(uint8_t kind, int32_t aux, int32_t value, uint8_t width);
void record_command_history(uint8_t kind, uint8_t command, const uint8_t *params, int count);
void record_sector_history(int lba, int length, uint8_t mode, int have_raw, const uint8_t *bytes,
                           const SectorInfo *info);
void cd_timing_flag(uint64_t seq, uint8_t flag);
uint64_t cd_timing_open(int lba);            // a new record for lba
void cd_timing_tick_begin(int lba);          // a sector clock tick starts
int64_t cd_timing_tick_current();            // its record, -1 outside a tick
void cd_timing_tick_end(uint64_t next_due);  // the tick is done; the next one's due cycle
void cd_timing_int1_held(uint64_t seq);      // that record's INT1 is held back
int64_t cd_timing_take_held();               // the held record, now presented (-1 none)
void cd_timing_int1_set(int64_t seq);        // INT1 (or INT4) set for that record
void cd_timing_int1_raised();                // the set INT1 reached the interrupt controller
void cd_timing_stream_start(int32_t first_delay);
void cd_timing_stream_stop();
// The cycle the next timing record is scheduled for; 0 for none.
void cd_timing_reschedule(uint64_t next_due);
// After a restore: the next timing record is scheduled from the live clock
// and read delay, or cleared when no stream runs.
void rebase_timing_record();
void cd_probe_schedule(uint8_t cmd, uint64_t delay);
void cd_note_burst_ring(int extended);
void cd_bisect_cmd_log(const char *tag, uint8_t command, const uint8_t *params, int count);

// Conversions.
inline uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }
inline int from_bcd(uint8_t v) { return (v >> 4) * 10 + (v & 15); }
inline uint8_t bcd_min(uint32_t f) { return static_cast<uint8_t>((f / 45000) * 16 + (f / 4500) % 10); }
inline uint8_t bcd_sec(uint32_t f) {
    return static_cast<uint8_t>(((f % 4500) / 750) * 16 + ((f % 4500) / 75) % 10);
}
inline uint8_t bcd_frame(uint32_t f) { return static_cast<uint8_t>(((f % 75) / 10) * 16 + (f % 75) % 10); }

// PSX_CD_DMA_TRACE (non-empty, not "0"): every DMA word is traced. Read
// when the drive is brought up.
extern bool g_cd_dma_trace_on;
void cd_dma_trace_read_env();

}  // namespace cdrom_detail
