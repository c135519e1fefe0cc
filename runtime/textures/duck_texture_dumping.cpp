// Texture dumping of the DuckStation-layout pack: draws are recorded
// against the snapshots they sample, and each distinct use becomes an RGBA
// image queued for the worker under the name a replacement must carry.
// Names already queued are remembered so no texture is dumped twice.

#include <algorithm>

#include "textures/duck_texture_internal.h"

namespace duck_texture {
namespace {

// Adding 15, just under half of 31, before the division rounds to the nearest value: 0 stays 0, 16
// gives 4095 / 31 = 132 and 31 gives 255.
uint8_t widen5(uint32_t v) { return uint8_t((v * 255 + 15) / 31); }

// g counts words from the snapshot's corner and must lie inside the snapshot; t is the number of
// texels packed in a word, so the image is g.w * t pixels wide.
std::shared_ptr<Image> convert(const Source& s, const PaletteRecord& p, const Rect& g, uint32_t t,
                               bool force_alpha) {
    auto image = std::make_shared<Image>();
    image->width = g.w * t;
    image->height = g.h;
    image->pixels.resize(size_t(image->width) * image->height * 4);
    uint8_t* out = image->pixels.data();
    for (uint32_t r = 0; r < g.h; ++r) {
        for (uint32_t c = 0; c < image->width; ++c) {
            // c / t picks the word and the shifts below pick the texel in it, lowest bits first:
            // with t = 4, column 6 reads word g.x + 1, bits 8 to 11. In mode 2 the word itself is
            // the colour.
            const uint16_t word = s.pixels[size_t(g.y + r) * s.rect.w + g.x + c / t];
            uint16_t colour = word;
            if (p.mode == 1) colour = p.palette[(word >> ((c % 2) * 8)) & 255];
            if (p.mode == 0) colour = p.palette[(word >> ((c % 4) * 4)) & 15];
            out[0] = widen5(colour & 31);
            out[1] = widen5((colour >> 5) & 31);
            out[2] = widen5((colour >> 10) & 31);
            // The zero test covers the whole word and comes before the bit 15 test, so 0x0000 is
            // transparent while 0x8000 is a visible black, at alpha 143 if the record is
            // semi-transparent and 255 if not.
            out[3] = force_alpha                               ? 255
                     : colour == 0                             ? 0
                     : (colour & 0x8000) && p.semi_transparent ? 143
                                                               : 255;
            out += 4;
        }
    }
    return image;
}

// The set answers lookups and the deque keeps the age, so both must hold the same names. The name
// must not be in the set yet: a second copy in the deque would evict it too early. An evicted name
// can be queued again.
void remember(DumpHistory& history, const std::string& name) {
    if (history.names.size() >= kMaxDumpHistory) {
        history.names.erase(history.order.front());
        history.order.pop_front();
    }
    history.names.insert(name);
    history.order.push_back(name);
}

}  // namespace

bool finalize_source(DuckTexturePack& pack, Source& source, bool checkpoint) {
    // A source tied to another pack, or to none, counts as done and is left untouched.
    if (source.pack != &pack) return true;
    const DuckTextureConfig& cfg = pack.config;
    bool ok = true;
    for (const PaletteRecord& p : source.records) {
        const uint32_t t = p.mode == 0 ? 4 : p.mode == 1 ? 2 : 1;
        if (p.mode == 2 && !cfg.DumpC16Textures) continue;
        Rect g = p.rect;
        if (source.kind == 1 && cfg.DumpFullTexturePages) g = Rect{0, 0, source.rect.w, source.rect.h};
        // The thresholds are compared in texels, not words: a 4-bit rectangle 3 words wide counts
        // as 12 and fails a width threshold of 16.
        if (g.w * t < cfg.DumpTextureWidthThreshold || g.h < cfg.DumpTextureHeightThreshold) continue;
        DuckTextureKey key{};
        // An upload keeps its stored hash whichever part was drawn, and the offset and size fields
        // tell the parts apart. A page is hashed over g alone.
        key.texture_hash = source.kind == 0 ? source.hash : snapshot_hash(source, g);
        key.palette_hash = p.palette_hash;
        key.source_width = uint16_t(source.rect.w);
        key.source_height = uint16_t(source.rect.h);
        key.offset_x = uint16_t(g.x * t);
        key.offset_y = uint16_t(g.y);
        key.width = uint16_t(g.w * t);
        key.height = uint16_t(g.h);
        key.kind = source.kind;
        key.mode = p.mode;
        key.semitransparent = cfg.DumpTextureForceAlphaChannel ? 0 : p.semi_transparent ? 1 : 0;
        key.palette_max = p.mode == 0 ? 15 : p.mode == 1 ? 255 : 0;
        if (p.mode < 2 && cfg.ReducePaletteRange) {
            // The bounds start inverted so that the first index read sets both.
            uint32_t lo = 255, hi = 0;
            const uint32_t bits = p.mode == 0 ? 4 : 8, mask = p.mode == 0 ? 15 : 255;
            for (uint32_t r = 0; r < g.h; ++r)
                for (uint32_t c = 0; c < g.w; ++c) {
                    const uint16_t word = source.pixels[size_t(g.y + r) * source.rect.w + g.x + c];
                    for (uint32_t i = 0; i < t; ++i) {
                        const uint32_t index = (word >> (i * bits)) & mask;
                        lo = std::min(lo, index);
                        hi = std::max(hi, index);
                    }
                }
            // Indices beyond the recorded palette are pulled back to its last entry, so with 16
            // entries an index of 200 counts as 15.
            const uint32_t top = p.palette_size ? p.palette_size - 1u : 0u;
            key.palette_min = uint8_t(std::min(lo, top));
            key.palette_max = uint8_t(std::min(hi, top));
            key.palette_hash =
                duck_texture_hash_words_le(p.palette, size_t(key.palette_max - key.palette_min) + 1);
        }
        char name[kMaxNameBytes];
        // A key that yields no name is passed over without counting as a failure, so it does not
        // hold the source pending.
        if (!duck_texture_format_name(&key, name, sizeof name)) continue;
        const std::string text(name);
        if (pack.dump_history->names.count(text)) continue;
        std::shared_ptr<const Image> image = convert(source, p, g, t, cfg.DumpTextureForceAlphaChannel);
        // The history is shared by the packs of one folder: look again after
        // the conversion before queuing.
        if (pack.dump_history->names.count(text)) continue;
        // A refused dump does not stop the loop. Its name is not remembered, so a later pass tries
        // it again while those already queued are skipped by name.
        if (queue_dump(pack, pack.dumps_dir / (text + ".png"), std::move(image), nullptr, 0) != 1) {
            ok = false;
            continue;
        }
        remember(*pack.dump_history, text);
    }
    if (!ok) return false;
    source.pending = false;
    // A checkpoint leaves the records with the source, which can still be drawn from. Otherwise
    // they are dropped, and the pack-wide count must fall by the same number.
    if (!checkpoint) {
        pack.palette_records -= source.records.size();
        source.records.clear();
    }
    return true;
}

}  // namespace duck_texture

