// The title's netplay settings offer: the option values of the profile's
// settings feature that every peer must share, recorded in the title plan
// and named by the SHA-256 of a canonical text.

#include "base/psx_sha256.h"
#include "mods/mod_error_text.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "mods/mod_netplay_detail.h"
#include "mods/mod_runtime_detail.h"
#include "netplay/lobby_records.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace TessaryV4 {

using namespace mod_runtime_detail;

namespace {

using mod_error_text::fail;

// "psx-trusted-settings-v1", package, version, feature and one
// "option=value" line per option in byte order of option id.
std::string settings_text(const std::string& package, const std::string& version, const std::string& feature,
                          const std::map<std::string, std::string>& values) {
    // The map keeps the options sorted by id, so peers with equal values build equal texts
    // whatever order the options were set in. Values "speed" 2 and "mode" wide end the text with
    // "mode=wide" and then "speed=2", each followed by a line break.
    std::string text = "psx-trusted-settings-v1\n" + package + "\n" + version + "\n" + feature + "\n";
    for (const auto& [id, value] : values) text += id + "=" + value + "\n";
    return text;
}

}  // namespace

bool prepare_profile_settings(const PSXModNetplayProfile* profile, const PsxLobbyMatchCaps* caps,
                              ModResolution& plan, std::string& fingerprint, std::string* error) {
    const RuntimeMods& mods = state();
    if (!mods.initialized) return fail(error, "Title netplay settings catalog is not initialized");
    fingerprint.clear();
    // A title without a settings package has nothing to agree on: the call succeeds with an empty
    // fingerprint and leaves the plan as it was.
    if (!profile || !profile->settings_package) return true;
    const std::string package_id = profile->settings_package;
    const std::string feature_id = profile->settings_feature;
    const ModPackage* package = mods.store.selected_package(package_id);
    const bool has_feature =
        package && std::any_of(package->feature.begin(), package->feature.end(),
                               [&](const ModFeature& f) { return f.id == feature_id; });
    if (!has_feature) return fail(error, "Title netplay settings feature is not installed");

    // Options are tried out on a copy, so the store checks them while the player's own settings
    // stay unchanged. `package` and the option pointers refer to the original store, which this
    // function does not edit.
    ModPackageManager scratch = mods.store;
    if (!scratch.set_feature_enabled(package_id, feature_id, true, error)) return false;
    std::vector<const ModOption*> options;
    for (const ModOption& o : package->option)
        if (o.feature == feature_id) options.push_back(&o);

    const int count = caps_offered(caps) ? caps->mod_count : 0;
    // Without a listed package the offer is made from this player's current values. They are
    // passed through set_feature_option as well, so a value the store refuses fails the offer.
    if (count <= 0) {
        for (const ModOption* o : options)
            if (!scratch.set_feature_option(package_id, feature_id, o->id,
                                            mods.store.feature_option_value(package_id, feature_id, o->id), error))
                return false;
    } else if (count == 1) {
        const PsxLobbyModPkg& listed = caps->mods[0];
        // The version must match exactly, as it is part of the fingerprinted text. A field without
        // a terminator is refused even if its contents match.
        if (!field_fits(listed.id) || !field_fits(listed.ver) || field_text(listed.id) != package_id ||
            field_text(listed.ver) != package->version)
            return fail(error, "Title netplay profile accepts only its declared settings package");
        const std::string feats = field_text(listed.feats);
        std::string name, settings;
        feat_token_split(feats, name, settings);
        // The list must be a single token for the declared feature. If that is "video", then
        // "video=mode~1" passes and "video,audio" is refused because of the comma.
        if (!field_fits(listed.feats) || feats.find(',') != std::string::npos || name != feature_id)
            return fail(error, "Title netplay profile accepts only its declared settings feature");
        // Defaults go in before the offered values, so an option the host left out does not keep
        // this player's setting. If only "mode~1" is listed, "speed" takes its default on each
        // peer with the same package.
        for (const ModOption* o : options)
            if (!scratch.set_feature_option(package_id, feature_id, o->id, o->default_value, error)) return false;
        if (!feat_csv_apply_options(scratch, package_id, feature_id, feats, error)) return false;
    } else {
        return fail(error, "Title netplay profile accepts only its declared settings package");
    }

    ModSelection recorded;
    recorded.enabled = false;
    recorded.version = package->version;
    ModFeatureSelection& feature = recorded.features[feature_id];
    feature.enabled = true;
    feature.enabled_set = true;
    // Values are read back from the copy, so the plan and the fingerprint hold what the store
    // kept, not the raw text of the offer.
    for (const ModOption* o : options)
        feature.values[o->id] = scratch.feature_option_value(package_id, feature_id, o->id);
    // The text is built before the move below, because `feature` refers into `recorded`. The
    // assignment replaces any selection the plan already had for this package.
    const std::string text = settings_text(package_id, package->version, feature_id, feature.values);
    plan.selections[package_id] = std::move(recorded);

    std::uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    fingerprint = psx_sha256_hex(digest);
    return true;
}

bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps& caps, std::string& fingerprint,
                                              std::string* error) {
    fingerprint.clear();
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    // Exactly one listed package is required here, while prepare_profile_settings would take an
    // empty list as a request for the player's own values. The plan it fills is discarded; only
    // the fingerprint leaves this function.
    if (!profile || !profile->settings_package || !caps_offered(&caps) || caps.mod_count != 1)
        return fail(error, "Title netplay settings offer is missing");
    ModResolution thrown_away;
    return prepare_profile_settings(profile, &caps, thrown_away, fingerprint, error);
}

}  // namespace TessaryV4
