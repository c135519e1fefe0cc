#pragma once
// The switches of precise and projective triangle set-up, for the host, the
// debug server, render passes, mods and the GTE: native-wide projection
// correction (clamped vertices rescued from the precision shadow),
// perspective-correct texturing, projective render scopes, and the
// derivation of whether PGXP must run.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int gpu_render_projective_enabled(void);
int gpu_render_projective_begin(void);
void gpu_render_projective_end(void);
void psx_mod_set_render_projective(int on);
void psx_mod_set_native_wide_projection_correction(int on);
int gpu_ws_native_wide_projection_correction(uint64_t *count);
void psx_mod_set_native_wide_near_clip(int on);
void gpu_texture_correction_set(int flag);
int gpu_texture_correction_enabled(void);
int gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t *calls, uint64_t *corrected, uint64_t *off, uint64_t *no_source,
                                  uint64_t *no_depth);
void gpu_pgxp_rederive_enable(void);
int psx_mod_texture_banks_supported(void);

#ifdef __cplusplus
}
#endif
