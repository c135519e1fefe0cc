// Screen colour tables: per 15-bit colour, the source display's gamma, gain
// and black lift, its primaries converted to the target's, encoded with the
// sRGB transfer function.

#include "gpu/core/color_lut.h"

#include <cmath>
#include <cstdlib>

struct ColorLut {
    uint8_t bytes[COLOR_LUT_BYTES];
};

namespace {

ColorMat3 mul(const ColorMat3 &a, const ColorMat3 &b) {
    ColorMat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a.m[i * 3 + k] * b.m[k * 3 + j];
            r.m[i * 3 + j] = s;
        }
    return r;
}

constexpr ColorPrimaries kSrgb = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
constexpr ColorPrimaries kP3 = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};

struct Source {
    ColorPrimaries primaries;
    double gain, exponent, lift;
};

Source source_of(int kind, double strength) {
    const ColorPrimaries crt = {0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329};
    const ColorPrimaries trinitron = {0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329};
    switch (kind) {
        case 1: {
            const double s = strength < 0 ? 0.0 : strength;
            return {crt, 0.92, 2.4 + 0.4 * std::fmin(s, 1.0), 0.004};
        }
        case 2: {
            const double s = strength < 0 ? 0.25 : strength;
            return {crt, 0.9, 2.4 + 0.4 * std::fmin(s, 1.0), 0.012};
        }
        default:
            return {trinitron, 0.95, 2.35, 0.002};
    }
}

double srgb_encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

extern "C" ColorMat3 rgb_to_xyz(ColorPrimaries p) {
    const double xs[3] = {p.rx, p.gx, p.bx}, ys[3] = {p.ry, p.gy, p.by};
    ColorMat3 m{};
    for (int c = 0; c < 3; ++c) {
        m.m[0 * 3 + c] = xs[c] / ys[c];
        m.m[1 * 3 + c] = 1.0;
        m.m[2 * 3 + c] = (1.0 - xs[c] - ys[c]) / ys[c];
    }
    const double white[3] = {p.wx / p.wy, 1.0, (1.0 - p.wx - p.wy) / p.wy};
    const ColorMat3 inv = mat_inverse(m);
    double s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = inv.m[i * 3 + 0] * white[0] + inv.m[i * 3 + 1] * white[1] + inv.m[i * 3 + 2] * white[2];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r * 3 + c] *= s[c];
    return m;
}

extern "C" ColorMat3 mat_inverse(ColorMat3 a) {
    const double *m = a.m;
    ColorMat3 r{};
    r.m[0] = m[4] * m[8] - m[5] * m[7];
    r.m[1] = m[2] * m[7] - m[1] * m[8];
    r.m[2] = m[1] * m[5] - m[2] * m[4];
    r.m[3] = m[5] * m[6] - m[3] * m[8];
    r.m[4] = m[0] * m[8] - m[2] * m[6];
    r.m[5] = m[2] * m[3] - m[0] * m[5];
    r.m[6] = m[3] * m[7] - m[4] * m[6];
    r.m[7] = m[1] * m[6] - m[0] * m[7];
    r.m[8] = m[0] * m[4] - m[1] * m[3];
    const double det = m[0] * r.m[0] + m[1] * r.m[3] + m[2] * r.m[6];
    for (double &v : r.m) v /= det;
    return r;
}

extern "C" ColorLut *color_lut_create(const ColorLutParams *params) {
    ColorLut *lut = static_cast<ColorLut *>(std::malloc(sizeof(ColorLut)));
    if (!lut) return nullptr;
    uint8_t *out = lut->bytes;
    if (!params || params->kind == 0) {
        for (int p = 0; p < 32768; ++p) {
            const int c[3] = {p & 31, (p >> 5) & 31, (p >> 10) & 31};
            for (int i = 0; i < 3; ++i) out[p * 3 + i] = uint8_t((c[i] << 3) | (c[i] >> 2));
        }
        out[COLOR_LUT_BYTES - 1] = 1;
        return lut;
    }
    const Source src = source_of(params->kind, params->strength);
    const ColorMat3 t =
        mul(mat_inverse(rgb_to_xyz(params->target == 1 ? kP3 : kSrgb)), rgb_to_xyz(src.primaries));
    // Linear light per 5-bit level.
    double level[32];
    for (int c = 0; c < 32; ++c) level[c] = std::fmin(1.0, std::pow(c / 31.0, src.exponent) * src.gain);
    for (int p = 0; p < 32768; ++p) {
        const double lin[3] = {level[p & 31], level[(p >> 5) & 31], level[(p >> 10) & 31]};
        for (int i = 0; i < 3; ++i) {
            double v = t.m[i * 3] * lin[0] + t.m[i * 3 + 1] * lin[1] + t.m[i * 3 + 2] * lin[2];
            v = clamp01(v) * (1.0 - src.lift) + src.lift;
            v = srgb_encode(v);
            out[p * 3 + i] = uint8_t(std::trunc(std::fmin(v, 1.0) * 255.0 + 0.5));
        }
    }
    out[COLOR_LUT_BYTES - 1] = 0;
    return lut;
}

extern "C" void color_lut_destroy(ColorLut *lut) { std::free(lut); }

extern "C" int color_lut_is_passthrough(const ColorLut *lut) {
    return lut ? lut->bytes[COLOR_LUT_BYTES - 1] : 0;
}

extern "C" void color_lut_map555(const ColorLut *lut, uint16_t pixel, uint8_t *r, uint8_t *g, uint8_t *b) {
    const int i = (pixel & 0x7FFF) * 3;
    *r = lut->bytes[i];
    *g = lut->bytes[i + 1];
    *b = lut->bytes[i + 2];
}
