// The cache of GL textures made from HD replacement images: 4096 entries
// keyed by the image's 128-bit key, a hint table in front of the linear
// scan, a memory budget (`PSX_HD_GL_CACHE_MIB`) with least-recently-used
// eviction.
#pragma once

#include <stdint.h>

#include "gpu/gl/gl_api.h"
#include "textures/hd_texture_image.h"

namespace gl_detail {

struct HdGlEntry {
    uint64_t key_a, key_b;
    uint64_t stamp;
    GLuint tex;  // 0: free
    uint32_t pad;
    uint64_t size;
    int32_t width, height;
};
static_assert(sizeof(HdGlEntry) == 48, "cache entry is 48 bytes");

constexpr int kHdGlEntries = 4096;
constexpr int kHdGlHints = 8192;
extern HdGlEntry s_hd_gl_cache[kHdGlEntries];
extern uint16_t s_hd_gl_hint[kHdGlHints];
extern uint64_t s_hd_gl_cache_clock;
extern uint64_t s_hd_gl_cache_bytes;

// The budget in MiB for a value of `PSX_HD_GL_CACHE_MIB` (null: unset):
// 2048 by default, clamped to 64..16384.
int hd_gl_cache_mib_from(const char *value);
// Reads `PSX_HD_GL_CACHE_MIB` the first time (bring-up) and returns the
// budget in MiB.
int hd_gl_cache_budget_mib(void);
// The budget read, -1 until then.
extern int s_hd_gl_cache_mib;

// The hint slot of a key.
uint32_t hd_gl_hash(uint64_t key_a, uint64_t key_b);
// The entry holding the key, or -1; a hit stamps it and counts the draw.
int hd_gl_find(uint64_t key_a, uint64_t key_b);
// The GL texture of an image: found, or made when the image is acceptable
// and fits the budget (evicting the least recently used); 0 when the draw
// goes without it.
GLuint hd_gl_texture_for(const GpuHdTextureImage *image);
// Forgets every entry (their textures go with the context).
void hd_gl_cache_forget(void);

}  // namespace gl_detail
