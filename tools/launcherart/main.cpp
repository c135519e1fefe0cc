// launcherart: draws the launcher's pictures as 32-bit TGA files with an
// alpha channel (the controller in its three looks, the brand mark, the
// memory card, the four disc-check verdicts, and the accessory pak with its
// cartridge icons) into the folder given.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Colour is not multiplied by alpha. The memory order is r, g, b, a, which differs from the order
// write_tga puts in the file.
struct Rgba {
    std::uint8_t r, g, b, a;
};

// A picture that starts fully transparent, stored row by row from the top. Shapes are painted over
// one another, so the order of the fill() calls decides what is in front.
struct Canvas {
    int w, h;
    std::vector<Rgba> px;
    Canvas(int width, int height) : w(width), h(height), px(std::size_t(width) * height, Rgba{0, 0, 0, 0}) {}

    // Paints `c` over every pixel by the share of 4 x 4 samples inside the shape.
    void fill(const std::function<bool(double, double)>& inside, Rgba c) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel in both directions. Eight
                // hits of 16 with an opaque colour give k = 0.5, which smooths the edges.
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        if (inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0)) ++hits;
                if (hits == 0) continue;
                const double k = hits / 16.0 * (c.a / 255.0);
                Rgba& d = px[std::size_t(y) * w + x];
                const double da = d.a / 255.0;
                // Combined alpha of the new paint over the old. An opaque colour half covering an
                // empty pixel gives oa = 0.5, stored as 128.
                const double oa = k + da * (1.0 - k);
                auto mix = [&](std::uint8_t src, std::uint8_t dst) {
                    // Dividing by oa keeps edges free of the empty canvas's black: a red of 200 at
                    // k = 0.5 over nothing is 100 / 0.5 = 200. The test avoids 0 / 0 when a fully
                    // transparent colour meets an empty pixel.
                    return std::uint8_t(std::lround((src * k + dst * da * (1.0 - k)) / (oa > 0 ? oa : 1.0)));
                };
                // d is a reference into the canvas. The new pixel is built completely from the old
                // values before it is assigned.
                d = Rgba{mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), std::uint8_t(std::lround(oa * 255.0))};
            }
        }
    }
};

// Like the other shape makers, returns a test that holds copies of its arguments, so it stays
// valid after this call ends.
std::function<bool(double, double)> circle(double cx, double cy, double r) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

std::function<bool(double, double)> ring(double cx, double cy, double r, double width) {
    return [=](double x, double y) {
        const double d = std::hypot(x - cx, y - cy);
        return d <= r && d >= r - width;
    };
}

