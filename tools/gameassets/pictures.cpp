// Picture drawing: gradients, discs, silhouettes and scaled glyphs into RGB
// pictures, and the 15-bit and 4-bit texture forms of VRAM.

#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "font.h"

namespace gameassets {

namespace {

// Channels are doubles on the 0..255 scale, so colours can be mixed without rounding or clamping
// until put() writes them as bytes.
struct Rgb {
    double r, g, b;
};

// t is not limited to 0..1; past 1 the result runs on beyond b. At t = 1.4 a red going from 46 to
// 20 comes out as 9.6.
Rgb lerp(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Pixels outside the picture are dropped, so callers may draw shapes that cross its edges.
// Otherwise the old value is blended towards c: 100 under 200 at alpha 0.25 gives 125. Alpha above
// 1 counts as 1.
void put(RgbImage& img, int x, int y, Rgb c, double alpha = 1.0) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height || alpha <= 0) return;
    uint8_t* p = img.at(x, y);
    const double a = std::min(alpha, 1.0);
    const double v[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) p[i] = uint8_t(std::clamp(std::lround(p[i] * (1 - a) + v[i] * a), 0L, 255L));
}

RgbImage blank(int w, int h) {
    RgbImage img;
    img.width = w;
    img.height = h;
    img.rgb.assign(size_t(w) * size_t(h) * 3, 0);
    return img;
}

// Text in the font, each pixel a scale x scale square, centred on cx.
void text(RgbImage& img, const char* s, int cx, int top, int scale, Rgb c, double alpha) {
    // The width counts bytes at 8 pixels each: "SKYREND" at scale 4 is 224 wide, so centred on 160
    // it starts at x = 48.
    const int width = int(std::strlen(s)) * 8 * scale;
    int x = cx - width / 2;
    const auto& glyphs = font_glyphs();
    for (const char* p = s; *p; ++p, x += 8 * scale) {
        const int g = font_ascii_glyph(uint8_t(*p));
        // A character without a glyph still takes up its place, because x advances in the loop
        // header.
        if (g < 0) continue;
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col)
                if (glyphs[size_t(g)].rows[row] & (0x80 >> col))
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                            put(img, x + col * scale + dx, top + row * scale + dy, c, alpha);
    }
}

// Channels are clamped, then lose their low three bits: bgr555(10, 10, 30) is 1 | 1 << 5 | 3 << 10
// = 0x0C21. A colour with all three channels below 8 becomes 0, which means transparent.
uint16_t bgr555(int r, int g, int b) {
    auto c5 = [](int v) { return uint16_t(std::clamp(v, 0, 255) >> 3); };
    return uint16_t(c5(r) | c5(g) << 5 | c5(b) << 10);
}

// Mixes the bits by shifts and wrapping multiplications. It keeps no state, so equal inputs give
// equal speckles and star positions in every run.
uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// The name is kept as a pointer and must outlive the picture; string literals do. Since shade is a
// plain function pointer, a lambda passed here cannot capture anything.
VramPicture texture(const char* name, int x, int y, int w, int h, uint16_t (*shade)(int, int)) {
    VramPicture p{name, x, y, w, h, {}};
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) p.pixels.push_back(shade(i, j));
    return p;
}

// A disc-shaped mask helper for 16x16 icons.
double radius16(int i, int j) { return std::hypot(i - 7.5, j - 7.5); }

}  // namespace

