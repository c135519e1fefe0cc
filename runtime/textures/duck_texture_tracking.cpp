// VRAM tracking of the DuckStation-layout pack: hashed snapshots of CPU
// uploads (with optional coalescing of adjacent strips), the usage records
// of the draws that sample them, and the invalidation that forgets, splits
// or drops what a VRAM write touches.

#include <algorithm>
#include <unordered_set>

#include "textures/duck_texture_internal.h"

namespace duck_texture {
namespace {

// An upload enters through the tracking call, which first invalidates the area and then has
// capture_source copy and hash its words into a Source. The pack's source list owns that snapshot,
// oldest first, while uploads and page sources refer to it; splitting an upload makes more
// references to the same snapshot. Draws add palette records to it, and once no upload or page
// source refers to it, retire_unused finalizes and drops it. The running byte and record totals
// must change together with these lists, and cached match answers go whenever an upload they may
// rest on changes.
uint64_t snapshot_bytes(const Source& s) { return uint64_t(s.rect.w) * s.rect.h * 2; }

// The VRAM footprint of one remembered match answer: its texture page and,
// for paletted modes, the CLUT row span (cut at the right edge).
bool match_footprint_overlaps(const MatchCache& m, const Rect& r) {
    // A page is 256 texels wide, which in 16-bit VRAM words is 64 at 4 bits per texel, 128 at 8
    // bits and 256 in direct mode.
    const uint32_t page_w = m.mode == 0 ? 64 : m.mode == 1 ? 128 : 256;
    if (overlaps(Rect{m.page_x, m.page_y, page_w, 256}, r)) return true;
    if (m.mode == 2 || m.clut_x >= 1024) return false;
    // An 8-bit palette at clut_x 960 spans 64 words here, not 256, because the row ends at 1024.
    const uint32_t span = std::min<uint32_t>(m.mode == 0 ? 16 : 256, 1024 - m.clut_x);
    return overlaps(Rect{m.clut_x, m.clut_y, span, 1}, r);
}

bool page_source_overlaps(const PageSource& p, const Rect& r) {
    if (overlaps(p.source->rect, r)) return true;
    // A page source also goes stale when a write hits just a palette its draws used, even if the
    // page's own words are untouched.
    for (const PaletteRecord& rec : p.source->records)
        if (rec.mode != 2 && overlaps(Rect{rec.clut_x, rec.clut_y, rec.palette_size, 1}, r)) return true;
    return false;
}

// This read-only pass lets a write that touches nothing tracked leave the revision alone and skip
// rebuilding the lists.
bool anything_overlaps(const DuckTexturePack& pack, const Rect& r) {
    for (const Upload& u : pack.uploads)
        if (overlaps(u.rect, r)) return true;
    for (const PageSource& p : pack.page_sources)
        if (page_source_overlaps(p, r)) return true;
    for (const HashCacheEntry& h : pack.hash_cache)
        if (overlaps(h.rect, r)) return true;
    for (const MatchCache& m : pack.match_cache)
        if (match_footprint_overlaps(m, r)) return true;
    return false;
}

// Right and bottom edges are exclusive, so a rectangle contains itself.
bool contains(const Rect& outer, const Rect& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.w >= inner.x + inner.w &&
           outer.y + outer.h >= inner.y + inner.h;
}

// Drops or splits the uploads that part r touches; true when any changed.
bool invalidate_uploads(DuckTexturePack& pack, const Rect& r) {
    bool any = false;
    for (const Upload& u : pack.uploads)
        if (overlaps(u.rect, r)) any = true;
    if (!any) return false;
    std::vector<Upload> kept;
    kept.reserve(pack.uploads.size() + 4);
    bool changed = false;
    for (Upload& u : pack.uploads) {
        if (!overlaps(u.rect, r)) {
            // Earlier splits may have filled the new list, so even an untouched upload can be
            // dropped here; reporting it as a change makes the caller retire its snapshot.
            if (kept.size() < kMaxUploads)
                kept.push_back(std::move(u));
            else
                changed = true;
            continue;
        }
        changed = true;
        // With the default of 0 splits, an overlap drops the whole upload. One that the write
        // covers completely has no remainder to keep.
        if (u.splits >= pack.config.MaxVRAMWriteSplits || contains(r, u.rect)) continue;
        if (kept.size() + 4 > kMaxUploads) continue;
        // The intersection cuts the upload into strips above, below, left and right of it. For a
        // 64 x 64 upload at (0, 0) and a 32 x 32 write at (16, 16), ix and iy are 16, ir and ib
        // are 48, and the pieces are 64 x 16 at (0, 0), 64 x 16 at (0, 48), 16 x 32 at (0, 16) and
        // 16 x 32 at (48, 16).
        const uint32_t ix = std::max(u.rect.x, r.x), iy = std::max(u.rect.y, r.y);
        const uint32_t ir = std::min(u.rect.x + u.rect.w, r.x + r.w);
        const uint32_t ib = std::min(u.rect.y + u.rect.h, r.y + r.h);
        const Rect pieces[4] = {
            {u.rect.x, u.rect.y, u.rect.w, iy - u.rect.y},
            {u.rect.x, ib, u.rect.w, u.rect.y + u.rect.h - ib},
            {u.rect.x, iy, ix - u.rect.x, ib - iy},
            {ir, iy, u.rect.x + u.rect.w - ir, ib - iy},
        };
        // Empty strips, as when the write reaches an edge of the upload, are left out. The pieces
        // share the full snapshot, which stays alive while one of them remains.
        for (const Rect& piece : pieces)
            if (piece.w != 0 && piece.h != 0) kept.push_back(Upload{u.source, piece, u.splits + 1});
    }
    pack.uploads = std::move(kept);
    return changed;
}

template <typename List, typename Pred>
bool remove_if_any(List& list, Pred pred) {
    const auto end = std::remove_if(list.begin(), list.end(), pred);
    // The answer must be taken before the erase, which invalidates the end iterator.
    const bool removed = end != list.end();
    list.erase(end, list.end());
    return removed;
}

// The snapshots themselves stay in the source list, so their recorded uses can still be dumped.
void forget_all(DuckTexturePack& pack) {
    pack.uploads.clear();
    pack.page_sources.clear();
    pack.hash_cache.clear();
    pack.match_cache.clear();
}

}  // namespace

// The rectangle must lie inside the 1024 x 512 VRAM, as rows are copied without a bounds check.
// Null means that the budget is too small or that room could not be made.
SourceRef capture_source(DuckTexturePack& pack, const Rect& rect, const uint16_t* vram, uint8_t kind) {
    const uint64_t bytes = uint64_t(rect.w) * rect.h * 2;
    // Without this early refusal the loop below would evict every snapshot and still find no room.
    if (pack.tracked_bytes_limit < bytes) {
        pack.dump_error = "upload snapshot exceeds bounded authoring budget";
        return nullptr;
    }
    for (;;) {
        if (pack.source_bytes + bytes <= pack.tracked_bytes_limit && pack.uploads.size() < kMaxUploads &&
            pack.sources.size() < kMaxSources) {
            auto source = std::make_shared<Source>();
            source->rect = rect;
            source->kind = kind;
            source->pack = &pack;
            source->pixels.resize(size_t(rect.w) * rect.h);
            for (uint32_t row = 0; row < rect.h; ++row)
                std::copy_n(vram + size_t(rect.y + row) * 1024 + rect.x, rect.w,
                            source->pixels.data() + size_t(row) * rect.w);
            source->hash = duck_texture_hash_words_le(source->pixels.data(), source->pixels.size());
            pack.sources.push_back(source);
            pack.source_bytes += bytes;
            return source;
        }
        if (pack.sources.empty()) return nullptr;
        // Evict the oldest snapshot, dumping its uses first.
        const SourceRef oldest = pack.sources.front();
        // A failed finalization ends the attempt before anything is removed, so the uses of the
        // oldest snapshot are not lost. The local reference keeps the snapshot alive through the
        // removals that follow.
        if (!finalize_source(pack, *oldest, false)) return nullptr;
        remove_if_any(pack.uploads, [&](const Upload& u) { return u.source == oldest; });
        remove_if_any(pack.page_sources, [&](const PageSource& p) { return p.source == oldest; });
        pack.source_bytes -= snapshot_bytes(*oldest);
        pack.sources.pop_front();
        pack.match_cache.clear();
    }
}

bool record_usage(DuckTexturePack& pack, Source& source, const Rect& rect, const HdTextureDrawQuery& query,
                  bool semi_transparent) {
    // From here on track_upload no longer merges a neighbouring strip into this snapshot, even if
    // the palette check below refuses the draw.
    source.used = true;
    PaletteRecord candidate;
    // The area is stored relative to the snapshot: a draw area at x 336 in a source at x 320 is
    // recorded at 16. It must start inside the source, or the unsigned difference wraps.
    candidate.rect = Rect{rect.x - source.rect.x, rect.y - source.rect.y, rect.w, rect.h};
    candidate.clut_x = query.clut_x;
    candidate.clut_y = query.clut_y;
    candidate.page_x = query.page_x;
    candidate.page_y = query.page_y;
    candidate.mode = query.mode;
    candidate.semi_transparent = semi_transparent;
    if (query.mode < 2) {
        if (query.clut_x % 16 != 0 || query.clut_x >= 1024 || query.clut_y >= 512) return false;
        candidate.palette_size =
            uint16_t(std::min<uint32_t>(query.mode == 0 ? 16 : 256, 1024 - query.clut_x));
        std::copy_n(query.vram + size_t(query.clut_y) * 1024 + query.clut_x, candidate.palette_size,
                    candidate.palette);
        candidate.palette_hash = duck_texture_hash_words_le(candidate.palette, candidate.palette_size);
    }
    for (PaletteRecord& rec : source.records) {
        if (rec.mode != candidate.mode || rec.palette_hash != candidate.palette_hash) continue;
        // Equal hashes are confirmed word by word, so two palettes that collide do not share a
        // record.
        if (!std::equal(rec.palette, rec.palette + 256, candidate.palette)) continue;
        if (rec.mode < 2 && (rec.clut_x != candidate.clut_x || rec.clut_y != candidate.clut_y)) continue;
        Rect box = candidate.rect;
        if (rec.rect.w != 0 && rec.rect.h != 0) {
            // The record keeps one bounding box, gaps included: 16 x 16 areas at x 0 and x 32
            // become one box 48 wide.
            const uint32_t x0 = std::min(rec.rect.x, box.x), y0 = std::min(rec.rect.y, box.y);
            const uint32_t x1 = std::max(rec.rect.x + rec.rect.w, box.x + box.w);
            const uint32_t y1 = std::max(rec.rect.y + rec.rect.h, box.y + box.h);
            box = Rect{x0, y0, x1 - x0, y1 - y0};
        }
        const bool grew =
            box.x != rec.rect.x || box.y != rec.rect.y || box.w != rec.rect.w || box.h != rec.rect.h;
        // Repeating a draw inside the known box returns false and does not mark the source pending
        // again.
        const bool result = grew || (!rec.semi_transparent && semi_transparent);
        rec.rect = box;
        rec.semi_transparent = rec.semi_transparent || semi_transparent;
        source.pending = source.pending || result;
        return result;
    }
    if (pack.palette_records >= kMaxPaletteRecords) {
        const std::deque<SourceRef> open = pack.sources;
        // Sources are finalized oldest first, and only until one record slot is free.
        for (const SourceRef& it : open) {
            if (pack.palette_records < kMaxPaletteRecords) break;
            if (it->pack != &pack || it->records.empty()) continue;
            if (!finalize_source(pack, *it, false)) return false;
        }
        if (pack.palette_records >= kMaxPaletteRecords) {
            pack.dump_error = "palette record budget exhausted";
            return false;
        }
    }
    source.records.push_back(candidate);
    ++pack.palette_records;
    source.pending = true;
    return true;
}

// References are collected once by address, so each source costs a single lookup. A source that
// cannot be finalized stays listed, with its bytes still counted, and is tried again on the next
// call.
void retire_unused(DuckTexturePack& pack) {
    std::unordered_set<const Source*> referred;
    for (const Upload& u : pack.uploads) referred.insert(u.source.get());
    for (const PageSource& p : pack.page_sources) referred.insert(p.source.get());
    for (auto it = pack.sources.begin(); it != pack.sources.end();) {
        if (referred.count(it->get())) {
            ++it;
            continue;
        }
        if (finalize_source(pack, **it, false)) {
            pack.source_bytes -= snapshot_bytes(**it);
            it = pack.sources.erase(it);
        } else {
            // An error that is already recorded is kept, as it may say more than this general
            // text.
            if (pack.dump_error.empty()) pack.dump_error = "texture dump could not be finalized";
            ++it;
        }
    }
}

}  // namespace duck_texture

