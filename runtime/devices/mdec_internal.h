#pragma once
// Pieces of the movie decoder shared by its source files and its tests: the
// block transform and colour conversion in a plain form and a fast form, the
// start-up check that the two agree, and the buffer allocator.

#include <stddef.h>
#include <stdint.h>

// The IDCT matrix T (T[j][k] = scale[8j + k]) rearranged for the fast
// transform: pairs[m][h] holds (T[j][2m], T[j][2m+1]) for j = 4h .. 4h+3.
typedef struct alignas(16) MdecIdctTable {
    int16_t pairs[4][2][8];
    int16_t t[64];  // T as stored, for the DC-only shortcut
} MdecIdctTable;

void mdec_idct_prepare(MdecIdctTable *table, const int16_t scale[64]);

// Two-pass integer IDCT of one block in place, results -128..127.
void mdec_idct_scalar(int16_t block[64], const int16_t scale[64]);
void mdec_idct_fast(int16_t block[64], const MdecIdctTable *table);

// One colour sample of a pixel: R, G and B as unsigned 0..255.
void mdec_color_pixel_scalar(int y, int cr, int cb, uint8_t rgb[3]);
// Eight pixels of a row: y[0..7] with cr/cb[0..3] each covering two pixels;
// 24 bytes R, G, B per pixel, each flipped to signed form (XOR 0x80) when
// is_signed is set.
void mdec_color_row_fast(uint8_t out[24], const int16_t y[8], const int16_t cr[4], const int16_t cb[4],
                         int is_signed);

typedef struct MdecFastPaths {
    void (*idct)(int16_t block[64], const MdecIdctTable *table);
    void (*color_row)(uint8_t out[24], const int16_t y[8], const int16_t cr[4], const int16_t cb[4],
                      int is_signed);
} MdecFastPaths;

extern const MdecFastPaths kMdecFastPaths;

// Runs the start-up comparison of the given fast paths against the plain
// definitions. Returns 1 when they agree; otherwise 0 with what failed in
// why (always terminated).
int mdec_selfcheck(const MdecFastPaths *paths, char *why, size_t why_size);
// The same, stopping the run with the message on a mismatch.
void mdec_selfcheck_or_halt(const MdecFastPaths *paths);

// Every buffer of the decoder is (re)allocated through this function; tests
// replace it to make allocations fail. Defaults to realloc.
typedef void *(*MdecReallocFn)(void *ptr, size_t bytes);
extern MdecReallocFn g_mdec_realloc;

// Grows the parameter buffer to hold at least `halfwords` (from 256 or the
// current capacity, doubling) and the output buffer to at least `bytes`
// (from 4,096, doubling). 1 on success; on failure nothing changes.
int mdec_grow_input(uint32_t halfwords);
int mdec_grow_output(uint32_t bytes);

// Run-length decoding and dequantisation of one block from in[*pos .. end)
// (at least one halfword available) into block (zeroed first); *pos moves
// past what was consumed.
void mdec_rle_block(const uint16_t *in, uint32_t *pos, uint32_t end, const uint8_t q[64], int16_t block[64]);

// The block position of the n-th coefficient in stream order.
extern const uint8_t zigzag_to_linear[64];
