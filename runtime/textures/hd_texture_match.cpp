// Draw matching of the Hashes.ini pack: a textured draw is traced to the one
// tracked upload whose surviving fragments still hold every texel it
// samples, and that upload's key (with the draw's palette, or "index")
// names the replacement.

#include <cstring>
#include <vector>

#include "textures/hd_texture_pack_internal.h"

namespace hd_texture {
namespace {

// Both ends are inclusive, so a length is hi - lo + 1.
struct Range {
    uint32_t lo, hi;
};

// One range, or two when the draw wraps past texel 255.
int texel_ranges(uint8_t lo, uint8_t hi, Range out[2]) {
    // A low end above the high one means the draw wraps: 240 to 15 becomes 240..255 and 0..15.
    if (hi >= lo) {
        out[0] = Range{lo, hi};
        return 1;
    }
    out[0] = Range{lo, 255};
    out[1] = Range{0, hi};
    return 2;
}

// Whether the upload's fragments together cover the rectangle.
bool covers(const Upload& u, const Rect& r, std::vector<Fragment>& pieces, std::vector<Fragment>& next) {
    // Starts with the whole rectangle as the uncovered part and cuts each fragment out of it. The
    // upload covers the rectangle once nothing is left, even if several fragments share the work.
    // The two vectors are scratch space the caller reuses between calls.
    pieces.assign(1, Fragment{r.x, r.y, r.w, r.h, 0, 0});
    for (const Fragment& f : u.fragments) {
        next.clear();
        const Rect cut{f.x, f.y, f.w, f.h};
        for (const Fragment& p : pieces) subtract_fragment(p, cut, next);
        pieces.swap(next);
        if (pieces.empty()) return true;
    }
    return pieces.empty();
}

}  // namespace
}  // namespace hd_texture

extern "C" {

int hd_texture_pack_match(HdTexturePack* pack, const HdTextureDrawQuery* query, HdTexturePackMatch* out) {
    using namespace hd_texture;
    // Returns -1 for unusable input, 0 for no match, 1 for a match and 2 when the choice is
    // ambiguous. `out` is filled only for 1 and is zeroed otherwise.
    if (out) std::memset(out, 0, sizeof *out);
    if (!pack || !query || query->mode > 2 || !query->vram || query->vram_words < 1024u * 512u) return -1;
    const HdTextureDrawQuery& q = *query;
    const uint32_t t = 4u >> q.mode;

    Range us[2], vs[2];
    const int nu = texel_ranges(q.u_min, q.u_max, us), nv = texel_ranges(q.v_min, q.v_max, vs);
    // Wrapping on both axes gives up to four texel rectangles, and each may be split again by
    // physical_rects. The 16 slots leave room for four pieces each.
    Rect rects[16];
    int count = 0;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i)
            count += physical_rects(q.page_x + us[i].lo / t, q.page_y + vs[j].lo,
                                    us[i].hi / t - us[i].lo / t + 1, vs[j].hi - vs[j].lo + 1, rects + count);
    if (count == 0) return -1;

    // Mode 2 has no palette, so its entries are looked up with palette 0.
    const uint32_t palette =
        q.mode == 2 ? 0 : hd_texture_hash_clut(q.vram, q.vram_words, q.clut_x, q.clut_y, q.mode);
    std::vector<uint64_t>& candidates = pack->collect_scratch;
    upload_index_collect(pack, rects, count, candidates);

    std::vector<Fragment> pieces, next;
    const EntryRecord* found_entry = nullptr;
    const Upload* found_upload = nullptr;
    for (uint64_t serial : candidates) {
        const Upload* u = find_upload(pack, serial);
        if (!u) continue;
        // An entry for the exact palette wins over the "index" entry, which serves any palette of
        // the same texture. The key lookup comes before the costlier coverage test.
        auto it = pack->entries.find(make_key(u->hash, palette));
        if (it == pack->entries.end() && q.mode != 2)
            it = pack->entries.find(make_key(u->hash, HD_TEXTURE_INDEX_PALETTE));
        if (it == pack->entries.end()) continue;
        bool all = true;
        // Every rectangle has to be covered by this one upload; partial covers from several
        // uploads are not combined.
        for (int i = 0; i < count && all; ++i) all = covers(*u, rects[i], pieces, next);
        if (!all) continue;
        // Two covering uploads with entries, or a key that several files share, leave no single
        // answer, so the search stops instead of picking one.
        if (it->second.ambiguous || found_entry) return 2;
        found_entry = &it->second;
        found_upload = u;
    }
    if (!found_entry) return 0;
    if (!out) return 1;
    out->texture_hash = found_entry->texture_hash;
    out->palette_hash = found_entry->palette_hash;
    // The path and name pointers borrow from the pack's entry and must not be used after the pack
    // is destroyed.
    out->path = found_entry->path.c_str();
    out->name = found_entry->name.c_str();
    out->upload_serial = found_upload->serial;
    out->upload_width = found_upload->width;
    out->upload_height = found_upload->height;
    // VRAM word holding the draw's first texel, wrapped to the 1024 by 512 area.
    const uint32_t wx = (q.page_x + q.u_min / t) & 1023, wy = (q.page_y + q.v_min) & 511;
    for (const Fragment& f : found_upload->fragments)
        if (f.x <= wx && wx < f.x + f.w && f.y <= wy && wy < f.y + f.h) {
            // Translates that word into the upload's own coordinates. A fragment at x = 100 with
            // src_x 8 maps word 105 to 13.
            out->origin_x = uint16_t(wx - f.x + f.src_x);
            out->origin_y = uint16_t(wy - f.y + f.src_y);
            break;
        }
    return 1;
}

int hd_texture_pack_match_draw(HdTexturePack* pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max,
                               const uint16_t* vram, uint64_t vram_words, HdTexturePackMatch* out) {
    using namespace hd_texture;
    HdTextureDrawQuery q{};
    // Splits the page word: 0x1A gives page_x 10 * 64 = 640, page_y 256 and mode 0.
    q.page_x = uint16_t((texpage & 0xF) * 64);
    q.page_y = (texpage & 0x10) ? 256 : 0;
    q.mode = uint8_t((texpage >> 7) & 3);
    // Mode 3 returns before hd_texture_pack_match runs, so `out` has to be cleared here.
    if (q.mode == 3) {
        if (out) std::memset(out, 0, sizeof *out);
        return -1;
    }
    q.u_min = u_min;
    q.u_max = u_max;
    q.v_min = v_min;
    q.v_max = v_max;
    q.clut_x = clut_x;
    q.clut_y = clut_y;
    q.vram = vram;
    q.vram_words = vram_words;
    return hd_texture_pack_match(pack, &q, out);
}

}  // extern "C"
