#pragma once
// 2D background column streaming: where the game keeps its layers, their
// column rings and its chunk map in guest memory, the switches of the
// refill that rewrites the widened columns, and its check against the map.
// The hooks translated code calls are in psx_ws_bg2d.h. Emulation thread
// only.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Stores the background description when it is usable and returns 1.
// Refuses it with a message and keeps the previous one (returns 0) unless
// ring_cols is a positive power of two, the three counts are positive, the
// ring base is even and every layer's ring lies inside main RAM without
// crossing a 2 MiB boundary, so the refill's stores never leave the rings.
int gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                          uint32_t layer_stride_addr, int ring_cols, int layer_count, int layer_struct_stride,
                          int packet_cap);
// Whether a layer adds its parent layer's scroll; returns the stored flag.
int gpu_ws_bg2d_set_parent_links(int on);

// The refill switch, its state and the columns the last refill handled.
int gpu_ws_qvd6_set_freshfix(int on);
int gpu_ws_qvd6_freshfix_get(void);
int gpu_ws_qvd6_refill_cols(void);
// Compares the native columns of every layer's ring with the map: returns
// the cells compared and stores the mismatches through the pointer (when
// given).
int gpu_ws_qvd6_validate(int *mismatches);

// The description (layer_base and the struct stride live with the view).
extern uint32_t g_bg2d_ring_base, g_bg2d_map_size_addr, g_bg2d_layer_stride_addr;
extern int32_t g_bg2d_ring_cols, g_bg2d_layer_count, g_bg2d_packet_cap;
// The game's own column count, as the count hooks last saw it.
extern int32_t g_bg2d_native_cols;
extern int32_t g_bg2d_parent_links;
extern int32_t g_qvd6_freshfix, g_qvd6_refill_cols;
// The frame of the hooks' last per-frame work (0xFFFFFFFF: none yet).
extern uint32_t g_qvd6_refill_frame;

#ifdef __cplusplus
}
#endif
