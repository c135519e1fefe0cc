#pragma once
// How the GPU renderers meet the console's interpolation: the console
// evaluates a triangle's colours and texel coordinates at each pixel's
// corner and rounds them to nearest (halves up), where a GPU interpolates
// at its sample point, which the renderers place 1/64 of a pixel right of
// and below that corner, and their programs truncate texel coordinates.
// These move a triangle's three vertex values so that the GPU's value is
// the console's.

#include <cmath>

// The GPU sample point's distance right of and below the pixel corner, in
// native pixels.
constexpr double kGpuSampleLag = 1.0 / 64.0;
// Values the console has exactly on an integer stay above it despite the
// GPU's interpolation error (far below any fraction the console produces
// next to an integer in practice).
constexpr double kGpuRoundGuard = 1.0 / 8192.0;

// Texel coordinates raised by half a texel: truncating them rounds. The
// move from the sample point to the pixel corner (which depends on the
// surface's scale) is left to the renderer's program.
inline void gpu_round_texel_coords(float us[3], float vs[3]) {
    for (int i = 0; i < 3; ++i) {
        us[i] = float(double(us[i]) + 0.5 + kGpuRoundGuard);
        vs[i] = float(double(vs[i]) + 0.5 + kGpuRoundGuard);
    }
}

// Colour channels in 0..1 (8-bit values / 255, which the surface rounds on
// store) of a triangle at GPU positions xs, ys, moved back by the change
// over the sample point's lag, so that the GPU's value at its sample point
// is the console's at the pixel corner. A triangle without area keeps its
// colours.
inline void gpu_corner_colours(const float xs[3], const float ys[3], float cols[3][3]) {
    const double dx1 = double(xs[1]) - xs[0], dy1 = double(ys[1]) - ys[0];
    const double dx2 = double(xs[2]) - xs[0], dy2 = double(ys[2]) - ys[0];
    const double d = dx1 * dy2 - dx2 * dy1;
    if (std::fabs(d) < 1e-9) return;
    for (int ch = 0; ch < 3; ++ch) {
        const double a0 = cols[0][ch], a1 = cols[1][ch], a2 = cols[2][ch];
        if (a0 == a1 && a1 == a2) continue;
        const double da1 = a1 - a0, da2 = a2 - a0;
        // The change per native pixel along x plus along y.
        const double step = ((da1 * dy2 - da2 * dy1) + (da2 * dx1 - da1 * dx2)) / d;
        const double by = kGpuRoundGuard / 255.0 - step * kGpuSampleLag;
        for (int i = 0; i < 3; ++i) cols[i][ch] = float(double(cols[i][ch]) + by);
    }
}
