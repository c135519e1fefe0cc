#pragma once
// Inside the data-shard provider: the in-memory shard record, shared by the
// capture/replay code and the "PDS1" file reader and writer.

#include <stdint.h>

#include <string>

// Tracked space: RAM offsets 0..0x7FFFFF, then the 1 KiB scratchpad.
#define DS_TRACK_BYTES 0x800400u
#define DS_SCRATCH_BASE 0x800000u
#define DS_REG_WORDS 19

struct DsRange {
    uint32_t offset;
    uint32_t length;
};

// One shard, allocated in one block with its ranges and bytes behind it.
struct DsRecord {
    DsRecord *next;
    uint32_t key;
    uint32_t args[4];
    uint32_t crc;
    uint32_t nread, nwrite;
    const DsRange *read_ranges;
    const uint8_t *read_bytes;
    uint32_t read_total;
    const DsRange *write_ranges;
    const uint8_t *write_bytes;
    uint32_t write_total;
    uint32_t regs[DS_REG_WORDS];  // r1..r15, r24, r25, hi, lo
    uint64_t cycles;
    uint32_t replay_count;
};

// Allocates a record with room for its ranges and bytes (null on failure).
DsRecord *ds_record_alloc(uint32_t nread, uint32_t read_total, uint32_t nwrite, uint32_t write_total);

// The shard file bytes of a record.
std::string ds_file_bytes(const DsRecord *r);
// Parses a shard file; null (nothing allocated) unless the magic and key
// match, every range lies inside the tracked space, ranges ascend without
// overlapping, their lengths add up to the header's totals and the file is
// exactly as long as its stated content.
DsRecord *ds_file_parse(const uint8_t *data, uint64_t size, uint32_t key);
