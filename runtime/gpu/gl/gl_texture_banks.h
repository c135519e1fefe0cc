#pragma once
// Mod texture banks in the OpenGL renderer: the selection the textured
// primitives read, and the entry points the GPU core (through its renderer
// hooks) and the mod runtime (its forget callback) reach.

#include <stdint.h>

#include "gpu/gl/gl_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Banks can be drawn now: the rasteriser is usable, HD-native authority is
// off, and CPU-authority dual mode is off unless mod netplay requires banks.
int gl_renderer_texture_banks_supported(void);
// Selects a bank (its low 16 bits; 0 none) for the following textured
// primitives, making its texture from the mod's pixels on first use; 1
// selected, 0 refused (banks unsupported, or the bank has no pixels).
int gl_renderer_select_texture_bank(int bank);
// The same, with the palette read from live VRAM instead of the bank.
int gl_renderer_select_texture_bank_live_clut(int bank);
// Drops the textures of banks first .. first + count - 1 (unselecting them).
void gl_renderer_forget_texture_bank_range(uint32_t first, int count);

#ifdef __cplusplus
}

namespace gl_detail {

// The selected bank's texture (0 none) and whether its palette is live VRAM.
extern GLuint s_selected_bank_tex;
extern int s_selected_bank_live_clut;

// Gives the mod runtime the renderer's forget callback.
void gl_texture_banks_attach(void);
// The context is gone: every bank texture name with it, and the selection.
void gl_texture_banks_forget_context(void);

}  // namespace gl_detail
#endif
