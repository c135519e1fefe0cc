// What the host's overlays share with the input path: whether the in-game
// menu has the keyboard and mouse, so that no pad input reaches the game
// meanwhile.
#pragma once

void psx_host_set_ui_capture(int on);
int psx_host_ui_capture_active();
