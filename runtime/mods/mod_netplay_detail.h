// What the netplay commits share inside the mod runtime: the player's own
// selection held aside during netplay, the own-view commit, the title's
// loading selection and safe reads of the lobby's fixed-size texts.
#pragma once

#include "mods/mod_package_manager.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

struct PsxLobbyMatchCaps;

namespace TessaryV4::mod_runtime_detail {

// The selection part of a store: everything a commit's edits change. The
// installed packages are never replaced, so plans that point into the
// store's package table stay valid when a selection is given back.
struct StoreSelection {
    std::map<std::string, ModSelection> selections;
    std::map<std::string, bool> quick_mods;
    std::map<std::string, std::filesystem::path> sources;
    std::map<ModResourceKey, std::filesystem::path> generated_defaults;
};
StoreSelection selection_of(const ModPackageManager& store);
void restore_selection(ModPackageManager& store, StoreSelection selection);

// The player's own selection while a netplay selection is in the store.
std::optional<StoreSelection>& offline_selection();

// The lobby's capabilities of the current room.
PsxLobbyMatchCaps lobby_caps();
// Valid caps with their package count (0 to 12) in *count; false when the
// caps are not offered.
bool caps_offered(const PsxLobbyMatchCaps* caps);
// A fixed-size text field as a string; the whole field when it has no end.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}
template <std::size_t N>
bool field_fits(const char (&field)[N]) {
    return strnlen(field, N) < N;
}

// Keeps only this player's own-view features of the selection in a
// vanilla netplay plan (only the host-only ones with `host_only_only`).
void commit_netplay_own_features(const std::filesystem::path& disc, std::string* error, bool host_only_only);

// A copy of the store in which only the title's loading features stay
// selected (every other package and feature disabled).
ModPackageManager title_loading_selection(const ModPackageManager& store);

// Whether a package has only the implicit whole-package feature.
bool whole_package_only(const ModPackage& package);

}  // namespace TessaryV4::mod_runtime_detail
