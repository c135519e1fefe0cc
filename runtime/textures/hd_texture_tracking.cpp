// VRAM upload tracking of the Hashes.ini pack: which parts of VRAM still
// hold each CPU-to-VRAM upload, cut down by later uploads, copies, fills and
// pixel writes, with a 32 x 16 cell index over VRAM for cheap lookups.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "textures/hd_texture_pack_internal.h"

namespace hd_texture {
namespace {

// Edges are half-open, so rectangles that merely touch do not overlap. The all-zero bounds of an
// emptied upload overlap nothing, because no unsigned x is below 0.
bool overlaps(const Rect& r, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return r.x < x + w && x < r.x + r.w && r.y < y + h && y < r.y + r.h;
}

// Cell columns and rows a rectangle with w, h > 0 touches.
void cell_range(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t* c0, uint32_t* c1, uint32_t* r0,
                uint32_t* r1) {
    *c0 = x / 32;
    *c1 = std::min<uint32_t>(kCellColumns - 1, (x + w - 1) / 32);
    *r0 = y / 32;
    *r1 = std::min<uint32_t>(kCellRows - 1, (y + h - 1) / 32);
}

// Takes the smallest box around the remaining fragments. It may include holes, so a hit on the
// bounds still needs a test against each fragment.
void compute_bounds(Upload& u) {
    if (u.fragments.empty()) {
        u.bounds_x = u.bounds_y = u.bounds_w = u.bounds_h = 0;
        return;
    }
    uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    for (const Fragment& f : u.fragments) {
        x0 = std::min(x0, f.x);
        y0 = std::min(y0, f.y);
        x1 = std::max(x1, f.x + f.w);
        y1 = std::max(y1, f.y + f.h);
    }
    u.bounds_x = int32_t(x0);
    u.bounds_y = int32_t(y0);
    u.bounds_w = int32_t(x1 - x0);
    u.bounds_h = int32_t(y1 - y0);
}

Rect bounds_of(const Upload& u) {
    return Rect{uint32_t(u.bounds_x), uint32_t(u.bounds_y), uint32_t(u.bounds_w), uint32_t(u.bounds_h)};
}

// An empty rectangle is not ignored: an all-zero one would stretch the result to the origin.
void extend(Rect& r, const Rect& b) {
    const uint32_t x0 = std::min(r.x, b.x), y0 = std::min(r.y, b.y);
    const uint32_t x1 = std::max(r.x + r.w, b.x + b.w), y1 = std::max(r.y + r.h, b.y + b.h);
    r = Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// Splits a rectangle that crosses the VRAM edges into one to four pieces, or returns 0 for a bad
// size. For 64 x 32 at (1000, 500), the first is 24 x 12 in place, then come 40 x 12 at (0, 500),
// 24 x 20 at (1000, 0) and 40 x 20 at (0, 0). src_x and src_y give each piece's offset inside the
// upload, here (24, 12) for the last.
int physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h, Fragment out[4]) {
    if (w < 1 || w > 1024 || h < 1 || h > 512) return 0;
    const uint32_t fx = x & 1023, fy = y & 511;
    const uint32_t w1 = std::min(w, 1024 - fx), h1 = std::min(h, 512 - fy);
    int n = 0;
    out[n++] = Fragment{fx, fy, w1, h1, 0, 0};
    if (w > w1) out[n++] = Fragment{0, fy, w - w1, h1, w1, 0};
    if (h > h1) out[n++] = Fragment{fx, 0, w1, h - h1, 0, h1};
    if (w > w1 && h > h1) out[n++] = Fragment{0, 0, w - w1, h - h1, w1, h1};
    return n;
}

int physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h, Rect out[4]) {
    Fragment f[4];
    const int n = physical_fragments(x, y, w, h, f);
    for (int i = 0; i < n; ++i) out[i] = Rect{f[i].x, f[i].y, f[i].w, f[i].h};
    return n;
}

// Appends what is left of f outside r, at most four pieces, to out. f must not be an element of
// out, since a push can move the storage while f is still being read.
void subtract_fragment(const Fragment& f, const Rect& r, std::vector<Fragment>& out) {
    if (!overlaps(r, f.x, f.y, f.w, f.h)) {
        out.push_back(f);
        return;
    }
    const uint32_t top = std::max(f.y, r.y), bottom = std::min(f.y + f.h, r.y + r.h);
    const uint32_t left = std::max(f.x, r.x), right = std::min(f.x + f.w, r.x + r.w);
    // The strips above and below take the full width and the side strips only the rows between, so
    // no word is listed twice. Cutting 16 x 16 at (16, 16) from 64 x 64 at (0, 0) leaves 64 x 16,
    // 64 x 32, 16 x 16 and 32 x 16.
    if (top > f.y) out.push_back(Fragment{f.x, f.y, f.w, top - f.y, f.src_x, f.src_y});
    if (f.y + f.h > bottom)
        out.push_back(Fragment{f.x, bottom, f.w, f.y + f.h - bottom, f.src_x, f.src_y + bottom - f.y});
    if (left > f.x) out.push_back(Fragment{f.x, top, left - f.x, bottom - top, f.src_x, f.src_y + top - f.y});
    if (f.x + f.w > right)
        out.push_back(Fragment{right, top, f.x + f.w - right, bottom - top, f.src_x + right - f.x,
                               f.src_y + top - f.y});
}

// The binary search needs uploads in ascending serial order, which holds because serials only
// grow, new uploads go to the back and erasing keeps the order. The pointer is good until the list
// changes.
Upload* find_upload(HdTexturePack* pack, uint64_t serial) {
    auto it = std::lower_bound(pack->uploads.begin(), pack->uploads.end(), serial,
                               [](const Upload& u, uint64_t s) { return u.serial < s; });
    if (it == pack->uploads.end() || it->serial != serial || !it->indexed) return nullptr;
    return &*it;
}

// Enters the upload in every cell its bounds touch and notes those cells in it. An upload already
// indexed must be removed first, or its serial would be listed twice.
void upload_index_add(HdTexturePack* pack, Upload& u) {
    if (u.fragments.empty() || u.bounds_w <= 0 || u.bounds_h <= 0) return;
    u.indexed = true;
    uint32_t c0, c1, r0, r1;
    cell_range(uint32_t(u.bounds_x), uint32_t(u.bounds_y), uint32_t(u.bounds_w), uint32_t(u.bounds_h), &c0,
               &c1, &r0, &r1);
    for (uint32_t row = r0; row <= r1; ++row)
        for (uint32_t col = c0; col <= c1; ++col) {
            const uint16_t cell = upload_index_cell(col, row);
            pack->cells[cell].push_back(u.serial);
            u.cells.push_back(cell);
        }
}

void upload_index_remove(HdTexturePack* pack, Upload& u) {
    // Works from the cells noted when the upload was added, not from its bounds, so it is correct
    // even after the bounds have been recomputed.
    for (uint16_t cell : u.cells) {
        auto& list = pack->cells[cell];
        list.erase(std::remove(list.begin(), list.end(), u.serial), list.end());
    }
    u.cells.clear();
    u.indexed = false;
}

void upload_index_clear(HdTexturePack* pack) {
    for (auto& list : pack->cells) list.clear();
    for (Upload& u : pack->uploads) {
        u.cells.clear();
        u.indexed = false;
    }
}

void upload_index_rebuild(HdTexturePack* pack) {
    upload_index_clear(pack);
    pack->tracked_bounds = Rect{0, 0, 0, 0};
    bool first = true;
    for (Upload& u : pack->uploads) {
        upload_index_add(pack, u);
        // The first upload seeds the box; extending from the zero rectangle would always drag it
        // to the origin.
        if (first) {
            pack->tracked_bounds = bounds_of(u);
            first = false;
        } else {
            extend(pack->tracked_bounds, bounds_of(u));
        }
    }
}

// Yields a superset of the overlapping uploads, as sharing a cell is enough to be listed; the
// caller tests the real overlap.
void upload_index_collect(HdTexturePack* pack, const Rect* rects, int count, std::vector<uint64_t>& serials) {
    serials.clear();
    for (int i = 0; i < count; ++i) {
        const Rect& r = rects[i];
        if (r.w == 0 || r.h == 0) continue;
        uint32_t c0, c1, r0, r1;
        cell_range(r.x, r.y, r.w, r.h, &c0, &c1, &r0, &r1);
        for (uint32_t row = r0; row <= r1; ++row)
            for (uint32_t col = c0; col <= c1; ++col) {
                const auto& list = pack->cells[upload_index_cell(col, row)];
                serials.insert(serials.end(), list.begin(), list.end());
            }
    }
    // An upload spanning several cells was gathered once per cell, and unique removes only
    // neighbouring duplicates, hence the sort.
    std::sort(serials.begin(), serials.end());
    serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
}

}  // namespace hd_texture

