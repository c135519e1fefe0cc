#pragma once
// The state blob: the one format in which the whole emulated machine is
// captured and restored (save-state slots, rewind, netplay snapshots, the
// boot-time capture). A 36-byte header of nine little-endian words, then
// sections of a 16-byte head and a payload, each device writing and reading
// its own payload.
//
// The compressed forms (slot files and blobs handed to a peer) also name the
// disc in the drive (section 23) and end with a CRC-32 of everything before
// the checksum's own head (section 24); a blob that carries them is loaded
// only on that disc and only when the checksum holds. Raw captures (rewind,
// rollback) never leave the running program and carry neither, so that a
// capture every frame stays cheap. Older blobs without them still load.
//
// Capture and restore run only on the emulation thread, with the guest
// stopped between two translated blocks.

#include <stddef.h>
#include <stdint.h>

#include "core/core_savestate_hooks.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BOOT_STATE_MAGIC 0x50535842u /* "BXSP" */
#define BOOT_STATE_VERSION 9u
#define BOOT_STATE_VERSION_MODS 10u
#define BOOT_STATE_VERSION_MIN 9u
#define BOOT_STATE_VERSION_MAX 10u
#define BOOT_STATE_ABI_TAG 35u
#define BOOT_STATE_CODEGEN_VERSION 18u
#define BOOT_STATE_HEADER_BYTES 36u
#define BOOT_STATE_SECTION_HEAD_BYTES 16u
#define BOOT_STATE_MAX_BYTES 67108864u /* 64 MiB */
#define BOOT_STATE_MAX_SECTIONS 256u
#define BOOT_STATE_COMPRESS_MIN 256u
#define BOOT_STATE_VRAM_BYTES 1048576u

// The build constants carried in the header.
extern const uint32_t boot_state_codegen_hash;
extern const uint32_t boot_state_ram8_tag;
extern const uint32_t boot_state_integrity_constant;

typedef struct BootStateHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t bios_word;
    uint32_t entry_word;
    uint32_t codegen_hash;
    uint32_t abi_tag;
    uint32_t codegen_version;
    uint32_t section_count;
    uint32_t integrity;
} BootStateHeader;

typedef struct BootStateSectionHead {
    uint32_t id;
    uint32_t compressed;
    uint64_t length;
} BootStateSectionHead;

enum {
    BS_SEC_CPU = 1,
    BS_SEC_RAM = 2,
    BS_SEC_SCRATCHPAD = 3,
    BS_SEC_IRQ = 4,
    BS_SEC_TIMERS = 5,
    BS_SEC_CYCLES = 6,
    BS_SEC_GPU = 7,
    BS_SEC_VRAM = 8,
    BS_SEC_SPU = 9,
    BS_SEC_SPU_RAM = 10,
    BS_SEC_CDROM = 11,
    BS_SEC_DMA = 12,
    BS_SEC_SIO = 13,
    BS_SEC_DIRTY_RAM = 14,
    BS_SEC_MDEC = 15,
    BS_SEC_ICACHE = 16,
    BS_SEC_MOD_MEMORY = 17,
    BS_SEC_GAME_STARTED = 18,
    BS_SEC_CYCLE_SCALE = 19,
    BS_SEC_CPU_TIMING = 20,
    BS_SEC_SPU_CD = 21,
    BS_SEC_MOD_BLOCK = 22,
    BS_SEC_DISC = 23,
    BS_SEC_CHECKSUM = 24,
};

#define BS_CPU_SECTION_BYTES 524u
#define BS_CPU_TIMING_SECTION_BYTES 48u
#define BS_DISC_SECTION_BYTES 32u
#define BS_CHECKSUM_SECTION_BYTES 4u

// A restore of the CPU timing section sets g_boot_state_cpu_timing_restored
// (core_savestate_hooks.h); the core's resynchronisation after a restore
// reads and clears it.

// Writers: 1 on success, 0 on failure.
// A compressed blob published atomically at path (the previous file is left
// intact when anything fails).
int boot_state_save(const CPUState *cpu, uint32_t bios_word, uint32_t entry_word, const char *path);
// A compressed blob in a malloc'd buffer handed to the caller.
int boot_state_save_buffer(const CPUState *cpu, uint32_t bios_word, uint32_t entry_word, uint8_t **data,
                           size_t *len);
// A raw blob of exact size in a new malloc'd buffer; none and 0 on failure.
int boot_state_save_buffer_raw(const CPUState *cpu, uint32_t bios_word, uint32_t entry_word, uint8_t **data,
                               size_t *len);
// A raw blob into a malloc'd buffer the caller keeps between captures (both
// data and capacity empty, or both set); grown only when too small, handed
// back in every case.
int boot_state_capture_raw(const CPUState *cpu, uint32_t bios_word, uint32_t entry_word, uint8_t **data,
                           size_t *capacity, size_t *len);

// Checker and header.
int boot_state_parse_header(const uint8_t *data, size_t len, BootStateHeader *header);
int boot_state_check_buffer(const uint8_t *data, size_t len, uint32_t bios_word, uint32_t entry_word,
                            char *reason, size_t reason_size);

// The sections of a blob as stored (id, compression flag 0 raw or 1
// deflated, payload), for readers that look at a blob without restoring it.
// The magic, the section count and every head are checked against the
// blob first; fn is called only when the walk ends exactly at the blob's
// end. The number of sections, or 0 for a blob that fails a check.
typedef void (*BootStateSectionFn)(void *user, uint32_t id, uint32_t compressed, const uint8_t *data,
                                   uint64_t length);
uint32_t boot_state_walk_sections(const uint8_t *data, size_t len, BootStateSectionFn fn, void *user);

// Readers: 1 when the machine was restored.
typedef int (*BootStatePcOk)(uint32_t pc);
int boot_state_load_buffer(const uint8_t *data, size_t len, uint32_t bios_word, uint32_t entry_word,
                           CPUState *cpu);
int boot_state_load_buffer_checked(const uint8_t *data, size_t len, uint32_t bios_word, uint32_t entry_word,
                                   CPUState *cpu, BootStatePcOk pc_ok);
int boot_state_load_buffer_quiet(const uint8_t *data, size_t len, uint32_t bios_word, uint32_t entry_word,
                                 CPUState *cpu);
int boot_state_load(const char *path, uint32_t bios_word, uint32_t entry_word, CPUState *cpu);
int boot_state_load_checked(const char *path, uint32_t bios_word, uint32_t entry_word, CPUState *cpu,
                            BootStatePcOk pc_ok);

// Why the last load (any reader form) refused its blob or file, in a few
// words for the player, such as "saved from another disc" or "the file is
// damaged"; "" after a load that was not refused for what it was given.
const char *boot_state_last_refusal(void);

// VRAM mirror of raw captures.
uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);

// One-shot capture when the game proper starts.
void boot_state_set_capture(const char *path, uint32_t bios_word, uint32_t entry_word);
void boot_state_trigger_capture(CPUState *cpu);

// The integrity word this program writes now.
uint32_t boot_state_integrity_word(void);

#ifdef __cplusplus
}
#endif
