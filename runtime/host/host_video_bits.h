// The host's video settings record and its comparison into what can change
// live and what needs a restart.
#pragma once

#include <cstdint>

struct PsxHostVideoSettings {
    std::int32_t window_fullscreen;  // 0 windowed, 1 desktop, 2 exclusive
    std::int32_t frame_generation;
    std::int32_t renderer;
    std::int32_t internal_res;  // -2 dynamic resolution
    std::int32_t scale;
    std::int32_t render_thread;
    std::int32_t present_thread;
    std::int32_t ss_milli;  // supersampling in thousandths
};

// 0x01 fullscreen, 0x40 frame generation, 0x80 internal resolution or
// supersampling. 0 when either record is null.
int psx_host_video_live_changes(const PsxHostVideoSettings* current, const PsxHostVideoSettings* wanted);
// 0x1 renderer, 0x2 scale, 0x4 render or present thread.
int psx_host_video_restart_bits(const PsxHostVideoSettings* current, const PsxHostVideoSettings* wanted);
// As above, with 0x2 also for a resolution change the backend cannot make
// live (resolution_live_ok 0).
int psx_host_video_restart_bits_backend(const PsxHostVideoSettings* current,
                                        const PsxHostVideoSettings* wanted, int resolution_live_ok);
