// The slot's "hdres" file beside its state blob: the HD texture session's
// residency block written after a save and handed back after a load.
#pragma once

#include <stddef.h>
#include <stdint.h>

// After a successful save of the slot: publishes the session's block as the
// slot's "hdres" file, or removes an old one when the session hands over
// nothing.
void savestate_write_hd_residency(int slot);
// After a successful load of the slot file: hands the "hdres" file (1 byte
// to 64 MiB) to the session and says so when the session refuses it.
void savestate_read_hd_residency(int slot);
// Replaces the session's two calls (null restores them).
void savestate_set_hd_residency_for_tests(int (*save)(uint8_t **, size_t *), int (*load)(const uint8_t *, size_t));