RgbImage movie_frame(int index, int count) {
    RgbImage img = blank(kMovieWidth, kMovieHeight);
    // A one-frame movie would divide by zero here, so it stays at t = 0. Otherwise the last frame
    // reaches exactly t = 1.
    const double t = count > 1 ? double(index) / (count - 1) : 0.0;
    const Rgb top = lerp({10, 12, 40}, {40, 70, 150}, t), bottom = lerp({170, 80, 60}, {250, 180, 100}, t);
    const double sun_x = 160, sun_y = 200 - 100 * t, sun_r = 24;
    for (int y = 0; y < kMovieHeight; ++y) {
        const Rgb sky = lerp(top, bottom, double(y) / kMovieHeight);
        for (int x = 0; x < kMovieWidth; ++x) {
            const double d = std::hypot(x - sun_x, y - sun_y);
            // The glow is 0.6 at the rim of the sun and falls by a factor of e every 30 pixels
            // outside it.
            const double glow = std::exp(-std::max(0.0, d - sun_r) / 30.0) * 0.6;
            Rgb c = lerp(sky, {255, 220, 150}, std::min(1.0, glow));
            if (d < sun_r) c = {255, 236, 170};
            // The three waves keep the ridge between y = 141 and 203. It is painted after the sun
            // and hides it: at t = 0 the sun's centre is at y = 200, while the ridge at x = 160 is
            // near 172.
            const double ridge = 172 + 16 * std::sin(x * 0.031 + 1.0) + 10 * std::sin(x * 0.077 + 2.0) +
                                 5 * std::sin(x * 0.19 + t * 0.5);
            if (y > ridge) c = lerp({46, 28, 64}, {20, 12, 30}, (y - ridge) / 70.0);
            put(img, x, y, c);
        }
    }
    // The title fades in over the second half; a ring opens around it.
    const double fade = std::clamp((index - count * 0.35) / (count * 0.3), 0.0, 1.0);
    // With count = 100, fade is 0 up to index 35, 0.5 at index 50 and 1 from index 65 on.
    if (fade > 0) {
        const double ring = 40 + 60 * fade;
        for (int y = 0; y < kMovieHeight; ++y)
            for (int x = 0; x < kMovieWidth; ++x) {
                // Dividing the x distance by 1.6 stretches the ring into an ellipse. At its full
                // size of 100 it reaches 160 pixels to either side, the picture's half width.
                const double d = std::hypot((x - 160) / 1.6, y - 74);
                const double edge = std::fabs(d - ring);
                if (edge < 2.5) put(img, x, y, {255, 250, 230}, fade * (1.0 - edge / 2.5));
            }
        // The dark copy has to come first: the light one covers it two pixels up and to the left,
        // leaving a drop shadow.
        text(img, "SKYREND", 160, 54, 4, {30, 20, 50}, fade);
        text(img, "SKYREND", 158, 52, 4, {255, 245, 220}, fade);
        text(img, "IRONVEIL", 160, 96, 2, {255, 210, 140}, fade);
    }
    return img;
}

RgbImage title_picture() {
    RgbImage img = blank(kMovieWidth, kMovieHeight);
    for (int y = 0; y < kMovieHeight; ++y) {
        const Rgb sky = lerp({4, 6, 30}, {60, 40, 110}, double(y) / kMovieHeight);
        for (int x = 0; x < kMovieWidth; ++x) put(img, x, y, sky);
    }
    // Each star hashes two inputs no other star uses for its position. With y below 150 the stars
    // stay above the hills, which begin at 170 or lower down.
    for (uint32_t i = 0; i < 90; ++i) {  // stars
        const int x = int(hash(i * 2 + 1) % kMovieWidth), y = int(hash(i * 2 + 2) % 150);
        const double b = 120 + hash(i + 999) % 135;
        put(img, x, y, {b, b, b * 0.9 + 25});
    }
    for (int y = 0; y < kMovieHeight; ++y)  // moon with a soft halo
        for (int x = 0; x < kMovieWidth; ++x) {
            // The halo starts at 0.35 on the moon's edge and blends over the stars already
            // painted; the disc itself replaces them.
            const double d = std::hypot(x - 250, y - 50);
            if (d < 18)
                put(img, x, y, {235, 235, 210});
            else
                put(img, x, y, {180, 180, 230}, std::exp(-(d - 18) / 12.0) * 0.35);
        }
    for (int x = 0; x < kMovieWidth; ++x) {  // hills and a castle
        const int hill = int(190 + 14 * std::sin(x * 0.02) + 6 * std::sin(x * 0.09));
        for (int y = hill; y < kMovieHeight; ++y)
            put(img, x, y, lerp({24, 40, 30}, {8, 14, 10}, (y - hill) / 50.0));
        const bool keep = x >= 120 && x < 200;
        const bool tower = (x >= 104 && x < 124) || (x >= 196 && x < 216) || (x >= 150 && x < 170);
        // Outside the castle the roof is 240, below the end of the loop that paints the wall, so
        // nothing is drawn in those columns.
        int roof = keep ? 150 : 240;
        if (tower) roof = (x >= 150 && x < 170) ? 110 : 128;
        // Battlements: columns rise by 5 in alternate groups of four. At x = 104, x / 4 is 26 and
        // the roof stays at 128; at x = 108 it is 27 and the roof becomes 123.
        if (tower && ((x / 4) & 1)) roof -= 5;
        for (int y = roof; y < hill + 4; ++y) put(img, x, y, {14, 12, 26});
    }
    for (int w = 0; w < 6; ++w)  // lit windows
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 3; ++x) put(img, 132 + w * 10 + x, 165 + y, {250, 200, 90});
    return img;
}

