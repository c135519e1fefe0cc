#pragma once
// The overlay capture store and its feeders: snapshots of guest RAM with the
// execution evidence of the code the game ran, written as the JSON document
// the background compiler reads, kept additively in a history folder and
// optionally logged in a durable addendum; snapshots taken before CD-ROM DMA
// overwrites executed code, queued to a background writer.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Store path (null or empty: "overlay_captures.json"); 0 when it is longer
// than 767 bytes. Starts the preserve writer.
int overlay_capture_set_path(const char *path);
void overlay_capture_init(const char *dir);
void overlay_capture_set_out_dir(const char *dir);
void overlay_capture_set_enabled(int on);
void overlay_capture_configure_history(int enabled, const char *persist_dir, const char *game_id);

// Writes one snapshot document and commits it: the content signature, 0 on
// failure (the caller keeps the snapshot for a retry). Bitmaps are 32-bit
// words: the executed-page bitmap of word_count words, the dispatch-entry
// and executed-PC bitmaps of 65,536 words, the three dispatch-segment
// bitmaps back to back.
uint64_t write_and_commit_snapshot(uint32_t word_count, const uint32_t *page_bitmap,
                                   const uint32_t *dispatch_entry_bitmap,
                                   const uint32_t *dispatch_segment_bitmaps,
                                   const uint32_t *executed_pc_bitmap, const uint8_t *ram, const char *reason,
                                   uint64_t sequence);

// Around CD-ROM DMA (the DMA controller's hooks) and at shutdown.
void overlay_capture_before_dma(uint32_t address, uint32_t length);
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t *data);
int overlay_capture_count(void);
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size);
void overlay_capture_write_json(void);
void overlay_capture_wait_pending(void);
// Hands the two DMA entries to the DMA controller's hook table.
void overlay_capture_attach_device_hooks(void);

#ifdef __cplusplus
}
#endif
