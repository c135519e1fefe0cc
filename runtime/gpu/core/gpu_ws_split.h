#pragma once
// Split screens and the netplay local viewport: the draw-area trace that
// finds a vertical split, the local viewport's layout and draw targets, the
// divider bar, the viewport-width sites of the projection renderer and the
// local-view scope. Emulation thread only; nothing is cached, every query
// recomputes from the live GPU state.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Start-up setters from the game description's [netplay] table. Width
// sites keep min(max(count, 0), 16) PCs masked with 0x1FFFFFFF; a gate
// without values or with count <= 0 is cleared, else up to 16 are kept.
void gpu_ws_set_local_viewport_width_sites(const uint32_t *pcs, int count);
void gpu_ws_set_local_viewport_native_wide(int on);
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t *values, int count);

// Presentation: (0, 0) outside a session, (1, port) inside one whose game
// has a local viewport; port 1 owns the right half.
void gpu_ws_set_netplay_local_viewport(int enable, int local_port);

// The local-view-only switch and the render-pass scope it limits the
// widened predicates to.
void gpu_ws_set_local_view_only(int on);
void gpu_ws_set_local_view_scope(int on);
int gpu_ws_local_view_only(void);

// Queries for presentation, the compositor, screenshots and the debug
// server.
int gpu_last_frame_vertical_split_screen(void);
void gpu_vertical_split_debug(int *active, int *left_age, int *right_age);
int gpu_ws_display_width(void);

// The GP0 dispatcher notes every new draw area (E3 and E4).
void split_trace_note_draw_area(void);

// The layout of the local viewport; out-pointers may be null and are
// written only when it applies (returns 1).
int ws_local_viewport_layout(int *base_x, int *half, int *width, int *pad);
// 1 with *x the layout's base x when the draw area lies on the local half.
int ws_local_viewport_draw_target(int *x);
// 1 with *x (when not null) the display's x when the draw area overlaps
// the displayed area in native-wide mode.
int ws_display_viewport_draw_target(int *x);
// 1 when the primitive (coordinates before the draw offset, 15-bit colour,
// the command's semi-transparency bit) is the split-screen divider.
int ws_local_viewport_divider(int x0, int y0, int x1, int y1, int16_t colour, int semi);

// Interpreter hooks for the projection renderer: width-site lookup and the
// widened viewport width a load at such a site delivers.
int gpu_ws_is_local_viewport_width_site(uint32_t pc);
uint32_t gpu_ws_local_viewport_width(uint32_t loaded);
// The width sites for the interpreter's site filter.
int gpu_ws_local_width_sites(const uint32_t **pcs);

#ifdef __cplusplus
}
#endif