std::vector<VramPicture> game_textures() {
    std::vector<VramPicture> out;
    // The rectangles given here are VRAM positions in halfwords and do not overlap. A new picture
    // needs a free place of its own.
    out.push_back(texture("ground", 640, 0, 32, 32, [](int i, int j) {
        const int n = int(hash(uint32_t(i * 37 + j * 101)) % 24);
        const bool edge = i == 0 || j == 0;
        return edge ? bgr555(60, 110, 60) : bgr555(40 + n, 140 + n, 50 + n / 2);
    }));
    out.push_back(texture("crate", 672, 0, 32, 32, [](int i, int j) {
        const bool frame =
            i < 3 || j < 3 || i > 28 || j > 28 || std::abs(i - j) < 2 || std::abs(i + j - 31) < 2;
        // Dividing i by 6 gives six neighbouring pixels in a row the same shade, which makes short
        // horizontal streaks of grain.
        const int grain = int(hash(uint32_t(j * 7 + (i / 6) * 1311)) % 20);
        return frame ? bgr555(110, 70, 30) : bgr555(170 + grain, 120 + grain, 60);
    }));
    out.push_back(texture("coin", 704, 0, 16, 16, [](int i, int j) {
        const double d = radius16(i, j);
        // The cast is needed: a plain 0 would give the lambda two different return types.
        if (d > 7.5) return uint16_t(0);
        return d > 6.0                                    ? bgr555(200, 140, 20)
               : (std::abs(i - 8) < 2 && j > 3 && j < 12) ? bgr555(255, 250, 180)
                                                          : bgr555(250, 210, 40);
    }));
    out.push_back(texture("heart", 720, 0, 16, 16, [](int i, int j) {
        const double x = (i - 7.5) / 7.0, y = (7.0 - j) / 7.0;
        // The heart is the set of points where this curve is zero or less. y is flipped to point
        // upwards and is 0 at row 7, which puts the lobes at the top.
        const double f = std::pow(x * x + y * y - 0.55, 3) - x * x * y * y * y;
        return f <= 0 ? bgr555(240, 40 + 10 * j, 70) : uint16_t(0);
    }));
    out.push_back(texture("star", 736, 0, 16, 16, [](int i, int j) {
        const double a = std::atan2(j - 7.5, i - 7.5), d = radius16(i, j);
        // |cos(2.5 a)| peaks every 72 degrees, giving five points. The outline's radius runs from
        // 4 between the points to 7.5 at their tips.
        const double r = 4.0 + 3.5 * std::pow(std::fabs(std::cos(2.5 * a)), 3.0);
        return d <= r ? bgr555(255, 230, 60 + int(d * 20)) : uint16_t(0);
    }));
    out.push_back(texture("player1", 640, 32, 32, 32, [](int i, int j) {
        const double d = std::hypot(i - 15.5, j - 15.5);
        return d < 7                   ? bgr555(250, 250, 255)
               : ((i / 8 + j / 8) & 1) ? bgr555(40, 90, 230)
                                       : bgr555(70, 140, 250);
    }));
    out.push_back(texture("player2", 672, 32, 32, 32, [](int i, int j) {
        const double d = std::hypot(i - 15.5, j - 15.5);
        return d < 7                   ? bgr555(255, 250, 200)
               : ((i / 8 + j / 8) & 1) ? bgr555(210, 40, 40)
                                       : bgr555(250, 100, 70);
    }));

    // The font: 4 bits a pixel, 16 glyphs a row (128 x 64 pixels, 32
    // halfwords wide); pixel value 1 for the glyph, 2 for its shadow.
    VramPicture f{"font", 768, 0, 32, 64, std::vector<uint16_t>(32 * 64, 0)};
    const auto& glyphs = font_glyphs();
    auto set_px = [&](int x, int y, int v) {
        // Four pixels share a halfword, the leftmost in the lowest bits: x = 5 is in word 1 at
        // shift 4.
        uint16_t& w = f.pixels[size_t(y) * 32 + size_t(x / 4)];
        const int sh = (x & 3) * 4;
        if (((w >> sh) & 15) == 1 && v == 2) return;  // glyph wins over shadow
        // The old four bits are cleared first, so a glyph pixel can replace a shadow that the row
        // above has already laid there.
        w = uint16_t((w & ~(15 << sh)) | (v << sh));
    };
    for (int g = 0; g < kFontGlyphs; ++g) {
        // Glyph 17 lands at (8, 8). The sheet has room for 128 glyphs; number 128 would start at
        // row 64, past the end of the pixels.
        const int gx = (g % 16) * 8, gy = (g / 16) * 8;
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col)
                if (glyphs[size_t(g)].rows[row] & (0x80 >> col)) {
                    set_px(gx + col, gy + row, 1);
                    // The limits keep a shadow inside its own 8x8 cell, so it cannot spill into
                    // the next glyph.
                    if (col < 7 && row < 7) set_px(gx + col + 1, gy + row + 1, 2);
                }
    }
    out.push_back(std::move(f));
    // Colour tables of the font: white and gold text, each with a dark
    // shadow (the top bit keeps black opaque).
    VramPicture clut{"font_cluts", 800, 0, 16, 2, std::vector<uint16_t>(32, 0)};
    clut.pixels[1] = bgr555(250, 250, 250);
    clut.pixels[2] = uint16_t(0x8000 | bgr555(10, 10, 30));
    // The second table starts at 16, the width of one row. Entry 0 stays 0 in both tables, which
    // leaves the background transparent.
    clut.pixels[16 + 1] = bgr555(255, 210, 60);
    clut.pixels[16 + 2] = uint16_t(0x8000 | bgr555(60, 20, 0));
    out.push_back(std::move(clut));
    return out;
}

