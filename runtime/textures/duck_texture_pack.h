// The DuckStation-layout texture pack: replacement images named after the
// XXH3-64 hashes of the textures they replace ("texupload-" and "texpage-"
// names), a config.yaml of options and aliases, the worker thread that
// decodes replacement images into a budgeted cache and writes texture dumps
// as PNG files, and the pack's status. Every entry point has C linkage and
// tolerates a null pack.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "textures/hd_texture_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DuckTexturePack DuckTexturePack;

// The identity of one replacement or dumped texture, carried in its name.
typedef struct DuckTextureKey {
    uint64_t texture_hash;    // XXH3-64 of the texture's VRAM words
    uint64_t palette_hash;    // XXH3-64 of the palette words; 0 for 15-bit
    uint16_t source_width;    // VRAM area the texture came from, in words
    uint16_t source_height;   // ... and rows
    uint16_t offset_x;        // texture's left edge inside that area, in texels
    uint16_t offset_y;        // texture's top edge, in rows
    uint16_t width;           // texture width in texels
    uint16_t height;          // texture height in rows
    uint8_t kind;             // 0 texupload, 1 texpage
    uint8_t mode;             // 0 4-bit palette, 1 8-bit palette, 2 direct 16-bit
    uint8_t semitransparent;  // 1 when drawn semi-transparent
    uint8_t palette_min;      // lowest palette index in use
    uint8_t palette_max;      // highest palette index in use
} DuckTextureKey;

// The pack's config.yaml settings (defaults in the comments).
typedef struct DuckTextureConfig {
    uint16_t MaxVRAMWriteSplits;            // 0
    uint16_t MaxVRAMWriteCoalesceWidth;     // 0
    uint16_t MaxVRAMWriteCoalesceHeight;    // 0
    uint16_t DumpTextureWidthThreshold;     // 16
    uint16_t DumpTextureHeightThreshold;    // 16
    uint16_t DumpVRAMWriteWidthThreshold;   // 128
    uint16_t DumpVRAMWriteHeightThreshold;  // 128
    bool DumpTexturePages;                  // false
    bool DumpFullTexturePages;              // false
    bool DumpTextureForceAlphaChannel;      // false
    bool DumpVRAMWriteForceAlphaChannel;    // true
    bool DumpC16Textures;                   // false
    bool ReducePaletteRange;                // true
    bool ConvertCopiesToWrites;             // false
    bool ReplacementScaleLinearFilter;      // false
} DuckTextureConfig;

// Twelve 64-bit slots of pack status. The texts point into the pack and stay
// valid until the next info call for it; copy them at once.
typedef struct DuckTexturePackInfo {
    const char *root;               // the pack folder
    const char *diagnostic;         // notes, dump error and worker error joined by "; "
    uint64_t replacement_count;     // entries, ambiguous ones included
    uint64_t ambiguous;             // names met for more than one file
    uint64_t ignored;               // notes recorded
    uint64_t dumped_textures;       // dump jobs queued since creation
    uint64_t pending_dump_sources;  // captured sources waiting to be dumped
    uint64_t pending_dump_usages;   // their usage records
    uint64_t tracked_bytes;         // bytes of captured VRAM snapshots
    uint64_t decoded_images;        // images stored by the worker or pinned
    uint64_t decode_evictions;      // decoded images evicted for room
    uint64_t decoded_bytes;         // bytes of ready, unpinned images
} DuckTexturePackInfo;

// A counted reference to decoded pixels: valid until released, also after
// the cache evicted the image or the pack was destroyed.
typedef struct DuckTexturePixelsHandle DuckTexturePixelsHandle;

typedef struct DuckTexturePixels {
    const uint8_t *pixels;  // RGBA8 rows, top first
    uint32_t width;
    uint32_t height;
    uint32_t row_bytes;  // width * 4
    DuckTexturePixelsHandle *handle;
} DuckTexturePixels;

// One replacement that covers part of a textured draw. Coordinates are
// texels and rows of the draw's texture page.
typedef struct DuckTextureMatch {
    DuckTextureKey key;
    uint64_t entry_number;  // 1-based position in the pack's entries
    const char *path;       // the replacement file; lives as long as the pack
    int32_t origin_u;       // top-left texel of the replacement's region
    int32_t origin_v;
    uint16_t region_width;  // the region size, as in the key
    uint16_t region_height;
    int32_t covered_u;  // the part of the region the draw can sample
    int32_t covered_v;
    uint16_t covered_width;
    uint16_t covered_height;
} DuckTextureMatch;

// --- Names and hashes ---

// 1 with the key's name (no extension) in buf when the key is valid and the
// name fits in size bytes; 0 otherwise.
int duck_texture_format_name(const DuckTextureKey *key, char *buf, size_t size);
// 1 with *out filled when the file name (or an alias key without an
// extension) is a valid replacement name; 0 with *out untouched otherwise.
int duck_texture_parse_name(const char *name, DuckTextureKey *out);
// XXH3-64 of count words taken low byte first; 0 for more than 524288
// words or null words with a non-zero count.
uint64_t duck_texture_hash_words_le(const uint16_t *words, size_t count);
// XXH3-64 of the w x h words at (x, y) of the 1024 x 512 VRAM, row after
// row; 0 when the rectangle is empty or reaches past the VRAM.
uint64_t duck_texture_hash_rect(const uint16_t *vram, size_t vram_words, uint16_t x, uint16_t y, uint16_t w,
                                uint16_t h);

