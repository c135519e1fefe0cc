// The frame blend and the flash guard.

#include "launcher/dodero_frame_filters.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFlickerWindow = 44;

// The rounded-down mean of each of the four bytes of two words.
inline uint32_t mean(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

bool frame_ok(const void *pixels, int width, int height, size_t stride) {
    return pixels && width > 0 && height > 0 && stride >= size_t(width) * 4;
}

uint32_t *row_of(void *pixels, size_t stride, int y) {
    return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels) + size_t(y) * stride);
}

// Grows a history to width x height words; false when memory runs out.
bool fit(uint32_t **history, size_t *capacity, int width, int height) {
    const size_t need = size_t(width) * size_t(height);
    if (*capacity >= need) return true;
    void *p = std::realloc(*history, need * sizeof(uint32_t));
    if (!p) return false;
    *history = static_cast<uint32_t *>(p);
    *capacity = need;
    return true;
}

void copy_in(uint32_t *history, void *pixels, int width, int height, size_t stride) {
    for (int y = 0; y < height; ++y)
        std::memcpy(history + size_t(y) * width, row_of(pixels, stride, y), size_t(width) * 4);
}

// Blends the frame with the history; the history takes the frame as it was
// unless holding.
void blend(uint32_t *history, uint32_t *pixels, int width, int height, size_t stride, bool hold) {
    for (int y = 0; y < height; ++y) {
        uint32_t *p = row_of(pixels, stride, y);
        uint32_t *h = history + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const uint32_t cur = p[x];
            p[x] = mean(cur, h[x]);
            if (!hold) h[x] = cur;
        }
    }
}

// Average blue, green, red over every fourth pixel of every second row.
void sample(const uint8_t *pixels, int width, int height, size_t stride, int32_t avg[3]) {
    uint64_t sum[3] = {0, 0, 0};
    uint64_t n = 0;
    for (int y = 0; y < height; y += 2) {
        const uint8_t *row = pixels + size_t(y) * stride;
        for (int x = 0; x < width; x += 4) {
            const uint8_t *px = row + size_t(x) * 4;
            sum[0] += px[0];
            sum[1] += px[1];
            sum[2] += px[2];
            ++n;
        }
    }
    if (n == 0) n = 1;
    for (int c = 0; c < 3; ++c) avg[c] = int32_t(sum[c] / n);
}

int iabs(int v) { return v < 0 ? -v : v; }

}  // namespace

