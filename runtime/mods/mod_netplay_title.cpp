// The title netplay commit: a title with a netplay profile plays online
// with a plan built from the profile alone (its simulation plugin, perhaps
// a renderer plugin, and either its loading feature or its settings offer)
// instead of negotiating packages.

#include "base/messages.h"
#include "mods/mod_error_text.h"
#include "mods/mod_interface.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "mods/mod_netplay_detail.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime_detail.h"
#include "netplay/lobby_records.h"

namespace TessaryV4 {

using namespace mod_runtime_detail;

namespace {

using mod_error_text::fail;

// Builds one session plan for a title that has a netplay profile and installs it in the shared
// runtime state. A fingerprint comes either from loading_plan, which works on a scratch copy of
// the package store, or from prepare_profile_settings, and is compared with the host's when the
// host lists a mod. The commit then appends the simulation plugin and perhaps a renderer. The plan
// itself moves into the shared state only after the last check that can fail, though loading_plan
// updates the disc path and digest there earlier.
std::string text_or_empty(const char* text) { return text ? text : ""; }

// The loading profile's plan: the loading feature as the host pinned it
// (or as the player chose it without a room); false with the message.
bool loading_plan(const PSXModNetplayProfile& profile, const PsxLobbyMatchCaps* caps,
                  const std::filesystem::path& disc, ModPackageManager& scratch, ModResolution& plan,
                  bool& loading, std::string& settings_fp, std::string* error) {
    RuntimeMods& mods = state();
    const std::string package = profile.loading_package, feature = profile.loading_feature;
    // Edits below touch only this copy, so a refusal leaves the selections in mods.store alone.
    scratch = title_loading_selection(mods.store);
    const int count = caps_offered(caps) ? caps->mod_count : 0;
    // An offer decides the feature either way: one listed mod turns it on, an empty list turns it
    // off. Without an offer the copy keeps the choice it came with.
    if (caps_offered(caps)) {
        if (count > 1) return fail(error, "Unsupported mod in the title netplay loading plan");
        if (count == 1) {
            const PsxLobbyModPkg& listed = caps->mods[0];
            // The feature text must equal the single feature id, so a list that names a second
            // feature is refused too.
            if (!field_fits(listed.id) || !field_fits(listed.feats) || field_text(listed.id) != package ||
                field_text(listed.feats) != feature)
                return fail(error, "Unsupported mod in the title netplay loading plan");
            if (!scratch.select_version(package, field_text(listed.ver), error)) return false;
        }
        if (!scratch.set_feature_enabled(package, feature, count == 1, error)) return false;
    }
    // Read back instead of using count, which is 0 without an offer even when the player's own
    // choice has the feature on.
    loading = scratch.feature_enabled(package, feature);
    mods.stock_disc_path = disc;
    // Cleared before measuring, so a failed read cannot leave the previous disc's digest beside
    // the new path.
    mods.disc_sha256.clear();
    if (!measured_disc_digest(disc, mods.disc_sha256, error)) return false;
    plan = scratch.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256, false);
    // The feature may act through its plugin only; a plan that patches, overlays, derives a disc
    // or carries resources is refused.
    const bool plain = plan.ok && plan.writes.empty() && plan.overlays.empty() && plan.derived_discs.empty() &&
                       plan.resources.empty();
    // On means exactly one plugin, the profile's own and registered; off means none at all.
    const bool plugins_ok =
        loading ? plan.plugins.size() == 1 && plan.plugins.front().id == profile.loading_plugin &&
                      mod_plugin_registered(profile.loading_plugin)
                : plan.plugins.empty();
    if (!plain || !plugins_ok) return fail(error, "Title loading option must resolve to its native plugin");
    if (count == 1 && plan.fingerprint != field_text(caps->mod_plan_fp))
        return fail(error, "Title loading option differs from the host's verified plan");
    // Handed back separately because the commit overwrites plan.fingerprint.
    settings_fp = plan.fingerprint;
    return true;
}

}  // namespace

