// Draw matching of the DuckStation-layout pack: the replacements that cover
// a textured draw, from tracked uploads whose snapshot hash names a
// "texupload" entry and from texture-page regions whose VRAM hash names a
// "texpage" entry. Answers are remembered per query and page hashes per
// rectangle; a remembered answer is handed out without allocating.

#include <algorithm>
#include <cstring>

#include "textures/duck_texture_internal.h"

namespace duck_texture {
namespace {

// Budgets for one computed query: matches held, index entries looked at, page rectangles
// considered and bytes hashed. Going over one of them turns the whole query into -1 instead of a
// partial answer.
inline constexpr size_t kMaxCollected = 256;
inline constexpr size_t kMaxExamined = 4096;
inline constexpr size_t kMaxGeometries = 4096;
// Charged for cache misses in page_hash. A full 4-bit page is 64 x 256 words, or 32768 bytes, so
// 128 such pages fit.
inline constexpr uint64_t kMaxHashedBytes = 4194304;

// Thrown from inside the nested loops to leave them at once; compute catches it.
struct BudgetExhausted {};

// Working state of one query. Rectangles are in 16-bit VRAM words and rows, u and v are texels
// relative to the texture page, and t is the number of texels per word that converts between the
// two.
struct Collector {
    DuckTexturePack& pack;
    const HdTextureDrawQuery& q;
    uint32_t t;
    std::vector<DuckTextureMatch> found;
    size_t examined = 0;
    size_t geometries = 0;
    uint64_t hashed = 0;

    void examine() {
        if (++examined > kMaxExamined) throw BudgetExhausted{};
    }

    // Hashes the CLUT words now in VRAM and compares them with the key's palette hash, so the same
    // texels drawn with another palette do not match.
    bool palette_ok(const DuckTextureKey& key) const {
        if (key.mode == 2) return key.palette_hash == 0;
        const uint32_t full = key.mode == 0 ? 15 : 255;
        if (key.palette_min > key.palette_max || (key.mode == 0 && key.palette_max > 15)) return false;
        if (q.clut_x > 1023 || q.clut_x % 16 != 0 || q.clut_y >= 512) return false;
        size_t count;
        // A full range that runs past the right edge of VRAM is cut short, not refused: an 8-bit
        // CLUT at x 896 hashes 128 words instead of 256.
        if (key.palette_min == 0 && key.palette_max == full) {
            count = std::min<size_t>(full + 1, 1024 - q.clut_x);
        } else {
            // A partial range has to fit in the row: clut_x 1008 with palette_max 20 would reach
            // 1028 and is refused.
            if (uint32_t(q.clut_x) + key.palette_max > 1023) return false;
            count = size_t(key.palette_max - key.palette_min) + 1;
        }
        return duck_texture_hash_words_le(q.vram + size_t(q.clut_y) * 1024 + q.clut_x, count) ==
               key.palette_hash;
    }

    // Appends the candidate when its covered span is not empty.
    void add(uint32_t entry, int32_t origin_u, int32_t origin_v, int64_t u0, int64_t u1, int64_t v0,
             int64_t v1) {
        if (u1 <= u0 || v1 <= v0) return;
        const Entry& e = pack.entries[entry];
        DuckTextureMatch m{};
        m.key = e.key;
        // Numbered from 1, so a zeroed match names no entry; compute subtracts the 1 again to
        // index the pack.
        m.entry_number = uint64_t(entry) + 1;
        // Borrowed from the entry's string, so the pointer must not outlive the pack.
        m.path = e.path.c_str();
        m.origin_u = origin_u;
        m.origin_v = origin_v;
        m.region_width = e.key.width;
        m.region_height = e.key.height;
        m.covered_u = int32_t(u0);
        m.covered_v = int32_t(v0);
        m.covered_width = uint16_t(u1 - u0);
        m.covered_height = uint16_t(v1 - v0);
        found.push_back(m);
    }

