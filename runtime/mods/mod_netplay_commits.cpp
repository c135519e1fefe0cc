// The netplay commits: the vanilla netplay clear, the lobby commit that
// selects exactly what the room's host listed, the direct commit that
// publishes this machine's own fingerprint, the own-view entry, the return
// to the player's own selection and the netplay flags.

#include "base/messages.h"
#include "mods/mod_hooks_detail.h"
#include "mods/mod_interface.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "mods/mod_netplay_detail.h"
#include "mods/mod_runtime_detail.h"
#include "netplay/lobby_records.h"

namespace TessaryV4 {

using namespace mod_runtime_detail;

namespace {

// Both flags only hold what their setters below were given. The commits in this file don't read
// them, and neither a netplay clear nor mod_runtime_end_netplay resets them.
bool s_lobby_view = false;
bool s_content_negotiation = false;

// The room lists at most this many packages and this many enable passes
// settle the store.
constexpr int kMaxListedPackages = kLobbyMaxModPkgs;
constexpr int kMaxEnablePasses = 8;

// The result is false in each case, so a caller can report and fail in one return statement; with
// a null `error` the message is dropped.
bool set_error(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// The first entry with the id wins if the list repeats one. The result points into `caps`, and
// `count` must already be within the array, which caps_within_bounds checks before a commit gets
// here.
const PsxLobbyModPkg* listed_package(const PsxLobbyMatchCaps& caps, int count, const std::string& id) {
    for (int i = 0; i < count; ++i)
        if (field_text(caps.mods[i].id) == id) return &caps.mods[i];
    return nullptr;
}

// One enable pass over the store's packages; false on a fatal failure.
bool enable_pass(ModPackageManager& store, const PsxLobbyMatchCaps& caps, int count, bool& changed,
                 std::string* error) {
    // The walk covers the installed packages rather than the host's list, so packages the host did
    // not list are switched off too.
    for (const auto& [id, versions] : store.packages) {
        (void)versions;
        const ModPackage* package = store.selected_package(id);
        if (!package) continue;
        const PsxLobbyModPkg* listed = listed_package(caps, count, id);
        // A whole package has one switch: its state is read from its only feature and changed
        // through set_enabled. Failing to switch a listed package on is fatal; failing to switch
        // an unlisted one off is passed over and leaves `changed` alone.
        if (whole_package_only(*package)) {
            const bool on = store.feature_enabled(id, package->feature.front().id);
            if (on == (listed != nullptr)) continue;
            std::string message;
            if (store.set_enabled(id, listed != nullptr, &message))
                changed = true;
            else if (listed)
                return set_error(error, message);
            continue;
        }
        // An unlisted package gets an empty text here, and feat_csv_wants reads an empty text as
        // "all features wanted". The test of `listed` in front of that call is therefore what
        // switches its features off.
        const std::string feats = listed ? field_text(listed->feats) : std::string();
        for (const ModFeature& feature : package->feature) {
            // Host-only features keep the setting this player gave them, both here and in the
            // later verification.
            if (feature.host_only) continue;
            const bool wanted = listed && feat_csv_wants(feats, feature.id);
            if (wanted == store.feature_enabled(id, feature.id)) continue;
            std::string message;
            if (store.set_feature_enabled(id, feature.id, wanted, &message))
                changed = true;
            else if (wanted)
                return set_error(error, message);
        }
    }
    return true;
}

// Versions, enable passes and the verification with options; false with
// the first failure.
bool select_listed(ModPackageManager& store, const PsxLobbyMatchCaps& caps, int count, std::string* error) {
    // Versions are chosen before any feature is touched, because the passes below work on the
    // feature list of whichever version is selected. An entry without a version keeps the one
    // already selected.
    for (int i = 0; i < count; ++i) {
        const std::string id = field_text(caps.mods[i].id), ver = field_text(caps.mods[i].ver);
        if (id.empty() || ver.empty()) continue;
        std::string message;
        if (!store.select_version(id, ver, &message))
            return set_error(error, !message.empty() ? message : id + " " + ver + " is not installed");
    }
    bool changed = true;
    // A pass that changed something is followed by another, so a switch-off that was refused gets
    // a new try once other features have changed. The loop ends with the first pass that changes
    // nothing, and the limit ends it even if settings keep undoing each other.
    for (int pass = 0; changed && pass < kMaxEnablePasses; ++pass) {
        changed = false;
        if (!enable_pass(store, caps, count, changed, error)) return false;
    }
    // The passes skip packages that have no selected version, so the list is now walked from the
    // host's side, where a package that is missing becomes an error.
    for (int i = 0; i < count; ++i) {
        const std::string id = field_text(caps.mods[i].id);
        if (id.empty()) continue;
        const ModPackage* package = store.selected_package(id);
        if (!package) return set_error(error, id + " is not installed");
        if (whole_package_only(*package)) {
            if (!store.set_enabled(id, true, error)) return false;
            continue;
        }
        const std::string feats = field_text(caps.mods[i].feats);
        // A name the package lacks would simply match nothing in feat_csv_wants, so it is looked
        // for here. With "hud,fog=density~2" and a package that has only "hud", the second token
        // gives the name "fog" and the commit fails.
        if (!feats.empty()) {
            std::size_t start = 0;
            for (;;) {
                const std::size_t comma = feats.find(',', start);
                std::string name, options;
                feat_token_split(feats.substr(start, comma == std::string::npos ? comma : comma - start), name,
                                 options);
                bool known = false;
                for (const ModFeature& f : package->feature) known = known || f.id == name;
                if (!known) return set_error(error, id + ": unknown netplay feature " + name);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        for (const ModFeature& feature : package->feature) {
            if (feature.host_only) continue;
            const bool wanted = feat_csv_wants(feats, feature.id);
            std::string message;
            // Options are applied only after the feature has been switched on. An empty feature
            // list switches on each feature that is not host-only and leaves the option values as
            // they are, since feat_csv_apply_options returns at once for it.
            if (!store.set_feature_enabled(id, feature.id, wanted, &message)) {
                if (wanted) return set_error(error, message);
                continue;
            }
            if (wanted && !feat_csv_apply_options(store, id, feature.id, feats, error)) return false;
        }
    }
    return true;
}

// The bounds of the room's package list: at most 12 packages, each text
// ending inside its field (a feature list is at most 383 characters).
bool caps_within_bounds(const PsxLobbyMatchCaps& caps, std::string* error) {
    // This must pass before select_listed indexes `caps.mods` with the count. Only the upper bound
    // is tested; the lobby commit has handled zero and negative counts by then.
    if (caps.mod_count > kMaxListedPackages)
        return set_error(error, "Netplay mod plan lists more than 12 packages.");
    for (int i = 0; i < caps.mod_count; ++i) {
        const PsxLobbyModPkg& m = caps.mods[i];
        // field_text returns the whole field when it has no terminator, so without this test a
        // text that was cut off could pass for a complete id, version or feature list.
        if (!field_fits(m.id) || !field_fits(m.ver) || !field_fits(m.feats))
            return set_error(error, field_text(m.id) + ": netplay mod plan entry is too long");
    }
    return true;
}

}  // namespace

// This empties the running plan but leaves the store's selection, the held selection and the
// session fingerprint alone; callers that want those changed do it themselves.
bool mod_runtime_clear_for_netplay(std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    mod_reset_plugin_sessions();
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_loading(0);
    psx_mod_netplay_set_options_identity("");
    RuntimeMods& mods = state();
    // The ticket and generation change before the early return, so a clear takes effect on them
    // even when the runtime is not initialized.
    mods.ticket_valid = false;
    ++mods.generation;
    if (!mods.initialized) {
        if (error) error->clear();
        return true;
    }
    mod_hooks_detail::clear_function_entry_hooks();
    clear_disc_additions(mods);
    // A vanilla session is an installed plan with nothing in it, not the absence of a plan, hence
    // the empty resolution together with `plan_installed` set to true.
    mods.plan = ModResolution{};
    mods.plan_installed = true;
    reset_live_option_overrides();
    psx_mod_clear_function_replacements();
    mods.last_resolution = ModResolution{};
    mods.raw_write_index.clear();
    mods.user_write_index.clear();
    mods.raw_overlay_index.clear();
    mods.user_overlay_index.clear();
    mods.effective_disc_path.clear();
    mods.boot_applied = false;
    // The update is handed the whole state, so it runs after the plan and the write and overlay
    // indexes have been emptied.
    TessaryV4::mod_runtime_detail::mod_dispatch_watch_update(mods);
    mods.disc_patches_enabled = false;
    mods.disc_plan_rejected = false;
    mods.own_features_only = false;
    mods.last_error.clear();
    mod_hooks_detail::disarm_function_overrides();
    if (error) error->clear();
    psx_message_out("mods cleared for netplay (vanilla session)");
    return true;
}

bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc, std::string* error) {
    // The mutex has to be recursive: this commit calls the title, direct and clear functions,
    // which lock it again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    const PsxLobbyMatchCaps caps = lobby_caps();
    if (!caps_offered(&caps)) return mod_runtime_commit_for_direct_netplay(disc, error);
    // A valid offer without packages means a vanilla room. The session fingerprint is emptied and
    // only this player's host-only features are kept; the commit then reports success.
    if (caps.mod_count <= 0) {
        mod_runtime_set_session_plan_fp("");
        commit_netplay_own_features(disc, error, true);
        return true;
    }
    if (!caps_within_bounds(caps, error)) return false;
    // Up to this point neither the store nor the fingerprint has been changed, so the refusals
    // above and below need no rollback.
    const std::string host_fp = field_text(caps.mod_plan_fp);
    if (host_fp.empty()) return set_error(error, "Netplay mod plan is missing its fingerprint.");

    RuntimeMods& mods = state();
    // The copy serves two ends: a failure puts it back into the store, and a success keeps it as
    // the selection to return to after netplay.
    StoreSelection saved = selection_of(mods.store);
    const std::string saved_fp = session_plan_fp();
    mod_runtime_set_session_plan_fp(host_fp);
    bool ok = true;
    if (mods.initialized) ok = select_listed(mods.store, caps, caps.mod_count, error);
    ok = ok && mod_runtime_commit(disc, error, false);
    if (!ok) {
        restore_selection(mods.store, std::move(saved));
        mod_runtime_set_session_plan_fp(saved_fp);
        return false;
    }
    // Only the first commit fills the held selection. If a player goes from one room to another
    // without mod_runtime_end_netplay in between, `saved` is the first room's selection, and
    // storing it would lose the player's own.
    if (!offline_selection()) offline_selection() = std::move(saved);
    return true;
}

bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& disc, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    RuntimeMods& mods = state();
    if (!mods.initialized) {
        mod_runtime_set_session_plan_fp("");
        return true;
    }
    StoreSelection saved = selection_of(mods.store);
    const std::string saved_fp = session_plan_fp();
    // The fingerprint of an earlier session must not be in force while the player's own selection
    // is committed; the new one is known only once the plan exists.
    mod_runtime_set_session_plan_fp("");
    bool ok = mod_runtime_commit(disc, error, false);
    std::string portable;
    if (ok) {
        portable = mod_runtime_plan_fingerprint_portable();
        // A fingerprint of any other length, an empty one included, turns a successful commit into
        // a failure, so the selection and the old session fingerprint are put back below.
        if (portable.size() != 64) ok = set_error(error, "LAN mods did not produce a verified content fingerprint.");
    }
    if (!ok) {
        restore_selection(mods.store, std::move(saved));
        mod_runtime_set_session_plan_fp(saved_fp);
        return false;
    }
    mod_runtime_set_session_plan_fp(portable);
    // The selection is not edited here, yet a copy is still held: mod_runtime_end_netplay empties
    // the fingerprint and resolves the store again only when it finds one.
    if (!offline_selection()) offline_selection() = std::move(saved);
    return true;
}

bool mod_runtime_commit_netplay_view(const std::filesystem::path& disc, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    // The last argument keeps all own-view features, whereas the lobby commit for an empty room
    // passes true and keeps just the host-only ones. The session fingerprint is not set on this
    // path.
    commit_netplay_own_features(disc, error, false);
    return true;
}

void mod_runtime_end_netplay() {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    // An active session is cleared even when no selection is held, as nothing after the next line
    // would run in that case.
    if (psx_mod_netplay_is_active()) mod_runtime_clear_for_netplay(nullptr);
    if (!offline_selection()) return;
    // The netplay plan goes before the selection behind it is replaced. Since the clear also
    // empties `last_resolution`, the resolve has to come last, after the player's selection is
    // back in the store.
    mod_runtime_clear_for_netplay(nullptr);
    RuntimeMods& mods = state();
    restore_selection(mods.store, std::move(*offline_selection()));
    // Moving out of the optional does not empty it; without the reset
    // mod_runtime_netplay_selection_held would stay true and the next commit would not save the
    // player's selection.
    offline_selection().reset();
    session_plan_fp().clear();
    mods.last_resolution = mods.store.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256, true);
}

bool mod_runtime_netplay_selection_held() { return offline_selection().has_value(); }

void mod_runtime_set_netplay_lobby_view(bool shown) { s_lobby_view = shown; }
bool mod_runtime_netplay_lobby_view() { return s_lobby_view; }
void mod_runtime_set_netplay_content_negotiation(bool enabled) { s_content_negotiation = enabled; }
bool mod_runtime_netplay_content_negotiation() { return s_content_negotiation; }

bool mod_runtime_netplay_input_active() {
    const RuntimeMods& mods = state();
    // Only an own-view plan counts here. One plugin with netplay input is enough, so a true result
    // implies that mod_runtime_netplay_view_active is true as well.
    if (!mods.own_features_only || !mods.plan.ok) return false;
    for (const ModResolution::Plugin& p : mods.plan.plugins)
        if (p.netplay_input) return true;
    return false;
}

bool mod_runtime_netplay_view_active() {
    const RuntimeMods& mods = state();
    return mods.own_features_only && mods.plan.ok && !mods.plan.plugins.empty();
}

}  // namespace TessaryV4
