// The host's on-screen display: one transient message, one status line,
// two diagnostics lines and a volume bar, rendered into ARGB images that
// every presenter places over the picture; and the host's master volume.
#pragma once

#include <cstdint>

struct SDL_Renderer;

// Shows text for ms milliseconds (2000 when ms <= 0); null or "" is ignored.
// At most 63 characters are kept.
void host_osd_push(const char* text, int ms);
// A notice the player must not miss (a start-up problem, a card another copy
// holds): shown like a message, but one that comes while another message is
// live waits for it to end instead of replacing it; notices show one after
// another in the order they came (at most eight wait).
void host_osd_notice(const char* text, int ms);
// The notice of a player's file that could not be saved or read, for six
// seconds: queued like a notice, and kept until frames are presented when
// it comes before the game's window opens.
void host_osd_player_notice(const char* text);
// Sets the status line (non-empty text: returns the characters kept) or
// clears it (null or "": returns whether one was shown).
int host_osd_set_status(const char* text);
// Sets both diagnostics lines (null as ""); 0 when nothing changed.
int host_osd_set_diagnostics(const char* line1, const char* line2);
// Shows the volume bar at percent (0..100) for ms (2000 when <= 0).
void host_osd_show_volume(int percent, int ms);

int host_volume_get();
void host_volume_set(int v);
// Adds delta, clamps to 0..100, shows the bar for 2000 ms; the new volume.
int host_volume_adjust(int delta);

// Non-zero while a present is needed for the overlays (also once after the
// last element ended, until a presenter reports it drew).
int host_osd_needs_present();
// The text image (0xAARRGGBB, rows top down); 0 with null, 0, 0 when there
// is nothing to show. Rebuilt only when its text changed.
int host_osd_image(std::uint32_t** pixels, int* width, int* height);
// The volume bar image, 32 x 240; 0 when no bar is live.
int host_osd_volume_image(std::uint32_t** pixels, int* width, int* height);
// Called by a presenter after drawing; non-zero while an element is live.
int host_osd_present_done();

// Draws the message and volume images with an SDL renderer (software
// present path), placed as overlay_layout.h lays them out.
void host_osd_draw_sdl(SDL_Renderer* renderer);

// The live transient message, "" when none (the event pump's tests and the
// debug server read it).
const char* host_osd_message();

// The millisecond clock the display times against (SDL ticks unless a test
// sets another; null restores it).
void host_osd_set_clock(std::uint32_t (*now_ms)());
// Clears every element: the message, the status and diagnostics lines and
// the volume bar (the game window that showed them is going away).
void host_osd_clear();
// host_osd_clear, and the volume back to 100.
void host_osd_reset();
