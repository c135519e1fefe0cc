// The disc change hook: a plugin may install, during its activation, a
// callback the host asks once per presented frame which disc it wants in the
// drive. Asked only for a committed plan, outside netplay and the own-view
// mode, once the game has started.

#include "core/core_session_hooks.h"
#include "core/fntrace.h"
#include "mods/mod_disc.h"
#include "mods/mod_hooks_detail.h"

namespace TessaryV4::mod_runtime_detail {

namespace {

int (*g_disc_request_provider)(int32_t* ready) = nullptr;
const mod_hooks_detail::PlanPlugin* g_disc_request_owner = nullptr;

}  // namespace

void clear_disc_request_provider() {
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
}

}  // namespace TessaryV4::mod_runtime_detail

using namespace TessaryV4;
using namespace TessaryV4::mod_runtime_detail;

extern "C" {

void psx_mod_set_disc_request_provider(int (*provider)(int32_t* ready)) {
    if (!provider) {
        clear_disc_request_provider();
        return;
    }
    const RuntimeMods& mods = state();
    const mod_hooks_detail::PlanPlugin* current = mod_hooks_detail::context().plugin;
    if (!mods.initialized || !mods.plan.ok || !mods.activating || !current || mods.own_features_only ||
        g_core_netplay_hooks.psx_netplay_active())
        return;
    g_disc_request_provider = provider;
    g_disc_request_owner = current;
}

int mod_runtime_disc_request(int32_t* ready) {
    if (!ready) return 0;
    *ready = 0;
    const RuntimeMods& mods = state();
    if (!g_disc_request_provider || !mods.initialized || !mods.plan.ok || mods.own_features_only ||
        g_core_netplay_hooks.psx_netplay_active() || !fntrace_is_game_started())
        return 0;
    mod_hooks_detail::PluginCall call(g_disc_request_owner, nullptr);
    int answer = 0;
    try {
        answer = g_disc_request_provider(ready);
    } catch (...) {
        call.restore();
        throw;
    }
    call.restore();
    return answer;
}

}  // extern "C"
