// The Hashes.ini texture pack: replacement PNG files named after a 64-bit
// key (texture CRC-32 << 32 | palette CRC-32), optionally labelled by a
// Hashes.ini file; the VRAM upload tracking that gives textures their keys;
// and the cache that decodes replacement images on a background thread.
// Every entry point takes the pack by pointer and tolerates a null pack.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "textures/hd_texture_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HdTexturePack HdTexturePack;

// The palette half of an "index" key: the texture under any palette.
#define HD_TEXTURE_INDEX_PALETTE 0xFFFFFFFFu

typedef struct HdTexturePackInfo {
    const char *root;             // absolute, lexically normal pack root
    const char *replacement_dir;  // the folder holding the PNG files
    uint64_t png_files;           // files named as keys, duplicates included
    uint64_t usable_keys;         // keys minus ambiguous keys
    uint64_t ambiguous_keys;      // keys named by more than one file
    uint64_t ini_entries;         // distinct keys with a value in Hashes.ini
} HdTexturePackInfo;

typedef struct HdTexturePackEntry {
    uint32_t texture_hash;
    uint32_t palette_hash;
    const char *path;  // the PNG file
    const char *name;  // the Hashes.ini value, "" when there is none
} HdTexturePackEntry;

// Opens the pack at root_text, or at $TESSARY_HD_TEXTURE_ROOT when root_text
// is null or empty. The root holds the numeric PNG files itself (Hashes.ini
// beside them or one folder up), or holds Hashes.ini and exactly one
// "*-texture-replacements" folder with them. False with *out_pack null and
// a one-line reason in err (when err and err_size are given).
bool hd_texture_pack_create(const char *root_text, HdTexturePack **out_pack, char *err, size_t err_size);

// Stops the decode worker and frees the pack. Images already handed out stay
// valid until released.
void hd_texture_pack_destroy(HdTexturePack *pack);

// Zeroes *out, then fills it. Texts point into the pack.
void hd_texture_pack_get_info(const HdTexturePack *pack, HdTexturePackInfo *out);

// FNV-1a 32 of the sorted key set, never 0 for a pack; 0 for null.
uint32_t hd_texture_pack_identity(const HdTexturePack *pack);

// -1 null pack, 0 no entry, 2 ambiguous key (out stays zero), 1 found. out
// may be null and is zeroed first.
int hd_texture_pack_lookup(const HdTexturePack *pack, uint32_t texture_hash, uint32_t palette_hash,
                           HdTexturePackEntry *out);

// Whether any entry, ambiguous or not, has this texture hash.
bool hd_texture_pack_has_texture(const HdTexturePack *pack, uint32_t texture_hash);

// CRC-32 of 16-bit words taken low byte first; 0 for no words.
uint32_t hd_texture_crc32_words_le(const uint16_t *words, size_t count);

// Palette hash of a draw: CRC-32 of the 16 (mode 0) or 256 (mode 1) palette
// words at row clut_y, columns from clut_x wrapping at 1024. 0 for 15-bit
// (mode 2), other modes, or a VRAM smaller than 1024 x 512 words.
uint32_t hd_texture_hash_clut(const uint16_t *vram, uint64_t vram_words, uint16_t clut_x, uint16_t clut_y,
                              uint8_t mode);

// --- VRAM upload tracking. Not locked: one thread at a time. ---

// A CPU-to-VRAM upload of w x h words at (x, y) completed; words holds it
// row by row. Older uploads lose what it covers. *out_hash (may be null)
// gets its CRC-32, 0 on failure. False, changing nothing, for a null pack
// or words, w outside 1-1024, h outside 1-512 or fewer than w x h words.
bool hd_texture_pack_track_upload(HdTexturePack *pack, uint32_t x, uint32_t y, uint16_t w, uint16_t h,
                                  const uint16_t *words, size_t word_count, uint32_t *out_hash);

// The rectangle was (or is about to be) overwritten by something other than
// a tracked upload: the start of an upload, a copy destination, a fill or a
// pixel write.
void hd_texture_pack_invalidate(HdTexturePack *pack, uint32_t x, uint32_t y, uint16_t w, uint16_t h);

// Forgets every upload; the serial counter carries on.
void hd_texture_pack_reset_tracking(HdTexturePack *pack);

uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack *pack);

// JSON objects, newest first and comma separated, of the uploads that still
// hold the VRAM word (x, y). Returns the number of complete objects; an
// object that does not fit is left cut and ends the list.
int hd_texture_pack_debug_uploads_at(const HdTexturePack *pack, uint32_t x, uint32_t y, char *out,
                                     size_t out_size);

// --- Draw matching ---

// The replacement of one textured draw, traced to the single tracked upload
// that still holds all of the draw's texels.
typedef struct HdTexturePackMatch {
    uint32_t texture_hash;
    uint32_t palette_hash;  // HD_TEXTURE_INDEX_PALETTE when the "index" key matched
    const char *path;       // the entry's PNG file (owned by the pack)
    const char *name;       // its Hashes.ini name (owned by the pack)
    uint64_t upload_serial;
    uint16_t upload_width;   // the covering upload, in words
    uint16_t upload_height;  // ... and rows
    uint16_t origin_x;       // position inside the upload of the word holding texel (u_min, v_min)
    uint16_t origin_y;
} HdTexturePackMatch;

// -1 invalid call, 0 no match, 1 match (*out filled), 2 ambiguous (*out
// stays zero). out may be null and is zeroed first. Not locked: call it on
// the thread that tracks uploads.
int hd_texture_pack_match(HdTexturePack *pack, const HdTextureDrawQuery *query, HdTexturePackMatch *out);

// The same for a draw given by the GPU's texture-page attribute; -1 for
// colour mode 3.
int hd_texture_pack_match_draw(HdTexturePack *pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max,
                               const uint16_t *vram, uint64_t vram_words, HdTexturePackMatch *out);

// --- Replacement image decode cache ---

// A counted reference to decoded pixels: valid until released, even after
// the cache dropped the image or the pack was destroyed.
typedef struct HdTexturePixelsHandle HdTexturePixelsHandle;

typedef struct HdTexturePixels {
    const uint8_t *pixels;  // RGBA8 rows, top first
    uint32_t width;
    uint32_t height;
    uint32_t row_bytes;  // width * 4
    HdTexturePixelsHandle *handle;
} HdTexturePixels;

// 1 ready, 0 queued or pending (or the queue is full: ask again later), -1
// refused (null pack, no usable entry, an earlier failed decode, budget 0).
int hd_texture_pack_request_decode(HdTexturePack *pack, uint32_t texture_hash, uint32_t palette_hash);

// 1 with *out filled, 0 not ready or never requested, -1 null pack or out,
// failed decode or no memory. *out is zeroed first.
int hd_texture_pack_acquire_decoded(HdTexturePack *pack, uint32_t texture_hash, uint32_t palette_hash,
                                    HdTexturePixels *out);

// Drops the reference and zeroes the record; null and empty records are
// ignored.
void hd_texture_pixels_release(HdTexturePixels *pixels);

// Sets the byte budget of on-demand images (64 MiB for a new pack) and
// evicts down to it.
void hd_texture_pack_set_decode_budget(HdTexturePack *pack, uint64_t bytes);

// Decodes usable entries not yet pinned into pinned cache items on up to
// `threads` threads, within cap_bytes of pinned RGBA in all. 1 every usable
// key pinned, 0 some are not, -1 null pack, pinned bytes already above the
// cap or a failure while storing. stats (may be null) is zeroed first.
int hd_texture_pack_preload(HdTexturePack *pack, uint64_t cap_bytes, uint32_t threads,
                            HdTexturePreloadStats *stats);

// --- Upload tracking blob "HDT1" ---

// The tracking as a blob in a malloc'd buffer (freed with free); outputs
// set to null and 0 first. A null pack gives the empty blob. False when a
// tracked upload cannot be stored within the blob's limits.
bool hd_texture_pack_tracking_state_save(const HdTexturePack *pack, uint8_t **out_data, size_t *out_size);
// Whether the blob is valid.
bool hd_texture_pack_tracking_state_check(const uint8_t *data, size_t size);
// Validates and, with a pack, installs the blob's uploads and serial. True
// when the blob was valid (also for a null pack); false changes nothing.
bool hd_texture_pack_tracking_state_load(HdTexturePack *pack, const uint8_t *data, size_t size);

#ifdef __cplusplus
}
#endif
