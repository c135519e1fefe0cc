// The in-game settings menu drawn with Dear ImGui inside the caller's ImGui
// frame: sections beside items on wide windows (one pane on narrow ones),
// mouse and touch as well as the model's own input events, in-place text
// editing, "-"/"+" buttons for ranges, the footer with the status line and
// "Resume", and the toast. Colours and metrics come from the launcher theme
// of the menu's system; bit 0 of the menu's render flags selects the touch
// layout.
#pragma once

#include "launcher/dodero_runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

// Needs a current ImGui context inside a frame; does nothing for a null
// menu, without a context or with an empty display.
void dodero_runtime_ui_render_imgui(DoderoRuntimeUi *ui);

#ifdef __cplusplus
}
#endif
