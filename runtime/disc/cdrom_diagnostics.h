// The CD-ROM controller's flight recorder: a trace of register accesses
// and state changes, the command and sector histories, per-sector timing
// records with their statistics, read bursts and a copy of the last
// sector. All rings are preallocated, always on and written in place by the
// emulation thread; readers (the debug server, netplay diagnostics, the
// host's load detection) run on that thread too.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDROM_TRACE_SIZE 65536u
#define CDROM_HISTORY_SIZE 8192u
#define CDROM_TIMING_SIZE 4096u
#define CDROM_BURST_SIZE 128u

// One trace event; kind is an ASCII letter ('C' command, 'Q' queued, 'I'
// interrupt set, 'F' raised, 'f' masked, 'R'/'W' register read/write, 'S'
// sector fetched, 's' not delivered, 'D' DMA word, 'd' CD-DA sector, 'H'
// resident read, 'M' disc selected, 'N' init, 'O' overwrite or lid open,
// 'P' held INT1 replaced, 'w' lid closed, 'X'/'a'/'A' XA decisions).
typedef struct CdromTraceEntry {
    uint64_t seq;
    int32_t aux;
    int32_t value;
    uint32_t func;
    uint32_t store_pc;
    uint32_t frame;
    uint32_t i_stat;
    uint8_t kind, width, index_reg, stat_reg, irq_enable, irq_flag;
    uint8_t param_count, response_read, response_count, data_avail;
    uint8_t request_reg, mode_reg, pending_cmd, pending_active, reading, read_cmd;
    int32_t fifo_pos;
    int32_t fifo_size;
    uint32_t pending_due_in;
    int32_t read_delay;
} CdromTraceEntry;

// One command record: kind 'C' (run, written after its first response) or
// 'Q' (queued).
typedef struct CdromCommandRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t func;
    uint32_t store_pc;
    uint32_t i_stat;
    uint8_t kind, command, param_count;
    uint8_t params[16];
    uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect;
    uint8_t read_min, read_sec, read_sect;
    uint8_t read_cmd, reading, pending_cmd, pending_active, queued_cmd, queued_valid;
    uint8_t response_count;
    uint8_t response[16];
} CdromCommandRecord;

// What the sector rules saw of one fetched sector.
typedef struct CdromSectorInfo {
    uint8_t raw_mode, file, channel, submode, coding;
    uint8_t delivered, xa_audio, skipped;
} CdromSectorInfo;

// One fetched sector (160 bytes): its first up to 128 bytes.
typedef struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba;
    int32_t length;
    uint32_t frame;
    uint8_t mode;
    uint8_t have_raw;
    CdromSectorInfo info;
    uint16_t bytes_len;
    uint8_t bytes[128];
} CdromSectorRecord;

// Timing of one sector clock tick or resident feed. Flags: 0x01 data went
// to the ring, 0x02 became current during DMA without an interrupt, 0x04
// INT1 held back, 0x08 held INT1 replaced, 0x10 INT1 set, 0x20 INT1 raised.
typedef struct CdromTimingRecord {
    uint64_t seq;
    uint64_t scheduled;
    uint64_t processed;
    uint64_t int1_set;
    uint64_t int1_raised;
    uint32_t frame;
    int32_t lba;
    uint8_t flags;
} CdromTimingRecord;

typedef struct CdromReadBurst {
    uint32_t first_frame, last_frame;
    uint64_t first_tick_ms, last_tick_ms;
    uint32_t sectors, rate, divisor;
} CdromReadBurst;

typedef struct CdromLastSectorInfo {
    uint32_t data_avail;
    int32_t data_pos;
    int32_t data_size;
    int32_t last_sector_lba;
    int32_t last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode;
    uint8_t last_sector_have_raw;
} CdromLastSectorInfo;

// The rings: the address (when ring is not null) and the count ever written.
uint64_t cdrom_debug_get_trace(const CdromTraceEntry **ring);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **ring);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **ring);
void cdrom_debug_clear_trace(void);
void cdrom_debug_clear_command_history(void);
void cdrom_debug_clear_sector_history(void);

// Copies min(len, last size - offset) bytes of the last sector from offset;
// 0 when dst is null, nothing was fetched or offset is past the end. info,
// when not null, receives the data FIFO and the last sector's description.
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t len, uint8_t *dst, CdromLastSectorInfo *info);

uint64_t cdrom_timing_total(void);
// 1 with the record while it is among the newest 4,096 and still holds seq.
int cdrom_timing_record(uint64_t seq, CdromTimingRecord *out);
void cdrom_timing_reset(void);
// The timing statistics as JSON members without braces; the length written.
int cdrom_timing_stats_json(char *buf, int size);

// The newest bursts first, at most min(max, recorded, 128); their count.
int cdrom_get_bursts(CdromReadBurst *out, int max);
int cdrom_get_burst_total(void);

// Interrupt-overwrite counters (nothing updates them; they read 0).
extern uint32_t g_cd_overwrite_count;
extern uint32_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new, g_cd_overwrite_first_frame;
extern uint32_t g_cd_overwrite_last_prev, g_cd_overwrite_last_new, g_cd_overwrite_last_frame;

#ifdef __cplusplus
}
#endif