extern "C" {

int duck_texture_pack_track_upload(DuckTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                   const uint16_t* vram, size_t vram_words) {
    using namespace duck_texture;
    if (!pack) return 0;
    // Invalidation comes before the argument checks, so an upload refused below, such as one that
    // wraps past an edge, still forgets what it overwrote.
    duck_texture_pack_invalidate(pack, x, y, w, h);
    if (!vram || vram_words < kVramWords || w == 0 || h == 0 || uint32_t(x) + w > 1024 ||
        uint32_t(y) + h > 512)
        return 0;
    try {
        Rect capture{x, y, w, h};
        if (!pack->uploads.empty()) {
            const Upload& last = pack->uploads.back();
            const Rect r = last.source->rect;
            // A strip merges only to the right of or below the latest upload. A 64-word strip at x
            // 384 joins one at x 320 with the same y and height, giving a capture 128 wide. The
            // default limits of 0 turn this off, as w and h are at least 1 here.
            const bool beside =
                pack->config.MaxVRAMWriteCoalesceWidth >= w && y == r.y && h == r.h && x == r.x + r.w;
            const bool below =
                pack->config.MaxVRAMWriteCoalesceHeight >= h && x == r.x && w == r.w && y == r.y + r.h;
            if (last.splits == 0 && !last.source->used && (beside || below)) {
                const uint32_t x0 = std::min<uint32_t>(r.x, x), y0 = std::min<uint32_t>(r.y, y);
                const uint32_t x1 = std::max<uint32_t>(r.x + r.w, uint32_t(x) + w);
                const uint32_t y1 = std::max<uint32_t>(r.y + r.h, uint32_t(y) + h);
                capture = Rect{x0, y0, x1 - x0, y1 - y0};
                // The old strip is released before the larger area is captured from VRAM, so its
                // bytes do not count twice. The reference last dangles after the pop; the code
                // below uses the copied rectangle.
                pack->uploads.pop_back();
                retire_unused(*pack);
            }
        }
        SourceRef source = capture_source(*pack, capture, vram, 0);
        if (!source) return 0;
        pack->uploads.push_back(Upload{std::move(source), capture, 0});
        pack->match_cache.clear();
        return 1;
    } catch (...) {
        return 0;
    }
}

void duck_texture_pack_invalidate(DuckTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    using namespace duck_texture;
    if (!pack || w == 0 || h == 0) return;
    if (w > 1024 || h > 512) {
        duck_texture_pack_reset_tracking(pack);
        return;
    }
    // A write past an edge continues at 0, giving up to four parts: x 1000 with width 48 covers 24
    // words from 1000 and 24 words from 0. Parts with no width or height are skipped.
    const uint32_t xw = x % 1024u, yw = y % 512u;
    const uint32_t w1 = std::min<uint32_t>(w, 1024 - xw), w2 = w - w1;
    const uint32_t h1 = std::min<uint32_t>(h, 512 - yw), h2 = h - h1;
    const Rect parts[4] = {{xw, yw, w1, h1}, {0, yw, w2, h1}, {xw, 0, w1, h2}, {0, 0, w2, h2}};
    bool touched = false;
    for (const Rect& r : parts)
        if (r.w != 0 && r.h != 0 && anything_overlaps(*pack, r)) touched = true;
    if (!touched) return;
    ++pack->revision;
    bool changed = false;
    try {
        for (const Rect& r : parts) {
            if (r.w == 0 || r.h == 0) continue;
            if (invalidate_uploads(*pack, r)) changed = true;
            if (remove_if_any(pack->page_sources,
                              [&](const PageSource& p) { return page_source_overlaps(p, r); }))
                changed = true;
            // These two caches are not among the references retire_unused looks at, so removing
            // from them does not set changed.
            remove_if_any(pack->hash_cache, [&](const HashCacheEntry& e) { return overlaps(e.rect, r); });
            remove_if_any(pack->match_cache,
                          [&](const MatchCache& m) { return match_footprint_overlaps(m, r); });
        }
    } catch (...) {
        // An exception can strike after uploads were moved out of the old list, so all lookup
        // lists are dropped rather than used half rebuilt.
        forget_all(*pack);
        return;
    }
    if (changed) retire_unused(*pack);
}

void duck_texture_pack_reset_tracking(DuckTexturePack* pack) {
    if (!pack) return;
    const int flushed = duck_texture_pack_flush_dumps(pack, nullptr, 0);
    pack->uploads.clear();
    pack->page_sources.clear();
    pack->pending_copies.clear();
    pack->copy_pending = false;
    // Snapshots and their totals are cleared only after every dump succeeded; otherwise they stay,
    // and a later flush or retire can try them again.
    if (flushed == 1) {
        pack->sources.clear();
        pack->source_bytes = 0;
        pack->palette_records = 0;
    }
    pack->hash_cache.clear();
    pack->match_cache.clear();
    ++pack->revision;
}

}  // extern "C"
