// The mod runtime's netplay entry points: the commits that give every peer
// one agreed plan (lobby, direct, own-view and title commits), the vanilla
// netplay clear, the return to the player's own selection, the title's
// settings offer, the own-view feature list, the netplay flags and the
// save-state scope of the committed plan.
#pragma once

#include "mods/mod_package_manager.h"
#include "mods/mod_resolution.h"

#include <filesystem>
#include <string>
#include <vector>

struct PsxLobbyMatchCaps;
struct PSXModNetplayProfile;

namespace TessaryV4 {

// Lobby commit: the store selects exactly what the host listed, and the
// plan must have the host's fingerprint. A failure leaves the store and
// the session fingerprint as they were.
bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc, std::string* error);
// Direct or LAN commit: the player's own selection with its portable
// fingerprint as the session fingerprint.
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& disc, std::string* error);
// No content negotiation: a vanilla session keeping this player's own-view
// features; always true without a title profile.
bool mod_runtime_commit_netplay_view(const std::filesystem::path& disc, std::string* error);
// The title profile's own plan.
bool mod_runtime_commit_netplay(const std::filesystem::path& disc, std::string* error);
// Puts the runtime into the vanilla netplay state; always true.
bool mod_runtime_clear_for_netplay(std::string* error);
// Leaves netplay: clears the netplay plan and gives the player's own
// selection back.
void mod_runtime_end_netplay();
// True while a netplay commit holds the player's own selection aside.
bool mod_runtime_netplay_selection_held();

void mod_runtime_set_netplay_lobby_view(bool shown);
bool mod_runtime_netplay_lobby_view();
void mod_runtime_set_netplay_content_negotiation(bool enabled);
bool mod_runtime_netplay_content_negotiation();
bool mod_runtime_netplay_input_active();
bool mod_runtime_netplay_view_active();

// "package/feature" keys of the plan's features that only touch this
// player's own view, input or output, in byte order.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan);

// The title's settings offer: records it in `plan` and sets its
// fingerprint (empty when the profile has no settings package).
bool prepare_profile_settings(const PSXModNetplayProfile* profile, const PsxLobbyMatchCaps* caps,
                              ModResolution& plan, std::string& fingerprint, std::string* error);
// The fingerprint of the offer that `caps` describe (host side).
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps& caps, std::string& fingerprint,
                                              std::string* error);

// The save-state scope of the committed plan: empty (shared with the
// unmodded game) or 64 lowercase hexadecimal digits.
bool mod_runtime_savestate_scope(std::string& scope, std::string* error);

// The lobby's feature-list text: tokens split at commas, each a feature id
// and optional "=" with "+"-joined "option~value" pairs.
void feat_token_split(const std::string& token, std::string& name, std::string& options);
bool feat_csv_wants(const std::string& list, const std::string& feature_id);
bool feat_csv_apply_options(ModPackageManager& store, const std::string& package_id,
                            const std::string& feature_id, const std::string& list, std::string* error);


}  // namespace TessaryV4