extern "C" {

// Returns 1 when a usage was recorded, 0 when the draw is unusable or nothing was recorded, and -1
// on a failure, with the reason in message unless an argument was null.
int duck_texture_pack_dump_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                char* message, size_t size) {
    using namespace duck_texture;
    if (!pack || !query) return -1;
    Rect d;
    if (!query_rect(query, d)) return 0;
    try {
        {
            // The lock covers only the look at the error. It must be free again before recording,
            // which can lead to queue_dump and the same mutex.
            std::lock_guard<std::mutex> hold(pack->worker.lock);
            if (!pack->worker.error.empty()) {
                copy_message(message, size, pack->worker.error);
                return -1;
            }
        }
        // Marking comes before the mode 2 exit, so uploads count as used even when their draws are
        // not dumped.
        for (const Upload& u : pack->uploads)
            if (overlaps(u.rect, d)) u.source->used = true;
        if (query->mode == 2 && !pack->config.DumpC16Textures) return 0;
        bool result = false;
        if (!pack->config.DumpTexturePages) {
            // Recording may finalize sources but never changes the upload list.
            for (size_t i = 0; i < pack->uploads.size(); ++i) {
                const Upload& u = pack->uploads[i];
                if (!overlaps(u.rect, d)) continue;
                // Clips the draw to the upload. The overlap test above guarantees at least one
                // word each way, so the unsigned differences cannot wrap.
                const uint32_t x0 = std::max(u.rect.x, d.x), y0 = std::max(u.rect.y, d.y);
                const uint32_t x1 = std::min(u.rect.x + u.rect.w, d.x + d.w);
                const uint32_t y1 = std::min(u.rect.y + u.rect.h, d.y + d.h);
                // This copy keeps the snapshot alive through the call, even if recording drops
                // other references to it.
                const SourceRef source = u.source;
                if (record_usage(*pack, *source, Rect{x0, y0, x1 - x0, y1 - y0}, *query,
                                 semi_transparent != 0))
                    result = true;
            }
        } else {
            // A page is 256 texels wide, which takes 64, 128 or 256 words by mode.
            const uint32_t page_w = query->mode == 0 ? 64 : query->mode == 1 ? 128 : 256;
            SourceRef page;
            for (const PageSource& p : pack->page_sources) {
                if (p.source->rect.x != query->page_x || p.source->rect.y != query->page_y ||
                    p.mode != query->mode)
                    continue;
                // The palette position is part of the match in modes 0 and 1, so one page drawn
                // with two palettes gets two snapshots. Mode 2 has no palette and ignores it.
                if (p.mode < 2 && (p.clut_x != query->clut_x || p.clut_y != query->clut_y)) continue;
                page = p.source;
                break;
            }
            if (!page) {
                page = capture_source(*pack, Rect{query->page_x, query->page_y, page_w, 256}, query->vram, 1);
                if (page)
                    pack->page_sources.push_back(PageSource{page, query->mode, query->clut_x, query->clut_y});
            }
            if (page) result = record_usage(*pack, *page, d, *query, semi_transparent != 0);
        }
        if (!pack->dump_error.empty()) {
            copy_message(message, size, pack->dump_error);
            return -1;
        }
        ++pack->draw_count;
        // The clock is read only on every 256th counted draw. A checkpoint that falls due at draw
        // 300 therefore waits until draw 512, and a failed one leaves the due time unchanged.
        if (pack->draw_count % 256 == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= pack->next_checkpoint) {
                if (duck_texture_pack_checkpoint_dumps(pack, message, size) != 1) return -1;
                pack->next_checkpoint = now + std::chrono::seconds(1);
            }
        }
        return result ? 1 : 0;
    } catch (const std::exception& e) {
        copy_message(message, size, *e.what() ? e.what() : "texture dump allocation failed");
    } catch (...) {
        copy_message(message, size, "texture dump allocation failed");
    }
    return -1;
}

