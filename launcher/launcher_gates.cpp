// The yes/no questions the launcher's buttons are enabled from: can the
// first-run setup finish, can the game launch, can the mods page open, is
// the disc good enough for netplay; and the action that finishes the setup.

#include <cstring>

#include "launcher_model_internal.h"
#include "launcher_model_queries.h"

namespace {

using launcher_model_queries::disc_system;
// Verdicts 0 and 3 are refused and any other value passes, so this is wider than disc_verified,
// which takes 1 alone. Launching needs this one; mods and netplay need the stricter one.
bool disc_accepted(const LauncherModel* m) {
    return m->disc_check.verdict != 0 && m->disc_check.verdict != 3;
}
bool disc_verified(const LauncherModel* m) { return m->disc_check.verdict == 1; }
// A count of 0 or 1 passes without asking about readiness; a set of 3 needs all 3 ready.
bool set_complete(const LauncherModel* m) {
    return m->disc_count <= 1 || launcher_model_discs_ready_count(m) == m->disc_count;
}
bool bios_fine(const LauncherModel* m) { return !lm_bios_applies(m) || m->bios_usable; }
// Regeneration needs the generator host and a chosen BIOS path as well as the prepare flag, so an
// empty path never asks for it.
bool needs_bios_regen(const LauncherModel* m) {
    return m->codegen_host_present && lm_bios_applies(m) && m->settings.bios_path[0] != '\0' &&
           m->bios_needs_prepare;
}

}  // namespace

bool launcher_model_setup_media_confirm_only(const LauncherModel* model) {
    return model != nullptr && model->codegen_host_present && !model->sources_missing &&
           (model->prepare_generate != nullptr || model->prepare_media != nullptr);
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel* model) {
    return model != nullptr && needs_bios_regen(model);
}

// Adds the blocker query to the need: a null blocker means nothing stands in the way.
bool launcher_model_can_start_bios_regen(const LauncherModel* model) {
    return model != nullptr && needs_bios_regen(model) &&
           launcher_model_setup_bios_regen_blocker(model) == nullptr;
}

bool launcher_model_can_finish_setup(const LauncherModel* model) {
    if (model == nullptr || model->prep_busy) return false;
    if (!model->rom_loaded || model->rom_path[0] == '\0') return false;
    if (!bios_fine(model) || !set_complete(model)) return false;
    // Missing sources hold the setup back only until they have been generated.
    if (model->sources_missing && !model->sources_generated) return false;
    if (disc_system(model)) {
        if (!disc_accepted(model)) return false;
        // netplay_ok matters only where netplay is offered; without it an accepted disc is enough.
        if (model->netplay_available && model->disc_check.netplay_ok == 0) return false;
    }
    return true;
}

void launcher_model_finish_setup(LauncherModel* model) {
    // The gate is asked again here, so a call while setup cannot finish changes nothing. The
    // sidecars are written before the page closes and its messages are cleared.
    if (!launcher_model_can_finish_setup(model)) return;
    lm_persist_setup_sidecars(model);
    model->setup_open = false;
    model->prep_status[0] = '\0';
    model->prep_error[0] = '\0';
}

bool launcher_model_can_launch(const LauncherModel* model) {
    if (model == nullptr || !lm_media_ready(model)) return false;
    // An enabled patch with no file chosen blocks the launch; switching the patch off lifts the
    // block.
    if (model->rom_patch_offered && model->settings.rom_patch_enabled != 0 &&
        model->settings.rom_patch_path[0] == '\0')
        return false;
    // Disc systems go by the disc verdict. Others must match a fingerprint if the game has one;
    // without one, the ROM status is not consulted.
    if (disc_system(model)) {
        if (!disc_accepted(model)) return false;
    } else if (launcher_model_rom_has_fingerprint(model) && model->rom_status != kRomStatusVerified) {
        return false;
    }
    return bios_fine(model) && !model->prep_busy;
}

bool launcher_model_can_open_mods(const LauncherModel* model) {
    if (model == nullptr || model->regional_handoff || model->prep_busy) return false;
    if (!disc_system(model)) return true;
    return model->rom_loaded && model->rom_path[0] != '\0' && disc_verified(model);
}

// Stricter than launching: the verdict must be 1, netplay_ok non-zero and the fingerprint
// non-empty.
bool launcher_model_netplay_disc_ok(const LauncherModel* model) {
    if (model == nullptr || !model->netplay_available) return false;
    if (!disc_system(model)) return true;
    return model->rom_loaded && disc_verified(model) && model->disc_check.netplay_ok != 0 &&
           model->disc_check.fingerprint[0] != '\0';
}
