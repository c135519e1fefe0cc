// Delay-sync matches fit their input delay to the link. A tick is played
// only once every seat's input and confirmation of it are in, which takes
// a round trip and more; an input delay of D ticks overlaps that with D
// ticks of play, so a link slower than that holds every tick back. The host
// measures how long its ticks take over a window and, when the match runs
// slower than the console while it waits for its peers, raises the delay
// (through the session's agreed delay change) to what the measured pace
// says the link needs. The configured delay is the floor; the delay is not
// lowered during a match.

#include <stdio.h>

#include <algorithm>
#include <cmath>

#include "devices/video_timing.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

namespace {

constexpr int kWindowTicks = 60;
// A window is held back by the link when its ticks took this much longer
// than the console's frame on average and most of that time went waiting
// for the peers. A tick that took longer than a stall (a peer paused for a
// moment) is not the link's and is left out; a window made mostly of such
// ticks is not judged.
constexpr double kSlowFactor = 1.08;
constexpr uint32_t kStallMs = 500;
constexpr int kMostTicks = kWindowTicks * 3 / 4;
constexpr int kMaxDelay = 20;

struct DelayFit {
    bool open;
    int ticks;  // admitted since the window opened
    uint64_t last_ms, wait_since_ms;
    uint64_t tick_sum_ms, wait_sum_ms;  // over the ticks that were no stall
    int counted;
    int asked;  // the delay last asked for; nothing is measured until it applies
};
DelayFit g_fit;

double console_frame_ms() { return psx_video_timing_is_pal() ? 20.0 : 1000.0 / 59.94; }

}  // namespace

void np_delay_fit_reset(void) { g_fit = DelayFit{}; }

void np_delay_fit_note(bool admitted, bool measurable) {
    if (!g_np.session || g_np.rollback || g_np.local_seat != 0 || g_np.spectator || !measurable ||
        znet_session_committed_delay(g_np.session) < g_fit.asked) {
        const int asked = g_fit.asked;
        g_fit = DelayFit{};
        g_fit.asked = asked;
        return;
    }
    const uint64_t now = np_now_ms();
    if (!admitted) {
        if (!g_fit.wait_since_ms) g_fit.wait_since_ms = now ? now : 1;
        return;
    }
    const uint64_t waited = g_fit.wait_since_ms ? now - g_fit.wait_since_ms : 0;
    g_fit.wait_since_ms = 0;
    if (!g_fit.open) {
        g_fit = DelayFit{true, 0, now, 0, 0, 0, 0, g_fit.asked};
        return;
    }
    const uint64_t took = now - g_fit.last_ms;
    g_fit.last_ms = now;
    if (took <= kStallMs) {
        g_fit.tick_sum_ms += took;
        g_fit.wait_sum_ms += std::min(waited, took);
        ++g_fit.counted;
    }
    if (++g_fit.ticks < kWindowTicks) return;
    g_fit.open = false;
    if (g_fit.counted < kMostTicks) return;
    const double per_tick = double(g_fit.tick_sum_ms) / g_fit.counted;
    const double frame = console_frame_ms();
    if (per_tick < frame * kSlowFactor || 2 * g_fit.wait_sum_ms < g_fit.tick_sum_ms) return;
    const int d = znet_session_committed_delay(g_np.session);
    // The ticks a round trip spans at the measured pace, over the console's
    // frame, plus one for the link's jitter.
    const int need = std::min(int(std::ceil(std::max(d, 1) * per_tick / frame)) + 1, kMaxDelay);
    if (need <= d || !znet_session_request_delay_change(g_np.session, need)) return;
    g_fit.asked = need;
    fprintf(stderr,
            "tessary: netplay delay-sync delay %d → %d (%.1f ms per tick, %.0f%% of it waiting for the "
            "peers; rtt=%u ms)\n",
            d, need, per_tick, 100.0 * double(g_fit.wait_sum_ms) / double(g_fit.tick_sum_ms),
            znet_session_rtt_ms(g_np.session));
    fflush(stderr);
}
