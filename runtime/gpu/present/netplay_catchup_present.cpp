// The catch-up rule of the vblank present while a netplay rollback replays.

#include "gpu/present/netplay_catchup_present.h"

namespace {

bool valid_tick(std::uint32_t t) { return t != 0 && t != 0xFFFFFFFFu; }

}  // namespace

int netplay_catchup_hold(NetplayCatchupPresent *st, int resimulating, std::uint32_t sim,
                         std::uint32_t remaining, int fmv_active, std::uint64_t now_ms, int *log_live) {
    if (log_live) *log_live = 0;
    if (resimulating) {
        const bool ahead = valid_tick(sim) && std::int32_t(sim) > st->highest;
        if (!ahead) {
            // A replayed frame already shown once: only a long replay shows
            // a live picture, at most one every 150 ms.
            if (fmv_active || remaining < 25 || (st->live_ms != 0 && now_ms - st->live_ms < 150)) return 1;
            st->live_ms = now_ms ? now_ms : 1;
            if (!st->logged_any || st->logged != sim) {
                st->logged_any = true;
                st->logged = sim;
                if (log_live) *log_live = 1;
            }
        } else if (fmv_active) {
            return 1;
        }
    }
    if (valid_tick(sim) && std::int32_t(sim) > st->highest) st->highest = std::int32_t(sim);
    return 0;
}
