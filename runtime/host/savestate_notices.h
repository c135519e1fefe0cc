// The front end's notices about save states: a load that finished, the
// outcome of a save or load, and a request that was refused.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// A load has put the machine in the loaded state.
void psx_frontend_on_savestate_loaded(void);
// A rollback snapshot has been restored.
void psx_frontend_on_rb_snap_loaded(void);
// The outcome of a save (kind 0) or load (kind 1) of slot, and a request
// refused with its reason.
void psx_frontend_on_savestate_notify(int kind, int slot, int ok);
void psx_frontend_on_savestate_refused(int kind, int slot, const char *text);

#ifdef __cplusplus
}
#endif