    // The image is placed by the source's rectangle, while the span it covers is clipped to the
    // tracked rectangle u.rect. A source tracked as several rectangles can therefore yield the
    // same entry more than once, with different spans.
    void uploads(const Rect& d) {
        for (const Upload& u : pack.uploads) {
            if (!overlaps(u.rect, d)) continue;
            Source& s = *u.source;
            // Set before the index lookup, so a source touched by a draw is marked even when no
            // entry names its hash.
            s.used = true;
            const auto list = pack.upload_index[q.mode].find(s.hash);
            if (list == pack.upload_index[q.mode].end()) continue;
            for (uint32_t entry : list->second) {
                // Counted before the filters below, so rejected entries use up the budget too.
                examine();
                const DuckTextureKey& k = pack.entries[entry].key;
                if (k.source_width != s.rect.w || k.source_height != s.rect.h) continue;
                // From texels to words: with t 4, offset_x 64 and width 32 on a source at x 640,
                // the region starts at word 656 and is 8 words wide. valid_key requires offset and
                // width to be multiples of t, so nothing is rounded off.
                const Rect region{s.rect.x + k.offset_x / t, s.rect.y + k.offset_y, k.width / t, k.height};
                if (!overlaps(region, d)) continue;
                if (found.size() >= kMaxCollected) throw BudgetExhausted{};
                if (!palette_ok(k)) continue;
                // Origin of the image in page texels. It is negative when the source starts left
                // of the page: t 4, source x 560, page_x 576 and offset 0 give -64.
                const int64_t ou = int64_t(t) * (int64_t(s.rect.x) - q.page_x) + k.offset_x;
                const int64_t ov = int64_t(s.rect.y) - q.page_y + k.offset_y;
                // The covered span is the overlap of the draw, the image and the tracked
                // rectangle, with exclusive ends, hence the + 1 on the inclusive u_max. For a draw
                // of u 0 to 255, origin -64, width 128 and a tracked rectangle wider than both, it
                // is 0 to 64.
                const int64_t u0 =
                    std::max({int64_t(q.u_min), ou, int64_t(t) * (int64_t(u.rect.x) - q.page_x)});
                const int64_t u1 = std::min({int64_t(q.u_max) + 1, ou + k.width,
                                             int64_t(t) * (int64_t(u.rect.x) + u.rect.w - q.page_x)});
                const int64_t v0 = std::max({int64_t(q.v_min), ov, int64_t(u.rect.y) - q.page_y});
                const int64_t v1 =
                    std::min({int64_t(q.v_max) + 1, ov + k.height, int64_t(u.rect.y) + u.rect.h - q.page_y});
                add(entry, int32_t(ou), int32_t(ov), u0, u1, v0, v1);
            }
        }
    }

    // The cache is keyed by VRAM pointer and rectangle, not by content, so a stored hash holds
    // only while those words stay unchanged.
    uint64_t page_hash(const Rect& r) {
        for (const HashCacheEntry& h : pack.hash_cache)
            if (h.vram == q.vram && h.rect.x == r.x && h.rect.y == r.y && h.rect.w == r.w && h.rect.h == r.h)
                return h.hash;
        // Charged before hashing, so the rectangle that would break the budget is not hashed.
        hashed += uint64_t(r.w) * r.h * 2;
        if (geometries > kMaxGeometries || hashed > kMaxHashedBytes) throw BudgetExhausted{};
        const uint64_t hash = duck_texture_hash_rect(q.vram, size_t(q.vram_words), uint16_t(r.x),
                                                     uint16_t(r.y), uint16_t(r.w), uint16_t(r.h));
        // A limit of zero turns the cache off; otherwise the oldest entry goes first, however
        // recently it was used.
        if (pack.max_hash_cache_entries != 0) {
            if (pack.hash_cache.size() >= pack.max_hash_cache_entries) pack.hash_cache.pop_front();
            pack.hash_cache.push_back(HashCacheEntry{r, hash, q.vram});
        }
        return hash;
    }

