#pragma once
// Read-only views of the GPU for the debug server, the host's post-load
// probe and outside comparison tools: command counters, display and
// drawing-area registers, single VRAM pixels and a text dump of the port
// and register state. Emulation thread only; nothing here changes state.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// GP0 words received since power-on.
uint64_t gpu_get_gp0_count(void);
// The per-kind command counters, in this order; every place must be given.
void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy);
// Commands executed with command byte op & 0xFF.
int32_t gpu_get_opcode_count(uint32_t op);
// Draw commands so far, and those of them that sample a texture (polygons
// and rectangles with bit 2 of the command byte set).
void gpu_get_draw_counts(uint64_t *draws, uint64_t *textured);
// The display range and horizontal resolution registers; null places are skipped.
void gpu_get_crtc_debug(uint32_t *x1, uint32_t *x2, uint32_t *y1, uint32_t *y2, uint32_t *hres1,
                        uint32_t *hres2);
// Drawing area left, top, right, bottom, then drawing offset x, y.
void gpu_get_draw_area(int32_t out[6]);
// The pixel at (x, y) as the renderer holds it; 0 outside VRAM (no renderer call).
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);
uint16_t *gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);

// Writes the register and port state as text: entries " name value" in
// save-state order, values as unsigned 32-bit lower-case hex, the command
// words as " gp0_cmd_bufN xxxxxxxx", then "\n" when two bytes remain. A
// buffer too small ends the text at the last entry that began (cut and
// terminated). Nothing happens without a buffer or with size < 1.
void gpu_cosim_dump(char *buffer, size_t size);

#ifdef __cplusplus
}
#endif
