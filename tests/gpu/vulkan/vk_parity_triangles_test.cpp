// Parity of the Vulkan renderer's triangles and lines with the software
// rasteriser on seeded random streams per primitive class, at scales 1
// and 4 (against the software rasteriser at the same scale: the first
// pixel of each enlarged block, which is what the pack reads). Both take
// colours and texel coordinates from the triangle's plane, rounded as the
// console rounds; what still differs does so on purpose
// (docs/renderer-differences.md): coverage decided at the device's sample
// point 1/64 of a pixel from the corner, lines drawn as quads, and
// blending kept in 8 bits between stacked semi-transparent draws. Each
// count is locked so that it can never grow.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "vk_parity.h"

namespace {

using vk_parity::Image;
using vk_parity::VkParity;

struct Rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int in(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
};

enum Kind { kFlat, kGouraud, kTextured, kShadedTextured, kLine, kShadedLine };

// `count` primitives of one class inside a 256 x 256 window, so that they
// overlap, with random colours, pages and (when asked) blending.
std::function<void()> random_stream(Kind kind, uint32_t seed, int count, bool blend) {
    return [=] {
        Rng r{seed};
        for (int i = 0; i < count; ++i) {
            const int semi = r.in(0, 4);
            gr_set_semi_transparency(blend && semi < 4, semi & 3);
            int x[3], y[3], u[3], v[3];
            for (int k = 0; k < 3; ++k) {
                x[k] = r.in(100, 356);
                y[k] = r.in(100, 356);
                u[k] = r.in(0, 255);
                v[k] = r.in(0, 255);
            }
            const uint16_t c0 = uint16_t(r.next() & 0x7FFF), c1 = uint16_t(r.next() & 0x7FFF),
                           c2 = uint16_t(r.next() & 0x7FFF);
            const int pg = r.in(0, 15) | (r.in(0, 2) << 7);
            switch (kind) {
                case kFlat:
                    gr_draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], c0);
                    break;
                case kGouraud:
                    gr_draw_gouraud_triangle(x[0], y[0], c0, x[1], y[1], c1, x[2], y[2], c2);
                    break;
                case kTextured:
                    gr_set_color_modulation(128, 128, 128, r.in(0, 3) == 0);
                    gr_draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2],
                                              u[2], v[2], 16 * r.in(0, 63), r.in(0, 511), pg);
                    break;
                case kShadedTextured:
                    gr_draw_shaded_textured_triangle(x[0], y[0], u[0], v[0], r.next() & 0xFFFFFF, x[1], y[1],
                                                     u[1], v[1], r.next() & 0xFFFFFF, x[2], y[2], u[2], v[2],
                                                     r.next() & 0xFFFFFF, 16 * r.in(0, 63), r.in(0, 511), pg,
                                                     0);
                    break;
                case kLine:
                    gr_draw_line(x[0], y[0], x[1], y[1], c0);
                    break;
                case kShadedLine:
                    gr_draw_shaded_line(x[0], y[0], c0, x[1], y[1], c1);
                    break;
            }
        }
        gr_set_semi_transparency(0, 0);
        gr_set_color_modulation(128, 128, 128, 0);
    };
}

TEST_F(VkParity, RandomTrianglesAndLinesPerClass) {
    Image start = vk_parity::noise(777);
    for (auto &w : start) w &= 0x7FFF;
    struct Class {
        const char *name;
        Kind kind;
        bool blend;
        int locked_1x, locked_4x;  // differing words at most
    } classes[] = {
        {"flat triangles (sample point)", kFlat, false, 77, 77},
        {"flat triangles blended over each other (8-bit surface)", kFlat, true, 6740, 6740},
        {"Gouraud triangles (sample point)", kGouraud, false, 77, 77},
        {"textured triangles (sample point)", kTextured, false, 135, 1223},
        {"shaded textured triangles (sample point)", kShadedTextured, false, 79, 532},
        {"lines (quads)", kLine, false, 524, 525},
        {"shaded lines (quads)", kShadedLine, false, 610, 611},
    };
    for (int scale : {1, 4}) {
        SCOPED_TRACE(scale);
        up(scale);
        for (const Class &c : classes) {
            const vk_parity::Diff d =
                compare_enlarged(start, random_stream(c.kind, 0x5EED1234u, 40, c.blend), scale);
            EXPECT_LE(d.count, scale == 1 ? c.locked_1x : c.locked_4x)
                << c.name << ": " << vk_parity::describe(d);
        }
        down();
    }
}

}  // namespace
