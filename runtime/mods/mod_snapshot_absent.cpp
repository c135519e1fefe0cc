// The mod runtime's save-state part while no mod package is part of this
// build: always ready, no state to capture, an empty layout (cookie 0), and
// a block with mod state is refused. The mod runtime replaces this file.

#include "mods/mod_snapshot.h"

extern "C" {

int psx_mod_snapshot_ready(void) { return 1; }

int psx_mod_snapshot_capture(uint8_t **block, size_t *len) {
    if (block) *block = nullptr;
    if (len) *len = 0;
    return 1;
}

uint32_t psx_mod_snapshot_layout_cookie(void) { return 0; }
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) { return cookie == 0; }
int psx_mod_snapshot_validate(const uint8_t *, size_t) { return 0; }
int psx_mod_snapshot_read(const uint8_t *, size_t) { return 0; }
void psx_mod_snapshot_notify_loaded(const uint8_t *, size_t) {}
int psx_mod_netplay_savestates_supported(void) { return 1; }
}
