// Which vblanks of a netplay rollback replay are shown: a replay runs its
// frames back to back, so the window keeps its last picture unless the
// replay is long enough to show a live picture now and then.
#pragma once

#include <cstdint>

struct NetplayCatchupPresent {
    std::int32_t highest = 0;   // highest sim tick presented so far
    std::uint64_t live_ms = 0;  // host time of the last live catch-up present, 0 none
    std::uint32_t logged = 0;   // sim tick of the last "present=live" line
    bool logged_any = false;
};

// One vblank: resimulating, the sim tick, the replay's ticks to its
// confirmed frontier, whether movie media is active in the rollback and
// the host time in ms. Returns 1 when the last picture is held instead of
// presenting; 0 presents (with *log_live set when the live-present line is
// due). Every vblank that presents raises the highest presented tick.
int netplay_catchup_hold(NetplayCatchupPresent *st, int resimulating, std::uint32_t sim,
                         std::uint32_t remaining, int fmv_active, std::uint64_t now_ms, int *log_live);