// --- The pack ---

// Opens the pack folder root (UTF-8; a folder named "replacements" makes
// its parent the pack folder). 1 with *out_pack set; 0 with *out_pack null
// and a one-line reason in message.
int duck_texture_pack_create(const char *root, DuckTexturePack **out_pack, char *message,
                             size_t message_size);
// Finishes the pending dumps, stops the worker and frees the pack.
void duck_texture_pack_destroy(DuckTexturePack *pack);
// Finalizes every open snapshot and waits until every queued dump is
// written. 1 when none failed; -1 with the failure in message.
int duck_texture_pack_flush_dumps(DuckTexturePack *pack, char *message, size_t size);

// --- Decode cache (entry ids are 1-based replacement numbers) ---

// 1 ready, 0 queued or decoding (or the queue is full: ask again), -1
// refused (null pack, unknown or ambiguous entry, failed decode, budget 0).
int duck_texture_pack_request_decode(DuckTexturePack *pack, uint64_t entry_id);
// 1 with *out filled, 0 absent, queued or decoding, -1 null pack or out, a
// failed entry or no memory. *out is zeroed first.
int duck_texture_pack_acquire_decoded(DuckTexturePack *pack, uint64_t entry_id, DuckTexturePixels *out);
// Drops the reference and zeroes the record; null and empty records are
// ignored.
void duck_texture_pixels_release(DuckTexturePixels *pixels);
// Sets the byte budget of decoded images and evicts down to it.
void duck_texture_pack_set_decode_budget(DuckTexturePack *pack, uint64_t bytes);
// Decodes entries that are not ambiguous and not yet pinned into pinned,
// ready cache entries on up to `threads` threads, within cap_bytes of
// pinned RGBA in all. 1 all pinned, 0 some not, -1 null pack, pinned bytes
// already above the cap or a failure while storing. stats may be null.
int duck_texture_pack_preload(DuckTexturePack *pack, uint64_t cap_bytes, uint32_t threads,
                              HdTexturePreloadStats *stats);

// --- VRAM tracking (x, y, w, h in VRAM words and rows) ---

// Invalidates the rectangle, then snapshots it as an upload. 1 tracked, 0 not.
int duck_texture_pack_track_upload(DuckTexturePack *pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                   const uint16_t *vram, size_t vram_words);
// Forgets what a VRAM write over the rectangle (wrapping at the edges) touches.
void duck_texture_pack_invalidate(DuckTexturePack *pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
// Flushes the dumps and forgets all tracking.
void duck_texture_pack_reset_tracking(DuckTexturePack *pack);
// Brackets a VRAM-to-VRAM copy. begin: 1 when tracked (call end after the
// copy), 0 when the caller must invalidate the destination itself.
int duck_texture_pack_begin_copy(DuckTexturePack *pack, uint16_t src_x, uint16_t src_y, uint16_t dst_x,
                                 uint16_t dst_y, uint16_t w, uint16_t h, const uint16_t *vram,
                                 size_t vram_words);
int duck_texture_pack_end_copy(DuckTexturePack *pack, const uint16_t *vram, size_t vram_words);
// Takes over old_pack's tracked uploads and page snapshots. 1 done (or the
// same pack), 0 nothing transferred.
int duck_texture_pack_copy_tracking(DuckTexturePack *pack, const DuckTexturePack *old_pack);

// --- Matching ---

// The replacements covering parts of a draw, sorted. 1 found, 0 none, 2 a
// duplicate name, -1 failure (bad arguments, budgets, more than 64 or more
// than capacity).
int duck_texture_pack_match_parts(DuckTexturePack *pack, const HdTextureDrawQuery *query,
                                  int semi_transparent, DuckTextureMatch *out, size_t capacity,
                                  size_t *count);
// The one replacement covering the whole draw: 1, 0 none, 2 several, -1.
int duck_texture_pack_match_draw(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                 DuckTextureMatch *out);
int duck_texture_pack_match(DuckTexturePack *pack, const HdTextureDrawQuery *query, DuckTextureMatch *out);

// --- Dumping ---

// Records one draw for dumping: 1 a use was added, widened or marked
// semi-transparent, 0 nothing new, -1 failure with the text in message.
int duck_texture_pack_dump_draw(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                char *message, size_t size);
// Queues the dumps of snapshots with new uses, keeping the uses. 1 or -1.
int duck_texture_pack_checkpoint_dumps(DuckTexturePack *pack, char *message, size_t size);
// Flushes, then starts an empty dump history and clears the dump errors.
void duck_texture_pack_reset_dump(DuckTexturePack *pack);

// --- Status and settings ---

void duck_texture_pack_get_info(DuckTexturePack *pack, DuckTexturePackInfo *info);
void duck_texture_pack_get_config(const DuckTexturePack *pack, DuckTextureConfig *out);
int duck_texture_pack_linear_filter(const DuckTexturePack *pack);
uint64_t duck_texture_pack_revision(const DuckTexturePack *pack);

#ifdef __cplusplus
}
#endif
