// The debug server's display-aspect request while presentation has no
// aspect control: every request is refused. The display aspect controls
// replace this file.

#include "gpu/present/video_settings.h"

extern "C" int psx_debug_display_aspect(int, int, int) { return 0; }
