// Resident packs for compiled-in mods: the whole sectors of chosen disc
// files plus blobs a mod derives from them, prepared from a description,
// verified against a per-user cache of "PSXRES01" files and queried from
// host memory so a mod can answer the game's CD reads at once. Plain
// linkage; refusals answer 0 or null.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PSXResidentPack PSXResidentPack;
typedef struct PSXResidentSink PSXResidentSink;

// One disc file of a pack: its path on the disc, its expected length (0 =
// none) and the expected SHA-256 of its whole sectors on the untouched disc
// (null, or 64 lowercase hexadecimal digits).
typedef struct PSXResidentSpecFile {
    const char *path;
    uint32_t expected_size;
    const char *expected_sha256;
} PSXResidentSpecFile;

// Called once per file while a pack is built; may add derived blobs with
// psx_resident_emit and answers non-zero on success.
typedef int (*PSXResidentDeriveFn)(PSXResidentSink *sink, uint32_t file, const uint8_t *bytes,
                                   uint32_t padded_size, uint32_t stock, void *user);

typedef struct PSXResidentSpec {
    uint32_t struct_size;  // at least 72, this layout's size
    const char *title;     // owner; no ".", "/", ":" or backslash
    const char *format;    // letters, digits, "_", "-" and "."
    const PSXResidentSpecFile *files;
    uint32_t file_count;      // at least 1
    uint32_t strict;          // 1: a file that differs fails the build
    uint32_t max_file_bytes;  // 0: 737280000
    PSXResidentDeriveFn derive;
    void *user;
    uint32_t keep;  // older packs of the format that pruning leaves; 0: 3
} PSXResidentSpec;

// Prepares the pack: from the cache when a verified file matches, else
// built from the disc and published. The pack belongs to the status record
// of (title, format) and stays valid until the next preparation of that
// pair; null for a refused description or a failed preparation.
PSXResidentPack *psx_resident_prepare(const PSXResidentSpec *spec);

// Inside a derive callback: adds a derived blob for file `file` of the description.
int psx_resident_emit(PSXResidentSink *sink, uint32_t file, int32_t id, const uint8_t *tag,
                      const uint8_t *bytes, uint32_t size);

uint32_t psx_resident_file_count(const PSXResidentPack *pack);
const uint8_t *psx_resident_file(const PSXResidentPack *pack, uint32_t index, uint32_t *size,
                                 uint32_t *padded_size);
uint32_t psx_resident_file_lba(const PSXResidentPack *pack, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack *pack, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack *pack);
// The bytes of `sector` inside the one file that holds it, when `bytes`
// bytes from there lie inside that file's sectors.
const uint8_t *psx_resident_find_lba(const PSXResidentPack *pack, uint32_t sector, uint32_t bytes,
                                     uint32_t *file);
uint32_t psx_resident_derived_count(const PSXResidentPack *pack);
const uint8_t *psx_resident_derived(const PSXResidentPack *pack, uint32_t index, uint32_t *file, int32_t *id,
                                    uint8_t tag[16], uint32_t *size);

// A half-open range of guest addresses.
typedef struct PSXResidentGuestRange {
    uint32_t start;
    uint32_t end;
} PSXResidentGuestRange;
// 1 when the SHA-256 of the ranges' guest bytes, hashed as one stream, is
// the 64 lowercase hexadecimal digits of `expected`.
int psx_resident_guest_ranges_match(const PSXResidentGuestRange *ranges, uint32_t count,
                                    const char *expected);

// Logs one resident read for the debug server's event report (the op text
// is copied, up to 31 bytes) and answers `served` unchanged.
uint32_t psx_resident_record(const char *op, int32_t file, uint32_t lba, uint32_t bytes, uint32_t served);

#ifdef __cplusplus
}
#endif
