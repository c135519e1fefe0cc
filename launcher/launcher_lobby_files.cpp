// The lobby's mod files: the files the room's mods take from the local
// player's own copies of other games that are not chosen yet, readable labels
// for the needs other members report, and when the "Mod files needed" dialog
// opens by itself.

#include <algorithm>
#include <string>
#include <vector>

#include "launcher_lobby.h"

namespace {

// Returns null unless both resource callbacks are set, so a caller that gets a provider may call
// either one without testing it again.
const DoderoLauncherCModProvider* resource_provider(const LauncherModel* model) {
    const DoderoLauncherCModProvider* p = model != nullptr ? model->mod_provider : nullptr;
    if (p == nullptr || p->feature_resource_count == nullptr || p->feature_resource_get == nullptr)
        return nullptr;
    return p;
}

// Splits at `sep`, leaving out empty pieces.
std::vector<std::string> split_tokens(const char* text, char sep) {
    std::vector<std::string> out;
    std::string cur;
    // A null text counts as empty and gives no pieces; "a,,b," split at ',' gives just "a" and
    // "b".
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == sep) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

}  // namespace

std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* model,
                                                        const DoderoLauncherCNetplayCallbacks* np) {
    std::vector<LobbyMissingFile> out;
    const DoderoLauncherCModProvider* p = resource_provider(model);
    if (p == nullptr || np == nullptr || np->lobby_mods_count == nullptr || np->lobby_mods_get == nullptr)
        return out;
    int mods = np->lobby_mods_count(np->user_data);
    for (int i = 0; i < mods; ++i) {
        DoderoLauncherCNetplayLobbyMod mod{};
        // A mod that is not installed is skipped here, as is one whose feature list is empty,
        // since there is no feature to query resources for.
        if (np->lobby_mods_get(np->user_data, i, &mod) == 0 || mod.installed == 0 || mod.features[0] == '\0')
            continue;
        for (const std::string& feature : split_tokens(mod.features, ',')) {
            int count = p->feature_resource_count(p->user_data, mod.id, feature.c_str());
            for (int j = 0; j < count; ++j) {
                DoderoLauncherCModResource res{};
                if (p->feature_resource_get(p->user_data, mod.id, feature.c_str(), j, &res) == 0) continue;
                if (res.required == 0 || res.ready != 0) continue;
                // Entries are unique by label, not by resource id: when two features need a file
                // with the same label, one entry remains and it carries the package and feature
                // that were met first.
                bool seen = std::any_of(out.begin(), out.end(), [&](const LobbyMissingFile& f) {
                    return std::string(f.resource.label) == res.label;
                });
                if (!seen) out.push_back({mod.id, feature, mod.name, res});
            }
        }
    }
    return out;
}

std::string lobby_files_labels(const LauncherModel* model, const char* list) {
    std::vector<std::string> labels;
    auto add = [&](const std::string& text) {
        if (std::find(labels.begin(), labels.end(), text) == labels.end()) labels.push_back(text);
    };
    const DoderoLauncherCModProvider* p = resource_provider(model);
    for (const std::string& token : split_tokens(list, ';')) {
        std::size_t slash = token.find('/');
        // A token without a slash is dropped. The split is at the first slash, so "a/b/c" gives
        // package "a" and feature "b/c".
        if (slash == std::string::npos) continue;
        std::string package = token.substr(0, slash);
        std::string feature = token.substr(slash + 1);
        std::vector<std::string> found;
        // Without a provider the count is 0, which also keeps the loop below from dereferencing
        // the null pointer.
        int count =
            p != nullptr ? p->feature_resource_count(p->user_data, package.c_str(), feature.c_str()) : 0;
        for (int j = 0; j < count; ++j) {
            DoderoLauncherCModResource res{};
            // Unlike lobby_local_missing_files, this does not look at `ready`: the need was
            // reported by another member, and the provider only answers for this machine.
            if (p->feature_resource_get(p->user_data, package.c_str(), feature.c_str(), j, &res) != 0 &&
                res.required != 0)
                found.push_back(res.label);
        }
        // When the provider knows no required resource for the feature, its id stands in as the
        // label, so the need is still shown. With no provider, "a/x;b/y;c/x" becomes "x, y",
        // because add() drops the repeated label.
        if (found.empty()) found.push_back(feature);
        for (const std::string& label : found) add(label);
    }
    std::string joined;
    for (std::size_t i = 0; i < labels.size(); ++i) joined += (i == 0 ? "" : ", ") + labels[i];
    return joined;
}

// The entries keep the order of the vector, so the same files listed in another order give a
// different key.
std::string lobby_missing_files_key(const std::vector<LobbyMissingFile>& files) {
    std::string key;
    for (const LobbyMissingFile& f : files)
        key += f.package_id + "/" + f.feature_id + "/" + f.resource.id + ";";
    return key;
}

void lobby_missing_files_update(std::string* seen, bool* open, const std::string& key) {
    if (key.empty()) {
        // Forgetting the key means that a later need opens the dialog again, even if it is for the
        // same files as before.
        seen->clear();
        *open = false;
        return;
    }
    // An unchanged key leaves the flag alone; otherwise a dialog the player has closed would come
    // back on the next frame.
    if (key == *seen) return;
    // Growth is measured in characters of the key. Going from "a/b/c;" (6) to "a/b/c;a/b/d;" (12)
    // opens the dialog; going back stores the shorter key without touching the flag, so needing
    // the second file again opens it once more.
    if (key.size() > seen->size()) *open = true;
    *seen = key;
}
