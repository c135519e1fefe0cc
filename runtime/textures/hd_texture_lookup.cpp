// The replacement image of one textured draw: the Hashes.ini pack's one
// decoded PNG, or the DuckStation-layout pack's single replacement, or an
// image composed of the draw's VRAM texels and every replacement piece that
// covers part of it, cached by a key that hashes the texels and palette.
// Images handed out hold counted references, so nothing they point into is
// freed before they are released.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "textures/hd_texture_session_internal.h"

// What one handed-out image keeps alive. An answer fills at most one member: a lease from either
// pack kind, or a share of a composition. The caller gets the handle in GpuHdTextureImage and
// gives it back through gpu_hd_textures_release_image.
struct HdTextureImageHandle {
    HdTexturePixels hashes{};
    DuckTexturePixels duck{};
    std::shared_ptr<hd_session::Composition> composition;
};

namespace hd_session {
namespace {

// Set in the key of every composed image, to keep it apart from the plain entry numbers that
// duck_answer uses as keys for whole replacements.
constexpr uint64_t kCompositionBit = uint64_t(1) << 63;

// Both pack releases run whichever member was filled, so each also has to accept a zeroed struct.
// Deleting the handle drops its share of the composition.
void release_handle(HdTextureImageHandle* h) {
    if (!h) return;
    hd_texture_pixels_release(&h->hashes);
    duck_texture_pixels_release(&h->duck);
    delete h;
}

bool hashes_answer(Session& s, const HdTextureDrawQuery& q, HdTextureImageHandle& h, GpuHdTextureImage& img) {
    HdTexturePackMatch m;
    if (hd_texture_pack_match(s.pack, &q, &m) != 1) return false;
    ++s.counters.matched_draws;
    // Decoding is requested on each matched draw, and the acquire below succeeds only once pixels
    // are ready. Until then the draw counts as matched but gets no replacement.
    hd_texture_pack_request_decode(s.pack, m.texture_hash, m.palette_hash);
    if (hd_texture_pack_acquire_decoded(s.pack, m.texture_hash, m.palette_hash, &h.hashes) != 1) return false;
    // Texels per 16-bit VRAM word: 4, 2 or 1 for modes 0, 1 and 2. Upload sizes and origins are in
    // words, so the horizontal ones are scaled by this; a 16-word upload spans 64 texels in mode
    // 0.
    const int32_t tpw = 4 >> q.mode;
    img.pixels = h.hashes.pixels;
    img.width = h.hashes.width;
    img.height = h.hashes.height;
    img.stride = h.hashes.row_bytes;
    img.span_u = uint32_t(tpw) * m.upload_width;
    img.span_v = m.upload_height;
    // Texel column of the page where the upload begins, which may be negative. In mode 0 with
    // u_min 37 and origin_x 3 this is 37 - 12 - 1 = 24: texel 37 lies in word 9, that is word 3 of
    // the upload, so the upload starts at word 6.
    img.origin_u = int32_t(q.u_min) - tpw * int32_t(m.origin_x) - int32_t(q.u_min) % tpw;
    img.origin_v = int32_t(q.v_min) - int32_t(m.origin_y);
    img.key = uint64_t(m.texture_hash) << 32 | m.palette_hash;
    img.source = m.palette_hash == HD_TEXTURE_INDEX_PALETTE ? kHdImageHashesIndex : kHdImageHashesPalette;
    return true;
}

// Widens without sign extension, so -1 becomes 0x00000000FFFFFFFF. The explicit cast is also
// needed because the braced word list in composition_key rejects a narrowing int32_t.
uint64_t zx(int32_t v) { return uint64_t(uint32_t(v)); }

// The palette words of the draw (16, 256 or none), wrapping along the row.
size_t read_palette(const HdTextureDrawQuery& q, uint16_t palette[256]) {
    const size_t n = q.mode == 0 ? 16 : q.mode == 1 ? 256 : 0;
    const uint16_t* row = q.vram + size_t(q.clut_y & 511) * 1024;
    for (size_t i = 0; i < n; ++i) palette[i] = row[(q.clut_x + i) & 1023];
    return n;
}

// Collects everything the composed pixels depend on: page and mode, texel rectangle, VRAM
// contents, palette, filter setting and the placement of each match. An input that affects
// painting has to be added here too, or an outdated composition would be reused. Which pieces were
// decoded is kept apart, in ready_mask.
void composition_key(const Session& s, const HdTextureDrawQuery& q, const uint16_t* palette, size_t palette_n,
                     const DuckTextureMatch* matches, size_t count, std::vector<uint64_t>& key) {
    const uint32_t tpw = 4u >> q.mode;
    key.reserve(5 + 10 * count);
    key.push_back(uint64_t(q.mode) << 32 | uint64_t(q.page_y) << 16 | q.page_x);
    key.push_back(uint64_t(q.u_min) | uint64_t(q.v_min) << 8 | uint64_t(q.u_max) << 16 |
                  uint64_t(q.v_max) << 24);
    // The rectangle is hashed in whole words. In mode 0, u_min 5 and u_max 10 touch words 1 and 2,
    // and 10 / 4 + 1 - 5 / 4 gives the width 2.
    key.push_back(duck_texture_hash_rect(
        q.vram, kVramWords, uint16_t(q.page_x + q.u_min / tpw), uint16_t(q.page_y + q.v_min),
        uint16_t(q.u_max / tpw + 1 - q.u_min / tpw), uint16_t(q.v_max - q.v_min + 1)));
    key.push_back(duck_texture_hash_words_le(palette, palette_n));
    key.push_back(duck_texture_pack_linear_filter(s.duck) ? 1 : 0);
    for (size_t i = 0; i < count; ++i) {
        const DuckTextureMatch& m = matches[i];
        const uint64_t words[10] = {m.entry_number,   zx(m.origin_u),       zx(m.origin_v),  m.region_width,
                                    m.region_height,  zx(m.covered_u),      zx(m.covered_v), m.covered_width,
                                    m.covered_height, m.key.semitransparent};
        key.insert(key.end(), words, words + 10);
    }
}

// The mask has to be equal, not merely contained, because a composition built from fewer pieces
// shows the draw's own texels where the others belong. A hit renews last_use, which protects the
// entry from eviction in compose.
std::shared_ptr<Composition> find_composition(Session& s, const std::vector<uint64_t>& key, uint64_t mask) {
    for (const auto& c : s.compositions)
        if (c->ready_mask == mask && c->key_words == key) {
            ++s.counters.composition_hits;
            c->last_use = ++s.use_clock;
            return c;
        }
    return nullptr;
}

// 0 transparent, 128 semi-transparent, 255 opaque.
int alpha_class(const uint8_t* p, bool semitransparent) {
    if (!semitransparent) return p[3] >= 128 ? 255 : 0;
    // Semi-transparent matches use the colour as well as alpha. (0, 0, 0, 0) is transparent, (0,
    // 0, 0, 128) is semi-transparent, and above alpha 242 a black texel counts as transparent
    // while a coloured one is opaque.
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) return 0;
    if (p[3] <= 242) return 128;
    return (p[0] | p[1] | p[2]) ? 255 : 0;
}

// Scales a 5-bit channel to 8 bits with rounding: 31 gives 255 and 16 gives 132. The mask lets
// callers pass a whole colour word shifted to the channel they want.
uint8_t expand5(uint32_t c) { return uint8_t(((c & 31) * 255 + 15) / 31); }

// Fills the whole composition with the draw's own texels, enlarged by nearest sampling. Areas that
// no ready replacement covers keep this picture.
void paint_base(const HdTextureDrawQuery& q, const uint16_t* palette, Composition& c) {
    const uint32_t span = uint32_t(q.u_max) - q.u_min + 1, span_v = uint32_t(q.v_max) - q.v_min + 1;
    const uint32_t W = c.width, H = c.height;
    const uint32_t tpw = 4u >> q.mode;
    for (uint32_t y = 0; y < H; ++y) {
        // Samples at pixel centres in integer arithmetic. With 4 texels over 8 rows, row 3 reads 7
        // * 4 / 16 = 1, the second texel. As 2 * y + 1 stays below 2 * H, the offset never reaches
        // span_v.
        const uint32_t v = q.v_min + uint32_t((uint64_t(2 * y + 1) * span_v) / (2 * uint64_t(H)));
        const uint16_t* row = q.vram + size_t(q.page_y + v) * 1024 + q.page_x;
        uint8_t* out = c.pixels.data() + size_t(y) * W * 4;
        for (uint32_t x = 0; x < W; ++x, out += 4) {
            const uint32_t u = q.u_min + uint32_t((uint64_t(2 * x + 1) * span) / (2 * uint64_t(W)));
            const uint16_t word = row[u / tpw];
            uint16_t colour;
            // The leftmost texel sits in the lowest bits of a word: in mode 0, u = 6 reads word 1
            // shifted right by 8.
            if (q.mode == 0)
                colour = palette[(word >> ((u & 3) * 4)) & 15];
            else if (q.mode == 1)
                colour = palette[(word >> ((u & 1) * 8)) & 255];
            else
                colour = word;
            out[0] = expand5(colour);
            out[1] = expand5(colour >> 5);
            out[2] = expand5(colour >> 10);
            // Uses the same three levels as alpha_class, so base and replacement pixels carry
            // alpha alike. Only the all-zero word is transparent; bit 15 marks the rest as
            // semi-transparent.
            out[3] = colour == 0 ? 0 : (colour & 0x8000) ? 128 : 255;
        }
    }
}

// Paints one decoded replacement over its covered rectangle, replacing what is there, so where two
// matches overlap the later one wins.
void paint_match(const HdTextureDrawQuery& q, const DuckTextureMatch& m, const DuckTexturePixels& lease,
                 bool linear, Composition& c) {
    // The sizes are divisors below, and an empty image would leave the texel clamp without a valid
    // range.
    if (m.region_width == 0 || m.region_height == 0 || lease.width == 0 || lease.height == 0) return;
    const double span = double(q.u_max) - q.u_min + 1, span_v = double(q.v_max) - q.v_min + 1;
    const double W = c.width, H = c.height;
    auto clamp_to = [](double v, double hi) { return v < 0 ? 0.0 : v > hi ? hi : v; };
    // Converts the covered texels to output pixels, rounded outwards and clamped to the image.
    // With 64 texels over 128 pixels, a cover of 5 texels from texel 10 gives x0 = 20 and x1 = 30.
    const uint32_t x0 = uint32_t(clamp_to(std::floor((m.covered_u - double(q.u_min)) * W / span), W));
    const uint32_t x1 =
        uint32_t(clamp_to(std::ceil((double(m.covered_u) + m.covered_width - q.u_min) * W / span), W));
    const uint32_t y0 = uint32_t(clamp_to(std::floor((m.covered_v - double(q.v_min)) * H / span_v), H));
    const uint32_t y1 =
        uint32_t(clamp_to(std::ceil((double(m.covered_v) + m.covered_height - q.v_min) * H / span_v), H));
    const bool semi = m.key.semitransparent != 0;
    const int32_t lw = int32_t(lease.width), lh = int32_t(lease.height);
    auto texel = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, lw - 1);
        y = std::clamp(y, 0, lh - 1);
        return lease.pixels + size_t(y) * lease.row_bytes + size_t(x) * 4;
    };
    for (uint32_t y = y0; y < y1; ++y) {
        const double v = q.v_min + (y + 0.5) * span_v / H;
        // The bounds were rounded outwards, so a border pixel whose centre lies outside the cover
        // is dropped here; otherwise it would overwrite a neighbouring piece or the base.
        if (v < m.covered_v || v >= double(m.covered_v) + m.covered_height) continue;
        // Position inside the replacement, measured from its region and not from the covered part.
        // With a 32-texel region and a 128-pixel image, 2.5 texels below the origin is image row
        // 10.
        const double sy = (v - m.origin_v) * lh / m.region_height;
        for (uint32_t x = x0; x < x1; ++x) {
            const double u = q.u_min + (x + 0.5) * span / W;
            if (u < m.covered_u || u >= double(m.covered_u) + m.covered_width) continue;
            const double sx = (u - m.origin_u) * lw / m.region_width;
            const uint8_t* nearest = texel(int32_t(std::floor(sx)), int32_t(std::floor(sy)));
            uint8_t* out = c.pixels.data() + (size_t(y) * c.width + x) * 4;
            const int cls = alpha_class(nearest, semi);
            // A transparent replacement texel also clears the base pixel; without this the
            // original texture would show through the holes.
            if (cls == 0) {
                std::memset(out, 0, 4);
                continue;
            }
            out[3] = uint8_t(cls);
            if (!linear) {
                std::memcpy(out, nearest, 3);
                continue;
            }
            // Texel centres lie at half positions, so half a texel is taken off before splitting
            // into index and fraction. sx = 10.75 gives 10.25: texel 10 weighs 0.75 and texel 11
            // weighs 0.25.
            const double fxs = sx - 0.5, fys = sy - 0.5;
            const double bx = std::floor(fxs), by = std::floor(fys);
            const double fx = fxs - bx, fy = fys - by;
            const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            double sum[3] = {0, 0, 0}, weight = 0;
            for (int k = 0; k < 4; ++k) {
                const uint8_t* p = texel(int32_t(bx) + (k & 1), int32_t(by) + (k >> 1));
                // Neighbours of another alpha class are left out, so the colour stored in
                // transparent texels doesn't bleed into visible edges.
                if (alpha_class(p, semi) != cls) continue;
                for (int ch = 0; ch < 3; ++ch) sum[ch] += weights[k] * p[ch];
                weight += weights[k];
            }
            if (weight == 0) {
                std::memcpy(out, nearest, 3);
                continue;
            }
            // Dividing by the weight actually used makes up for skipped neighbours: a value of 200
            // with only 0.75 of the weight sums to 150 and comes back as 200.
            for (int ch = 0; ch < 3; ++ch) out[ch] = uint8_t(std::clamp(sum[ch] / weight + 0.5, 0.0, 255.0));
        }
    }
}

