// The front end's save-state notices while there is no on-screen display to
// show them on: nothing is shown. The on-screen display's notices replace
// this file.

#include "host/savestate_notices.h"

extern "C" {
void psx_frontend_on_savestate_loaded(void) {}
void psx_frontend_on_savestate_notify(int, int, int) {}
void psx_frontend_on_savestate_refused(int, int, const char *) {}
}
