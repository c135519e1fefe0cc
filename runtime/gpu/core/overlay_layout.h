// Where the host's overlay images lie in a window W x H pixels (top-left
// origin): the on-screen message at the top-left margin, the volume bar at
// the right edge, the rewind strip sliding up from the bottom edge and the
// in-game menus over the whole window. One rule for the software, OpenGL
// and Vulkan presents, so the three show them alike at any window size.
#pragma once

struct OverlayRect {
    int x, y, w, h;
};

// Scale k and margin m of the message and volume images for a window
// `window_h` pixels high: 1 and 8 below 480 lines, window_h / 480 and 8k up
// to 4319 lines, 8 and 64 from there on.
void overlay_scale_margin(int window_h, int* k, int* m);

// The message image (w x h) at (m, m), k times enlarged.
OverlayRect overlay_message_rect(int W, int H, int w, int h);
// The volume image k times enlarged at the right edge (the margin where it
// does not fit), centred vertically (the margin where it is as high as the
// window).
OverlayRect overlay_volume_rect(int W, int H, int w, int h);
// The rewind strip over the whole width, its height scaled by H / 480 where
// that gives 8 lines or more; `slide` (0 hidden .. 1 shown) raises it from
// below the bottom edge.
OverlayRect overlay_rewind_rect(int W, int H, int w, int h, float slide);
// A menu image stretched over the whole window.
OverlayRect overlay_menu_rect(int W, int H);