using namespace hd_texture;

extern "C" {

void hd_texture_pack_invalidate(HdTexturePack* pack, uint32_t x, uint32_t y, uint16_t w, uint16_t h) {
    if (!pack || w < 1 || w > 1024 || h < 1 || h > 512) return;
    // This box encloses every tracked upload, so a rectangle clear of it can be dismissed without
    // touching the cells. Trimming does not shrink it, which costs some needless lookups but
    // misses nothing.
    const Rect& tb = pack->tracked_bounds;
    if (tb.w == 0 || tb.h == 0) return;
    const uint32_t x16 = uint16_t(x), y16 = uint16_t(y);
    // A rectangle running past an edge also covers words on the opposite side, which the plain
    // overlap test cannot see, so it takes the full path.
    const bool wraps = x16 + w > 1024 || y16 + h > 512;
    if (!wraps && !overlaps(tb, x16, y16, w, h)) return;

    Rect rects[4];
    const int n = physical_rects(x, y, w, h, rects);
    std::vector<uint64_t>& candidates = pack->collect_scratch;
    upload_index_collect(pack, rects, n, candidates);
    std::vector<Fragment>& next = pack->fragment_scratch;
    bool emptied = false;
    // Serials are looked up afresh here, since the loop edits the very cell lists they were
    // collected from.
    for (uint64_t serial : candidates) {
        Upload* u = find_upload(pack, serial);
        if (!u) continue;
        for (int i = 0; i < n; ++i) {
            const Rect& r = rects[i];
            // The bounds are read again for each rectangle because the previous one may have
            // trimmed or emptied the upload.
            if (!overlaps(bounds_of(*u), r.x, r.y, r.w, r.h)) continue;
            next.clear();
            for (const Fragment& f : u->fragments) {
                if (overlaps(r, f.x, f.y, f.w, f.h))
                    subtract_fragment(f, r, next);
                else
                    next.push_back(f);
            }
            // Swapping keeps both buffers' storage for reuse; next then holds the old fragments
            // until it is cleared.
            u->fragments.swap(next);
            compute_bounds(*u);
            upload_index_remove(pack, *u);
            if (u->fragments.empty())
                emptied = true;
            else
                upload_index_add(pack, *u);
        }
    }
    // Emptied uploads are erased only after the loop, because u points into that vector while
    // rectangles remain. The rebuild also tightens tracked_bounds.
    if (emptied) {
        auto& list = pack->uploads;
        list.erase(
            std::remove_if(list.begin(), list.end(), [](const Upload& u) { return u.fragments.empty(); }),
            list.end());
        upload_index_rebuild(pack);
    }
}

// The hash covers the first w * h words, row after row without gaps. Rejected input returns false
// and sets *out_hash to 0.
bool hd_texture_pack_track_upload(HdTexturePack* pack, uint32_t x, uint32_t y, uint16_t w, uint16_t h,
                                  const uint16_t* words, size_t word_count, uint32_t* out_hash) {
    if (out_hash) *out_hash = 0;
    if (!pack || !words || w < 1 || w > 1024 || h < 1 || h > 512 || word_count < size_t(w) * h) return false;
    const uint32_t hash = hd_texture_crc32_words_le(words, size_t(w) * h);
    // Cutting the area out of older uploads first keeps the rule that each VRAM word belongs to at
    // most one tracked upload.
    hd_texture_pack_invalidate(pack, x, y, w, h);

    Upload u;
    u.serial = pack->next_upload_serial++;
    u.hash = hash;
    u.width = w;
    u.height = h;
    Fragment f[4];
    const int n = physical_fragments(x, y, w, h, f);
    u.fragments.assign(f, f + n);
    compute_bounds(u);
    pack->uploads.push_back(std::move(u));
    // A rebuild, not just an add, because tracked_bounds must grow to take in the new upload.
    upload_index_rebuild(pack);
    if (out_hash) *out_hash = hash;
    return true;
}

// next_upload_serial is not reset, so a serial is not handed out again after a reset.
void hd_texture_pack_reset_tracking(HdTexturePack* pack) {
    if (!pack) return;
    pack->uploads.clear();
    for (auto& list : pack->cells) list.clear();
    pack->tracked_bounds = Rect{0, 0, 0, 0};
}

uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack) {
    return pack ? pack->uploads.size() : 0;
}

