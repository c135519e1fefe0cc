// The BIOS choice: the chosen path in the settings copy, the host's verdict
// on it, the confirmation when a retail image must first be prepared, and
// the texts the BIOS row, the setup window and the play button show.

#include <cstring>

#include "base/ascii_text.h"
#include "launcher_model_internal.h"

namespace {

const char kUsingOpenBios[] = "Using OpenBIOS.";
const char kVerifyFailed[] = "BIOS verification failed.";

// Asks the host about `path`; false when no verifier exists (*answered is
// then untouched) .
bool ask_host(const LauncherModel* m, const char* path, DoderoLauncherCBiosVerify* v, bool* answered) {
    std::memset(v, 0, sizeof *v);
    if (m->bios_check != nullptr) {
        *answered = m->bios_check(m->bios_check_user, path, m->rom_loaded ? m->rom_path : "", v) != 0;
    } else if (m->bios_verify != nullptr) {
        *answered = m->bios_verify(path, v) != 0;
    } else {
        return false;
    }
    v->message[sizeof v->message - 1] = '\0';
    return true;
}

// Stores `path` (full path, or empty for OpenBIOS), re-evaluates and
// remembers it.
void store_path(LauncherModel* m, const char* full) {
    lm_copy(m->settings.bios_path, full);
    m->bios_pending_path[0] = '\0';
    m->bios_previous_saved = false;
    m->bios_previous_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

}  // namespace

bool lm_bios_applies(const LauncherModel* model) { return model != nullptr && model->bios_selectable; }

void launcher_model_refresh_bios_status(LauncherModel* model) {
    if (model == nullptr) return;
    LauncherModel* m = model;
    m->bios_usable = m->bios_unrecorded = m->bios_needs_prepare = false;
    m->bios_message[0] = '\0';
    m->bios_builtin = m->bios_rejected = false;
    if (!lm_bios_applies(m)) {
        m->bios_usable = true;
        return;
    }
    const char* path = m->settings.bios_path;
    DoderoLauncherCBiosVerify v;
    bool answered = false;
    if (!ask_host(m, path, &v, &answered)) {
        if (path[0] == '\0') {
            m->bios_usable = true;
            lm_copy(m->bios_message, kUsingOpenBios);
        } else if (lm_file_opens(path)) {
            m->bios_usable = true;
        } else {
            lm_copy(m->bios_message, "BIOS file not found.");
        }
        return;
    }
    if (!answered) {
        lm_copy(m->bios_message, kVerifyFailed);
        return;
    }
    if (path[0] != '\0') {
        m->bios_usable = v.accepted != 0 || v.builtin_usable != 0;
        m->bios_unrecorded = v.unrecognised != 0;
        m->bios_needs_prepare = v.needs_prepare != 0;
        m->bios_builtin = v.builtin_usable != 0;
        lm_copy(m->bios_message, v.message);
        return;
    }
    m->bios_usable = v.accepted != 0 || v.builtin_usable != 0;
    m->bios_builtin = v.builtin_usable != 0;
    m->bios_unrecorded = v.unrecognised != 0;
    if (v.message[0] != '\0') {
        lm_copy(m->bios_message, v.message);
    } else if (m->bios_usable && lm_empty(m->bios_hint)) {
        lm_copy(m->bios_message, kUsingOpenBios);
    }
}

void launcher_model_set_bios_path(LauncherModel* model, const char* path) {
    if (model == nullptr) return;
    char full[512];
    lm_full_path(path, full, sizeof full);
    lm_copy(model->settings.bios_path, full);
    model->bios_pending_path[0] = '\0';
    model->bios_previous_saved = false;
    model->bios_previous_path[0] = '\0';
    model->bios_builtin = model->bios_rejected = false;
    launcher_model_refresh_bios_status(model);
    lm_persist_setup_sidecars(model);
}

void launcher_model_request_bios_path(LauncherModel* model, const char* path) {
    if (model == nullptr) return;
    LauncherModel* m = model;
    char candidate[512];
    lm_full_path(path, candidate, sizeof candidate);
    const char* current = m->settings.bios_path;
    if (current[0] == '\0' && candidate[0] == '\0') return;
    if (current[0] != '\0' && candidate[0] != '\0' && psx::ascii_iequal(current, candidate)) return;

    DoderoLauncherCBiosVerify v;
    bool answered = false;
    if (!ask_host(m, candidate, &v, &answered)) {
        store_path(m, candidate);
        return;
    }
    const char* prepare_message = nullptr;
    if (!answered) {
        if (candidate[0] == '\0') {
            store_path(m, candidate);
            return;
        }
        prepare_message = kVerifyFailed;
    } else if (candidate[0] == '\0') {
        store_path(m, candidate);
        return;
    } else if (v.needs_prepare != 0) {
        prepare_message =
            v.message[0] != '\0'
                ? v.message
                : "This retail BIOS is not compiled into the current build. Generate & rebuild to "
                  "add it (or Use OpenBIOS).";
    } else if (v.accepted == 0 && v.builtin_usable == 0) {
        lm_copy(m->bios_message, v.message[0] != '\0' ? v.message : "That file is not a usable BIOS.");
        m->bios_rejected = true;
        return;
    } else {
        store_path(m, candidate);
        return;
    }

    char message[256];
    lm_copy(message, prepare_message);
    lm_copy(m->bios_pending_path, candidate);
    lm_copy(m->bios_message, message);
    if (m->setup_open) {
        if (!m->bios_previous_saved) lm_copy(m->bios_previous_path, current);
        lm_copy(m->settings.bios_path, candidate);
        m->bios_previous_saved = true;
        launcher_model_refresh_bios_status(m);
        if (m->bios_message[0] == '\0') lm_copy(m->bios_message, message);
    } else {
        m->bios_confirm_open = true;
    }
}

void launcher_model_bios_confirm_cancel(LauncherModel* model) {
    if (model == nullptr) return;
    model->bios_confirm_open = false;
    model->bios_pending_path[0] = '\0';
    if (model->setup_resume_after_bios) {
        model->setup_resume_after_bios = false;
        model->setup_open = true;
    }
    launcher_model_refresh_bios_status(model);
}

bool launcher_model_bios_applies(const LauncherModel* model) {
    return lm_bios_applies(model) && !model->bios_builtin;
}

bool launcher_model_bios_missing(const LauncherModel* model) {
    return launcher_model_bios_applies(model) && !model->bios_usable;
}

bool launcher_model_bios_blocks_play(const LauncherModel* model) {
    if (!lm_bios_applies(model) || model->prep_busy || !lm_media_ready(model)) return false;
    if (model->profile != nullptr && model->profile->disc_system &&
        (model->disc_check.verdict == 0 || model->disc_check.verdict == 3))
        return false;
    if (model->settings.bios_path[0] == '\0') return false;
    return model->bios_needs_prepare || (lm_empty(model->bios_hint) && !model->bios_usable);
}

void launcher_model_bios_play_prompt(LauncherModel* model) {
    if (model != nullptr) model->bios_play_prompt_open = true;
}

void launcher_model_bios_play_use_openbios(LauncherModel* model) {
    if (model == nullptr) return;
    model->bios_play_prompt_open = false;
    launcher_model_request_bios_path(model, "");
}

void launcher_model_bios_play_cancel(LauncherModel* model) {
    if (model != nullptr) model->bios_play_prompt_open = false;
}

bool launcher_model_bios_prepare_available(const LauncherModel* model) {
    return model != nullptr && model->codegen_host_present && model->bios_prepare != nullptr;
}

const char* launcher_model_bios_prepare_title(const LauncherModel* model) {
    if (model == nullptr) return "";
    return !lm_empty(model->bios_prepare_title) ? model->bios_prepare_title : "Prepare this BIOS";
}

const char* launcher_model_bios_prepare_note(const LauncherModel* model) {
    if (model == nullptr) return "";
    return !lm_empty(model->bios_prepare_note)
               ? model->bios_prepare_note
               : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own "
                 "image on "
                 "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}

const char* launcher_model_bios_prepare_button(const LauncherModel* model) {
    if (model == nullptr) return "";
    return !lm_empty(model->bios_prepare_button) ? model->bios_prepare_button : "Prepare BIOS";
}

const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model) {
    if (model == nullptr || !model->codegen_host_present || !lm_bios_applies(model) ||
        model->settings.bios_path[0] == '\0' || !model->bios_needs_prepare)
        return nullptr;
    if (model->prep_busy) return "Wait for the current job to finish";
    if (model->bios_prepare != nullptr) return nullptr;
    if (model->prepare_generate == nullptr && model->prepare_media == nullptr)
        return "Generate is unavailable (project/SDK not found)";
    if (!lm_media_ready(model)) return "Select a disc image first";
    if (model->disc_count > 1 && launcher_model_discs_ready_count(model) < model->disc_count)
        return "Locate every disc of the set first";
    if (model->profile != nullptr && model->profile->disc_system &&
        (model->disc_check.verdict == 0 || model->disc_check.verdict == 3))
        return "Disc image not accepted";
    return nullptr;
}
