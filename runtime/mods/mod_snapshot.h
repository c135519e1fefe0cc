// Mod snapshots: the registry through which plugins keep state of their own
// in save states, rewind and rollback (providers, guards of retired
// providers, loaded-state observers), the "MSNP" payload the state blob
// carries as its mod section, the layout cookie of its header, and whether
// the title allows save states in netplay.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What a plugin registers for state of its own: a non-zero layout tag, the
// size it will write, and its capture, check, restore and (optional)
// readiness callbacks.
typedef struct PSXModSnapshotProvider {
    uint32_t tag;
    uint32_t (*size)(void);
    int (*capture)(void *destination, uint32_t size);  // writes exactly size bytes; 0 fails
    int (*validate)(const void *payload, uint32_t size);
    void (*read)(const void *payload, uint32_t size);
    int (*ready)(void);  // may be null
} PSXModSnapshotProvider;

// Registrations are kept for the process; a name is 1 to 96 characters of
// a-z, 0-9, '-', '.', '_' (no '.' first or last) and takes part while it
// names a package of the committed plan. 1 registered, 0 refused.
int psx_mod_register_snapshot_provider(const char *name, const PSXModSnapshotProvider *provider);
// A guard: a readiness check, or with a non-zero tag (and a validate
// callback) a retired provider whose records old states may still carry.
int psx_mod_register_snapshot_guard(const char *name, int (*ready)(void), uint32_t tag,
                                    int (*validate)(const void *payload, uint32_t size));
int psx_mod_register_snapshot_loaded_observer(const char *name, void (*on_loaded)(const void *blob, uint32_t size));

// 1 when every provider can be captured now.
int psx_mod_snapshot_ready(void);
// Captures every active provider into one malloc'd payload (caller frees);
// 0 on failure; a null payload with length 0 means no mod state.
int psx_mod_snapshot_capture(uint8_t **block, size_t *len);
// The same capture into a buffer the registry keeps and reuses, valid until
// the next capture: what the state blob's writers use, so steady-state
// captures allocate nothing.
int psx_mod_snapshot_capture_reused(const uint8_t **block, size_t *len);
uint32_t psx_mod_snapshot_layout_cookie(void);
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
int psx_mod_snapshot_validate(const uint8_t *data, size_t len);
// Restores every provider of a payload that parses; 1 then, else 0.
int psx_mod_snapshot_read(const uint8_t *data, size_t len);
void psx_mod_snapshot_notify_loaded(const uint8_t *blob, size_t len);
int mod_runtime_snapshot_package_active(const char *name);
int psx_mod_netplay_savestates_supported(void);

#ifdef __cplusplus
}

namespace TessaryV4 {
// Forgets every registration (tests only: registrations otherwise last the
// process).
void mod_snapshot_reset_for_tests();
}  // namespace TessaryV4
#endif