    // Entries are grouped by their rectangle within the page, so one hash of that rectangle serves
    // the whole group and by_hash then picks the entries.
    void pages(const Rect& d) {
        for (const auto& [geometry, g] : pack.page_groups[q.mode]) {
            const Rect r{q.page_x + g.x / t, q.page_y + g.y, g.width / t, g.height};
            if (!overlaps(r, d)) continue;
            ++geometries;
            // Rectangles do not wrap around VRAM. On an 8-bit page at x 960, a region 128 texels
            // wide ends at 1024 and is kept, while a full page would end at 1088 and is skipped.
            if (r.x + r.w > 1024 || r.y + r.h > 512) continue;
            if (geometries > kMaxGeometries) throw BudgetExhausted{};
            const auto list = g.by_hash.find(page_hash(r));
            if (list == g.by_hash.end()) continue;
            for (uint32_t entry : list->second) {
                examine();
                if (found.size() >= kMaxCollected) throw BudgetExhausted{};
                const DuckTextureKey& k = pack.entries[entry].key;
                if (!palette_ok(k)) continue;
                const int64_t u0 = std::max<int64_t>(q.u_min, g.x);
                const int64_t u1 = std::min({int64_t(q.u_max) + 1, int64_t(g.x) + k.width,
                                             int64_t(t) * (int64_t(r.x) + r.w - q.page_x)});
                const int64_t v0 = std::max<int64_t>(q.v_min, g.y);
                const int64_t v1 =
                    std::min({int64_t(q.v_max) + 1, int64_t(g.y) + k.height, int64_t(g.y) + g.height});
                add(entry, int32_t(g.x), int32_t(g.y), u0, u1, v0, v1);
            }
        }
    }
};

// Leaves out the semitransparent flag, so two entries that differ just in "ST" count as the same
// candidate and compute can choose between them.
bool same_candidate(const DuckTextureMatch& a, const DuckTextureMatch& b) {
    return a.key.kind == b.key.kind && a.key.mode == b.key.mode && a.key.texture_hash == b.key.texture_hash &&
           a.key.palette_hash == b.key.palette_hash && a.key.palette_min == b.key.palette_min &&
           a.key.palette_max == b.key.palette_max && a.origin_u == b.origin_u && a.origin_v == b.origin_v &&
           a.region_width == b.region_width && a.region_height == b.region_height &&
           a.covered_u == b.covered_u && a.covered_v == b.covered_v && a.covered_width == b.covered_width &&
           a.covered_height == b.covered_height;
}

// The answer for one query; code and sorted matches.
int compute(DuckTexturePack& pack, const HdTextureDrawQuery& q, bool semi, const Rect& d,
            std::vector<DuckTextureMatch>& out) {
    Collector c{pack, q, uint32_t(q.mode == 0 ? 4 : q.mode == 1 ? 2 : 1), {}};
    try {
        c.uploads(d);
        c.pages(d);
    } catch (const BudgetExhausted&) {
        // Noted once per pack, so repeated overruns do not fill the notes.
        if (!pack.page_budget_noted) {
            pack.page_budget_noted = true;
            note(pack, "page candidate geometry/hash budget exceeded");
        }
        return -1;
    }
    for (const DuckTextureMatch& m : c.found) {
        // Of two equal candidates, the one whose "ST" flag agrees with the draw wins, whichever
        // was found first. If just one exists, it is used even when its flag disagrees.
        auto same = std::find_if(out.begin(), out.end(),
                                 [&](const DuckTextureMatch& k) { return same_candidate(k, m); });
        if (same == out.end()) {
            out.push_back(m);
        } else if ((m.key.semitransparent != 0) == semi && (same->key.semitransparent != 0) != semi) {
            *same = m;
        }
    }
    if (out.empty()) return 0;
    // Too many matches is a failure, not a cut list.
    if (out.size() > kMaxMatches) {
        out.clear();
        return -1;
    }
    // Checked after duplicates are merged, so an ambiguous variant that lost its place above does
    // not spoil the answer.
    for (const DuckTextureMatch& m : out)
        if (pack.entries[m.entry_number - 1].ambiguous) {
            out.clear();
            return 2;
        }
    // Page entries come first, then larger regions, then lower entry numbers. The covered position
    // separates repeats of one entry, so the order does not depend on how std::sort treats ties.
    std::sort(out.begin(), out.end(), [](const DuckTextureMatch& a, const DuckTextureMatch& b) {
        if (a.key.kind != b.key.kind) return a.key.kind > b.key.kind;
        const uint32_t area_a = uint32_t(a.region_width) * a.region_height;
        const uint32_t area_b = uint32_t(b.region_width) * b.region_height;
        if (area_a != area_b) return area_a > area_b;
        if (a.entry_number != b.entry_number) return a.entry_number < b.entry_number;
        if (a.covered_v != b.covered_v) return a.covered_v < b.covered_v;
        return a.covered_u < b.covered_u;
    });
    // The codes are 1 for matches, 0 for none, 2 for an ambiguous entry and -1 for a budget or
    // match limit exceeded.
    return 1;
}

int hand_out(const MatchCache& m, DuckTextureMatch* out, size_t capacity, size_t* count) {
    // A short buffer gets nothing, and the caller's count stays 0. The answer is already
    // remembered, so a retry with more room need not compute it again.
    if (capacity < m.matches.size()) return -1;
    // The guard matters because out may be null when capacity is 0.
    if (!m.matches.empty()) std::memcpy(out, m.matches.data(), m.matches.size() * sizeof(DuckTextureMatch));
    *count = m.matches.size();
    return m.code;
}

}  // namespace
}  // namespace duck_texture

