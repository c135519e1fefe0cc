#pragma once
// The wide view of native-wide mode: how many extra pixels the wide window
// shows on each side of the native picture, anchored to the game's camera,
// to a mod's manual anchor or to a host backdrop packet, and the per-layer
// views of layered 2D backgrounds. Emulation thread only.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// left and right: extra pixels shown on each side; shift: how far the wide
// window moves left of its centred position; padding: empty pixels kept at
// the left and right ends.
typedef struct WsView {
    int32_t left, right, shift;
    int32_t padding[2];
} WsView;

// One view layer: the guest range of its packets (masked addresses, end
// exclusive), the frame it was begun in and its view.
typedef struct WsViewLayer {
    uint32_t start, end, frame;
    WsView view;
} WsViewLayer;

// ---- configuration (generated code and mods) --------------------------------
// Anchors the view to the camera x halfword, the level's minimum and
// maximum halfwords and the active byte; drops any manual anchor and bound
// override and resets the view.
void gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr, uint32_t active_addr);
// Fixed level bounds instead of the guest's; in force only when enabled
// with min <= max. Returns whether it is in force.
int gpu_ws_set_view_bounds_override(int enable, int min, int max);
// A mod's anchor: the shift, clamped to the offset. Fresh for the frame it
// is set in and the next one.
void gpu_ws_set_manual_view_anchor(int enable, int anchor);

// ---- queries ------------------------------------------------------------------
// The global view, and the view of the GP0 command being executed.
WsView *ws_view_current(WsView *out);
WsView *ws_view_packet(WsView *out);
// Samples the camera into the global view for this frame.
void ws_view_sample(void);
// 1 when a manual anchor is set or the camera configuration is complete.
int ws_view_configured(void);
// 1 when all four camera addresses are set.
int ws_view_camera_complete(void);

// ---- layers (generated code of games with layered 2D backgrounds) ------------
void gpu_ws_bg2d_begin_view_layer(uint32_t layer, uint32_t first_packet_addr, uint32_t independent_mask);
void gpu_ws_bg2d_end_view_layer(uint32_t layer, uint32_t end_addr);
// Fills the layer's view and returns the display width; 0 without a
// record, outside native-wide or above a 384-pixel display.
int gpu_ws_bg2d_get_view(uint32_t layer, WsView *out);
WsView *ws_bg2d_layer_view(WsView *out, uint32_t layer);

// The current view and the layer state. ws_view_frame is 0xFFFFFFFF when
// no view was taken; ws_view_layer is -1 outside a layer.
extern uint32_t ws_view_bounds_override;
extern int32_t ws_view_bounds_min, ws_view_bounds_max;
extern WsView ws_view;
extern uint32_t ws_view_frame;
extern WsViewLayer ws_view_layers[8];
extern int32_t ws_view_layer;
extern int32_t ws_view_independent_mask;
// Where the layer structs of the 2D background lie in guest memory.
extern uint32_t g_bg2d_layer_base;
extern int32_t g_bg2d_layer_struct_stride;

#ifdef __cplusplus
}
#endif