// The point is clamped to the rectangle shrunk by r and must lie within r of the result; away from
// the corners this is true of all points inside the box. Both sides must be at least 2 * r long,
// or std::clamp gets its limits the wrong way round.
std::function<bool(double, double)> rounded(double x0, double y0, double x1, double y1, double r) {
    return [=](double x, double y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        const double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
}

// A stroke of the given half-width from (ax, ay) to (bx, by), round-ended.
std::function<bool(double, double)> stroke(double ax, double ay, double bx, double by, double half) {
    return [=](double x, double y) {
        const double vx = bx - ax, vy = by - ay;
        // t is the position of the nearest point on the segment, and clamping it gives the round
        // ends. For a line from (0, 0) to (10, 0) with half = 2, the point (12, 0) has t = 1 and
        // distance 2, just inside. The two ends must differ, or this divides by zero.
        const double t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
        return std::hypot(x - (ax + t * vx), y - (ay + t * vy)) <= half;
    };
}

std::function<bool(double, double)> triangle(double ax, double ay, double bx, double by, double cx,
                                             double cy) {
    // A point is inside when it lies on the same side of all three edges. Either sign is accepted,
    // so the corners may be given in either direction.
    return [=](double x, double y) {
        auto side = [&](double px, double py, double qx, double qy) {
            return (qx - px) * (y - py) - (qy - py) * (x - px);
        };
        const double d1 = side(ax, ay, bx, by), d2 = side(bx, by, cx, cy), d3 = side(cx, cy, ax, ay);
        return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
    };
}

bool write_tga(const std::filesystem::path& path, const Canvas& c) {
    std::uint8_t header[18] = {};
    header[2] = 2;  // uncompressed true colour
    // Sizes are stored low byte first in 16 bits, so neither side may exceed 65535.
    header[12] = std::uint8_t(c.w), header[13] = std::uint8_t(c.w >> 8);
    header[14] = std::uint8_t(c.h), header[15] = std::uint8_t(c.h >> 8);
    header[16] = 32;
    header[17] = 0x28;  // 8 alpha bits, rows from the top
    std::vector<std::uint8_t> bytes(header, header + sizeof header);
    // TGA stores the channels as blue, green, red, alpha.
    for (const Rgba& p : c.px) bytes.insert(bytes.end(), {p.b, p.g, p.r, p.a});
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing before the test flushes the data, so a write that fails late is also reported. A
    // file that could not be opened fails the same test.
    out.close();
    if (!out) std::fprintf(stderr, "tessary: launcherart: cannot write %s\n", path.string().c_str());
    return bool(out);
}

constexpr Rgba kBody{196, 198, 206, 255};
constexpr Rgba kShade{150, 152, 162, 255};
constexpr Rgba kDark{58, 60, 68, 255};
constexpr Rgba kWhite{250, 250, 250, 255};

// The controller seen from above: body and grips, the D-pad, Select and
// Start, the four face buttons and, for the analog look, two sticks.
Canvas controller(bool analog, bool digital_badge) {
    Canvas c(256, 160);
    // Both grips and the body share one colour, so their overlaps merge into a single outline.
    c.fill(circle(62, 104, 44), kBody);
    c.fill(circle(194, 104, 44), kBody);
    c.fill(rounded(30, 30, 226, 110, 30), kBody);
    c.fill(rounded(42, 22, 86, 36, 6), kShade);  // shoulders
    c.fill(rounded(170, 22, 214, 36, 6), kShade);
    // D-pad.
    c.fill(rounded(52, 52, 72, 92, 3), kDark);
    // The two bars share the centre (62, 72) and together form the cross.
    c.fill(rounded(42, 62, 82, 82, 3), kDark);
    // Select and Start.
    c.fill(rounded(104, 70, 122, 76, 3), kDark);
    c.fill(rounded(134, 70, 152, 76, 3), kDark);
    // Face buttons: triangle, circle, cross, square.
    const double bx = 194, by = 72, d = 17, r = 9;
    // Four buttons at distance 17 from (194, 72). Neighbours are about 24 apart with a radius of
    // 9, which leaves a gap of about 6 between them.
    c.fill(circle(bx, by - d, r), kDark);
    c.fill(circle(bx + d, by, r), kDark);
    c.fill(circle(bx, by + d, r), kDark);
    c.fill(circle(bx - d, by, r), kDark);
    // The marks must follow the dark buttons, or these would cover them.
    c.fill(ring(bx, by - d - 1, 5, 1.6), Rgba{64, 200, 150, 255});
    c.fill(ring(bx + d, by, 5, 1.6), Rgba{230, 80, 90, 255});
    c.fill(stroke(bx - 4, by + d - 4, bx + 4, by + d + 4, 0.9), Rgba{110, 150, 240, 255});
    c.fill(stroke(bx + 4, by + d - 4, bx - 4, by + d + 4, 0.9), Rgba{110, 150, 240, 255});
    c.fill(ring(bx - d, by, 5.5, 1.6), Rgba{230, 130, 200, 255});
    if (analog) {
        // The lighter discs come first, so a rim 5 wide remains round the dark caps.
        c.fill(circle(100, 112, 15), kShade);
        c.fill(circle(156, 112, 15), kShade);
        c.fill(circle(100, 112, 10), kDark);
        c.fill(circle(156, 112, 10), kDark);
    }
    // The badge would slightly overlap the sticks if both flags were set; the calls in main set
    // one or the other.
    if (digital_badge) c.fill(rounded(112, 96, 144, 104, 3), kShade);
    return c;
}

Canvas brand_mark() {
    Canvas c(128, 32);
    const Rgba colours[4] = {
        {230, 80, 90, 255}, {250, 200, 60, 255}, {64, 200, 150, 255}, {110, 150, 240, 255}};
    // Diamonds 24 wide at x = 14, 44, 74 and 104, each made of two triangles. The lower half takes
    // the next colour, and % 4 gives the last diamond the first colour again.
    for (int i = 0; i < 4; ++i) {
        const double x = 14 + i * 30;
        c.fill(triangle(x, 4, x + 12, 16, x - 12, 16), colours[i]);
        c.fill(triangle(x - 12, 16, x + 12, 16, x, 28), colours[(i + 1) % 4]);
    }
    return c;
}

Canvas memory_card() {
    Canvas c(64, 80);
    c.fill(rounded(6, 4, 58, 76, 6), Rgba{88, 92, 104, 255});
    c.fill(rounded(12, 10, 52, 40, 3), Rgba{226, 228, 234, 255});
    c.fill(rounded(16, 16, 48, 20, 2), Rgba{110, 150, 240, 255});
    // Contacts 4 wide, 7 apart, from x = 12 to 51, ending level with the card's lower edge.
    for (int i = 0; i < 6; ++i) c.fill(rounded(12 + i * 7, 62, 16 + i * 7, 76, 1), Rgba{214, 180, 90, 255});
    return c;
}

// The Transfer Pak seen from the front: its body, the cartridge slot on top
// and the plug that goes into the controller.
Canvas transfer_pak() {
    Canvas c(88, 112);
    c.fill(rounded(8, 18, 80, 104, 8), Rgba{120, 124, 136, 255});
    // Drawn over the top of the body, so that the slot after it lies on this darker part.
    c.fill(rounded(14, 6, 74, 30, 4), Rgba{72, 76, 88, 255});
    c.fill(rounded(20, 12, 68, 18, 2), kDark);  // the slot
    c.fill(rounded(26, 44, 62, 78, 4), Rgba{150, 154, 166, 255});
    c.fill(rounded(30, 88, 58, 100, 3), Rgba{214, 180, 90, 255});  // contacts
    return c;
}

// A cartridge icon: a grey shell with a label in the kind's colour (no
// label colour for the generic icon).
Canvas cartridge(Rgba label) {
    Canvas c(28, 28);
    c.fill(rounded(5, 2, 23, 26, 2), Rgba{170, 172, 180, 255});
    // The label is the one part that differs between the icons.
    c.fill(rounded(8, 6, 20, 16, 1), label);
    c.fill(rounded(9, 20, 19, 24, 1), Rgba{110, 112, 122, 255});
    return c;
}

// kind follows the order of the verdicts array in main, so the two must change together.
Canvas verdict(int kind) {
    Canvas c(64, 64);
    switch (kind) {
        case 0:  // verified: a tick
            c.fill(circle(32, 32, 29), Rgba{46, 170, 90, 255});
            c.fill(stroke(18, 33, 28, 43, 4), kWhite);
            // Starts where the first stroke ends, and the round ends make a smooth corner of the
            // tick.
            c.fill(stroke(28, 43, 47, 22, 4), kWhite);
            break;
        case 1:  // warning: an exclamation mark in a triangle
            c.fill(triangle(32, 4, 61, 58, 3, 58), Rgba{236, 170, 40, 255});
            c.fill(stroke(32, 22, 32, 40, 3.5), kDark);
            // The stroke ends at y = 43.5 with its round cap and the dot begins at 45.2, so a
            // narrow gap separates them.
            c.fill(circle(32, 49, 3.8), kDark);
            break;
        case 2:  // refused: a cross
            c.fill(circle(32, 32, 29), Rgba{206, 58, 58, 255});
            c.fill(stroke(21, 21, 43, 43, 4), kWhite);
            c.fill(stroke(43, 21, 21, 43, 4), kWhite);
            break;
        default:  // not checked: an empty ring
            c.fill(ring(32, 32, 28, 5), Rgba{150, 152, 162, 255});
            break;
    }
    return c;
}

}  // namespace

