// Present cadence and the wall-clock frame pacer: the guest's NTSC or PAL
// period, the host panel's refresh, the swap interval handed to the
// presenter, the pacer that waits for each frame's deadline, and the
// cadence log line and display-timing JSON for diagnostics.
#pragma once

#include <cstdint>

// Follows a change of the guest's video standard: sets the guest and pacer
// periods and prints "tessary: guest video standard ...". Cheap when the
// timing generation is unchanged.
void sync_guest_cadence_to_video_standard();

// Re-measures the window's panel refresh (at most once a second unless
// ignore_rate_limit) and re-derives the pacer period and swap interval.
void refresh_host_display_cadence(int force_apply, int ignore_rate_limit);

// Same derivation with a given refresh: sets g_host_refresh_hz and the pacer
// period, prints the matching line. Used by the measurement above.
void present_cadence_apply_refresh(double current_hz);

int present_effective_swap_interval();
int host_driver_vsync_unreliable();
void apply_present_cadence();
int present_should_wall_pace();
// With frame interpolation on and OpenGL presenting: hands the rates (the
// host panel, the configured presents a second, the guest frame rate), the
// blend and the source to the renderer. Run at bring-up and when the
// guest cadence or the host panel's refresh changes.
void present_apply_interpolation();
int psx_present_vsync_owns_cadence();
void log_present_cadence();

// Writes the display-timing members (no braces) into buf; returns the
// characters written, 0 (and an empty text) when they do not all fit.
int psx_display_timing_json(char* buf, int size);

// The wall-clock pacer. An unanchored deadline (0) or one 12 or more periods
// behind re-anchors at now + period without waiting; a future deadline is
// waited for and advanced by one period; a deadline less than 12 periods
// late advances by one period without waiting. Returns the ticks waited.
std::uint64_t frame_pacer_wait(std::uint64_t* deadline, double period_ms);
