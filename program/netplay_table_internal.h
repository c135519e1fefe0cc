// The host's netplay members that need the launcher's or the mod
// catalogue's records: addresses, the room's mod packages, the match
// settings built from the launcher's choices, and the services the mod
// plan uses (replaceable by tests).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "launcher/launcher_netplay_records.h"
#include "launcher/launcher_records.h"
#include "mods/mod_launcher_records.h"
#include "net/znet_host_ice.h"
#include "net/znet_host_relay.h"
#include "netplay/lobby_identity.h"
#include "netplay/lobby_records.h"

int ae_np_local_address_get(int index, DoderoLauncherCNetplayLocalAddress* out);

// Why the current mod selection cannot be offered to a room (empty: it
// can); recomputed by every plan build.
extern std::string g_lnch_mod_plan_error;

struct NpModPlanServices {
    bool (*prepare_resources)(const std::filesystem::path& disc, std::string* error);
    std::string (*plan_fingerprint)(const std::filesystem::path& disc, std::string* error);
    bool (*host_only)(const std::string& package_id, const std::string& feature_id);
};
// The mod runtime's services by default.
extern NpModPlanServices g_np_mod_plan_services;

// One room entry from an installed package; returns its builtin flag.
int ae_fill_lobby_mod_pkg_from_package(PsxLobbyModPkg* pkg, const DoderoLauncherCModPackage* package);
// 1 when the room's package is installed here in a usable version, else 0
// with the reason (cut to reason_cap).
int ae_mod_pkg_installed(const PsxLobbyModPkg* pkg, char* reason, std::size_t reason_cap);
// The enabled mods into caps (packages, features, plan fingerprint): 1, or
// 0 with g_lnch_mod_plan_error saying why.
int ae_np_fill_caps_mod_plan(PsxLobbyMatchCaps* caps);
// Match settings from the launcher's choices (null: none) and the
// preferences.
PsxLobbyMatchCaps ae_netplay_caps_from_settings(const DoderoLauncherCSettings* settings);
void title_netplay_fix_caps_view(PsxLobbyMatchCaps* caps);
// Publishes the settings to a room this machine hosts.
void ae_np_push_match_caps(const DoderoLauncherCSettings* settings);
// The BIOS offer from the given BIOS path (null or empty: the remembered
// one) and the mod offer from the installed packages, handed to the online
// client.
void ae_np_refresh_bios_offer(const char* bios_path);
void ae_np_refresh_mod_offer();
int ae_np_lobby_mods_get(int index, DoderoLauncherCNetplayLobbyMod* out);
int ae_np_lobby_mods_missing();

// The relay status texts of the host ICE hub and of the host relay (empty:
// nothing to say); the members of the room are read for the host's count
// of reachable guests.
std::string np_ice_status_text(const ZNetHostIceStatus& status);
std::string np_relay_status_text(const ZNetHostRelayStatus& status);
