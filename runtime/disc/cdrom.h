// The console's CD-ROM controller: four byte-wide ports with a bank index,
// parameter and response FIFOs, the command set with its first and second
// responses, interrupt line 2, the read stream with its sector ring, data
// FIFO and DMA channel 3, XA-ADPCM and CD-DA audio into the SPU's CD input,
// the disc roster with the lid, the read-speed settings and load
// acceleration, and the controller's save-state section.
//
// One global controller, owned by the emulation thread. It moves only when
// the device clock calls cdrom_advance and says through cdrom_cycles_to_irq
// when it next needs to be stepped.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Lifecycle and guest ports.
void cdrom_init(const char *path);
uint32_t cdrom_read(uint32_t address);
// The value a read of the index/status register (0x1F801800) or of port 3
// (0x1F801803) would give, without reading it; 0 for the other ports.
int cdrom_peek_port(uint32_t address, uint32_t *out);
void cdrom_write(uint32_t address, uint32_t value);
void cdrom_advance(uint32_t cycles);
uint32_t cdrom_cycles_to_irq(uint32_t line_mask);
void cdrom_tick(void);
// 1 when stepping the controller up to its next event would only count its
// sector and audio clocks down: no deferred delivery waits for the next
// step (a queued command, a held or end interrupt, the lid), no read waits
// on the guest. A register access that moves no event may then be made with
// the controller left behind the count.
int cdrom_steps_only_count_down(void);
// Cycles the device clock stands behind the guest count during a register
// access made that way (0 otherwise): the trace records the read clock as
// it stands at the access.
extern uint32_t g_cdrom_clock_lag;
int cdrom_has_disc(void);

// DMA channel 3.
int cdrom_dma_ready(void);
// cdrom_dma_ready's answer without its effects, and its one effect alone:
// with a transfer to RAM running and the data FIFO drained, the next
// buffered sector is loaded into it (returns 1 when it was).
int cdrom_dma_ready_peek(void);
int cdrom_dma_fifo_prime(void);
uint32_t cdrom_dma_read(void);
uint32_t cdrom_dma_sector_word_count(void);

// Read-stream queries.
int32_t cdrom_get_setloc_lba(void);
int32_t cdrom_get_stream_start_lba(void);
int32_t cdrom_get_delivered_lba(void);
uint64_t cdrom_get_stream_generation(void);
int cdrom_data_read_active(void);
uint64_t cdrom_get_dataready_fires(void);
int cdrom_xa_stream_active(void);

// Disc roster and lid.
void cdrom_disc_roster_set(const char *const paths[8], int count, int selected);
int cdrom_disc_roster_count(void);
int cdrom_disc_selected(void);
const char *cdrom_disc_roster_path(int n);
int cdrom_disc_select(int n);
void debug_force_cd_reinsert(void);
uint32_t cdrom_mounted_sector_count(void);
int cdrom_mounted_track_count(void);
// The identity of the disc in the drive (iso_disc_identity), the lid open
// or not; 0 when the drive holds none.
int cdrom_disc_identity(uint8_t out[32]);

// Read timing settings and load acceleration.
void cdrom_set_game_speed(int divisor);
void cdrom_notify_game_started(void);
void cdrom_set_speed(int divisor);
void cdrom_set_instant_rate(int n);
int cdrom_get_instant_rate(void);
void cdrom_register_warm_route(int arm_lba, const int32_t *lbas, uint32_t count, int rate);
void cdrom_warm_route_set_enabled(int on);
int cdrom_warm_route_stats_json(char *buf, int size);
int cdrom_resident_complete_read(uint32_t lba, uint32_t count, const uint8_t *last_sector_data,
                                 int (*deliver)(void *ctx), void *ctx);
int cdrom_resident_feed_sector(int lba, const uint8_t *data);
void cdrom_accelerate_after_savestate(void);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);
void cdrom_resync_deadlines_after_restore(void);
int cdrom_load_in_progress(void);
int cdrom_fmv_stream_pending(void);

// Save-state section.
uint32_t cdrom_snapshot_bytes(void);
int cdrom_snapshot_write(uint8_t *buf);
int cdrom_snapshot_validate(const uint8_t *buf, uint32_t len);
int cdrom_snapshot_read(const uint8_t *buf, uint32_t len);

// One-call view of the controller for diagnostics and the DMA history.
typedef struct CdromDebugSnapshot {
    uint64_t trace_seq;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect;
    uint8_t pending_cmd, queued_cmd, queued_valid, queued_count;
    uint32_t has_disc, param_count, response_read, response_count;
    uint32_t data_pos, data_avail, data_size;
    uint32_t reading, read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, cd_muted;
    int32_t read_delay;
    uint32_t irq_present_in, pending_active, pending_due_in, pending_stage;
    int32_t disc_speed_divisor;
    uint32_t i_stat;
    int32_t last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
    uint8_t pending_dataready;
} CdromDebugSnapshot;
void cdrom_debug_snapshot(CdromDebugSnapshot *out);

// What the controller calls outside itself. The default table points at
// the interrupt controller, the SPU's CD audio input, the DMA controller
// and the save-state naming; a harness may install its own table and must
// put the default back (cdrom_set_neighbours(0)).
typedef struct CdromNeighbours {
    void (*irq_raise)(uint32_t line, uint32_t value);
    void (*cd_audio_push)(const int16_t *frames, int32_t count);
    void (*cd_audio_reset)(void);
    int (*dma_transfer_active)(void);
    void (*set_disc_scope)(int disc);
} CdromNeighbours;
void cdrom_set_neighbours(const CdromNeighbours *table);

#ifdef __cplusplus
}
#endif