extern "C" {

int duck_texture_pack_match_parts(DuckTexturePack* pack, const HdTextureDrawQuery* query,
                                  int semi_transparent, DuckTextureMatch* out, size_t capacity,
                                  size_t* count) {
    using namespace duck_texture;
    if (count) *count = 0;
    if (!count || !pack || !query || (!out && capacity != 0)) return -1;
    Rect d;
    if (!query_rect(query, d)) return 0;
    // Reduced to 0 or 1 so that different nonzero arguments find the same remembered answer.
    const int32_t semi = semi_transparent ? 1 : 0;
    const HdTextureDrawQuery& q = *query;
    for (const MatchCache& m : pack->match_cache) {
        if (m.semi == semi && m.vram == q.vram && m.page_x == q.page_x && m.page_y == q.page_y &&
            m.mode == q.mode && m.clut_x == q.clut_x && m.clut_y == q.clut_y && m.u_min == q.u_min &&
            m.u_max == q.u_max && m.v_min == q.v_min && m.v_max == q.v_max)
            return hand_out(m, out, capacity, count);
    }
    try {
        MatchCache entry;
        entry.page_x = q.page_x;
        entry.page_y = q.page_y;
        entry.mode = q.mode;
        entry.u_min = q.u_min;
        entry.u_max = q.u_max;
        entry.v_min = q.v_min;
        entry.v_max = q.v_max;
        entry.clut_x = q.clut_x;
        entry.clut_y = q.clut_y;
        entry.vram = q.vram;
        entry.vram_words = q.vram_words;
        entry.semi = semi;
        entry.code = compute(*pack, q, semi != 0, d, entry.matches);
        // Answers without matches are remembered as well, including -1, so a query that ran over
        // budget does not repeat that work while it stays in the cache.
        if (entry.code != 1) entry.matches.clear();
        if (pack->match_cache.size() >= kMatchCacheSize) pack->match_cache.pop_front();
        pack->match_cache.push_back(std::move(entry));
        // Reads from the cache because entry has been moved from.
        return hand_out(pack->match_cache.back(), out, capacity, count);
    } catch (...) {
        *count = 0;
        // Keeps exceptions such as a failed allocation from crossing the C interface.
        return -1;
    }
}

int duck_texture_pack_match_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                 DuckTextureMatch* out) {
    if (!out) return -1;
    // Cleared first, so any result other than 1 leaves a zeroed match.
    std::memset(out, 0, sizeof *out);
    if (!pack || !query) return -1;
    DuckTextureMatch parts[duck_texture::kMaxMatches];
    size_t count = 0;
    const int code = duck_texture_pack_match_parts(pack, query, semi_transparent, parts,
                                                   duck_texture::kMaxMatches, &count);
    if (code != 1) return code;
    const DuckTextureMatch* whole = nullptr;
    for (size_t i = 0; i < count; ++i) {
        const DuckTextureMatch& m = parts[i];
        // One match has to cover the whole draw. Since u_max is inclusive, a draw of u 0 to 63
        // fits covered_u 0 with covered_width 64.
        if (m.covered_u <= query->u_min && m.covered_v <= query->v_min &&
            query->u_max < m.covered_u + m.covered_width && query->v_max < m.covered_v + m.covered_height) {
            // Two matches that each cover the draw give no single answer, which shares code 2 with
            // ambiguous entries.
            if (whole) return 2;
            whole = &m;
        }
    }
    // Matches that cover the draw only when taken together end here; match_parts is the call that
    // reports them.
    if (!whole) return 0;
    *out = *whole;
    return 1;
}

// Asks as for an opaque draw; an "ST" entry can still be returned when it has no plain twin.
int duck_texture_pack_match(DuckTexturePack* pack, const HdTextureDrawQuery* query, DuckTextureMatch* out) {
    return duck_texture_pack_match_draw(pack, query, 0, out);
}

}  // extern "C"
