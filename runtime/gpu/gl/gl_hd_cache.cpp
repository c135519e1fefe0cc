// GL textures of HD replacement images: lookup through the hint table,
// upload with mipmaps, and least-recently-used eviction within the budget.

#include "gpu/gl/gl_hd_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_state.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

namespace gl_detail {

HdGlEntry s_hd_gl_cache[kHdGlEntries];
// Each hint holds a slot number plus one, so a zeroed table means no hints. Eviction leaves hints
// behind, so a hint is only a guess and the entry's keys must be compared before it is used.
uint16_t s_hd_gl_hint[kHdGlHints];
uint64_t s_hd_gl_cache_clock = 0;
uint64_t s_hd_gl_cache_bytes = 0;

// Null or empty text gives 2048. Text without leading digits parses as 0 and is raised to 64, and
// "100000" is lowered to 16384.
int hd_gl_cache_mib_from(const char *value) {
    long mib = 2048;
    if (value && *value) mib = std::strtol(value, nullptr, 10);
    return int(std::clamp<long>(mib, 64, 16384));
}

int s_hd_gl_cache_mib = -1;

int hd_gl_cache_budget_mib(void) {
    // The environment is read on the first call only. The clamp keeps the result at 64 or more, so
    // it cannot be mistaken for the -1 that means not read yet.
    if (s_hd_gl_cache_mib < 0) s_hd_gl_cache_mib = hd_gl_cache_mib_from(std::getenv("PSX_HD_GL_CACHE_MIB"));
    return s_hd_gl_cache_mib;
}

uint32_t hd_gl_hash(uint64_t key_a, uint64_t key_b) {
    // The shift by 51 keeps the top 13 bits of the product, so the index lies in 0..8191.
    return uint32_t(((key_a ^ (key_b * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull) >> 51);
}

namespace {

// The texture test comes first because a cleared entry has both keys 0 and would otherwise match
// an image whose keys are 0.
bool same(const HdGlEntry &e, uint64_t a, uint64_t b) { return e.tex != 0 && e.key_a == a && e.key_b == b; }

void hit(int i) {
    s_hd_gl_cache[i].stamp = ++s_hd_gl_cache_clock;
    gpu_hd_textures_note_applied();
}

// Evicts the least recently stamped entry; false when none is held.
bool evict_oldest() {
    int oldest = -1;
    for (int i = 0; i < kHdGlEntries; ++i) {
        const HdGlEntry &e = s_hd_gl_cache[i];
        if (e.tex && (oldest < 0 || e.stamp < s_hd_gl_cache[oldest].stamp)) oldest = i;
    }
    if (oldest < 0) return false;
    // Batches and queued tile or wide-surface draws may still sample it.
    flush_batches(kFlushHdEvict);
    hiw_drain();
    HdGlEntry &e = s_hd_gl_cache[oldest];
    glDeleteTextures(1, &e.tex);
    gpu_hd_textures_note_gl_cache(1);
    // The size has to be taken off before the entry is cleared, or the byte total would never
    // shrink.
    s_hd_gl_cache_bytes -= e.size;
    e = HdGlEntry{};
    return true;
}

int free_entry() {
    for (int i = 0; i < kHdGlEntries; ++i)
        if (!s_hd_gl_cache[i].tex) return i;
    return -1;
}

}  // namespace

int hd_gl_find(uint64_t key_a, uint64_t key_b) {
    const uint32_t h = hd_gl_hash(key_a, key_b);
    const int hinted = int(s_hd_gl_hint[h]) - 1;
    if (hinted >= 0 && same(s_hd_gl_cache[hinted], key_a, key_b)) {
        hit(hinted);
        return hinted;
    }
    for (int i = 0; i < kHdGlEntries; ++i) {
        if (same(s_hd_gl_cache[i], key_a, key_b)) {
            // Keys with the same hash overwrite each other's hint, which costs a scan but never
            // returns the wrong entry.
            s_hd_gl_hint[h] = uint16_t(i + 1);
            hit(i);
            return i;
        }
    }
    return -1;
}

// Returns 0 when the image cannot be held. The cache keeps ownership of the name, and a later call
// may evict and delete it.
GLuint hd_gl_texture_for(const GpuHdTextureImage *img) {
    if (!img) return 0;
    // The revision is the second key, so a changed image misses here and is uploaded as a new
    // entry, while the old one ages out.
    const int found = hd_gl_find(img->key, img->revision);
    if (found >= 0) return s_hd_gl_cache[found].tex;
    if (!img->pixels || img->width == 0 || img->height == 0 || img->span_u == 0 || img->span_v == 0 ||
        img->stride != 4 * img->width)
        return 0;
    if (int64_t(std::max(img->width, img->height)) > int64_t(s_gl_max_dim)) return 0;
    const uint64_t size = uint64_t(img->height) * img->stride;
    const uint64_t budget = uint64_t(hd_gl_cache_budget_mib()) << 20;
    // Refused before the eviction loop, since an image larger than the whole budget would empty
    // the cache and still not fit.
    if (size > budget) return 0;
    int slot = free_entry();
    // Needs both a free slot and room in the budget. With 64 MiB, a 4096x4096 image (4096 * 16384
    // bytes) fits exactly, but only after everything else is evicted. Mipmap levels are not
    // counted.
    while (slot < 0 || s_hd_gl_cache_bytes + size > budget) {
        if (!evict_oldest()) break;
        if (slot < 0) slot = free_entry();
    }
    if (slot < 0 || s_hd_gl_cache_bytes + size > budget) return 0;

    // Clears errors left by earlier calls, so that the check after the upload sees only its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(img->width), GLsizei(img->height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, img->pixels);
    p_glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (s_tex_aniso > 1) glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(s_tex_aniso));
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    // An anisotropy the driver does not know is not worth losing the image.
    GLenum err = glGetError();
    if (err == GL_INVALID_ENUM && s_tex_aniso > 1) err = glGetError();
    if (err != GL_NO_ERROR) {
        // The slot has not been filled yet, so a failed upload leaves it free and the byte total
        // unchanged.
        glDeleteTextures(1, &tex);
        while (glGetError() != GL_NO_ERROR) {
        }
        return 0;
    }
    HdGlEntry &e = s_hd_gl_cache[slot];
    e = HdGlEntry{};
    e.key_a = img->key;
    e.key_b = img->revision;
    e.stamp = ++s_hd_gl_cache_clock;
    e.tex = tex;
    e.size = size;
    e.width = int32_t(img->width);
    e.height = int32_t(img->height);
    s_hd_gl_cache_bytes += size;
    s_hd_gl_hint[hd_gl_hash(img->key, img->revision)] = uint16_t(slot + 1);
    gpu_hd_textures_note_gl_cache(0);
    gpu_hd_textures_note_applied();
    return tex;
}

// Makes no GL call: the names are dropped, not deleted. The clock runs on, which does no harm
// because only the order of stamps matters.
void hd_gl_cache_forget(void) {
    std::memset(s_hd_gl_cache, 0, sizeof s_hd_gl_cache);
    std::memset(s_hd_gl_hint, 0, sizeof s_hd_gl_hint);
    s_hd_gl_cache_bytes = 0;
}

}  // namespace gl_detail
