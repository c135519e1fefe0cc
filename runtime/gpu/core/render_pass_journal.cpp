// The render-pass VRAM journal: which VRAM writes of a pass must be saved
// first (or refused), saving those rectangles and putting them back when the
// pass is rolled back. Buffers are reused across passes so that a steady
// pass allocates nothing.

#include <cstdlib>
#include <cstring>

#include "gpu/core/render_pass_plan.h"

namespace {

bool inside(int x, int y, int w, int h, int ox, int oy, int ow, int oh) {
    return x >= ox && y >= oy && std::int64_t(x) + w <= std::int64_t(ox) + ow &&
           std::int64_t(y) + h <= std::int64_t(oy) + oh;
}

}  // namespace

int render_pass_vram_policy(const RenderPassVramJournal *j, int pass_x, int pass_y, int pass_w, int pass_h,
                            int vram_w, int vram_h, int journaling, int *x, int *y, int *w, int *h) {
    int rx = *x, ry = *y, rw = *w, rh = *h;
    if (rw <= 0 || rh <= 0) return 0;
    if (rx < 0) {
        rw += rx;
        rx = 0;
    }
    if (ry < 0) {
        rh += ry;
        ry = 0;
    }
    if (rx < vram_w && rw > vram_w - rx) rw = vram_w - rx;
    if (ry < vram_h && rh > vram_h - ry) rh = vram_h - ry;
    if (rx >= vram_w || ry >= vram_h) rw = rh = 0;
    *x = rx;
    *y = ry;
    *w = rw;
    *h = rh;
    if (rw <= 0 || rh <= 0) return 0;
    if (inside(rx, ry, rw, rh, pass_x, pass_y, pass_w, pass_h)) return 0;
    if (!journaling) return 2;
    for (int i = 0; i < j->count; ++i)
        if (inside(rx, ry, rw, rh, j->x[i], j->y[i], j->width[i], j->height[i])) return 0;
    if (j->count >= kRenderPassJournalEntries) return 2;
    if (j->count == kRenderPassJournalEntries - 1) {
        *x = 0;
        *y = 0;
        *w = vram_w;
        *h = vram_h;
    }
    return 1;
}

int render_pass_journal_add(RenderPassVramJournal *j, const std::uint16_t *vram, int stride, int x, int y,
                            int w, int h) {
    if (w <= 0 || h <= 0 || j->count >= kRenderPassJournalEntries || j->count < 0) return -1;
    const int e = j->count;
    const std::uint64_t need = std::uint64_t(w) * std::uint64_t(h);
    if (j->capacity[e] < need) {
        auto *grown = static_cast<std::uint16_t *>(std::malloc(need * sizeof(std::uint16_t)));
        if (!grown) return -1;
        std::free(j->pixels[e]);
        j->pixels[e] = grown;
        j->capacity[e] = need;
    }
    for (int row = 0; row < h; ++row)
        std::memcpy(j->pixels[e] + std::size_t(row) * w, vram + std::size_t(y + row) * stride + x,
                    std::size_t(w) * sizeof(std::uint16_t));
    j->x[e] = x;
    j->y[e] = y;
    j->width[e] = w;
    j->height[e] = h;
    j->count = e + 1;
    return e;
}

void render_pass_journal_rollback(RenderPassVramJournal *j, std::uint16_t *vram, int stride) {
    // Newest first: where entries overlap the oldest copy lands last, which
    // holds the pixels from before the pass.
    for (int e = j->count - 1; e >= 0; --e) {
        const int w = j->width[e];
        for (int row = 0; row < j->height[e]; ++row)
            std::memcpy(vram + std::size_t(j->y[e] + row) * stride + j->x[e],
                        j->pixels[e] + std::size_t(row) * w, std::size_t(w) * sizeof(std::uint16_t));
    }
    j->count = 0;
}

void render_pass_journal_free(RenderPassVramJournal *j) {
    for (int e = 0; e < kRenderPassJournalEntries; ++e) {
        std::free(j->pixels[e]);
        j->pixels[e] = nullptr;
        j->capacity[e] = 0;
    }
    j->count = 0;
}