void from_composition(const HdTextureDrawQuery& q, std::shared_ptr<Composition> c, HdTextureImageHandle& h,
                      GpuHdTextureImage& img) {
    // The pixel pointer stays valid after the session evicts the composition, because the handle
    // holds a share of it. The move at the end has to stay last, since it empties `c`.
    img.pixels = c->pixels.data();
    img.width = c->width;
    img.height = c->height;
    img.stride = c->width * 4;
    img.key = c->image_key;
    // A composition covers exactly the draw's rectangle, so origin and span come from the query
    // and not from a match.
    img.origin_u = q.u_min;
    img.origin_v = q.v_min;
    img.span_u = uint32_t(q.u_max) - q.u_min + 1;
    img.span_v = uint32_t(q.v_max) - q.v_min + 1;
    img.source = kHdImageComposed;
    h.composition = std::move(c);
}

// Returns every lease when compose ends, on early returns and on exceptions alike. The 64 slots
// equal the most matches duck_answer collects.
struct Leases {
    DuckTexturePixels items[64]{};
    ~Leases() {
        for (DuckTexturePixels& p : items) duck_texture_pixels_release(&p);
    }
};

bool compose(Session& s, const HdTextureDrawQuery& q, const DuckTextureMatch* matches, size_t count,
             HdTextureImageHandle& h, GpuHdTextureImage& img) {
    ModuleState& m = state();
    uint16_t palette[256];
    const size_t palette_n = read_palette(q, palette);
    std::vector<uint64_t> key;
    composition_key(s, q, palette, palette_n, matches, count, key);
    // One bit for each match, so 3 matches give 7. Shifting a 64-bit value by 64 is undefined,
    // hence the separate case for a full set.
    const uint64_t all = count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
    // A composition with all pieces is looked for first, because a hit needs no decode request and
    // no lease.
    if (auto hit = find_composition(s, key, all)) {
        from_composition(q, std::move(hit), h, img);
        return true;
    }
    Leases leases;
    uint64_t ready = 0;
    for (size_t i = 0; i < count; ++i) {
        duck_texture_pack_request_decode(s.duck, matches[i].entry_number);
        if (duck_texture_pack_acquire_decoded(s.duck, matches[i].entry_number, &leases.items[i]) == 1)
            ready |= uint64_t(1) << i;
    }
    // With no piece decoded yet, the draw keeps its own texture; the requests made above let a
    // later draw succeed.
    if (!ready) return false;
    const uint32_t tpw = 4u >> q.mode;
    // paint_base reads VRAM without wrapping, so a draw that passes the right or bottom edge gets
    // no composition. In mode 2, page_x 960 with u_max 64 reaches word 1024 and is refused.
    if (q.page_x + q.u_max / tpw > 1023 || q.page_y + q.v_max > 511) return false;
    // The most detailed ready piece sets the scale on each axis, and starting at 1 keeps the
    // result from being smaller than the draw. A 128-pixel image for a 32-texel region asks for a
    // scale of 4.
    double sx = 1.0, sy = 1.0;
    for (size_t i = 0; i < count; ++i) {
        if (!(ready >> i & 1)) continue;
        if (matches[i].region_width)
            sx = std::max(sx, double(leases.items[i].width) / matches[i].region_width);
        if (matches[i].region_height)
            sy = std::max(sy, double(leases.items[i].height) / matches[i].region_height);
    }
    // Looks again with just the pieces that are ready. When another one finishes decoding the mask
    // changes, so a fuller image is built beside the partial one, which then ages out.
    if (auto hit = find_composition(s, key, ready)) {
        from_composition(q, std::move(hit), h, img);
        return true;
    }
    const uint32_t span = uint32_t(q.u_max) - q.u_min + 1, span_v = uint32_t(q.v_max) - q.v_min + 1;
    const double wd = std::ceil(sx * span), hd = std::ceil(sy * span_v);
    if (wd > kMaxCompositionSide || hd > kMaxCompositionSide) return false;
    const uint32_t W = uint32_t(wd), H = uint32_t(hd);
    const uint64_t bytes = uint64_t(W) * H * 4;
    // Checked before evicting, so an oversized image can't empty the cache for nothing. It also
    // ensures that the loop below can make enough room.
    if (bytes > kMaxCompositionBytes) return false;

    // Evicts the least recently used compositions until both the count and the byte limit leave
    // room. Images still held by a caller survive through their handles but no longer count
    // towards the total.
    while (!s.compositions.empty() && (s.compositions.size() >= kMaxCompositions ||
                                       s.composition_bytes + bytes > kMaxCompositionBytes)) {
        auto oldest = s.compositions.begin();
        for (auto it = s.compositions.begin(); it != s.compositions.end(); ++it)
            if ((*it)->last_use < (*oldest)->last_use) oldest = it;
        s.composition_bytes -= uint64_t((*oldest)->width) * (*oldest)->height * 4;
        s.compositions.erase(oldest);
    }
    auto c = std::make_shared<Composition>();
    // The key is moved away here, so both cache searches have to come before this line.
    c->key_words = std::move(key);
    c->width = W;
    c->height = H;
    c->pixels.resize(size_t(bytes));
    c->ready_mask = ready;
    // The base has to be painted before the matches, as it writes every pixel of the image.
    paint_base(q, palette, *c);
    const bool linear = duck_texture_pack_linear_filter(s.duck) != 0;
    for (size_t i = 0; i < count; ++i)
        if (ready >> i & 1) paint_match(q, matches[i], leases.items[i], linear, *c);
    ++s.counters.composition_builds;
    s.counters.composition_pixels += uint64_t(W) * H;
    // The serial lives in the module state and not in the session, and it rises with each build,
    // so a rebuilt composition gets a new key even for the same draw.
    c->image_key = ++m.composition_serial | kCompositionBit;
    c->last_use = ++s.use_clock;
    // Stored as a copy because `c` is moved into the handle below. The byte total is raised only
    // after this succeeds, so a throwing push_back leaves it correct.
    s.compositions.push_back(c);
    s.composition_bytes += bytes;
    from_composition(q, std::move(c), h, img);
    return true;
}

