// ADPCM encoders: the per-unit search over filters and ranges, XA audio
// sectors (sound groups with their parameter copies) and sound-processor
// sample blocks with their loop flags.

#include "adpcm_encoder.h"

#include <cstring>
#include <limits>

namespace gameassets {

namespace {

constexpr int kK0[5] = {0, 60, 115, 98, 122};
constexpr int kK1[5] = {0, 0, -52, -55, -60};

int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

}  // namespace

uint8_t adpcm_encode_unit(const int16_t* in, int stride, int filters, AdpcmHistory& h, int8_t nib[28]) {
    int64_t best_err = std::numeric_limits<int64_t>::max();
    int best_f = 0, best_r = 0;
    int8_t trial[28];
    AdpcmHistory best_h = h;
    for (int f = 0; f < filters; ++f)
        for (int r = 0; r <= 12; ++r) {
            const int shift = 12 - r;
            int32_t s1 = h.s1, s2 = h.s2;
            int64_t err = 0;
            for (int n = 0; n < 28 && err < best_err; ++n) {
                const int32_t x = in[n * stride];
                const int32_t p = (s1 * kK0[f] + s2 * kK1[f] + 32) >> 6;
                const int32_t step = 1 << shift;
                int32_t q = (x - p) >= 0 ? (x - p + step / 2) >> shift : -((p - x + step / 2) >> shift);
                q = q < -8 ? -8 : (q > 7 ? 7 : q);
                const int32_t d = clamp16(q * step + p);
                err += int64_t(x - d) * (x - d);
                trial[n] = int8_t(q);
                s2 = s1;
                s1 = d;
            }
            if (err < best_err) {
                best_err = err;
                best_f = f;
                best_r = r;
                std::memcpy(nib, trial, 28);
                best_h.s1 = s1;
                best_h.s2 = s2;
            }
        }
    h = best_h;
    return uint8_t(best_r | best_f << 4);
}

void XaEncoder::encode_sector(const int16_t* in, uint8_t out[kXaSectorData]) {
    std::memset(out, 0, kXaSectorData);
    for (int g = 0; g < 18; ++g) {
        uint8_t* group = out + 128 * g;
        for (int unit = 0; unit < 8; ++unit) {
            int8_t nib[28];
            uint8_t param;
            if (stereo_) {
                // Units 2p and 2p+1 are the left and right channel of the
                // same 28 frames.
                const int16_t* src = in + (size_t(g) * 112 + size_t(unit / 2) * 28) * 2 + (unit & 1);
                param = adpcm_encode_unit(src, 2, 4, (unit & 1) ? right_ : left_, nib);
            } else {
                param = adpcm_encode_unit(in + size_t(g) * 224 + size_t(unit) * 28, 1, 4, left_, nib);
            }
            group[4 + unit] = param;
            for (int n = 0; n < 28; ++n) {
                uint8_t& b = group[16 + 4 * n + unit / 2];
                const uint8_t v = uint8_t(nib[n] & 15);
                b = (unit & 1) ? uint8_t((b & 0x0F) | v << 4) : uint8_t((b & 0xF0) | v);
            }
        }
        std::memcpy(group, group + 4, 4);
        std::memcpy(group + 12, group + 8, 4);
    }
}

std::vector<uint8_t> spu_adpcm_encode(const std::vector<int16_t>& pcm, bool loop) {
    std::vector<int16_t> padded = pcm;
    while (padded.empty() || padded.size() % 28) padded.push_back(0);
    const size_t blocks = padded.size() / 28;
    std::vector<uint8_t> out(blocks * 16, 0);
    AdpcmHistory h;
    for (size_t b = 0; b < blocks; ++b) {
        int8_t nib[28];
        uint8_t* blk = &out[b * 16];
        blk[0] = adpcm_encode_unit(&padded[b * 28], 1, 5, h, nib);
        uint8_t flags = 0;
        if (loop && b == 0) flags |= 0x04;
        if (b + 1 == blocks) flags |= loop ? 0x03 : 0x01;
        blk[1] = flags;
        for (int n = 0; n < 28; ++n) blk[2 + n / 2] |= uint8_t((nib[n] & 15) << ((n & 1) * 4));
    }
    return out;
}

}  // namespace gameassets
