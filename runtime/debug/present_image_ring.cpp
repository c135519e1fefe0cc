// The present image ring: 600 thumbnail descriptors and their pixel store,
// allocated zeroed when the ring is first needed; pushes convert to RGB565
// (the ARGB form box-averages a full image first), reads expand back to
// 8-bit RGB.

#include "debug/present_image_ring.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Turns pushed frames into thumbnails and hands them back by frame id or sequence number. A push
// first passes pushable, which may allocate the store through ensure, then claim fills in the
// descriptor at s_present_head and returns that slot's pixels to write. Descriptor i in s_thumbs
// and the kSlotPixels block at i * kSlotPixels in s_pixels belong together. Lookups scan the valid
// descriptors and expand a match through copy_out. Freezing stops pushes only, so the held
// thumbnails stay readable.
struct PresentThumb {
    uint32_t frame_id;
    uint32_t sequence;  // 1-based push count
    uint16_t width;
    uint8_t valid;
};

// 720 * 120 = 86,400 pixels are reserved per slot; a narrower thumbnail packs its rows at its own
// width and leaves the rest of the block unused.
constexpr size_t kSlotPixels = size_t(PRESENT_IMAGE_RING_MAX_WIDTH) * PRESENT_IMAGE_RING_HEIGHT;

PresentThumb s_thumbs[PRESENT_IMAGE_RING_SLOTS];
uint16_t *s_pixels;
int s_present_head;
uint32_t s_sequence;
int s_present_frozen;
// -1 until ensure first reads the environment, then 0 or 1 for the rest of the run; the reset does
// not touch it.
int s_enabled = -1;

bool ensure() {
    if (s_enabled < 0) {
        const char *v = std::getenv("PSX_PRESENT_IMAGE_RING");
        s_enabled = (v && v[0] == '0') ? 0 : 1;
    }
    if (!s_enabled) return false;
    if (!s_pixels) {
        s_pixels =
            static_cast<uint16_t *>(std::calloc(PRESENT_IMAGE_RING_SLOTS * kSlotPixels, sizeof(uint16_t)));
        if (!s_pixels) {
            // A failed allocation switches the ring off for good, so later pushes do not retry it.
            s_enabled = 0;
            return false;
        }
    }
    return true;
}

// Drops the low bits of each channel: white (255, 255, 255) packs to 0xFFFF and copy_out gives it
// back as (248, 252, 248).
uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Claims the next slot for a thumbnail of width pixels; its pixels.
uint16_t *claim(uint32_t frame_id, int width) {
    // Needs s_pixels allocated, so callers go through pushable first. Once the ring is full the
    // head is the oldest slot: push 601 lands in slot 0 over push 1.
    PresentThumb &t = s_thumbs[s_present_head];
    uint16_t *px = s_pixels + size_t(s_present_head) * kSlotPixels;
    s_present_head = (s_present_head + 1) % PRESENT_IMAGE_RING_SLOTS;
    t.frame_id = frame_id;
    t.sequence = ++s_sequence;
    t.width = uint16_t(width);
    t.valid = 1;
    return px;
}

bool pushable(int width) {
    // ensure comes last so that a frozen ring or a bad width never triggers the allocation.
    return !s_present_frozen && width >= 1 && width <= PRESENT_IMAGE_RING_MAX_WIDTH && ensure();
}

int copy_out(int slot, uint8_t **rgb, int *w, int *h) {
    const PresentThumb &t = s_thumbs[slot];
    const size_t n = size_t(t.width) * PRESENT_IMAGE_RING_HEIGHT;
    uint8_t *out = static_cast<uint8_t *>(std::malloc(n * 3));
    if (!out) return 0;
    const uint16_t *px = s_pixels + size_t(slot) * kSlotPixels;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t p = px[i];
        // The casts to uint8_t cut off the bits of the higher channels, so green and blue need no
        // mask.
        out[i * 3 + 0] = uint8_t((p >> 11) << 3);
        out[i * 3 + 1] = uint8_t((p >> 5) << 2);
        out[i * 3 + 2] = uint8_t(p << 3);
    }
    // A caller that passes no rgb still learns the size and gets 1; the copy is freed here because
    // nobody else would own it.
    if (rgb)
        *rgb = out;
    else
        std::free(out);
    if (w) *w = t.width;
    if (h) *h = PRESENT_IMAGE_RING_HEIGHT;
    return 1;
}

}  // namespace

