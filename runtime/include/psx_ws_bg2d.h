#pragma once
// The 2D background streaming hooks that translated code calls at the guest
// code sites it was built with: each takes the value the game computed for
// its ring of 16-pixel tile columns and returns it widened for the wide
// view. The generic hooks take the ring mask and packet cap from the game;
// the fixed ones serve one title's 64-column ring and 1000-packet cap.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// First ring column to draw, moved back by the columns revealed on the left.
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask);
int32_t psx_ws_qvd6_bg_startcol(int32_t col);
// Column count, grown by the columns revealed on both sides.
int32_t psx_ws_bg2d_cols(int32_t n);
int32_t psx_ws_qvd6_bg_cols(int32_t n);
// x of the first column, moved left by the left columns.
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_qvd6_bg_startx(int32_t x);
// Where new columns stream in on the left and on the right.
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_qvd6_bg_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_qvd6_bg_stream_right(int32_t x);
// The game's test count < cap, with the cap lifted while columns are added.
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap);
int32_t psx_ws_qvd6_bg_undercap(int32_t count);
// A buffer address, returned unchanged.
uint32_t psx_ws_qvd6_bg_bufbase(uint32_t address);
// Rewrites the widened columns of every layer's ring from the map data.
void psx_ws_qvd6_bg_refill_all(void);
// Wipes the wide side margins of every known framebuffer when the game
// begins its background stage.
void psx_ws_qvd6_bg_stage_init(void);

#ifdef __cplusplus
}
#endif