bool duck_answer(Session& s, const HdTextureDrawQuery& q, int semi, bool gl, HdTextureImageHandle& h,
                 GpuHdTextureImage& img) {
    DuckTextureMatch matches[64];
    size_t count = 0;
    if (duck_texture_pack_match_parts(s.duck, &q, semi, matches, 64, &count) != 1 || count < 1) return false;
    ++s.counters.matched_draws;
    const DuckTextureMatch& m = matches[0];
    // True when a single replacement region contains the whole draw, so its image can be used
    // directly. A region of 64 texels from 0 holds u_max 63 but not 64. All other cases are
    // composed.
    const bool whole = count == 1 && m.origin_u <= q.u_min && m.origin_v <= q.v_min &&
                       m.origin_u + int32_t(m.region_width) > q.u_max &&
                       m.origin_v + int32_t(m.region_height) > q.v_max;
    if (!whole) return compose(s, q, matches, count, h, img);
    uint32_t width = 0, height = 0;
    // When the GL renderer already holds this entry for the current generation, no pixels are
    // decoded or leased. image.pixels then stays null, and the caller has to find its texture by
    // key.
    if (gl && g_hd_texture_renderer_services.gl_renderer_hd_texture_cached(m.entry_number, state().generation,
                                                                           &width, &height)) {
        img.width = width;
        img.height = height;
        img.stride = width * 4;
    } else {
        duck_texture_pack_request_decode(s.duck, m.entry_number);
        if (duck_texture_pack_acquire_decoded(s.duck, m.entry_number, &h.duck) != 1) return false;
        img.pixels = h.duck.pixels;
        img.width = h.duck.width;
        img.height = h.duck.height;
        img.stride = h.duck.row_bytes;
    }
    img.origin_u = m.origin_u;
    img.origin_v = m.origin_v;
    img.span_u = m.region_width;
    img.span_v = m.region_height;
    img.key = m.entry_number;
    img.source = m.key.semitransparent ? kHdImageDuckSemi : kHdImageDuckOpaque;
    return true;
}

int acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int* uv, uint32_t window, int semi,
                 GpuHdTextureImage* image, bool gl) {
    if (!image) return 0;
    // Cleared before the first check, so each failure after this point hands back a zeroed image.
    std::memset(image, 0, sizeof *image);
    ModuleState& m = state();
    Session* s = m.session.get();
    if (!s) return 0;
    ++s->counters.draw_queries;
    HdTextureDrawQuery q;
    if (!build_query(texpage, clut_x, clut_y, uv, window, q)) return 0;
    // Runs before the replacements test, so draws reach dump_query even while replacements are
    // off.
    dump_query(*s, q, semi);
    if (!s->replacements) return 0;
    HdTextureImageHandle* h = new (std::nothrow) HdTextureImageHandle;
    if (!h) return 0;
    bool ok = false;
    // Composing allocates memory and may throw. The exception is stopped here, before it can leave
    // through the extern "C" entry points, and the draw counts as having no replacement.
    try {
        ok = s->pack ? hashes_answer(*s, q, *h, *image) : duck_answer(*s, q, semi, gl, *h, *image);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        // An answer may have failed after filling part of the handle or image, so both are reset;
        // the caller never sees pointers into a released handle.
        release_handle(h);
        std::memset(image, 0, sizeof *image);
        return 0;
    }
    // Ownership passes to the caller here, who has to release the image to free the lease or
    // composition.
    image->handle = h;
    image->revision = m.generation;
    ++s->counters.ready_draws;
    return 1;
}

}  // namespace
}  // namespace hd_session

extern "C" {

int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int limits[4],
                                    uint32_t window_word, int semi_transparent, GpuHdTextureImage* image) {
    return hd_session::acquire_draw(texpage, clut_x, clut_y, limits, window_word, semi_transparent, image,
                                    true);
}

int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4],
                                 uint32_t window, int semi, GpuHdTextureImage* image) {
    return hd_session::acquire_draw(texpage, clut_x, clut_y, uv, window, semi, image, false);
}

void gpu_hd_textures_release_image(GpuHdTextureImage* image) {
    if (!image) return;
    hd_session::release_handle(image->handle);
    // Clearing the handle makes a second release of the same struct do nothing.
    std::memset(image, 0, sizeof *image);
}

void gpu_hd_textures_note_applied(void) {
    if (hd_session::Session* s = hd_session::state().session.get()) ++s->counters.applied_draws;
}

void gpu_hd_textures_note_gl_cache(int kind) {
    hd_session::Session* s = hd_session::state().session.get();
    if (!s) return;
    // Any nonzero kind counts as an eviction, zero as an upload.
    if (kind)
        ++s->counters.gl_evictions;
    else
        ++s->counters.gl_uploads;
}

}  // extern "C"
