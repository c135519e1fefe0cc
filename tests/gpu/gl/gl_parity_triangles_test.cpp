// Parity of the OpenGL renderer's triangles and lines with the software
// rasteriser: the committed GP0 command streams (whose golden VRAM images
// come from the software path) and seeded random streams per primitive
// class. The GL path samples each pixel 1/64 of a pixel right of and below
// its corner and interpolates with the plane of the whole triangle, where
// the software rasteriser walks edges from the corner and interpolates
// along spans; the pixels that differ for those reasons are counted per
// class, and each count is locked so that it can never grow.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../core/replay_stream.h"
#include "../core/vram_png.h"
#include "gl_parity.h"

namespace {

using gl_parity::GlParity;
using gl_parity::Image;

using replay::fixture;

// A small deterministic generator for the random streams.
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

Image textured_start() {
    Image v(1024 * 512);
    uint32_t s = 777;
    for (auto &w : v) {
        s = s * 1664525u + 1013904223u;
        w = uint16_t(s >> 16) & 0x7FFF;
    }
    return v;
}

enum Kind { kFlat, kGouraud, kTextured, kShadedTextured, kLine, kShadedLine };

// `count` primitives of one class, all inside a 256 x 256 window so that
// they overlap, with random colours, pages and semi-transparency.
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
                    gr_set_color_modulation(r.in(0, 255), r.in(0, 255), r.in(0, 255), r.in(0, 3) == 0);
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

TEST_F(GlParity, RecordedCommandStreamsAgainstTheSoftwareGoldens) {
    up(1);
    struct Stream {
        const char *stream, *golden;
        int locked;  // differing words at most
    } streams[] = {
        // A Gouraud quad, shaded lines and a flat triangle.
        {"gp0_replay.txt", "gp0_replay.png", 935},
        // Textured and shaded textured polygons through a texture window,
        // one of them semi-transparent.
        {"gp0_replay_textured.txt", "gp0_replay_textured.png", 5625},
    };
    for (const Stream &s : streams) {
        SCOPED_TRACE(s.stream);
        Image golden;
        ASSERT_TRUE(vrampng::read(fixture(s.golden), golden));
        const std::vector<replay::PortWrite> words = replay::load(fixture(s.stream));
        const Image gl = gl_parity::run_gl(Image(1024 * 512, 0), [&] { replay::run(words); });
        const gl_parity::Diff d = gl_parity::diff(gl, golden);
        EXPECT_LE(d.count, s.locked) << gl_parity::describe(d);
    }
}

// 40 primitives of each class over a noise background. Triangles give the
// same words at every scale (the pack reads each block's first texel, which
// samples where the native pixel is sampled); lines are GL lines at 1x and
// quads above.
TEST_F(GlParity, RandomTrianglesAndLinesPerClass) {
    const Image start = textured_start();
    struct Class {
        const char *name;
        Kind kind;
        bool blend;
        int locked_1x, locked_hi;  // differing words at most: 1x; 2x and 4x
    } classes[] = {
        {"flat triangles (sample point)", kFlat, false, 77, 77},
        {"flat triangles blended over each other (8-bit surface)", kFlat, true, 6740, 6740},
        {"Gouraud triangles (colour steps)", kGouraud, false, 38993, 38993},
        {"textured triangles (texel steps)", kTextured, false, 28207, 28207},
        {"shaded textured triangles (texel and colour steps)", kShadedTextured, false, 32938, 32938},
        {"lines (GL lines, quads above 1x)", kLine, false, 181, 4356},
        {"shaded lines (colour steps)", kShadedLine, false, 4008, 6257},
    };
    for (int scale : {1, 2, 4}) {
        SCOPED_TRACE(scale);
        up(scale);
        for (const Class &c : classes) {
            const gl_parity::Diff d = compare(start, random_stream(c.kind, 0x5EED1234u, 40, c.blend));
            EXPECT_LE(d.count, scale == 1 ? c.locked_1x : c.locked_hi)
                << c.name << ": " << gl_parity::describe(d);
        }
        gl_renderer_shutdown();
    }
}

}  // namespace
