#pragma once
// Rewind: raw state blobs taken every few frames into a snapshot ring, each
// with a 128 x 96 thumbnail, and the browser over the paused game that steps
// through them and loads one. Captures and loads happen at the safe point of
// the interrupt check; the browser is driven by the host's rewind loop and
// drawn as a 640 x 176 strip. Emulation thread only.

#include <stdint.h>

#include "cpu_state.h"

#define REWIND_THUMB_WORDS (1 + 128 * 96) /* frame tick, then the pixels */
#define REWIND_THUMB_BYTES (4 * REWIND_THUMB_WORDS)

// Preferences handed over by the host before psx_rewind_configure (depth and
// interval snapped to their steps). Once the settings are resolved a new
// value replaces the resolved one, except that a non-empty PSX_REWIND keeps
// its say over the enabled preference; a new depth takes effect at the next
// configuration.
void psx_rewind_set_enabled(int on);
void psx_rewind_set_depth(int n);
void psx_rewind_set_interval(int n);

// (Re)creates the ring and the strip when rewind is wanted, resets the
// history and prints the start-up line; an allocation failure turns rewind
// off with its own line.
void psx_rewind_configure(uint32_t bios_word, uint32_t entry_word);
int psx_rewind_enabled(void);
void psx_rewind_shutdown(void);
// Empties the history (disc change); how many snapshots were dropped.
int psx_rewind_discard_history(void);
// Blocking drops a due capture and closes the browser (non-zero exactly
// then).
int psx_rewind_set_title_blocked(int blocked);
int psx_rewind_title_blocked(void);

// Once per emulated frame: counts the frame and makes a capture due.
void psx_rewind_note_frame(void);
// The safe point: serves a chosen load (does not return after a successful
// one) or takes a due capture.
void psx_rewind_poll(CPUState *cpu, uint32_t hint);

// The browser: the hotkey (1 when it opened or closed), single steps, and
// held-button navigation with its own repeat timing.
int psx_rewind_toggle(void);
void psx_rewind_move(int delta);
void psx_rewind_accept(void);
void psx_rewind_cancel(void);
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);
// A first key press the window reported: it acts even when the key is up
// again before the next poll of the held keys.
void psx_rewind_nav_pressed(int left, int right, int accept, int cancel, uint32_t now_ms);
int psx_rewind_is_open(void);
int psx_rewind_snap_count(void);
int psx_rewind_needs_present(void);

// The strip: the slide animation, its fraction 0..1 and the 640 x 176 image
// (0 with null, 0, 0 while the fraction is at most 0.01).
void psx_rewind_present_tick(uint32_t now_ms);
float psx_rewind_slide(void);
int psx_rewind_overlay_image(uint32_t **pixels, int *width, int *height);
// Left edge of snapshot i's picture in the strip with `selected` chosen.
int rewind_strip_x(int i, int selected);

// The resolved settings (interval, movie interval, depth; on/off).
void psx_rewind_settings(int *on, int *interval, int *fmv_interval, int *depth);
// Browser selection and the tick of history entry i (0 when out of range).
int psx_rewind_selected(void);
uint32_t psx_rewind_tick_at(int i);

// Tests only: the restart after a successful load (default: the
// scheduler, which does not return), the netplay query, and the
// unconfigured start state with unresolved settings.
void psx_rewind_set_resume_for_tests(void (*resume)(uint32_t pc));
void psx_rewind_set_netplay_query_for_tests(int (*active)(void));
void psx_rewind_reset_for_tests(void);

// Shared with the strip drawing (rewind_overlay.cpp).
namespace rewind_detail {
struct BrowserView {
    int count, selected;
    const uint32_t *thumbs;  // count entries of REWIND_THUMB_WORDS
    int *panel_dirty;
    int *anim_dir;
    uint32_t *anim_t0;
    float *slide;
};
BrowserView browser_view();
}  // namespace rewind_detail