int duck_texture_pack_checkpoint_dumps(DuckTexturePack* pack, char* message, size_t size) {
    using namespace duck_texture;
    if (!pack) return -1;
    try {
        if (pack->sources.empty()) return 1;
        bool ok = true;
        // Works on a copy of the list, which holds a reference to each source and stays valid if
        // the pack's own list changes. One failure does not keep the remaining sources from being
        // tried.
        const std::deque<SourceRef> open = pack->sources;
        for (const SourceRef& s : open)
            if (s->pending && !finalize_source(*pack, *s, true)) ok = false;
        if (ok) return 1;
        copy_message(message, size, pack->dump_error);
    } catch (const std::exception& e) {
        copy_message(message, size, *e.what() ? e.what() : "texture dump checkpoint allocation failed");
    } catch (...) {
        copy_message(message, size, "texture dump checkpoint allocation failed");
    }
    return -1;
}

void duck_texture_pack_reset_dump(DuckTexturePack* pack) {
    if (!pack) return;
    duck_texture_pack_flush_dumps(pack, nullptr, 0);
    // A new history replaces the pointer instead of emptying the old one, so other packs sharing
    // it keep their names.
    pack->dump_history = std::make_shared<duck_texture::DumpHistory>();
    pack->dump_error.clear();
    // The worker writes its error under this lock. Until it is cleared,
    // duck_texture_pack_dump_draw refuses every valid draw.
    std::lock_guard<std::mutex> hold(pack->worker.lock);
    pack->worker.error.clear();
}

}  // extern "C"
