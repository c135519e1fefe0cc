// Start-up check that the decoder's fast transform and colour paths give
// exactly the results of the plain per-element definitions, on generated
// test data.

#include <stdio.h>
#include <string.h>

#include "base/fatal_halt.h"
#include "devices/mdec_internal.h"

namespace {

// Feeds reproducible pseudo-random data to the fast and plain versions of the block transform and
// the colour conversion and compares the results element by element. The generators start from
// fixed seeds, so a failure recurs at the same iteration. The transform is checked first, then
// colour; the first difference ends the run, its description passing through the caller's buffer
// up to the function that halts.
struct Lcg {
    uint32_t x;
    uint32_t next() { return x = x * 1664525u + 1013904223u; }
};

// Runs one block through both transforms; false with the first difference
// named after `what` (e.g. "at iteration 3").
bool same_idct(const MdecFastPaths *paths, const MdecIdctTable &table, const int16_t scale[64],
               const int16_t block[64], const char *what, int it, char *why, size_t why_size) {
    alignas(16) int16_t fast[64];
    int16_t plain[64];
    // Both transforms overwrite their input, so each gets its own copy.
    memcpy(fast, block, sizeof fast);
    memcpy(plain, block, sizeof plain);
    paths->idct(fast, &table);
    mdec_idct_scalar(plain, scale);
    for (int i = 0; i < 64; ++i)
        if (fast[i] != plain[i]) {
            snprintf(why, why_size, "IDCT differs %s %d, value %d: fast %d, plain %d", what, it, i, fast[i],
                     plain[i]);
            return false;
        }
    return true;
}

bool check_idct(const MdecFastPaths *paths, char *why, size_t why_size) {
    // The factors run from -1024 to 1024 and are not symmetric: row 0, column 1 holds -768, while
    // row 1, column 0 holds 1024.
    int16_t scale[64];
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) scale[8 * j + i] = int16_t(256 * ((((i - j) % 9) + 9) % 9 - 4));
    MdecIdctTable table;
    mdec_idct_prepare(&table, scale);
    Lcg g{0xC0FFEEu};
    for (int it = 0; it < 512; ++it) {
        int16_t block[64];
        for (int i = 0; i < 64; ++i) {
            uint32_t x = g.next();
            // The first eight blocks carry only a DC value, 0 to 700 in steps of 100, to exercise
            // the DC-only shortcut; the rest use the full 16-bit range.
            block[i] = it < 8 ? 0 : int16_t(int32_t(x >> 16) - 32768);
        }
        if (it < 8) block[0] = int16_t(100 * it);
        if (!same_idct(paths, table, scale, block, "at iteration", it, why, why_size)) return false;
    }
    // Blocks with quantisation scale 0, laid out as the run-length decoder
    // stores them (linear positions, no zigzag): sparse, with empty rows
    // that the fast transform skips.
    Lcg s{0x5CA1E0u};
    for (int it = 0; it < 128; ++it) {
        // Room for the header, at most 63 coefficients and the end mark, 65 halfwords in all.
        uint16_t in[66];
        uint32_t n = 0, k = 0;
        // The mask leaves the upper 6 bits zero, which selects quantisation scale 0.
        in[n++] = uint16_t((s.next() >> 16) & 0x3FFu);
        for (;;) {
            uint32_t x = s.next();
            uint32_t run = (x >> 8) % 12u;
            // Stops before a coefficient would pass position 63, or at random when the low three
            // bits are zero, so block lengths vary.
            if (k + run + 1 > 63 || (x & 7u) == 0) break;
            k += run + 1;
            in[n++] = uint16_t(run << 10 | ((x >> 16) & 0x3FFu));
        }
        in[n++] = 0xFE00;
        uint8_t q[64];
        memset(q, 1, sizeof q);
        int16_t block[64];
        uint32_t pos = 0;
        mdec_rle_block(in, &pos, n, q, block);
        if (!same_idct(paths, table, scale, block, "on quantisation-scale-0 block", it, why, why_size))
            return false;
    }
    return true;
}

bool check_color(const MdecFastPaths *paths, char *why, size_t why_size) {
    Lcg g{0xBADC0DEEu};
    // Yields -128 to 126.
    auto draw = [&g] { return int16_t(int32_t(g.next() % 255u) - 128); };
    for (int it = 0; it < 256 + 64; ++it) {
        int is_signed = it >= 256;
        int16_t y[8], cr[4], cb[4];
        for (int i = 0; i < 8; ++i) y[i] = draw();
        for (int i = 0; i < 4; ++i) cr[i] = draw();
        for (int i = 0; i < 4; ++i) cb[i] = draw();
        uint8_t fast[24], plain[24];
        paths->color_row(fast, y, cr, cb, is_signed);
        for (int p = 0; p < 8; ++p) {
            // The plain version handles one unsigned pixel at a time, so the loop repeats each
            // chroma sample for two pixels and applies the sign flip itself.
            mdec_color_pixel_scalar(y[p], cr[p >> 1], cb[p >> 1], plain + 3 * p);
            if (is_signed)
                for (int c = 0; c < 3; ++c) plain[3 * p + c] ^= 0x80;
        }
        for (int i = 0; i < 24; ++i)
            if (fast[i] != plain[i]) {
                snprintf(why, why_size,
                         "24-bit colour row differs at iteration %d (%s), byte %d: fast %u, plain %u", it,
                         is_signed ? "signed" : "unsigned", i, fast[i], plain[i]);
                return false;
            }
    }
    return true;
}

}  // namespace

int mdec_selfcheck(const MdecFastPaths *paths, char *why, size_t why_size) {
    // A size of 0 is allowed: nothing is written here, and snprintf then writes nothing either.
    if (why_size) why[0] = '\0';
    if (!check_idct(paths, why, why_size)) return 0;
    if (!check_color(paths, why, why_size)) return 0;
    return 1;
}

void mdec_selfcheck_or_halt(const MdecFastPaths *paths) {
    // A longer message would be cut to fit, still terminated.
    char why[200];
    if (!mdec_selfcheck(paths, why, sizeof why)) psx_fatal_haltf("MDEC self-check failed: %s", why);
}