extern "C" {

// Rounds to the nearest width that keeps the aspect ratio: 320 x 240 gives (38400 + 120) / 240 =
// 160. The product is 64-bit so a large w cannot overflow it.
int present_image_ring_thumb_w(int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    const long long v = (static_cast<long long>(w) * PRESENT_IMAGE_RING_HEIGHT + h / 2) / h;
    return v < 1 ? 1 : (v > PRESENT_IMAGE_RING_MAX_WIDTH ? PRESENT_IMAGE_RING_MAX_WIDTH : int(v));
}

int present_image_ring_accepting(void) { return !s_present_frozen && ensure() ? 1 : 0; }

void present_image_ring_push(uint32_t frame_id, const uint8_t *rgba, int width, int stride, int flip) {
    if (!rgba || !pushable(width)) return;
    uint16_t *px = claim(frame_id, width);
    for (int y = 0; y < PRESENT_IMAGE_RING_HEIGHT; ++y) {
        const int src_y = flip ? PRESENT_IMAGE_RING_HEIGHT - 1 - y : y;
        const uint8_t *row = rgba + static_cast<std::ptrdiff_t>(src_y) * stride;
        uint16_t *dst = px + size_t(y) * width;
        for (int x = 0; x < width; ++x) dst[x] = rgb565(row[x * 4], row[x * 4 + 1], row[x * 4 + 2]);
    }
}

void present_image_ring_push_argb(uint32_t frame_id, const uint32_t *argb, int width, int height, int step) {
    // Non-positive sizes give tw 0, which pushable refuses, so the divisions below never see them.
    const int tw = present_image_ring_thumb_w(width, height);
    if (!argb || step < width || !pushable(tw)) return;
    uint16_t *px = claim(frame_id, tw);
    for (int ty = 0; ty < PRESENT_IMAGE_RING_HEIGHT; ++ty) {
        const int y0 = int(static_cast<long long>(ty) * height / PRESENT_IMAGE_RING_HEIGHT);
        int y1 = int(static_cast<long long>(ty + 1) * height / PRESENT_IMAGE_RING_HEIGHT);
        // An image under 120 rows would give empty boxes: with height 60, row 0 spans 0 to 0 and
        // is widened to 0 to 1, which repeats source rows. Columns get the same treatment.
        if (y1 <= y0) y1 = y0 + 1;
        for (int tx = 0; tx < tw; ++tx) {
            const int x0 = int(static_cast<long long>(tx) * width / tw);
            int x1 = int(static_cast<long long>(tx + 1) * width / tw);
            if (x1 <= x0) x1 = x0 + 1;
            uint64_t r = 0, g = 0, b = 0, n = 0;
            for (int y = y0; y < y1 && y < height; ++y) {
                const uint32_t *row = argb + static_cast<std::ptrdiff_t>(y) * step;
                for (int x = x0; x < x1 && x < width; ++x) {
                    r += (row[x] >> 16) & 0xFF;
                    g += (row[x] >> 8) & 0xFF;
                    b += row[x] & 0xFF;
                    ++n;
                }
            }
            if (n == 0) n = 1;
            px[size_t(ty) * tw + tx] = rgb565(uint32_t(r / n), uint32_t(g / n), uint32_t(b / n));
        }
    }
}

void present_image_ring_set_frozen(int frozen) { s_present_frozen = frozen ? 1 : 0; }

int present_image_ring_frozen(void) { return s_present_frozen; }

void present_image_ring_span(uint32_t *min_id, uint32_t *max_id, int *count) {
    uint32_t lo = 0, hi = 0;
    int n = 0;
    for (const PresentThumb &t : s_thumbs) {
        if (!t.valid) continue;
        // The first valid thumbnail seeds both bounds, since 0 may be a real frame id; count tells
        // an empty ring from one that holds frame 0.
        if (n == 0 || t.frame_id < lo) lo = t.frame_id;
        if (n == 0 || t.frame_id > hi) hi = t.frame_id;
        ++n;
    }
    if (min_id) *min_id = lo;
    if (max_id) *max_id = hi;
    if (count) *count = n;
}

void present_image_ring_sequence_span(uint32_t *min_seq, uint32_t *max_seq) {
    uint32_t lo = 0, hi = 0;
    bool any = false;
    for (const PresentThumb &t : s_thumbs) {
        if (!t.valid) continue;
        if (!any || t.sequence < lo) lo = t.sequence;
        if (!any || t.sequence > hi) hi = t.sequence;
        any = true;
    }
    if (min_seq) *min_seq = lo;
    if (max_seq) *max_seq = hi;
}

// When several thumbnails share a frame id the lowest slot wins, which need not be the newest;
// sequence numbers tell them apart.
int present_image_ring_get_rgb(uint32_t frame_id, uint8_t **rgb, int *w, int *h) {
    if (!s_pixels) return 0;
    for (int i = 0; i < PRESENT_IMAGE_RING_SLOTS; ++i) {
        if (s_thumbs[i].valid && s_thumbs[i].frame_id == frame_id) return copy_out(i, rgb, w, h);
    }
    return 0;
}

int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t **rgb, int *w, int *h,
                                        uint32_t *frame_id) {
    if (!s_pixels) return 0;
    for (int i = 0; i < PRESENT_IMAGE_RING_SLOTS; ++i) {
        if (!s_thumbs[i].valid || s_thumbs[i].sequence != sequence) continue;
        if (frame_id) *frame_id = s_thumbs[i].frame_id;
        return copy_out(i, rgb, w, h);
    }
    return 0;
}

void present_image_ring_reset(void) {
    for (PresentThumb &t : s_thumbs) t = PresentThumb{};
    s_present_head = 0;
    s_sequence = 0;
    s_present_frozen = 0;
}

}  // extern "C"