extern "C" {

DoderoFrameBlend *dodero_frame_blend_create(void) {
    return static_cast<DoderoFrameBlend *>(std::calloc(1, sizeof(DoderoFrameBlend)));
}

void dodero_frame_blend_destroy(DoderoFrameBlend *state) {
    if (!state) return;
    std::free(state->history);
    std::free(state);
}

void dodero_frame_blend_reset(DoderoFrameBlend *state) {
    if (state) state->has_history = 0;
}

int dodero_frame_blend_apply(DoderoFrameBlend *s, uint32_t *pixels, int width, int height, size_t stride) {
    if (!s || !frame_ok(pixels, width, height, stride)) return 0;
    if (s->width == width && s->height == height && s->history && s->has_history) {
        blend(s->history, pixels, width, height, stride, false);
        return 1;
    }
    if (!fit(&s->history, &s->capacity, width, height)) return 0;
    s->width = width;
    s->height = height;
    s->has_history = 0;
    copy_in(s->history, pixels, width, height, stride);
    s->has_history = 1;
    return 0;
}

int dodero_frame_blend_apply_holding(DoderoFrameBlend *s, uint32_t *pixels, int width, int height,
                                     size_t stride) {
    if (!s || !frame_ok(pixels, width, height, stride)) return 0;
    if (s->width != width || s->height != height) {
        if (!fit(&s->history, &s->capacity, width, height)) return 0;
        s->width = width;
        s->height = height;
        s->has_history = 0;
        return 0;
    }
    if (!s->history || !s->has_history) return 0;
    blend(s->history, pixels, width, height, stride, true);
    return 1;
}

DoderoFlashGuard *dodero_flash_guard_create(void) {
    auto *s = static_cast<DoderoFlashGuard *>(std::calloc(1, sizeof(DoderoFlashGuard)));
    if (s) s->limit = 12;
    return s;
}

void dodero_flash_guard_destroy(DoderoFlashGuard *state) {
    if (!state) return;
    std::free(state->history);
    std::free(state);
}

void dodero_flash_guard_set_limit(DoderoFlashGuard *state, int limit) {
    if (state) state->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int dodero_flash_guard_get_limit(const DoderoFlashGuard *state) { return state ? state->limit : 0; }

void dodero_flash_guard_reset(DoderoFlashGuard *s) {
    if (!s) return;
    s->has_history = 0;
    s->limited_run = 0;
    s->last_direction = 0;
    s->flicker_frames = 0;
}

int dodero_flash_guard_apply(DoderoFlashGuard *s, uint8_t *pixels, int width, int height, size_t stride) {
    if (!s || !frame_ok(pixels, width, height, stride) || s->limit <= 0) return 0;
    if (s->width != width || s->height != height || !s->has_history) {
        if (!fit(&s->history, &s->capacity, width, height)) return 0;
        s->width = width;
        s->height = height;
        s->has_history = 0;
        s->limited_run = 0;
        s->last_direction = 0;
        s->flicker_frames = 0;
    }
    ++s->frames;
    int32_t avg[3];
    sample(pixels, width, height, stride, avg);
    if (!s->has_history) {
        if (s->flicker_frames > 0) --s->flicker_frames;
        std::memcpy(s->in_avg, avg, sizeof avg);
        copy_in(s->history, pixels, width, height, stride);
        s->has_history = 1;
        s->limited_run = 0;
        std::memcpy(s->out_avg, avg, sizeof avg);
        return 0;
    }

    // Flicker is tracked on the input.
    int h = 0, sum = 0;
    for (int c = 0; c < 3; ++c) {
        const int d = avg[c] - s->in_avg[c];
        if (iabs(d) > h) h = iabs(d);
        sum += d;
    }
    if (h > s->max_delta) s->max_delta = h;
    if (sum == 0 || h < s->limit) {
        if (s->flicker_frames > 0) --s->flicker_frames;
    } else {
        const int dir = sum > 0 ? 1 : -1;
        if (s->last_direction != 0 && s->last_direction != dir) {
            if (s->flicker_frames == 0) ++s->flicker_events;
            s->flicker_frames = kFlickerWindow;
        } else if (s->flicker_frames > 0) {
            --s->flicker_frames;
        }
        s->last_direction = dir;
    }
    std::memcpy(s->in_avg, avg, sizeof avg);

    int t = 0;
    for (int c = 0; c < 3; ++c) t = iabs(avg[c] - s->out_avg[c]) > t ? iabs(avg[c] - s->out_avg[c]) : t;
    if (t > s->limit && (s->limited_run <= 1 || s->flicker_frames > 0)) {
        int k = s->limit * 256 / t;
        k = k < 1 ? 1 : k > 255 ? 255 : k;
        for (int y = 0; y < height; ++y) {
            uint8_t *p = pixels + size_t(y) * stride;
            uint8_t *q = reinterpret_cast<uint8_t *>(s->history + size_t(y) * width);
            for (int x = 0; x < width * 4; x += 4) {
                for (int c = 0; c < 3; ++c) {
                    const int prev = q[x + c];
                    const int out = prev + (((int(p[x + c]) - prev) * k) >> 8);
                    p[x + c] = uint8_t(out);
                    q[x + c] = uint8_t(out);
                }
                q[x + 3] = p[x + 3];
            }
        }
        ++s->limited_run;
        ++s->limited_frames;
        sample(pixels, width, height, stride, s->out_avg);
        return 1;
    }
    s->limited_run = 0;
    copy_in(s->history, pixels, width, height, stride);
    std::memcpy(s->out_avg, avg, sizeof avg);
    return 0;
}

void dodero_flash_guard_get_stats(const DoderoFlashGuard *s, DoderoFlashGuardStats *out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (!s) return;
    out->frames = s->frames;
    out->limited_frames = s->limited_frames;
    out->flicker_events = s->flicker_events;
    out->max_delta = uint32_t(s->max_delta);
    out->flicker_active = s->flicker_frames > 0 ? 1u : 0u;
}

}  // extern "C"
