// The two plain records that cross between the HD texture session, the
// texture packs and the renderers: one textured draw as the packs match and
// dump it, and one replacement image as the renderer draws it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One textured draw. Texel coordinates are in the draw's texture page; a
// VRAM word holds 4 >> mode texels (4 in 4-bit, 2 in 8-bit, 1 in 15-bit).
typedef struct HdTextureDrawQuery {
    uint16_t page_x;       // texture page x in VRAM words: (texpage & 15) * 64
    uint16_t page_y;       // texture page y in rows: bit 4 of texpage * 256
    uint8_t mode;          // 0 4-bit indexed, 1 8-bit indexed, 2 15-bit direct
    uint8_t u_min;         // smallest texel u sampled, after the texture window
    uint8_t u_max;         // largest texel u
    uint8_t v_min;         // smallest texel v
    uint8_t v_max;         // largest texel v
    uint16_t clut_x;       // palette x in VRAM words, as the caller gives it
    uint16_t clut_y;       // palette row, as the caller gives it
    const uint16_t *vram;  // the CPU copy of VRAM the caller reads
    uint64_t vram_words;   // 524288 (1024 x 512)
} HdTextureDrawQuery;

// Owner of whatever an image's pixels point into; only the session knows
// what it holds.
typedef struct HdTextureImageHandle HdTextureImageHandle;

// How the renderer reads an image's pixels (GpuHdTextureImage::source).
enum {
    kHdImageNone = 0,           // no image
    kHdImageHashesPalette = 1,  // Hashes.ini pack, palette key: straight RGBA, alpha 0 transparent
    kHdImageDuckOpaque = 2,     // DuckStation layout without "ST": alpha below 128 transparent
    kHdImageDuckSemi = 3,       // DuckStation layout with "ST": alpha classes
    kHdImageComposed = 4,       // composed image: alpha 0 / 128 / 255
    kHdImageHashesIndex = 5,    // Hashes.ini pack, "index" key: red holds a palette index
};

// One replacement image. Texel (u, v) of the draw maps to image pixel
// ((u - origin_u) * width / span_u, (v - origin_v) * height / span_v).
typedef struct GpuHdTextureImage {
    const uint8_t *pixels;  // RGBA8 rows, top first; null when the renderer's cache holds the image
    uint32_t width;
    uint32_t height;
    uint32_t stride;    // bytes per row
    uint64_t key;       // identity of the image inside one revision
    uint64_t revision;  // the session's pack generation at the lookup
    int32_t origin_u;   // texel u of the image's left edge
    int32_t origin_v;   // texel v of the image's top edge
    uint32_t span_u;    // texels covered horizontally
    uint32_t span_v;    // texels covered vertically
    uint32_t source;    // one of the kHdImage values
    HdTextureImageHandle *handle;
} GpuHdTextureImage;

// What a preload of either pack kind did. Counts are of usable (not
// ambiguous) entries; failed = total - preloaded - over_cap.
typedef struct HdTexturePreloadStats {
    uint32_t total;          // usable entries
    uint32_t preloaded;      // usable entries pinned after the call, earlier ones included
    uint32_t over_cap;       // left out because the byte cap was reached
    uint32_t failed;         // unreadable, undecodable or over the decode budget
    uint32_t worker_errors;  // per-image calls that ended with an exception
    uint64_t pinned_bytes;   // RGBA bytes of every pinned image after the call
} HdTexturePreloadStats;

#ifdef __cplusplus
}
#endif
