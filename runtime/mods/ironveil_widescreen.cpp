// The title's widescreen plugins: aspect choices on activation and the
// per-list walk that recognises the HUD buffers, the full-width background
// gradients and the scrolling sky composite by their exact packet layout
// and by the game code and state that build them. Anything unexpected
// leaves the primitive untagged. No allocation: the lists are fixed arrays.

#include "mods/ironveil_widescreen.h"

#include "gpu/core/gpu_ws.h"
#include "mods/host_enhancements.h"
#include "mods/mod_commands.h"
#include "mods/mod_hooks.h"
#include "mods/mod_interface.h"
#include "mods/mod_registry.h"

#include <algorithm>

namespace ironveil::widescreen {
namespace {

// Runs when the game enters its submit routine and walks the primitive list passed to it, sorting
// packets into HUD parts to anchor and backgrounds to tag. tag_list follows the links, and
// classify picks a rule from address, length and command byte; a packet in the HUD range never
// reaches the background rules. The sky is judged as a unit: tag_sky_composite checks code, state
// and table entry, then match_sky replays the tile rows and tags nothing until all of them fit.
// Guest memory is only read, and reads, tags and counters go through the services() table.
constexpr std::uint32_t kHudFirst = 0x80072A14u;
constexpr std::uint32_t kHudLast = 0x8007302Bu;
// Two buffers lie back to back: 2 * 780 = 0x618, and 0x80072A14 + 0x618 is 0x8007302C, one past
// kHudLast.
constexpr std::uint32_t kHudBufferBytes = 780;
constexpr std::uint32_t kSkyLow = 0x801D0000u;
constexpr std::uint32_t kSkyHigh = 0x801D3000u;
// The limits 0x2FD8, 0x2FDC and 0x2FE8 used below are this size less one packet of 40, 36 or 24
// bytes.
constexpr std::uint32_t kSkyBytes = 0x3000;
constexpr std::uint32_t kBackgroundIndex = 0x8003BC7Au;  // index in the high byte
constexpr std::uint32_t kMapFlags = 0x801B0000u;
constexpr std::uint32_t kMapDims = 0x801B0004u;
constexpr std::uint32_t kMapTiles = 0x801B0008u;
constexpr std::uint32_t kSetFlags = 0x801B1000u;
constexpr std::uint32_t kSetDims = 0x801B1004u;
constexpr std::uint32_t kSetTiles = 0x801B1008u;
constexpr std::uint32_t kSkyMode = 0x800A9BDCu;
// The tallest background has 11 rows, and a row holds at most 17 rectangles plus one quad: 11 * 18
// = 198.
constexpr std::size_t kSkyListMax = 198;
// Must be at least the largest gradients value in kBackgrounds, since it sizes the array match_sky
// fills.
constexpr std::size_t kGradientsMax = 3;

struct Word {
    std::uint32_t address, value;
};

// The submit routine and the HUD buffer code the walk relies on.
constexpr Word kWalkCode[] = {{0x80053FC0u, 0x26102A14u},
                              {0x80054020u, 0x2606030Cu},
                              {0x8006A538u, 0x27BDFFC8u},
                              {0x8006AC1Cu, 0x8C42868Cu}};
// The code that builds a standalone gradient pair.
constexpr Word kPairCode[] = {{0x8004B86Cu, 0x263188CCu}, {0x8004B890u, 0x0C00855Au},
                              {0x8004B8B8u, 0x26310024u}, {0x800555E4u, 0x240503FFu},
                              {0x800555FCu, 0x0C012DF8u}, {0x80021580u, 0x8D020004u},
                              {0x8002170Cu, 0x0C008535u}};
// The code that builds the sky composite.
constexpr Word kSkyCode[] = {{0x8004D534u, 0x0C00830Fu}, {0x8004C248u, 0x34631008u},
                             {0x8004C250u, 0x34420008u}, {0x80020C3Cu, 0x27BDFF58u},
                             {0x80020C80u, 0x8DE90014u}, {0x8004B858u, 0x9022F714u},
                             {0x8004D520u, 0x10620002u}};
// Game state and sky descriptor words of a sky being drawn.
constexpr Word kSkyState[] = {
    {0x8006F714u, 0x01010001u}, {0x8006F718u, 0x01010200u}, {kSkyMode, 0u},
    {0x800A9BECu, 0x00808080u}, {0x800A9BF0u, 0x800A9C00u}, {0x800A9BF8u, 0x10001000u},
    {0x800A9C08u, kSetTiles},   {0x800A9C0Cu, kMapTiles}};

// The low byte of map_dims is the column count and the next byte the row count, so 0x20200320 is
// 32 columns by 3 rows. The low half of tile_set is the number of tiles: 0x06080030 gives 48.
struct Background {
    std::uint32_t map_dims, tile_set, flags, gradients;
};
// Indexed by background_index(), so an entry's position is its key. Entries that look like
// duplicates must stay: 3 and 5 differ only in their gradient count, 1 against 2.
constexpr Background kBackgrounds[] = {
    {0x20200320u, 0x06080030u, 0x00000000u, 1}, {0x20200620u, 0x03200060u, 0xC0000000u, 0},
    {0x20200420u, 0x04200080u, 0xC0000000u, 1}, {0x20200210u, 0x01020002u, 0xC0000000u, 1},
    {0x20200B20u, 0x03200060u, 0xC0000000u, 0}, {0x20200210u, 0x01020002u, 0xC0000000u, 2},
    {0x20200B18u, 0x07100070u, 0xC0000000u, 1}, {0x20200B18u, 0x07100070u, 0xC0000000u, 1},
    {0x20200320u, 0x06080030u, 0x00000000u, 1}, {0x20200720u, 0x03200060u, 0xC0000000u, 0},
    {0x20200220u, 0x01240024u, 0xC0000000u, 3},
};

std::uint32_t word(std::uint32_t a) { return services().read_word(a); }
std::uint16_t half(std::uint32_t a) { return services().read_half(a); }
// Sign-extends a packed coordinate: 0xFF00 becomes -256, the left edge of the 512-wide picture.
std::int32_t shalf(std::uint32_t a) { return std::int16_t(half(a)); }

template <std::size_t N>
bool words_hold(const Word (&list)[N]) {
    // One differing word is enough to fail, for instance when other code occupies the address.
    for (const Word& w : list)
        if (word(w.address) != w.value) return false;
    return true;
}

std::uint32_t background_index() { return half(kBackgroundIndex) >> 8; }
std::uint32_t command_of(std::uint32_t packet) { return word(packet + 4) >> 24; }

void tag_background(std::uint32_t packet) { services().tag_background(packet); }

void anchor(std::uint32_t packet, int side) {
    services().anchor_hud(packet, side);
    services().counter_add("ironveil.ws.hud", 1);
}

void hud_rule(std::uint32_t p, std::uint32_t n, std::uint32_t k) {
    // Offset within whichever buffer holds p, so both buffers share one slot table.
    const std::uint32_t o = (p - kHudFirst) % kHudBufferBytes;
    // The first vertex's x picks the side, with 0 counting as right: -200 gives -1, 0 gives 1.
    const int side = shalf(p + 8) < 0 ? -1 : 1;
    if (n == 4 && (k & 0xFC) == 0x64) {
        // Slots of 20 bytes: two with side 0 at 8 and 28, then fifteen from 48 to 328. The step
        // test rejects an address in the middle of a packet.
        if (o == 8 || o == 28)
            anchor(p, 0);
        else if (o >= 48 && o <= 328 && (o - 48) % 20 == 0)
            anchor(p, side);
    } else if (n == 8 && (k == 0x38 || k == 0x3A)) {
        // Twelve 36-byte slots follow the rectangles directly; the last starts at 744 and ends at
        // 780, the end of the buffer.
        if (o >= 348 && o <= 744 && (o - 348) % 36 == 0) anchor(p, side);
    }
}

bool fixed_gradient_rule(std::uint32_t p, std::uint32_t n, std::uint32_t k) {
    // The first two 36-byte packets of either region.
    const bool slot = p == kSkyLow || p == kSkyLow + 0x24 || p == kSkyHigh || p == kSkyHigh + 0x24;
    if (!slot || !gradient_shape_matches(p, n, k)) return false;
    tag_background(p);
    services().counter_add("ironveil.ws.gradient", 1);
    return true;
}

// The sky region holding p between its low and high offsets, or 0.
std::uint32_t sky_region(std::uint32_t p, std::uint32_t low, std::uint32_t high) {
    for (const std::uint32_t b : {kSkyLow, kSkyHigh})
        if (p >= b + low && p <= b + high) return b;
    return 0;
}

void standalone_pair_rule(std::uint32_t p, std::uint32_t k) {
    // The low bound leaves room for the partner 36 bytes before p, and the high bound lets p's own
    // 36 bytes fit.
    const std::uint32_t b = sky_region(p, 0x24, 0x2FDC);
    if (b == 0) return;
    const std::uint32_t u = p - 36;
    if (background_index() != 5 || word(kMapDims) != 0x20200210u || word(kSetDims) != 0x01020002u ||
        word(kSkyMode) != 0x80000000u || word(0x8006F718u) != 0x01010200u || !words_hold(kPairCode))
        return;
    // u lies before p in memory but after it in the list: p links to u, and u links out of the
    // region. When the walk then reaches u, that outward link makes this rule reject it, so the
    // pair is not counted here twice.
    if (word(u) != (b == kSkyLow ? 0x081DFFF8u : 0x081E1FF8u)) return;
    if (word(p) != (0x08000000u | (u & 0xFFFFFFu))) return;
    if (!gradient_shape_matches(u, 8, command_of(u)) || !gradient_shape_matches(p, 8, k)) return;
    // The pair has to run from y -128 at the top of u to y 128 at the bottom of p.
    if (half(u + 10) != 0xFF80u || half(p + 26) != 0x0080u) return;
    // p - 16 is u + 20, the colour of u's lower edge. It must equal p's upper colour; the mask
    // drops the command byte that shares p's word.
    if (((word(p - 16) ^ word(p + 4)) & 0xFFFFFFu) != 0) return;
    tag_background(u);
    tag_background(p);
    services().counter_add("ironveil.ws.standalone_gradient", 2);
}

void classify(std::uint32_t p, std::uint32_t n) {
    if (p >= kHudFirst && p <= kHudLast) {
        // An empty packet has no command word, so it must not be read as one.
        if (n > 0) hud_rule(p, n, command_of(p));
        return;
    }
    if (n == 0) return;
    const std::uint32_t k = command_of(p);
    if (fixed_gradient_rule(p, n, k)) return;
    if (n == 8 && k == 0x38)
        standalone_pair_rule(p, k);
    else if ((n == 5 && k == 0xE1) || (n == 9 && k == 0x2C))
        tag_sky_composite(p);
}

// What a sky composite needs to be checked against.
struct Sky {
    std::uint32_t base, rows, columns, tiles, gradients, end_link;
    std::uint32_t first_texture;
    std::int32_t first_y;
    // Set when the start offset is odd. Each row then opens with a one-pixel quad, and the
    // rectangle after it starts on an even texel.
    std::uint32_t odd;  // 1 when rows start with a one-pixel quad
};

struct SkyList {
    std::uint32_t entries[kSkyListMax];
    std::size_t count = 0;
    bool add(std::uint32_t a) {
        // Callers test full() before they add, so the result can be ignored there.
        if (count == kSkyListMax) return false;
        entries[count++] = a;
        return true;
    }
    bool full() const { return count == kSkyListMax; }
};

std::uint32_t tile_at(const Sky& sky, std::uint32_t row, std::uint32_t column) {
    return half(kMapTiles + 2 * (row * sky.columns + column));
}

// One attempt from start column c0 at texel offset d; true when the rows
// and the gradients that follow them all match, having tagged them.
bool match_sky(const Sky& sky, std::uint32_t p0, std::uint32_t c0, std::uint32_t d) {
    // Entries are collected first and tagged only at the end, so a failed attempt leaves no
    // partial tags and the caller can try the next column.
    SkyList list;
    std::uint32_t p = p0;
    std::int32_t y = sky.first_y;
    for (std::uint32_t r = 0; r < sky.rows; ++r) {
        std::int32_t x = -256;
        // c is the map column, s the texels skipped in the current tile (only the first can be
        // cut), and visited the tiles used in this row.
        std::uint32_t c = c0, s = d, visited = 0;
        for (;;) {
            const std::uint32_t t = tile_at(sky, r, c);
            if (t >= sky.tiles) return false;
            const std::uint32_t e = word(kSetTiles + 8 * t);
            const std::uint32_t page = (word(kSetTiles + 8 * t + 4) >> 16) & 0x1F;
            // Cut by the start offset on the left and the screen edge on the right. With d = 6 the
            // widths are 26, fifteen times 32, then 6: 512 in 17 tiles.
            std::int32_t w = std::min<std::int32_t>(32 - std::int32_t(s), 256 - x);
            std::uint32_t texture = e;
            if (visited == 0) {
                // Adds the offset to the low byte only, without a carry into the bits above.
                const std::uint32_t u = (e & ~0xFFu) | ((e + s) & 0xFFu);
                if (sky.odd) {
                    if (list.full() || p > sky.base + 0x2FD8) return false;
                    const std::uint16_t yy = std::uint16_t(y), y2 = std::uint16_t(y + 32);
                    // The quad's lower edge is 32 texels further down, wrapping within its own
                    // byte.
                    const std::uint16_t lower = std::uint16_t(((u + 0x2000) & 0xFF00u) | (u & 0xFFu));
                    // The quad covers x -256 to -255 and uses the same texel column at both sides,
                    // and it must link to the packet right behind it.
                    if (word(p) != (0x09000000u | ((p + 40) & 0xFFFFFFu)) || word(p + 4) != 0x2C808080u ||
                        half(p + 8) != 0xFF00u || half(p + 24) != 0xFF00u || half(p + 16) != 0xFF01u ||
                        half(p + 32) != 0xFF01u || half(p + 10) != yy || half(p + 18) != yy ||
                        half(p + 26) != y2 || half(p + 34) != y2 || word(p + 12) != u ||
                        half(p + 20) != std::uint16_t(u) || half(p + 22) != page || half(p + 28) != lower ||
                        half(p + 36) != lower)
                        return false;
                    list.add(p);
                    p += 40;
                    x += 1;
                    w -= 1;
                    // With d = 31 the quad has used up the tile's only visible column, so no
                    // rectangle follows for this tile.
                    if (w == 0) {
                        ++visited;
                        c = (c + 1) % sky.columns;
                        s = 0;
                        continue;
                    }
                }
                // Rounds up to an even texel: 0x27 becomes 0x28, the texel after the quad's, while
                // an even start is unchanged.
                texture = (u & ~0xFFu) | (((u & 0xFFu) + 1) & 0xFEu);
            }
            if (list.full() || p > sky.base + 0x2FE8) return false;
            const bool last = r + 1 == sky.rows && x + w == 256;
            // Packets must follow each other in memory, and only the last tile of the last row may
            // link out. This also defeats an attempt begun at a later row, which meets that
            // outward link too early.
            const std::uint32_t link = last ? sky.end_link : ((p + 24) & 0xFFFFFFu);
            if (word(p) != (0x05000000u | link) || word(p + 4) != (0xE1000200u | page) ||
                word(p + 8) != 0x64808080u || shalf(p + 12) != x || half(p + 14) != std::uint16_t(y) ||
                word(p + 16) != texture || word(p + 20) != (0x00200000u | std::uint32_t(w)))
                return false;
            // p + 4 is recorded because the draw-mode word comes first: the rectangle's command
            // then sits 4 bytes after the tagged address, as in the other packets.
            list.add(p + 4);
            p += 24;
            x += w;
            ++visited;
            if (x == 256) break;
            // Seventeen tiles are enough for any offset, so a row still short of x 256 here cannot
            // match.
            if (visited == 17) return false;
            c = (c + 1) % sky.columns;
            s = 0;
        }
        y += 32;
    }
    std::uint32_t gradients[kGradientsMax];
    for (std::uint32_t g = 0; g < sky.gradients; ++g) {
        // The gradients lie directly behind the last tile in memory. Their links are not checked,
        // only shape, length and region bounds.
        const std::uint32_t a = p + 36 * g;
        if (a > sky.base + 0x2FDC || !gradient_shape_matches(a, word(a) >> 24, command_of(a))) return false;
        gradients[g] = a;
    }
    for (std::uint32_t g = 0; g < sky.gradients; ++g) tag_background(gradients[g]);
    for (std::size_t i = 0; i < list.count; ++i) tag_background(list.entries[i]);
    services().counter_add("ironveil.ws.sky", std::uint32_t(list.count));
    services().counter_add("ironveil.ws.gradient", sky.gradients);
    return true;
}

}  // namespace

Services services_defaults() {
    return Services{psx_mod_read_word,
                    psx_mod_read_half,
                    psx_mod_widescreen_view_x_margin,
                    psx_mod_display_width,
                    psx_mod_anchor_hud_primitive,
                    gpu_ws_tag_background_prim,
                    psx_mod_counter_add};
}

Services& services() {
    // Returned by reference, so an entry replaced here takes effect on the next call through the
    // table.
    static Services s = services_defaults();
    return s;
}

void fixed_activate() { mod_builtin_setters().set_fixed_display_aspect(16, 9); }

// The setters' results are ignored, so a refusal does not show up as a failed activation.
void adaptive_activate() {
    mod_builtin_setters().set_fixed_display_aspect(16, 9);
    mod_builtin_setters().set_adaptive_display_aspect(21, 9);
}

// Accepts a quad from x -256 to 256 with level edges, the upper above the lower, and one colour
// along each edge. The upper colours are compared without their top byte, since the first word
// carries the command there.
bool gradient_shape_matches(std::uint32_t a, std::uint32_t words, std::uint32_t command) {
    if (words != 8 || command != 0x38) return false;
    if (half(a + 8) != 0xFF00u || half(a + 16) != 0x0100u || half(a + 24) != 0xFF00u ||
        half(a + 32) != 0x0100u)
        return false;
    const std::int32_t y0 = shalf(a + 10), y1 = shalf(a + 18), y2 = shalf(a + 26), y3 = shalf(a + 34);
    if (y0 != y1 || y2 != y3 || y0 >= y2) return false;
    return ((word(a + 4) ^ word(a + 12)) & 0xFFFFFFu) == 0 && word(a + 20) == word(a + 28);
}

void tag_sky_composite(std::uint32_t p0) {
    Sky sky{};
    if (p0 >= kSkyLow && p0 < kSkyLow + kSkyBytes)
        sky.base = kSkyLow;
    else if (p0 >= kSkyHigh && p0 < kSkyHigh + kSkyBytes)
        sky.base = kSkyHigh;
    else
        return;
    // Leaves room for a 24-byte rectangle packet; match_sky applies the tighter bound for the
    // 40-byte quad.
    if (p0 > sky.base + 0x2FE8) return;
    const std::uint32_t k = command_of(p0);
    if (k == 0xE1) {
        // Most tiles of a sky stop here, because an attempt can only start at x -256.
        if (half(p0 + 12) != 0xFF00u) return;
        sky.first_texture = word(p0 + 16);
        sky.first_y = shalf(p0 + 14);
        sky.odd = 0;
    } else if (k == 0x2C) {
        if (half(p0 + 8) != 0xFF00u) return;
        sky.first_texture = word(p0 + 12);
        sky.first_y = shalf(p0 + 10);
        sky.odd = 1;
    } else {
        return;
    }
    if (!words_hold(kSkyCode) || !words_hold(kSkyState)) return;
    if (half(0x8006F71Cu) != 1 || (half(0x8006F71Eu) & 0xFF) != 3) return;
    const std::uint32_t m = background_index();
    // Must come before the table access, as the index is a raw byte from guest memory.
    if (m >= std::size(kBackgrounds)) return;
    if (half(0x800A9BEAu) != 0 || shalf(0x800A9BE0u) + shalf(0x8003BC4Au) != 0) return;
    const Background& bg = kBackgrounds[m];
    if (word(kMapDims) != bg.map_dims || word(kSetDims) != bg.tile_set ||
        word(kMapFlags) != (bg.flags | 0x23) || word(kSetFlags) != (bg.flags | 0x322))
        return;
    sky.rows = (bg.map_dims >> 8) & 0xFF;
    sky.columns = bg.map_dims & 0xFF;
    sky.tiles = bg.tile_set & 0xFFFF;
    sky.gradients = bg.gradients;
    // These words must agree with the table's size. For 3 rows and 32 columns they are 0x00600200,
    // 0x00300100, 0x00202020 and 3.
    if (word(0x800A9BE4u) != ((sky.rows << 21) | 0x200) || word(0x800A9BF4u) != ((sky.rows << 20) | 0x100) ||
        word(0x800A9C00u) != ((sky.columns << 16) | 0x2020) || word(0x800A9C04u) != sky.rows)
        return;
    // Keeps each row's y within 16 signed bits, and a column count of 0 away from the modulo in
    // match_sky.
    if (sky.first_y + 32 * std::int32_t(sky.rows) > 32767 || sky.columns == 0) return;
    if (m == 3)
        sky.end_link = sky.base == kSkyLow ? 0x1DFFF8u : 0x1E1FF8u;
    else
        sky.end_link = sky.base == kSkyLow ? 0x1E3000u : 0x1E4000u;
    // A tile may occur in several columns of the top row, so each fitting column is tried until
    // the full rows confirm one.
    for (std::uint32_t c0 = 0; c0 < sky.columns; ++c0) {
        const std::uint32_t t = half(kMapTiles + 2 * c0);
        if (t >= sky.tiles) continue;
        const std::uint32_t e = word(kSetTiles + 8 * t);
        if ((sky.first_texture ^ e) > 0xFF) continue;
        // Offset of the first texel inside the tile: 0x27 against a tile at 0x20 gives 7, which is
        // accepted only if the sky starts with the quad.
        const std::uint32_t d = (sky.first_texture - e) & 0xFF;
        if (d >= 32 || (d & 1) != sky.odd) continue;
        if (match_sky(sky, p0, c0, d)) return;
    }
}

void tag_list(CPUState* cpu, std::uint32_t pc) {
    if (pc != kSubmitListEntry || !cpu) return;
    const Services& svc = services();
    // Without an extra margin or at another display width there is nothing to tag, so the walk is
    // skipped.
    if (svc.view_x_margin() <= 0 || svc.display_width() != 512 || !words_hold(kWalkCode)) return;
    // Register 4 is the first argument, the list head. The mask drops the segment bits: 0x80072A14
    // becomes 0x00072A14.
    std::uint32_t b = cpu->gpr[4] & 0x1FFFFFFFu;
    for (std::uint32_t visited = 0;;) {
        if ((b & 3) != 0 || b > 0x1FFFFBu) return;
        const std::uint32_t p = b | 0x80000000u;
        const std::uint32_t tag = word(p);
        const std::uint32_t n = tag >> 24;
        // The packet's words must end within 2 MB of RAM: at b = 0x1FFFF0 at most 3 words can
        // follow the tag.
        if ((0x1FFFFCu - b) / 4 < n) return;
        classify(p, n);
        // Tested after classify, because the packet that carries the end marker can itself be a
        // primitive.
        if ((tag & 0xFFFFFFu) == 0xFFFFFFu) return;
        // Ends the walk on a list that loops back on itself; tags made up to then remain.
        if (++visited == kWalkLimit) {
            svc.counter_add("ironveil.ws.walk_limit", 1);
            return;
        }
        b = tag & 0xFFFFFFu;
    }
}

}  // namespace ironveil::widescreen

extern "C" int iron_veil_register_widescreen(void) {
    using namespace ironveil::widescreen;
    const int a = psx_mod_register_activation_plugin("ironveil.widescreen.fixed", fixed_activate);
    const int b = psx_mod_register_activation_plugin("ironveil.widescreen.adaptive", adaptive_activate);
    const int c =
        psx_mod_register_function_entry_plugin("ironveil.widescreen.packets", kSubmitListEntry, tag_list);
    // All three registrations have already run by now, so one failure does not keep the others
    // from being tried.
    return a && b && c;
}
