// The Vulkan renderer's nine GPU programs, compiled to SPIR-V 1.3 at build
// time, with the vertex records and push-constant blocks they take.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum VkProgramId {
    VK_PROG_GEOMETRY_VERT = 0,
    VK_PROG_GEOMETRY_FRAG,
    VK_PROG_TEXTURED_VERT,
    VK_PROG_TEXTURED_FRAG,
    VK_PROG_BLIT_VERT,
    VK_PROG_BLIT_FRAG,
    VK_PROG_PACK_COMP,
    VK_PROG_PRESENT_VERT,
    VK_PROG_PRESENT_FRAG,
    VK_PROGRAM_COUNT
};

typedef struct VkProgramCode {
    const char *name;  // source file name, e.g. "textured.frag"
    const uint32_t *words;
    size_t size_bytes;
} VkProgramCode;

extern const VkProgramCode VK_PROGRAMS[VK_PROGRAM_COUNT];

// Input of the untextured drawing program.
typedef struct VkGeoVertex {
    float x, y;        // VRAM pixel position
    float r, g, b, a;  // 5-bit channels / 31; a = mask bit to write
} VkGeoVertex;

// Input of the textured drawing program, attribute locations 0 to 8.
typedef struct VkTexVertex {
    float x, y;                        // 0: position
    float u, v;                        // 1: texel coordinate inside the page
    float r, g, b, a;                  // 2: modulation colour / 255, a = 1
    float page_x, page_y;              // 3: texture page origin
    float clut_x, clut_y;              // 4: palette origin
    float depth_mode;                  // 5: 0 4-bit, 1 8-bit, 2 15-bit
    float raw;                         // 6: 1 texel colour unmodulated, + 2 rounded polygon
    float u_min, v_min, u_max, v_max;  // 7: clamp window
    float w;                           // 8: perspective weight, 0 for none
} VkTexVertex;

// Push constants of the untextured pipelines (vertex stage).
typedef struct VkGeoPush {
    float bias, shift_x, half_width;
} VkGeoPush;

// Push constants of the textured pipelines (vertex and fragment stages).
typedef struct VkTexPush {
    float bias, shift_x, half_width;
    int32_t pass, mask_set, filter;
    int32_t reserved[2];
    int32_t tex_window[4];  // mask x, mask y, offset x, offset y
} VkTexPush;

// Push constants of the blit pipelines (vertex and fragment stages).
typedef struct VkBlitPush {
    float bias;
    int32_t pass, mask_set, src_divisor;
    int32_t src_offset[2];
    int32_t reserved[2];
    int32_t dst_rect[4];  // x1, y1, x2, y2, x2 and y2 exclusive
} VkBlitPush;

// Push constants of the pack program.
typedef struct VkPackPush {
    int32_t scale, x0, y0;
} VkPackPush;

static_assert(sizeof(VkGeoVertex) == 24, "geometry vertex is 24 bytes");
static_assert(sizeof(VkTexVertex) == 76, "textured vertex is 76 bytes");
static_assert(sizeof(VkGeoPush) == 12, "geometry push block is 12 bytes");
static_assert(sizeof(VkTexPush) == 48, "textured push block is 48 bytes");
static_assert(offsetof(VkTexPush, tex_window) == 32, "texture window at byte 32");
static_assert(sizeof(VkBlitPush) == 48, "blit push block is 48 bytes");
static_assert(offsetof(VkBlitPush, dst_rect) == 32, "destination rectangle at byte 32");
static_assert(sizeof(VkPackPush) == 12, "pack push block is 12 bytes");
