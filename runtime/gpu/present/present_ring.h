// Diagnostic trails of the present routine: the last 4096 presents with the
// widescreen state of each, loading and turbo transitions, emulation-thread
// stack depths, and netplay present gaps; plus the present-side session
// reset. One writer (the emulation thread); readers on other threads may
// see torn entries, which diagnostics tolerate.
#pragma once

#include <atomic>
#include <cstdint>

enum PresentMode : std::uint8_t {
    PRESENT_MODE_BLANK = 0,
    PRESENT_MODE_NATIVE43 = 1,
    PRESENT_MODE_WIDE = 2,
    PRESENT_MODE_CANONICAL = 3,
};

struct PresentRingEntry {
    std::uint32_t frame;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t present_width;
    std::uint16_t nw_offset;
    std::uint8_t mode;
    std::uint8_t wide_fallback;
    std::uint8_t ws_game_mode;
    std::uint8_t ws_native43;
    std::int32_t frames_since_tag;
    std::uint16_t gte_vertices;
    std::uint16_t overhead_prims;
    std::uint8_t backdrop_recent;
};

constexpr unsigned kPresentRingSize = 4096;

PresentRingEntry* present_ring_commit(std::uint8_t mode, std::uint16_t width, std::uint16_t height,
                                      std::uint16_t present_width);
std::uint64_t present_ring_total();
// 1 and a copy of entry seq while it is still held (seq < total, at most
// 4096 behind); else 0.
int present_ring_get(std::uint64_t seq, PresentRingEntry* out);
const char* present_mode_name(std::uint8_t mode);

// Frames between a stamp and the current counter as a signed 32-bit value,
// 0x7FFFFFFF when the difference does not fit.
std::int32_t present_frames_since(std::uint64_t now, std::uint64_t stamp);

// Loading and turbo transitions (512 entries).
struct LoadTransitionEntry {
    std::uint32_t frame;
    std::uint32_t ticks_ms;
    std::uint16_t load_run;
    std::uint8_t cd_read;
    std::uint8_t loading;
    std::uint8_t turbo;
};
constexpr unsigned kLoadTransitionSize = 512;
// Appends an entry when any of the three flags differs from the previous
// call (the first call always appends). Returns 1 when it appended.
int load_transition_note(std::uint32_t frame, std::uint32_t ticks_ms, std::uint32_t load_run, int cd_read,
                         int loading, int turbo);
std::uint64_t load_transition_total();
int load_transition_get(std::uint64_t seq, LoadTransitionEntry* out);

// Stack profile: this vblank's depth, the maximum and a 512-entry ring
// sampled every 128th frame.
// Read by the host's diagnostics on other threads, hence relaxed atomics.
extern std::atomic<std::uint32_t> g_stack_used_now_kb;
extern std::atomic<std::uint32_t> g_stack_frame_now;
extern std::atomic<std::uint32_t> g_stack_used_max_kb;
void stack_profile_sample(std::uint64_t frame, std::uint32_t kb);
// Writes the profile as one JSON object into buf (never more than size
// bytes, NUL included): {"now":{"f","kb"},"max_kb","stride":128,"count",
// "samples":[{"f","kb"},...]} with the last min(samples taken, 512)
// samples oldest first; a sample is begun only while more than 48 bytes
// are left. Returns the length written.
extern "C" int stack_profile_json(char* buf, int size);

// Netplay present gaps (milliseconds between presents, at most 128 held).
// Records only while a session runs and PSX_NETPLAY_TIMING is on; returns
// the stored present time or 0.
std::uint64_t netplay_note_present();
// Same with the session and timing flags and the time given.
std::uint64_t netplay_note_present_at(std::uint64_t now_ms, int recording);
int present_gaps_count();

// Where netplay admission's time goes (performance-counter ticks):
// admissions counted, the ticks between the end of one and the start of
// the next (the guest's frame), the ticks spent waiting, and the counter
// at the end of the last admission. The host's admission gate fills it;
// the FPS line reports and clears it.
struct NetplayAdmitTiming {
    std::uint64_t frames, guest_ticks, admit_ticks, last_admit_end;
};
// The counters while PSX_NETPLAY_TIMING is on, else null.
NetplayAdmitTiming* netplay_admit_timing();
// Copies and clears the recorded gaps; returns how many.
int present_gaps_take(std::uint32_t* out, int cap);

// Clears the present-side session state (skip counters, pacer deadline,
// flags, held rectangles, smoothing history, deferred GPU present).
void present_session_reset();
