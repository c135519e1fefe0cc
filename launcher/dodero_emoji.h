// Emoji sequences in UTF-8 text and their colour pictures: the sequence
// scanner, the country-flag sheet and the renderer over FreeType and
// HarfBuzz with a colour emoji font. Plain functions for the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

// A rendered picture: width x height RGBA pixels, straight alpha, rows top
// to bottom without padding. Owned by the caller until dodero_emoji_free.
struct DoderoEmojiImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    unsigned char* pixels = nullptr;
};

// Largest width or height of a rendered picture.
inline constexpr int kDoderoEmojiMaxSide = 1024;

// The first emoji sequence at or after `start`: 1 with its offset and byte
// length, 0 when there is none or an argument is null.
int dodero_emoji_scan(const char* text, std::size_t length, std::size_t start, std::size_t* out_offset,
                      std::size_t* out_length);

// The backend that renders non-flag sequences: "freetype" once the colour
// font rendered the probe, else "none". Probed once per run.
const char* dodero_emoji_backend_name();
int dodero_emoji_backend_available();
// The colour emoji font the FreeType backend opens (set before the first
// render; null or empty keeps Debian's Noto Color Emoji).
void dodero_emoji_set_font(const char* path);

// Renders a sequence `height` pixels high: the flag sheet for a flag it
// has, else the backend. 1 with a picture, 0 otherwise (out zeroed).
int dodero_emoji_render(const char* bytes, int length, int height, DoderoEmojiImage* out);
void dodero_emoji_free(DoderoEmojiImage* image);
int dodero_emoji_render_freetype(const char* bytes, int length, int height, DoderoEmojiImage* out);
const char* dodero_emoji_freetype_name();

// The flag sheet: 26 x 26 equal cells, row = first letter, column = second.
int dodero_emoji_flags_load(const char* path);
int dodero_emoji_flags_available();
int dodero_emoji_flags_has(char first, char second);
// Cell size of the loaded sheet (0 x 0 without one).
void dodero_emoji_flags_cell(int* width, int* height);
// 1 when the bytes are exactly two regional indicators; letters upper-case.
int dodero_emoji_flags_code(const char* bytes, int length, char* first, char* second);
int dodero_emoji_flags_render(char first, char second, int height, DoderoEmojiImage* out);

// Area-average scaling of straight-alpha RGBA, weighting colour by alpha:
// the box of output pixel (x, y) covers source rows floor(y*sh/dh) up to
// max(floor((y+1)*sh/dh), that + 1), capped, and the same for columns.
// `src_stride` is in bytes; `dst` holds dw * dh * 4 bytes.
void dodero_emoji_scale_area(const unsigned char* src, int sw, int sh, std::size_t src_stride, int dw, int dh,
                             unsigned char* dst);
