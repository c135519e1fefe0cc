// The lobby's feature-list text (which features of a package a room wants
// and with which option values), the selection held aside during netplay,
// and the title's loading selection.

#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "mods/mod_netplay_detail.h"
#include "netplay/lobby_client.h"

#include <utility>
#include <vector>

namespace TessaryV4 {

namespace {

// The tokens of a list: split at every comma, empty tokens kept.
std::vector<std::string> tokens_of(const std::string& list) {
    // A list with n commas gives n + 1 tokens: "a,,b" becomes "a", "" and "b", and an empty list
    // gives one empty token.
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        out.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

}  // namespace

void feat_token_split(const std::string& token, std::string& name, std::string& options) {
    // Only the first "=" separates, so a value may contain more of them: "fog=mode~a=b" gives the
    // name "fog" and the options "mode~a=b". A token without "=" and one ending in it both yield
    // empty options.
    const std::size_t eq = token.find('=');
    if (eq == std::string::npos) {
        name = token;
        options.clear();
        return;
    }
    name = token.substr(0, eq);
    options = token.substr(eq + 1);
}

bool feat_csv_wants(const std::string& list, const std::string& feature_id) {
    // An empty list wants everything, so a caller must find out for itself whether the package was
    // listed at all. Otherwise whole names are compared, and "foggy" does not ask for "fog".
    if (list.empty()) return true;
    std::string name, options;
    for (const std::string& token : tokens_of(list)) {
        feat_token_split(token, name, options);
        if (name == feature_id) return true;
    }
    return false;
}

// Only the first token that names the feature and has options is applied; if there is none, the
// call succeeds without a change. Pairs are set one by one, so a failure at the second leaves the
// first in the store. Callers therefore restore the selection or work on a copy.
bool feat_csv_apply_options(ModPackageManager& store, const std::string& package_id, const std::string& feature_id,
                            const std::string& list, std::string* error) {
    if (list.empty()) return true;
    std::string name, options;
    for (const std::string& token : tokens_of(list)) {
        feat_token_split(token, name, options);
        if (name != feature_id || options.empty()) continue;
        const std::string where = package_id + "/" + feature_id;
        std::size_t start = 0;
        // "density~2+mode~" sets "density" to "2" and then "mode" to an empty value. A trailing
        // "+" just ends the loop, but a leading or doubled one makes an empty pair, which is
        // refused as malformed.
        while (start < options.size()) {
            const std::size_t plus = options.find('+', start);
            const std::string pair =
                options.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
            const std::size_t tilde = pair.find('~');
            if (tilde == std::string::npos || tilde == 0) {
                if (error) *error = where + ": malformed option in netplay mod plan";
                return false;
            }
            // The split is at the first "~", so the rest of the pair, further "~" signs included,
            // is the value.
            const std::string option_id = pair.substr(0, tilde);
            std::string message;
            if (!store.set_feature_option(package_id, feature_id, option_id, pair.substr(tilde + 1), &message)) {
                if (error)
                    *error = !message.empty() ? message : where + ": unsupported netplay option " + option_id;
                return false;
            }
            if (plus == std::string::npos) break;
            start = plus + 1;
        }
        return true;
    }
    return true;
}

namespace mod_runtime_detail {

StoreSelection selection_of(const ModPackageManager& store) {
    // The initializers are matched by position and must stay in the order in which StoreSelection
    // declares its members.
    return StoreSelection{store.selections, store.quick_mods, store.sources, store.generated_defaults};
}

void restore_selection(ModPackageManager& store, StoreSelection selection) {
    store.selections = std::move(selection.selections);
    store.quick_mods = std::move(selection.quick_mods);
    store.sources = std::move(selection.sources);
    store.generated_defaults = std::move(selection.generated_defaults);
}

std::optional<StoreSelection>& offline_selection() {
    static std::optional<StoreSelection> held;
    return held;
}

PsxLobbyMatchCaps lobby_caps() { return psx_lobby_match_caps(); }

// Only the pointer and the valid flag are tested; the package count is not, so callers check
// `mod_count` themselves before they index the list.
bool caps_offered(const PsxLobbyMatchCaps* caps) { return caps && caps->valid != 0; }

bool whole_package_only(const ModPackage& package) {
    return package.feature.size() == 1 && package.feature.front().whole_package;
}

ModPackageManager title_loading_selection(const ModPackageManager& store) {
    // The edits go to the copy while the loop walks the original's package table. Features are
    // only switched off here, so a loading feature the player has disabled stays disabled. Without
    // a profile or a loading package, set_enabled(false) is called for each package that has a
    // selected version.
    ModPackageManager copy = store;
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    for (const auto& [id, versions] : store.packages) {
        (void)versions;
        const ModPackage* package = copy.selected_package(id);
        if (!package) continue;
        if (!profile || !profile->loading_package || id != profile->loading_package) copy.set_enabled(id, false);
        for (const ModFeature& feature : package->feature)
            if (!psx_mod_netplay_loading_feature(id.c_str(), feature.id.c_str()))
                copy.set_feature_enabled(id, feature.id, false);
    }
    return copy;
}

}  // namespace mod_runtime_detail

}  // namespace TessaryV4
