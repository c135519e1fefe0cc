// Diagnostics and presentation members of the plugin interface: named
// debug commands the debug server runs, named counters it lists, the
// forwarders to the GPU's widescreen tags and display size, the
// game-started query and the record of features that forced vsync off.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_MOD_COMMANDS_MAX 16
#define PSX_MOD_COMMAND_NAME_BYTES 64
#define PSX_MOD_COUNTERS_MAX 128
// Counter names are copied, cut to 63 bytes.
#define PSX_MOD_COUNTER_NAME_BYTES 64

// A command gets (argument text, reply buffer, reply size) and answers an
// int; -1 is kept for "no such command".
typedef int (*PsxModCommandFn)(const char *args, char *reply, int reply_size);

// 1 registered or replaced; 0 for a null, empty or 64-byte name, a null
// callback or a full table. Thread-safe.
int psx_mod_register_command(const char *name, PsxModCommandFn callback);
// Runs the command on the caller's thread with the table unlocked; the
// reply is always NUL-terminated. -1 with an empty reply when there is no
// such command, -1 alone for a null reply or a size below 1.
int psx_mod_run_command(const char *name, const char *args, char *reply, int reply_size);

// Adds to a named counter (emulation thread, no lock). Names beyond the
// 128th go to the overflow sum.
void psx_mod_counter_add(const char *name, uint32_t increment);
// Copies up to `capacity` entries (the name texts stay in place for the
// process) and the overflow sum; returns the number of counters in use.
// Counters accumulate across sessions and commits: nothing removes one.
uint64_t psx_mod_counters_snapshot(const char **names, uint64_t *counts, uint64_t *last_vblanks,
                                   uint64_t capacity, uint64_t *overflow);
// Empties the counter table and the overflow sum (the tests' way to start
// from an empty table; the program never empties it).
void mod_runtime_reset_counters(void);

// Widescreen and display forwarders.
int psx_mod_widescreen_x_margin(void);
// Extra pixels the configured widescreen reveals on each side in native-
// wide mode (0 otherwise or at 4:3 and narrower).
int psx_mod_widescreen_view_x_margin(void);
// A manual anchor of the native-wide view: the shift, clamped to the
// offset, for the frame it is set in and the next; off drops it.
void psx_mod_set_widescreen_view_anchor(int on, int anchor);
void psx_mod_tag_hud_primitive(uint32_t packet, int flag);
void psx_mod_anchor_hud_primitive(uint32_t packet, int flag);
void psx_mod_anchor_hud_primitive_projected(uint32_t packet, int flag);
int psx_mod_set_gte_sxy_tracking(int on);
int psx_mod_gte_sxy_recent(int x, int y);
void psx_mod_tag_screen_mask_quad(uint32_t packet);
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float radius_factor);
void psx_mod_tag_world_primitive(uint32_t packet, int flag);
void psx_mod_tag_feedback_rect(uint32_t packet);
void psx_mod_set_adaptive_backdrop_preload(int on);
int psx_mod_display_width(void);
int psx_mod_display_height(void);
int psx_mod_game_started(void);

// Called by the presentation's mod setters each time they turn vsync off
// for a mod; notes the running plugin's feature once per process.
void mod_runtime_note_vsync_forced_off(void);

#ifdef __cplusplus
}

#include <string>

namespace TessaryV4 {
// Whether a feature ("package/feature") has forced vsync off this process.
bool mod_runtime_vsync_forced(const std::string &package_id, const std::string &feature_id);
}  // namespace TessaryV4
#endif