VramPicture title_label() {
    // Two lines in the font at 1:1, white on a dark blue plate with a rim.
    const int w = 96, h = 28;
    VramPicture p{"label", 112, 196, w, h, std::vector<uint16_t>(size_t(w) * h, bgr555(20, 24, 70))};
    for (int x = 0; x < w; ++x)
        p.pixels[size_t(x)] = p.pixels[size_t(h - 1) * w + size_t(x)] = bgr555(200, 200, 255);
    for (int y = 0; y < h; ++y)
        p.pixels[size_t(y) * w] = p.pixels[size_t(y) * w + w - 1] = bgr555(200, 200, 255);
    const auto& glyphs = font_glyphs();
    // Counts the glyphs before drawing, because a character may take more than one byte and the
    // byte length would not give the width. font_next_glyph moves q forward itself, so neither
    // loop has a step of its own.
    auto line = [&](const uint8_t* s, int top) {
        int n = 0;
        for (const uint8_t* q = s; *q;) n += font_next_glyph(q) >= 0 ? 1 : 0;
        // Seven glyphs are 56 pixels wide and start at x = 20. At most 12 fit: 13 would give x =
        // -4, and the writes below are not clipped.
        int x = (w - n * 8) / 2;
        for (const uint8_t* q = s; *q;) {
            const int g = font_next_glyph(q);
            // Unlike in text(), a skipped character leaves no gap, which matches the count above.
            if (g < 0) continue;
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 8; ++col)
                    if (glyphs[size_t(g)].rows[row] & (0x80 >> col))
                        p.pixels[size_t(top + row) * w + size_t(x + col)] = bgr555(255, 255, 255);
            x += 8;
        }
    };
    // "スタートボタン"
    static const uint8_t kJapanese[] = {0x83, 0x58, 0x83, 0x5E, 0x81, 0x5B, 0x83, 0x67,
                                        0x83, 0x7B, 0x83, 0x5E, 0x83, 0x93, 0x00};
    line(kJapanese, 5);
    line(reinterpret_cast<const uint8_t*>("PUSH START"), 15);
    return p;
}

}  // namespace gameassets