int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* out,
                                     size_t out_size) {
    if (!out || out_size == 0) return 0;
    out[0] = '\0';
    if (!pack) return 0;
    size_t used = 0;
    int count = 0;
    // Goes from newest to oldest and writes comma-separated objects without enclosing brackets. x
    // and y are compared as given, so they must already lie inside VRAM.
    for (auto it = pack->uploads.rbegin(); it != pack->uploads.rend(); ++it) {
        const Fragment* hit = nullptr;
        for (const Fragment& f : it->fragments)
            if (f.x <= x && x < f.x + f.w && f.y <= y && y < f.y + f.h) {
                hit = &f;
                break;
            }
        if (!hit) continue;
        const size_t room = out_size - used;
        const int len =
            std::snprintf(out + used, room,
                          "%s{\"serial\":%llu,\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,%u],"
                          "\"src\":[%u,%u],\"in_pack\":%d}",
                          count ? "," : "", (unsigned long long)it->serial, it->hash, unsigned(it->width),
                          unsigned(it->height), hit->x, hit->y, hit->w, hit->h, hit->src_x, hit->src_y,
                          hd_texture_pack_has_texture(pack, it->hash) ? 1 : 0);
        // snprintf returns the length it needed, so a value of room or more means the entry did
        // not fit; it is not counted and the listing ends.
        if (len < 0 || size_t(len) >= room) break;
        used += size_t(len);
        ++count;
    }
    return count;
}

}  // extern "C"
