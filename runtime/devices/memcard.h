#pragma once
// The two memory cards as files on the host: 128 KiB images held in memory,
// each slot bound to a card file (card1.mcd, card2.mcd by default), loaded
// at set-up or created blank, and published whole and atomically whenever a
// changed card is flushed. Optional extension bytes follow the image in the
// file and pass through an installed codec.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEMCARD_BYTES 131072u
#define MEMCARD_SECTOR_BYTES 128u
#define MEMCARD_SECTORS 1024u
#define MEMCARD_PATH_MAX 512u
#define MEMCARD_DIR_ENTRIES 15

typedef int (*MemcardExtensionCodecFn)(int slot, const void *image, char *bytes, uint32_t size);

typedef struct MemcardSlot {
    uint8_t image[MEMCARD_BYTES];
    char path[MEMCARD_PATH_MAX];
    int32_t present;
    int32_t dirty;
    uint8_t *extension;
    uint32_t extension_len;
    int32_t read_error;
    int32_t decode_rejected;
    int32_t last_flush;  // 0 written, -1 write failure, -2 flush refused
} MemcardSlot;

typedef struct MemcardSlotConfig {
    const char *path;
    int32_t enabled;
} MemcardSlotConfig;

typedef struct MemcardSummary {
    int32_t exists;
    int32_t valid;
    int32_t used_entries;
    int32_t entry_count;
    uint8_t used[MEMCARD_DIR_ENTRIES];
    int64_t mtime;
    int64_t size;
} MemcardSummary;

// Binds, loads or creates both cards. Temporaries that a killed flush left
// beside a card are removed first; a card path held by anything but a
// regular file (a FIFO, a device, a folder) is refused with one line and
// its slot stays empty.
int memcard_init_slots(const char *dir, const MemcardSlotConfig *slots);
int memcard_init(const char *dir);
int memcard_is_present(int slot);
int memcard_read_sector(int slot, uint32_t sector, uint8_t out[MEMCARD_SECTOR_BYTES]);
int memcard_write_sector(int slot, uint32_t sector, const uint8_t in[MEMCARD_SECTOR_BYTES]);
void memcard_flush(int slot);
void memcard_flush_all(void);
int memcard_last_flush_result(int slot);
void memcard_set_extension_codec(MemcardExtensionCodecFn decoder, MemcardExtensionCodecFn encoder);
int memcard_extension_codec_active(void);
int memcard_format(uint8_t *buffer);
int memcard_format_file(const char *path);
int memcard_summary_path(const char *path, MemcardSummary *out);
int memcard_export_raw(int slot, uint8_t *out);
int memcard_import_raw(int slot, const uint8_t *in);
int memcard_rebind_dir(const char *dir);
int memcard_rebind_path(int slot, const char *path);
int memcard_rebind_paths(const char *path0, const char *path1);
int memcard_reload_bound(void);
int memcard_debug_info(int slot, const char **path, uint8_t first_two_bytes[2], int *present, int *dirty);
uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t len, uint8_t *out);

#ifdef __cplusplus
}
#endif
