// VRAM-to-VRAM copies and tracking hand-over of the DuckStation-layout
// pack: a copy into a tracked upload can re-capture it afterwards as if the
// CPU had written the copied words, and a pack created on reload takes over
// the tracked uploads and page snapshots of the pack it replaces.

#include <unordered_map>

#include "textures/duck_texture_internal.h"

extern "C" {

int duck_texture_pack_begin_copy(DuckTexturePack* pack, uint16_t src_x, uint16_t src_y, uint16_t dst_x,
                                 uint16_t dst_y, uint16_t w, uint16_t h, const uint16_t* vram,
                                 size_t vram_words) {
    using namespace duck_texture;
    if (!vram || vram_words < kVramWords || !pack) return 0;
    pack->pending_copies.clear();
    pack->copy_pending = false;
    if (w == 0 || h == 0 || uint32_t(src_x) + w > 1024 || uint32_t(src_y) + h > 512 ||
        uint32_t(dst_x) + w > 1024 || uint32_t(dst_y) + h > 512) {
        duck_texture_pack_invalidate(pack, dst_x, dst_y, w, h);
        return 0;
    }
    const Rect d{dst_x, dst_y, w, h};
    auto contains_d = [&](const Upload& u) {
        return u.rect.x <= d.x && u.rect.y <= d.y && u.rect.x + u.rect.w >= d.x + d.w &&
               u.rect.y + u.rect.h >= d.y + d.h;
    };
    try {
        if (pack->config.ConvertCopiesToWrites) {
            for (const Upload& u : pack->uploads) {
                if (!overlaps(u.rect, d)) continue;
                if (!finalize_source(*pack, *u.source, false)) {
                    pack->pending_copies.clear();
                    return 0;
                }
                if (contains_d(u))
                    pack->pending_copies.push_back(PendingCopy{u.source->rect, u.rect, u.splits});
            }
            std::vector<Upload> kept;
            kept.reserve(pack->uploads.size());
            for (Upload& u : pack->uploads)
                if (!contains_d(u)) kept.push_back(std::move(u));
            pack->uploads = std::move(kept);
        }
        duck_texture_pack_invalidate(pack, dst_x, dst_y, w, h);
        pack->copy_pending = true;
        return 1;
    } catch (...) {
        pack->pending_copies.clear();
        return 0;
    }
}

int duck_texture_pack_end_copy(DuckTexturePack* pack, const uint16_t* vram, size_t vram_words) {
    using namespace duck_texture;
    if (!pack || !pack->copy_pending || !vram || vram_words < kVramWords) return 0;
    pack->copy_pending = false;
    try {
        for (const PendingCopy& c : pack->pending_copies) {
            SourceRef source = capture_source(*pack, c.capture_rect, vram, 0);
            if (!source) {
                pack->pending_copies.clear();
                return 0;
            }
            pack->uploads.push_back(Upload{std::move(source), c.upload_rect, c.splits});
        }
    } catch (...) {
        pack->pending_copies.clear();
        return 0;
    }
    pack->pending_copies.clear();
    pack->match_cache.clear();
    ++pack->revision;
    return 1;
}

int duck_texture_pack_copy_tracking(DuckTexturePack* pack, const DuckTexturePack* old_pack) {
    using namespace duck_texture;
    if (!pack || !old_pack) return 0;
    if (pack == old_pack) return 1;
    try {
        std::vector<Upload> uploads = old_pack->uploads;
        std::vector<PageSource> pages = old_pack->page_sources;
        std::unordered_map<const Source*, SourceRef> clones;
        std::deque<SourceRef> queue;
        uint64_t bytes = 0, records = 0;
        const bool same_root = pack->root == old_pack->root;
        auto clone_of = [&](SourceRef& ref) {
            auto found = clones.find(ref.get());
            if (found == clones.end()) {
                auto copy = std::make_shared<Source>(*ref);
                copy->pack = pack;
                if (!same_root && !copy->records.empty()) copy->pending = true;
                bytes += uint64_t(copy->rect.w) * copy->rect.h * 2;
                records += copy->records.size();
                queue.push_back(copy);
                found = clones.emplace(ref.get(), std::move(copy)).first;
            }
            ref = found->second;
        };
        for (Upload& u : uploads) clone_of(u.source);
        for (PageSource& p : pages) clone_of(p.source);
        if ((!uploads.empty() || !pages.empty()) && pack->tracked_bytes_limit < bytes) return 0;
        if (duck_texture_pack_flush_dumps(pack, nullptr, 0) != 1) return 0;
        pack->uploads = std::move(uploads);
        pack->page_sources = std::move(pages);
        pack->sources = std::move(queue);
        pack->source_bytes = bytes;
        pack->palette_records = records;
        if (same_root) pack->dump_history = old_pack->dump_history;
        pack->pending_copies.clear();
        pack->copy_pending = false;
        pack->hash_cache.clear();
        pack->match_cache.clear();
        ++pack->revision;
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
