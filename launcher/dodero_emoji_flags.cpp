// The country-flag sheet of the launcher's emoji text, the area-average
// scaler shared with the font renderer, and the render entry that picks
// the sheet for flags it has and the colour font for everything else.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dodero_emoji.h"
#include "launcher_platform.h"

namespace {

constexpr int kCells = 26;

std::vector<unsigned char> g_sheet;  // decoded RGBA sheet
int g_sheet_w = 0;
int g_cell_w = 0;
int g_cell_h = 0;
unsigned char g_present[kCells * kCells] = {};

bool g_probed = false;
int g_backend = 0;  // 1 when the FreeType backend rendered the probe

int letter_index(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return -1;
}

void probe() {
    if (g_probed) return;
    g_probed = true;
    DoderoEmojiImage img;
    g_backend = dodero_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &img) ? 1 : 0;
    dodero_emoji_free(&img);
}

}  // namespace

void dodero_emoji_scale_area(const unsigned char* src, int sw, int sh, std::size_t src_stride, int dw, int dh,
                             unsigned char* dst) {
    for (int y = 0; y < dh; ++y) {
        const int y0 = static_cast<int>(static_cast<long long>(y) * sh / dh);
        int y1 = static_cast<int>(static_cast<long long>(y + 1) * sh / dh);
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > sh) y1 = sh;
        for (int x = 0; x < dw; ++x) {
            const int x0 = static_cast<int>(static_cast<long long>(x) * sw / dw);
            int x1 = static_cast<int>(static_cast<long long>(x + 1) * sw / dw);
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > sw) x1 = sw;
            // Colour weighted by alpha; sums stay within 64 bits for any
            // box of a 1024-wide cell scaled down from 26 * 1024.
            std::uint64_t sum_a = 0, sum_r = 0, sum_g = 0, sum_b = 0, n = 0;
            for (int sy = y0; sy < y1; ++sy) {
                const unsigned char* p = src + static_cast<std::size_t>(sy) * src_stride + x0 * 4u;
                for (int sx = x0; sx < x1; ++sx, p += 4) {
                    const std::uint64_t a = p[3];
                    sum_r += p[0] * a;
                    sum_g += p[1] * a;
                    sum_b += p[2] * a;
                    sum_a += a;
                    ++n;
                }
            }
            unsigned char* o = dst + (static_cast<std::size_t>(y) * dw + x) * 4u;
            if (sum_a == 0) {
                std::memset(o, 0, 4);
                continue;
            }
            o[0] = static_cast<unsigned char>((2 * sum_r + sum_a) / (2 * sum_a));
            o[1] = static_cast<unsigned char>((2 * sum_g + sum_a) / (2 * sum_a));
            o[2] = static_cast<unsigned char>((2 * sum_b + sum_a) / (2 * sum_a));
            o[3] = static_cast<unsigned char>((2 * sum_a + n) / (2 * n));
        }
    }
}

int dodero_emoji_flags_load(const char* path) {
    if (path == nullptr || *path == '\0') return 0;
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(path, &w, &h);
    if (px == nullptr) return 0;
    if (w < kCells || h < kCells || w % kCells != 0 || h % kCells != 0) {
        launcher_image_free(px);
        return 0;
    }
    g_sheet.assign(px, px + static_cast<std::size_t>(w) * h * 4u);
    launcher_image_free(px);
    g_sheet_w = w;
    g_cell_w = w / kCells;
    g_cell_h = h / kCells;
    for (int r = 0; r < kCells; ++r) {
        for (int c = 0; c < kCells; ++c) {
            unsigned char present = 0;
            for (int y = 0; y < g_cell_h && !present; ++y) {
                const unsigned char* row =
                    g_sheet.data() + (static_cast<std::size_t>(r * g_cell_h + y) * w + c * g_cell_w) * 4u;
                for (int x = 0; x < g_cell_w; ++x)
                    if (row[x * 4 + 3] != 0) {
                        present = 1;
                        break;
                    }
            }
            g_present[r * kCells + c] = present;
        }
    }
    return 1;
}

int dodero_emoji_flags_available() { return g_sheet.empty() ? 0 : 1; }

void dodero_emoji_flags_cell(int* width, int* height) {
    if (width) *width = g_sheet.empty() ? 0 : g_cell_w;
    if (height) *height = g_sheet.empty() ? 0 : g_cell_h;
}

int dodero_emoji_flags_has(char first, char second) {
    const int r = letter_index(first), c = letter_index(second);
    if (g_sheet.empty() || r < 0 || c < 0) return 0;
    return g_present[r * kCells + c];
}

int dodero_emoji_flags_code(const char* bytes, int length, char* first, char* second) {
    if (bytes == nullptr || length != 8) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    for (int i = 0; i < 8; i += 4)
        if (b[i] != 0xF0 || b[i + 1] != 0x9F || b[i + 2] != 0x87 || b[i + 3] < 0xA6 || b[i + 3] > 0xBF)
            return 0;
    if (first) *first = static_cast<char>('A' + (b[3] - 0xA6));
    if (second) *second = static_cast<char>('A' + (b[7] - 0xA6));
    return 1;
}

int dodero_emoji_flags_render(char first, char second, int height, DoderoEmojiImage* out) {
    if (out == nullptr) return 0;
    *out = DoderoEmojiImage{};
    const int r = letter_index(first), c = letter_index(second);
    if (r < 0 || c < 0 || height <= 0 || !dodero_emoji_flags_has(first, second)) return 0;
    const long long wide = (2LL * g_cell_w * height + g_cell_h) / (2LL * g_cell_h);
    if (wide <= 0 || wide > kDoderoEmojiMaxSide || height > kDoderoEmojiMaxSide) return 0;
    const int w = static_cast<int>(wide);
    auto* px = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(w) * height * 4u));
    if (px == nullptr) return 0;
    const unsigned char* cell =
        g_sheet.data() + (static_cast<std::size_t>(r * g_cell_h) * g_sheet_w + c * g_cell_w) * 4u;
    dodero_emoji_scale_area(cell, g_cell_w, g_cell_h, static_cast<std::size_t>(g_sheet_w) * 4u, w, height,
                            px);
    out->width = w;
    out->height = height;
    out->pixels = px;
    return 1;
}

void dodero_emoji_free(DoderoEmojiImage* image) {
    if (image == nullptr) return;
    std::free(image->pixels);
    *image = DoderoEmojiImage{};
}

const char* dodero_emoji_backend_name() {
    probe();
    return g_backend ? dodero_emoji_freetype_name() : "none";
}

int dodero_emoji_backend_available() {
    probe();
    return g_backend;
}

int dodero_emoji_render(const char* bytes, int length, int height, DoderoEmojiImage* out) {
    if (out != nullptr) *out = DoderoEmojiImage{};
    if (bytes == nullptr || length <= 0 || height <= 0 || out == nullptr) return 0;
    char a = 0, b = 0;
    if (dodero_emoji_flags_code(bytes, length, &a, &b) && dodero_emoji_flags_has(a, b))
        return dodero_emoji_flags_render(a, b, height, out);
    probe();
    if (!g_backend) return 0;
    return dodero_emoji_render_freetype(bytes, length, height, out);
}
