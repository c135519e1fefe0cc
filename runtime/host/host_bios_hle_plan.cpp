// The BIOS call emulation plan: its inputs gathered from the configuration, the environment and
// the active image, then planned, applied and reported in the backend line.

#include "host/host_bios_hle_plan.h"

#include "base/messages.h"
#include "core/bios_hle.h"
#include "mods/mod_netplay.h"
#include "native/bios_backend.h"

BiosHlePlanInput host_bios_hle_plan_input(const HostConfig& cfg, bool game_entry_known, bool netplay) {
    BiosHlePlanInput in{};
    in.hle_requested = cfg.bios_hle ? 1u : 0u;
    in.keep_intro = cfg.has_game && cfg.game.runtime.bios_hle_keep_intro ? 1u : 0u;
    in.fast_boot = cfg.fast_boot ? 1u : 0u;
    const bool active = psx_bios_active != nullptr;
    in.image_has_hle = active && psx_bios_active_image.deliver_event_ret != 0 ? 1u : 0u;
    in.image_has_shell = active && psx_bios_active_image.shell_entry_phys != 0 ? 1u : 0u;
    in.game_entry_known = game_entry_known ? 1u : 0u;
    psx_bios_hle_plan_input_apply_env(&in);
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (netplay && profile && profile->bios_hle_override) {
        in.hle_requested = 0;
        in.keep_intro = 0;
        in.fast_boot = 1;
    }
    return in;
}

void host_apply_bios_hle_plan(const HostConfig& cfg, bool game_entry_known, bool netplay) {
    BiosHlePlanInput in = host_bios_hle_plan_input(cfg, game_entry_known, netplay);
    const bool active = psx_bios_active != nullptr;
    BiosHlePlan plan{};
    psx_bios_hle_plan(&plan, &in);
    const char* name =
        active && psx_bios_active_image.image_id ? psx_bios_active_image.image_id : "this BIOS";
    psx_bios_hle_apply_plan(&plan, name);
    psx_message_out("bios_backend=%s  bios_boot=%s  image=%s", psx_bios_hle_backend_name(),
                    psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)",
                    active && psx_bios_active_image.image_id ? psx_bios_active_image.image_id : "?");
}
