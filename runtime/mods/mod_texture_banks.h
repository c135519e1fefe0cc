// Texture banks: replacement images that plugins register under ids 1 to
// 65535 and select for GP0 shaded textured triangles by writing the id
// into spare bytes of packets kept in texture packet memory, optionally
// followed by a precision block of sub-pixel positions and perspective
// weights. The GPU command processor decodes packets here; the OpenGL
// renderer fetches bank pixels and asks whether a primitive may batch.
// Emulation thread only; refusals answer 0 or null.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Called for a bank that is looked up while undefined; expected to define
// it. Arguments: the bank id twice, then the caller's height and width.
typedef void (*PsxModTextureBankResolver)(uint32_t bank, uint32_t bank_again, int *height, int *width);

// Session start: 0 changes nothing and answers 1; non-zero is a full reset.
int mod_texture_banks_begin_session(int reset);
// Forgets every bank, arena, the resolver and batching; 0 (nothing done)
// while the resolver runs or a render pass is active.
int mod_texture_banks_reset_session(void);

void psx_mod_set_texture_bank_batching(int on);
int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi_mode);
void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver);
int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count);
int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const void *pixels);
const void *mod_texture_bank_pixels(uint32_t bank, int *width, int *height);
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, int alignment);
uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t *words, int word_count);
int mod_texture_packet_precision(uint32_t address, float weights[3], float positions[6]);

// The renderer's drop of its cached copies of banks first .. first +
// count - 1, called before their pixels are freed; the host links it when
// the OpenGL renderer keeps bank textures (null: nothing to drop).
void mod_texture_banks_set_renderer_forget(void (*forget)(uint32_t first, uint32_t count));

// Bytes held by all defined banks (never above 256 MiB).
uint32_t mod_texture_bank_bytes(void);

#ifdef __cplusplus
}
#endif