// Exit status: 0 when every picture was written, 1 when at least one failed, 2 for a wrong number
// of arguments.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: launcherart <out-dir>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    // The error_code form does not throw when the folder cannot be made; the writes then fail and
    // report it.
    std::filesystem::create_directories(dir, ec);
    bool ok = write_tga(dir / "pad.tga", controller(true, false));
    // The write stands to the left of && so that it runs even after an earlier failure. Swapping
    // the two would skip the remaining pictures.
    ok = write_tga(dir / "pad_analog.tga", controller(true, false)) && ok;
    ok = write_tga(dir / "pad_digital.tga", controller(false, true)) && ok;
    ok = write_tga(dir / "brand_psx.tga", brand_mark()) && ok;
    ok = write_tga(dir / "memcard.tga", memory_card()) && ok;
    const char* const verdicts[4] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                                     "verdict_none.tga"};
    for (int i = 0; i < 4; ++i) ok = write_tga(dir / verdicts[i], verdict(i)) && ok;
    ok = write_tga(dir / "tpak_empty.tga", transfer_pak()) && ok;
    const char* const carts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                  "cart_green.tga"};
    const Rgba labels[5] = {{226, 228, 234, 255},
                            {230, 80, 90, 255},
                            {110, 150, 240, 255},
                            {250, 200, 60, 255},
                            {64, 200, 150, 255}};
    // carts and labels are paired by index, so entries must be added to both in the same place.
    for (int i = 0; i < 5; ++i) ok = write_tga(dir / carts[i], cartridge(labels[i])) && ok;
    return ok ? 0 : 1;
}
