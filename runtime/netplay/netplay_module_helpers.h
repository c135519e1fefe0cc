// Small pieces the netplay module's files share: the session's simulation
// tick and the operation kinds of its state transfers.
#pragma once

#include <stdint.h>

#include "net/znet_session.h"
#include "netplay/netplay_state.h"

namespace netplay_module_helpers {

// The operation byte of a state transfer (saves, loads, memory cards, the
// rollback media keyframe, uploads).
inline constexpr uint8_t kKindSave = 0, kKindLoad = 1, kKindCards = 2, kKindMediaKf = 3, kKindUpload = 5;

inline uint32_t tick_now() { return znet_session_sim_tick(g_np.session); }

}  // namespace netplay_module_helpers
