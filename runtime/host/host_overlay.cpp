// The UI-capture flag of the host's overlays (main thread only).

#include "host/host_overlay.h"

namespace {
int s_ui_capture;
}  // namespace

void psx_host_set_ui_capture(int on) { s_ui_capture = on ? 1 : 0; }
int psx_host_ui_capture_active() { return s_ui_capture; }