// Returns true without installing a plan when the title has no profile; the clear has already run
// by then.
bool mod_runtime_commit_netplay(const std::filesystem::path& disc, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    mod_runtime_clear_for_netplay(error);
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile) return true;
    RuntimeMods& mods = state();
    if (!mods.initialized || !mod_plugin_registered(profile->simulation_plugin))
        return fail(error, "Title netplay simulation plugin is not registered");
    const PsxLobbyMatchCaps caps_value = lobby_caps();
    const PsxLobbyMatchCaps* caps = &caps_value;
    const int listed = caps_offered(caps) ? caps->mod_count : 0;

    ModResolution plan;
    std::string settings_fp;
    // Declared at this level because the resolved plan points at packages inside it until they are
    // repointed near the end.
    ModPackageManager scratch{std::filesystem::path{}};
    bool loading = false;
    if (profile->loading_plugin) {
        if (!loading_plan(*profile, caps, disc, scratch, plan, loading, settings_fp, error)) return false;
    } else {
        if (!prepare_profile_settings(profile, caps, plan, settings_fp, error)) return false;
        if (profile->settings_package && listed >= 1 && settings_fp != field_text(caps->mod_plan_fp))
            return fail(error, "Title netplay settings fingerprint does not match the host offer");
    }

    bool renderer_required = false;
    // Looked up under the selection the plan was built from, so the renderer follows the agreed
    // settings and not a different saved choice.
    if (profile->renderer_option)
        renderer_required = mods.store.feature_option_value(plan, text_or_empty(profile->settings_package),
                                                            text_or_empty(profile->settings_feature),
                                                            profile->renderer_option) ==
                            profile->renderer_option_value;
    const char* renderer = nullptr;
    // Either reason is enough. A profile without a renderer plugin leaves this null, and none is
    // added.
    if (psx_mod_netplay_aspect() != 0 || renderer_required) renderer = profile->renderer_plugin;
    if (renderer && !mod_plugin_registered(renderer))
        return fail(error, "Title netplay renderer plugin is not registered");
    if (!profile->settings_package && !profile->loading_plugin && listed >= 1)
        return fail(error, "Title netplay profile does not accept package mod plans");
    if (!psx_mod_netplay_set_options_identity(settings_fp.c_str()))
        return fail(error, "Title netplay settings identity is invalid");
    if (profile->loading_plugin) psx_mod_netplay_set_loading(loading);

    // Set by hand because the option queries refuse a plan whose ok is false.
    plan.ok = true;
    // The profile version stands as the fingerprint unless there are settings, in which case the
    // content identity replaces it.
    plan.fingerprint = profile->version;
    if (!settings_fp.empty()) {
        char identity[65];
        if (!psx_mod_netplay_content_identity("", identity)) return false;
        plan.fingerprint = identity;
    }
    ModResolution::Plugin simulation;
    simulation.id = profile->simulation_plugin;
    // With the settings ids on it, the simulation plugin can read the settings feature's options
    // as its own current options.
    simulation.package_id = text_or_empty(profile->settings_package);
    simulation.feature_id = text_or_empty(profile->settings_feature);
    plan.plugins.push_back(simulation);
    if (renderer) {
        ModResolution::Plugin r;
        r.id = renderer;
        plan.plugins.push_back(r);
    }

    mods.stock_disc_path = disc;
    mods.plan = std::move(plan);
    mods.plan_installed = true;
    // Overrides are looked up before plan values, so old ones would hide the values of the new
    // plan.
    reset_live_option_overrides();
    if (profile->loading_plugin) {
        // Filled only when empty: a second commit would otherwise store the netplay selection over
        // the player's own.
        if (!offline_selection()) offline_selection() = selection_of(mods.store);
        restore_selection(mods.store, selection_of(scratch));
        // The plan was resolved on the scratch copy: point its packages at
        // the same versions in the live store, which outlives the copy.
        for (const ModPackage*& p : mods.plan.packages) {
            const ModPackage* live = nullptr;
            const auto id = mods.store.packages.find(p->id);
            if (id != mods.store.packages.end()) {
                const auto version = id->second.find(p->version);
                if (version != id->second.end()) live = &version->second;
            }
            p = live;
        }
        // A package or version absent from the live store became null in the loop; those entries
        // are dropped here.
        std::erase(mods.plan.packages, nullptr);
        mod_runtime_set_session_plan_fp(settings_fp);
        psx_message_out("title netplay loading = %s", loading ? "resident assets" : "original disc loader");
    } else {
        mod_runtime_set_session_plan_fp("");
    }
    // Switched on last, once plan, selection and session fingerprint are all in place.
    psx_mod_netplay_set_active(1);
    psx_message_out("title netplay profile %s (%s)", profile->version, profile->simulation_plugin);
    return true;
}

}  // namespace TessaryV4
