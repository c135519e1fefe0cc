// The Lobby Mods dialog's decisions: the host's feature switches that the
// room learns, the guest's download choices with their failure texts, and the
// question asked before downloading anything from the host.

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_imgui_mods.h"
#include "launcher_lobby.h"
#include "launcher_model_internal.h"
#include "launcher_model_queries.h"

namespace {

using launcher_model_queries::netplay_of_nullable;

}  // namespace

// The order matters: the provider has to accept the switch first, then the room is told, and only
// then is the player asked for files.
void lobby_mod_feature_toggle(LauncherModel* model, const DoderoLauncherCModFeature& feature, bool on) {
    const DoderoLauncherCModProvider* p = model != nullptr ? model->mod_provider : nullptr;
    if (p == nullptr || p->feature_enable == nullptr) return;
    // Zero means the provider refused. Returning here keeps the room from being told of a change
    // that did not happen.
    if (p->feature_enable(p->user_data, feature.package_id, feature.id, on ? 1 : 0) == 0) {
        mod_note_error(model);
        return;
    }
    const DoderoLauncherCNetplayCallbacks* np = netplay_of_nullable(model);
    // Without a netplay service or this callback the switch still holds locally, and the file
    // prompt below still follows.
    if (np != nullptr && np->push_match_caps != nullptr) np->push_match_caps(np->user_data);
    if (on) prompt_missing_mod_resources(model, feature.package_id, feature.id, 0);
}

const char* lobby_mods_download_label(int missing) { return missing == 1 ? "Download" : "Download All"; }

bool lobby_mods_image_mismatch(const DoderoLauncherCNetplayCallbacks* np) {
    if (np == nullptr || np->lobby_mods_count == nullptr || np->lobby_mods_get == nullptr) return false;
    int n = np->lobby_mods_count(np->user_data);
    for (int i = 0; i < n; ++i) {
        DoderoLauncherCNetplayLobbyMod mod{};
        // The mismatch is recognised by the word "image" in the service's status text,
        // case-sensitively, so this test depends on that wording. Installed mods are passed over
        // whatever their status says.
        if (np->lobby_mods_get(np->user_data, i, &mod) != 0 && mod.installed == 0 &&
            std::strstr(mod.status, "image") != nullptr)
            return true;
    }
    return false;
}

std::string lobby_mod_row_note(const DoderoLauncherCNetplayLobbyMod& mod, int fetch_progress) {
    // The checks run from most to least specific. A failed fetch hides any status text, and a
    // status text is shown even for an installed mod; only an installed mod without one gets an
    // empty note.
    if (fetch_progress == -2) return "  \xE2\x80\x94 download failed";
    if (mod.status[0] != '\0') return std::string("  \xE2\x80\x94 ") + mod.status;
    if (mod.installed != 0) return "";
    return "  \xE2\x80\x94 not installed";
}

void lobby_mods_download_all(LauncherModel* model) {
    const DoderoLauncherCNetplayCallbacks* np = netplay_of_nullable(model);
    // Without a model there is nowhere to report the outcome, so the download is not started
    // either.
    if (model == nullptr) return;
    // Zero is success for this callback, the opposite of lobby_mods_get. A missing service or
    // callback gets the same message as a refused start.
    if (np == nullptr || np->lobby_mods_download == nullptr || np->lobby_mods_download(np->user_data) != 0) {
        lm_copy(model->mod_status,
                "The download did not start. Leave and re-join to be offered these mods, or install them "
                "yourself.");
        return;
    }
    model->mod_status[0] = '\0';
}

void lobby_mod_fetch_one(LauncherModel* model, int index, const char* name) {
    const DoderoLauncherCNetplayCallbacks* np = netplay_of_nullable(model);
    if (model == nullptr) return;
    // A missing service or callback is given the result 1, which is neither 0 nor -2 and so ends
    // in the general failure text below.
    int result = np != nullptr && np->lobby_mod_download_one != nullptr
                     ? np->lobby_mod_download_one(np->user_data, index)
                     : 1;
    if (result == 0) {
        model->mod_status[0] = '\0';
    } else if (result == -2) {
        // `name` goes straight to %s and must not be null; a long one is cut off at the size of
        // mod_status.
        std::snprintf(model->mod_status, sizeof model->mod_status,
                      "Already downloading \xE2\x80\x94 let it finish, then get %s.", name);
    } else {
        std::snprintf(model->mod_status, sizeof model->mod_status, "Could not start the download for %s.",
                      name);
    }
}

// 100 no longer counts as running, and neither do negative values such as the -2 that
// lobby_mod_row_note shows as a failed download.
bool lobby_mods_transfer_running(int progress) { return progress >= 0 && progress <= 99; }

bool lobby_mods_cancel_shown(const DoderoLauncherCNetplayCallbacks* np, int progress) {
    return lobby_mods_transfer_running(progress) && np != nullptr && np->mod_xfer_cancel != nullptr;
}

std::string lobby_mods_confirm_text(const char* host_name, int count, bool replaces) {
    // A null or empty name falls back to "the host", so a count of 1 reads "Download 1 mod from
    // the host?" and a count of 3 "Download 3 mods from the host?".
    std::string host = host_name != nullptr && host_name[0] != '\0' ? host_name : "the host";
    std::string text = "Download " + std::to_string(count) + (count == 1 ? " mod" : " mods") + " from " +
                       host +
                       "? Mods run their code on your machine: only accept them from a host you trust.";
    if (replaces) text += "\nThis replaces the copy you already have.";
    return text;
}
