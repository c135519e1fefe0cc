#pragma once
// The ".ranges" manifest beside every overlay module: per translated
// function its guest address, the guest code ranges it was translated from
// and their CRC-32; the checks that decide whether the bytes now in RAM are
// still that code.

#include <stddef.h>
#include <stdint.h>

#include <vector>

#define OVERLAY_MANIFEST_MAX_RANGES 16

struct OverlayManifestEntry {
    uint32_t address;  // as written, segment bits included
    uint32_t crc;
    int32_t present;
    uint32_t range_start[OVERLAY_MANIFEST_MAX_RANGES];
    uint32_t range_len[OVERLAY_MANIFEST_MAX_RANGES];
    int32_t range_count;
};

struct OverlayManifest {
    std::vector<OverlayManifestEntry> entries;
    uint32_t segment = 0x80000000u;
    uint64_t pair_id = 0;
    int has_pair = 0;
    int provenance = 0;  // 0 none, 1 hosted-v1, 2 orphan-v1, -1 other or repeated
};

// Parses and validates manifest text; false (out unspecified) when invalid.
bool overlay_manifest_parse(const char *text, size_t len, OverlayManifest *out);
// Reads the manifest file at path (a regular file of bounded size).
bool overlay_manifest_read(const char *path, OverlayManifest *out);
// The manifest path of a module path: ".dll" replaced by ".ranges".
bool overlay_manifest_path(const char *module_path, char *out, size_t size);

// Shape of one function entry: 1 to 16 word-aligned KSEG0 ranges inside
// 8 MiB, not overlapping, holding the function's own word-aligned address.
int overlay_manifest_entry_structural_ok(const OverlayManifestEntry *e);

// A range counts when it lies below 8 MiB physical, is not empty and fits
// the RAM in use.
int overlay_range_fits(uint32_t start, uint32_t len);
// Wrapping sum of the page generations over the entry's fitting ranges.
uint32_t overlay_entry_gen_sum(const OverlayManifestEntry *e);
// 1 when every range fits, the CRC-32 of the RAM bytes of all ranges equals
// the entry's and no branch's delay slot falls outside the ranges or holds
// another branch.
int overlay_entry_code_matches(const OverlayManifestEntry *e);
// The CRC of the last code match (0 when a range did not fit).
uint32_t overlay_last_crc(void);
// The delay-slot rule over the bytes in RAM.
int ranges_delay_slots_hashed(const uint32_t *starts, const uint32_t *lengths, int count);
