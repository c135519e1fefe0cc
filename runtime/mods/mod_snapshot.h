// The mod runtime's part of a save state: its snapshot providers' block,
// the layout cookie that says which providers wrote it, and whether mod
// state allows save states in netplay.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when every provider can be captured now.
int psx_mod_snapshot_ready(void);
// Captures every provider into one malloc'd block (caller frees); 0 on
// failure; length 0 means no mod state.
int psx_mod_snapshot_capture(uint8_t **block, size_t *len);
uint32_t psx_mod_snapshot_layout_cookie(void);
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
int psx_mod_snapshot_validate(const uint8_t *data, size_t len);
int psx_mod_snapshot_read(const uint8_t *data, size_t len);
void psx_mod_snapshot_notify_loaded(const uint8_t *blob, size_t len);
int psx_mod_netplay_savestates_supported(void);

#ifdef __cplusplus
}
#endif
