// Own-view netplay features: the features whose plugins only touch this
// player's view, input or output, and the commit that keeps just those in
// a netplay session that otherwise runs without mods.

#include "base/messages.h"
#include "disc/disc_content_digest.h"
#include "mods/mod_interface.h"
#include "mods/mod_netplay_commit.h"
#include "mods/mod_netplay_detail.h"
#include "mods/mod_runtime_detail.h"

#include <algorithm>
#include <map>
#include <set>

namespace TessaryV4 {

using namespace mod_runtime_detail;

// Sorts the features of a resolved plan into those that may stay in a netplay session and those
// that may not, then commits a plan of the former. The commit resolves twice: once with the
// player's full selection to learn which features qualify, and once with the others switched off.
// Features travel between the two steps as "package/feature" keys, in ascending order. The
// player's stored selections are swapped out only for the second resolve.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan) {
    std::map<std::string, bool> eligible;
    for (const ModResolution::Plugin& p : plan.plugins) {
        const bool role = p.netplay_local_view || p.netplay_input || p.netplay_host_output || p.netplay_host_only;
        const auto [it, added] = eligible.emplace(p.package_id + "/" + p.feature_id, role);
        // A feature qualifies only if all its plugins do: one with a role and one without gives
        // true, then false.
        if (!added) it->second = it->second && role;
    }
    // Writes and overlays rule a feature out even when its plugins qualify.
    for (const ModResolution::Write& w : plan.writes) eligible[w.package_id + "/" + w.feature_id] = false;
    for (const ModResolution::Overlay& o : plan.overlays) eligible[o.package_id + "/" + o.feature_id] = false;
    // A derived disc belongs to a package, not a feature, so this entry marks the whole package;
    // '*' is not allowed in an id and cannot collide with a feature.
    for (const ModResolution::DerivedDisc& d : plan.derived_discs) eligible[d.package_id + "/*"] = false;

    std::vector<std::string> out;
    for (const auto& [key, ok] : eligible) {
        if (!ok) continue;
        const std::string package = key.substr(0, key.find('/'));
        if (eligible.count(package + "/*")) continue;
        out.push_back(key);
    }
    return out;
}

namespace mod_runtime_detail {

// The early returns install nothing and leave error as it was; only success clears it.
void commit_netplay_own_features(const std::filesystem::path& disc, std::string* error, bool host_only_only) {
    std::string private_message;
    mod_runtime_clear_for_netplay(&private_message);
    RuntimeMods& mods = state();
    if (!mods.initialized) return;
    if (disc != mods.stock_disc_path) {
        std::string digest, dropped;
        // An unreadable disc gives an empty digest, and the resolve goes ahead with that.
        if (!disc_content_sha256(disc, digest, &dropped)) digest.clear();
        mods.stock_disc_path = disc;
        mods.disc_sha256 = digest;
    }
    const ModResolution first = mods.store.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256, false);
    if (!first.ok) return;
    std::vector<std::string> keys = mod_runtime_netplay_view_features(first);
    if (host_only_only) {
        std::vector<std::string> kept;
        for (const std::string& key : keys) {
            const std::size_t slash = key.find('/');
            if (mod_runtime_feature_host_only(key.substr(0, slash), key.substr(slash + 1))) kept.push_back(key);
        }
        keys = std::move(kept);
    }
    if (keys.empty()) return;

    const std::set<std::string> listed(keys.begin(), keys.end());
    std::map<std::string, ModSelection> copy = mods.store.selections;
    for (const auto& [id, versions] : mods.store.packages) {
        (void)versions;
        const ModPackage* package = mods.store.selected_package(id);
        if (!package) continue;
        for (const ModFeature& feature : package->feature) {
            if (feature.whole_package) continue;
            // Indexing creates a missing record, so a feature the player never touched can be
            // switched off as well.
            ModFeatureSelection& chosen = copy[id].features[feature.id];
            if (listed.count(id + "/" + feature.id)) continue;
            chosen.enabled = false;
            chosen.enabled_set = true;
        }
    }
    // resolve reads the store's own selections, so the reduced set is swapped in for this one call
    // and the player's set comes straight back.
    std::swap(copy, mods.store.selections);
    ModResolution second = mods.store.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256, false);
    std::swap(copy, mods.store.selections);

    if (install_plan(mods, std::move(second), false, false, &private_message, nullptr)) {
        mods.own_features_only = true;
        for (const std::string& key : keys)
            psx_message_out("netplay keeps %s for this player's own view only", key.c_str());
        if (error) error->clear();
        return;
    }
    psx_message("netplay own-view mods unavailable (%s)", private_message.c_str());
    // Falls back to a session without mods when the reduced plan cannot be installed.
    mod_runtime_clear_for_netplay(error);
}

}  // namespace mod_runtime_detail

}  // namespace TessaryV4
