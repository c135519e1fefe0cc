#pragma once
// Present image ring: RGB565 thumbnails, 120 rows high and at most 720
// wide, of the last 600 presented frames. Its 103,680,000 bytes of pixels
// are allocated on first use only (PSX_PRESENT_IMAGE_RING starting with
// "0" keeps it off). Written and read on the emulation thread.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PRESENT_IMAGE_RING_SLOTS = 600,
    PRESENT_IMAGE_RING_HEIGHT = 120,
    PRESENT_IMAGE_RING_MAX_WIDTH = 720,
};

// (w * 120 + h / 2) / h within 1..720; 0 when w or h <= 0.
int present_image_ring_thumb_w(int w, int h);
// 1 when not frozen and the ring is enabled and allocated (allocating it
// on the first call).
int present_image_ring_accepting(void);
// A 120-row image width pixels wide (1..720), 4 bytes a pixel (red,
// green, blue first), rows stride bytes apart, bottom-up when flip is set.
void present_image_ring_push(uint32_t frame_id, const uint8_t *rgba, int width, int stride, int flip);
// A full 0xAARRGGBB image (step pixels a row) box-averaged down to
// present_image_ring_thumb_w(width, height) x 120.
void present_image_ring_push_argb(uint32_t frame_id, const uint32_t *argb, int width, int height, int step);
void present_image_ring_set_frozen(int frozen);
int present_image_ring_frozen(void);
// Lowest and highest frame id and sequence over the valid thumbnails (0
// when none).
void present_image_ring_span(uint32_t *min_id, uint32_t *max_id, int *count);
void present_image_ring_sequence_span(uint32_t *min_seq, uint32_t *max_seq);
// 1 and a malloc'd w x 120 x 3 RGB copy (the caller frees it) when found.
int present_image_ring_get_rgb(uint32_t frame_id, uint8_t **rgb, int *w, int *h);
int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t **rgb, int *w, int *h, uint32_t *frame_id);
// No thumbnails, not frozen, sequence back at 0; the store stays (tests).
void present_image_ring_reset(void);

#ifdef __cplusplus
}
#endif
