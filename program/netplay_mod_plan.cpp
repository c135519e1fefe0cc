// The match settings a hosted room publishes: options from the launcher's
// choices and preferences, the plan of enabled mods with its fingerprint,
// and the check of a room's packages against what is installed here.

#include <cstdio>
#include <cstring>

#include "host/host_mod_startup.h"
#include "mods/mod_interface.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "mods/mod_runtime.h"
#include "netplay/lan_lobby.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_options.h"
#include "netplay/lobby_prefs.h"
#include "netplay/lobby_requests.h"
#include "netplay/netplay_host_services.h"
#include "program/field_text.h"
#include "program/launcher_game_info.h"
#include "program/launcher_media_checks.h"
#include "program/launcher_settings_bridge.h"
#include "program/netplay_table_internal.h"

// Builds the match record a hosted room publishes, and checks the packages of a received record
// against the local catalogue. ae_netplay_caps_from_settings makes a fresh record from settings
// and preferences, ae_np_fill_caps_mod_plan adds the package list and its fingerprint, and
// ae_np_push_match_caps hands the result to the LAN room file or the online lobby. Plan failures
// travel through g_lnch_mod_plan_error: the fill clears it on entry, and callers read it after
// building a record, so it must be tested before another fill runs. The lobby_mods functions work
// from the record the lobby client holds and change nothing.
std::string g_lnch_mod_plan_error;
// Table of runtime calls the plan goes through. Entries may be null: without prepare_resources
// that step is skipped, without host_only no feature is held back, and without plan_fingerprint a
// plan that lists a mod fails.
NpModPlanServices g_np_mod_plan_services = {
    TessaryV4::mod_runtime_prepare_resources,
    [](const std::filesystem::path& disc, std::string* error) {
        return TessaryV4::mod_runtime_plan_fingerprint_portable(disc, error);
    },
    TessaryV4::mod_runtime_feature_host_only,
};

namespace {

// Counts the terminator, so a feature list holds at most kFeatsBytes - 1 characters.
constexpr std::size_t kFeatsBytes = sizeof(PsxLobbyModPkg::feats);

using program_field_text::copy_text;

int rollback_supported() { return g_netplay_host_services.psx_mod_netplay_rollback_supported() ? 1 : 0; }

// Options every published record carries, from the preferences.
void apply_preferences(PsxLobbyMatchCaps* c, const DoderoLauncherCSettings* settings) {
    c->input_delay = lnch_clamp_input_delay(g_lnch_lobby_input_delay);
    c->input_prediction = lnch_clamp_input_prediction(g_lnch_lobby_input_prediction);
    c->force_input_relay = g_lnch_force_input_relay;
    c->relay_host = g_lnch_relay_host;
    c->force_turn = g_lnch_force_turn;
    // The rollback preference goes out as 1 only if the host services also report support, so a
    // stored preference cannot promise what this build's host refuses.
    c->rollback = g_lnch_rollback && rollback_supported() ? 1 : 0;
    // Given settings win over the stored preference; the global is the fallback for callers that
    // pass null.
    c->multitap_analog = settings ? (settings->multitap_analog ? 1 : 0) : g_lnch_multitap_analog;
    c->guest_memcard = g_lnch_guest_memcard;
    // Reset on each publish, because the record may be a copy of the room's current one with the
    // flag already set.
    c->guest_memcard_active = 0;
}

// Fingerprint, count and entries are emptied together, so a failed plan can't leave a fingerprint
// without its packages or the other way round.
void clear_plan(PsxLobbyMatchCaps* caps) {
    caps->mod_plan_fp[0] = '\0';
    caps->mod_count = 0;
    std::memset(caps->mods, 0, sizeof caps->mods);
}

// The features of a room package the host runs, one a line: each entry of
// its feature list ("id=options,id2") named as the local catalogue names it,
// else by its id. Only whole lines are kept.
void host_runs_text(const PsxLobbyModPkg& pkg, char* out, std::size_t cap) {
    out[0] = '\0';
    const DoderoLauncherCModProvider* p = g_lnch_mod_provider;
    // The length is bounded by the array, so a list that fills it without a terminator is still
    // read correctly.
    const std::string feats(pkg.feats, strnlen(pkg.feats, kFeatsBytes));
    const int n = p && p->feature_count && p->feature_get ? p->feature_count(p->user_data) : 0;
    std::string text;
    // For "a=1,b" the first comma is at 3, giving the entry "a=1" and the id "a"; the next round
    // starts at 4, finds no comma and takes "b" whole. Empty entries are skipped.
    for (std::size_t at = 0; at < feats.size();) {
        std::size_t end = feats.find(',', at);
        if (end == std::string::npos) end = feats.size();
        const std::string entry = feats.substr(at, end - at);
        at = end + 1;
        const std::string id = entry.substr(0, entry.find('='));
        if (id.empty()) continue;
        std::string name = id;
        for (int i = 0; i < n; ++i) {
            DoderoLauncherCModFeature f;
            std::memset(&f, 0, sizeof f);
            if (!p->feature_get(p->user_data, i, &f)) continue;
            f.id[sizeof f.id - 1] = f.package_id[sizeof f.package_id - 1] = f.name[sizeof f.name - 1] = '\0';
            // The package must match as well as the feature id, since two packages may use the
            // same id. A match without a name keeps the id as the text.
            if (id == f.id && std::strcmp(f.package_id, pkg.id) == 0) {
                if (f.name[0]) name = f.name;
                break;
            }
        }
        const std::string line = (text.empty() ? "" : "\n") + name;
        // The line already includes its newline, and >= keeps a byte for the terminator: with cap
        // 16 and 10 bytes stored, a line of 5 fits and one of 6 ends the list, even if a later one
        // is shorter.
        if (text.size() + line.size() >= cap) break;
        text += line;
    }
    std::snprintf(out, cap, "%s", text.c_str());
}

// A title profile's settings offer: the room lists the one settings package
// with the settings feature and the host's option values, and carries the
// offer's fingerprint. Without the package, or without a provider that
// lists features, or without that feature, there is nothing to offer and
// the room publishes nothing.
int fill_settings_offer(PsxLobbyMatchCaps* caps, const PSXModNetplayProfile& profile) {
    DoderoLauncherCModPackage package;
    std::memset(&package, 0, sizeof package);
    const DoderoLauncherCModProvider* p = g_lnch_mod_provider;
    if (!ae_mod_package_get_by_id(profile.settings_package, &package) || !p || !p->feature_count ||
        !p->feature_get) {
        g_lnch_mod_plan_error = "Title netplay settings package is unavailable";
        return 0;
    }
    const char* feature = profile.settings_feature ? profile.settings_feature : "";
    const int n = p->feature_count(p->user_data);
    for (int i = 0; i < n; ++i) {
        DoderoLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (!p->feature_get(p->user_data, i, &f)) continue;
        f.id[sizeof f.id - 1] = f.package_id[sizeof f.package_id - 1] = '\0';
        if (std::strcmp(f.package_id, package.id) != 0 || std::strcmp(f.id, feature) != 0) continue;
        PsxLobbyModPkg& entry = caps->mods[0];
        // This zeroes the whole entry, so it has to run before the feature text is stored in it.
        ae_fill_lobby_mod_pkg_from_package(&entry, &package);
        char text[384] = {};
        copy_text(text, f.id);
        if (p->feature_option_get) ae_append_feature_options(text, p, f);
        copy_text(entry.feats, text);
        // The count is set before the fingerprint is taken, because the fingerprint call is handed
        // the whole record.
        caps->mod_count = 1;
        std::string fingerprint, error;
        // On failure the half-filled entry stays in the record; ae_np_fill_caps_mod_plan clears it
        // when this function returns 0.
        if (!TessaryV4::mod_runtime_netplay_settings_fingerprint(*caps, fingerprint, &error)) {
            g_lnch_mod_plan_error = error;
            return 0;
        }
        copy_text(caps->mod_plan_fp, fingerprint.c_str());
        return 1;
    }
    g_lnch_mod_plan_error = "Title netplay settings feature is unavailable";
    return 0;
}

}  // namespace

// Overwrites the whole entry, leaving the feature list empty for the caller to fill. The return
// value is the builtin flag, not a success code: 0 means the package is marked
// user_installed_idle.
int ae_fill_lobby_mod_pkg_from_package(PsxLobbyModPkg* pkg, const DoderoLauncherCModPackage* package) {
    std::memset(pkg, 0, sizeof *pkg);
    copy_text(pkg->id, package->id);
    copy_text(pkg->ver, package->version);
    copy_text(pkg->name, package->name);
    pkg->size = 0;
    pkg->builtin = package->user_installed_idle ? 0 : 1;
    return pkg->builtin;
}

// Returns 1 when the package can be used here, else 0 with a short reason. The reason buffer may
// be null, as when packages are merely counted. A null package or empty id gives 0 with an empty
// reason.
int ae_mod_pkg_installed(const PsxLobbyModPkg* pkg, char* reason, std::size_t reason_cap) {
    auto say = [&](const char* text) {
        if (reason && reason_cap) std::snprintf(reason, reason_cap, "%s", text);
    };
    say("");
    if (!pkg || !pkg->id[0]) return 0;
    DoderoLauncherCModPackage local;
    std::memset(&local, 0, sizeof local);
    if (!ae_mod_package_get_by_id(pkg->id, &local)) {
        say("not installed");
        return 0;
    }
    // An empty version accepts whatever is installed. A version other than the current one still
    // passes if the provider lists it: a room asking for 1.2 is met by a machine on 1.3 that also
    // has 1.2. Without version listing a difference is a mismatch.
    if (pkg->ver[0] && std::strncmp(pkg->ver, local.version, sizeof local.version) != 0) {
        const DoderoLauncherCModProvider* p = g_lnch_mod_provider;
        bool listed = false;
        if (p && p->version_count && p->version_get) {
            const int n = p->version_count(p->user_data, pkg->id);
            for (int i = 0; i < n && !listed; ++i) {
                DoderoLauncherCModVersion v;
                std::memset(&v, 0, sizeof v);
                if (p->version_get(p->user_data, pkg->id, i, &v))
                    listed = std::strncmp(v.version, pkg->ver, sizeof v.version) == 0;
            }
        }
        if (!listed) {
            say("version mismatch");
            return 0;
        }
    }
    // A nonzero value refuses the package even though id and version fit; the package's own text
    // is the reason when it has one.
    if (local.reserved_int) {
        local.reserved_text[sizeof local.reserved_text - 1] = '\0';
        say(local.reserved_text[0] ? local.reserved_text : "does not match your game image");
        return 0;
    }
    return 1;
}

// Returns 1 when the plan is usable, which includes an empty plan, and 0 when it failed. After a 0
// the record has no packages and no fingerprint, whichever step failed.
int ae_np_fill_caps_mod_plan(PsxLobbyMatchCaps* caps) {
    // Old error text has to go first: room creation and publishing take any text left here as a
    // failed plan.
    g_lnch_mod_plan_error.clear();
    clear_plan(caps);
    // A title's netplay profile decides what its rooms offer: its settings
    // package, or (with a loading feature) that one feature of the player's
    // enabled mods, or nothing.
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    // A profile with a loading feature goes through the enabled-mods path below as a filter; a
    // profile without one is settled by its settings package and never reaches that path.
    const bool profile_mode = profile && profile->loading_feature && profile->loading_feature[0];
    if (profile && !profile_mode) {
        if (!profile->settings_package || !profile->settings_package[0]) return 1;
        if (!fill_settings_offer(caps, *profile)) {
            clear_plan(caps);
            return 0;
        }
        return 1;
    }
    // Otherwise the plan is the player's enabled mods.
    std::string error;
    // Runs before the features are read and fingerprinted; a failure ends the plan while the
    // record is still empty.
    if (g_np_mod_plan_services.prepare_resources &&
        !g_np_mod_plan_services.prepare_resources(g_launcher_disc_path, &error)) {
        g_lnch_mod_plan_error = error;
        return 0;
    }
    const DoderoLauncherCModProvider* p = g_lnch_mod_provider;
    if (!p || !p->package_count || !p->package_get) return 1;
    if (p->feature_count && p->feature_get) {
        const int n = p->feature_count(p->user_data);
        for (int i = 0; i < n; ++i) {
            DoderoLauncherCModFeature f;
            std::memset(&f, 0, sizeof f);
            if (!p->feature_get(p->user_data, i, &f) || !f.enabled) continue;
            f.id[sizeof f.id - 1] = '\0';
            f.package_id[sizeof f.package_id - 1] = '\0';
            // Features the runtime calls host-only are left out of the published list, and a
            // package with no other enabled feature gets no entry.
            if (g_np_mod_plan_services.host_only && g_np_mod_plan_services.host_only(f.package_id, f.id))
                continue;
            if (profile_mode && !psx_mod_netplay_loading_feature(f.package_id, f.id)) continue;
            // Features of one package share one entry. With "a" and "b" enabled in the same
            // package, the first makes the entry with "a" and the second finds it and appends
            // ",b".
            PsxLobbyModPkg* entry = nullptr;
            for (int k = 0; k < caps->mod_count; ++k)
                if (std::strcmp(caps->mods[k].id, f.package_id) == 0) entry = &caps->mods[k];
            if (!entry) {
                // Checked just when a new package is needed, so more features of a listed package
                // still fit. One package too many fails the whole plan instead of publishing part
                // of it.
                if (caps->mod_count >= kLobbyMaxModPkgs) {
                    g_lnch_mod_plan_error = "too many enabled mods for lobby caps";
                    clear_plan(caps);
                    return 0;
                }
                DoderoLauncherCModPackage package;
                std::memset(&package, 0, sizeof package);
                // The lookup comes before the count goes up, so an unknown package leaves no blank
                // entry in the list.
                if (!ae_mod_package_get_by_id(f.package_id, &package)) continue;
                entry = &caps->mods[caps->mod_count++];
                ae_fill_lobby_mod_pkg_from_package(entry, &package);
            }
            char text[384] = {};
            copy_text(text, f.id);
            if (p->feature_option_get) ae_append_feature_options(text, p, f);
            const std::size_t have = strnlen(entry->feats, kFeatsBytes);
            // Skips a list with no byte left beside the terminator.
            if (!text[0] || have > kFeatsBytes - 2) continue;
            std::string added = have ? "," : "";
            added += text;
            // The last byte stays reserved for the terminator, and the copy below is limited to
            // this room.
            const std::size_t room = kFeatsBytes - 1 - have;
            const std::size_t take = added.size() < room ? added.size() : room;
            std::memcpy(entry->feats + have, added.data(), take);
            entry->feats[have + take] = '\0';
        }
    } else if (!profile_mode) {
        // A provider that lists no features is planned by whole packages, with empty feature
        // lists. Profile mode skips this, since there is no feature to match against the profile.
        const int n = p->package_count(p->user_data);
        for (int i = 0; i < n && caps->mod_count < kLobbyMaxModPkgs; ++i) {
            DoderoLauncherCModPackage package;
            std::memset(&package, 0, sizeof package);
            if (!p->package_get(p->user_data, i, &package) || !package.enabled) continue;
            ae_fill_lobby_mod_pkg_from_package(&caps->mods[caps->mod_count++], &package);
        }
    }
    // An empty plan keeps an empty fingerprint and succeeds; a plan with packages must have one or
    // is refused.
    if (caps->mod_count > 0) {
        const std::string fp = g_np_mod_plan_services.plan_fingerprint
                                   ? g_np_mod_plan_services.plan_fingerprint(g_launcher_disc_path, &error)
                                   : std::string();
        if (fp.empty()) {
            g_lnch_mod_plan_error = "enabled mods did not produce a portable netplay fingerprint";
            clear_plan(caps);
            return 0;
        }
        copy_text(caps->mod_plan_fp, fp.c_str());
    }
    return 1;
}

// A title whose netplay profile offers display aspects plays the one the
// mod runtime accepts: the room's aspect is asked for, native when refused,
// and the record then carries what the runtime settled on.
void title_netplay_fix_caps_view(PsxLobbyMatchCaps* caps) {
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    // A zero mask means the title offers no choice of aspect, and the record keeps the one it came
    // with.
    if (!caps || !profile || profile->aspect_mask == 0) return;
    const int wanted = host_netplay_aspect_of(caps->aspect_num, caps->aspect_den);
    if (!psx_mod_netplay_set_aspect(static_cast<std::uint32_t>(wanted))) psx_mod_netplay_set_aspect(0);
    launcher_aspect_from_id(psx_mod_netplay_aspect(), &caps->aspect_num, &caps->aspect_den);
}

// Null settings give aspect id 0 with fast loading and video skipping off. The record is valid
// even when its plan failed: the plan is emptied and g_lnch_mod_plan_error is left for the caller
// to test.
PsxLobbyMatchCaps ae_netplay_caps_from_settings(const DoderoLauncherCSettings* settings) {
    PsxLobbyMatchCaps c;
    std::memset(&c, 0, sizeof c);
    c.valid = 1;
    launcher_aspect_from_id(settings ? settings->display_aspect : 0, &c.aspect_num, &c.aspect_den);
    title_netplay_fix_caps_view(&c);
    c.turbo_loads = settings && settings->turbo_loads ? 1 : 0;
    c.auto_skip_fmv = settings && settings->skip_fmv ? 1 : 0;
    apply_preferences(&c, settings);
    if (g_netplay_content_negotiation && !ae_np_fill_caps_mod_plan(&c)) clear_plan(&c);
    return c;
}

// A LAN host rebuilds the record from the settings and stores it in the room file. An online host
// edits the record the room already has. A guest, or a player in no room, publishes nothing.
void ae_np_push_match_caps(const DoderoLauncherCSettings* settings) {
    if (g_lnch_hosting_lan) {
        if (!g_netplay_content_negotiation) return;
        PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
        if (!g_lnch_mod_plan_error.empty()) return;
        AeLanLobbyState room;
        if (!ae_np_read_lan_state(&room)) return;
        std::string text(8192, '\0');
        if (!psx_lobby_encode_match_caps(text.data(), text.size(), &caps)) return;
        // Cuts the 8192-byte work buffer at the encoder's terminator, so the room text holds no
        // trailing zeros.
        text.resize(std::strlen(text.c_str()));
        room.match_caps_text = text;
        psx_lobby_set_local_match_caps(&caps);
        // Peers are told after the room file has been written, so a failed write announces
        // nothing.
        if (ae_np_write_lan_state(room)) ae_np_lan_send_update_to_peers(room);
        return;
    }
    if (!psx_lobby_in_lobby() || !psx_lobby_is_host()) return;
    PsxLobbyMatchCaps caps = psx_lobby_match_caps();
    // A valid room record is the base, so its loading and video options stay as published; the
    // settings fill these in just for the first record.
    if (!caps.valid) caps = ae_netplay_caps_from_settings(settings);
    caps.valid = 1;
    title_netplay_fix_caps_view(&caps);
    apply_preferences(&caps, settings);
    // On failure the room keeps the record it had, since nothing is sent.
    if (g_netplay_content_negotiation && !ae_np_fill_caps_mod_plan(&caps)) {
        std::fprintf(stderr, "tessary: cannot publish lobby mod plan: %s\n", g_lnch_mod_plan_error.c_str());
        return;
    }
    ae_np_refresh_mod_offer();
    psx_lobby_set_match_caps(&caps);
}

int ae_np_lobby_mods_get(int index, DoderoLauncherCNetplayLobbyMod* out) {
    if (!out) return 0;
    const PsxLobbyMatchCaps caps = psx_lobby_match_caps();
    // The count comes with the record, so the index is held to the array size as well.
    if (!caps.valid || index < 0 || index >= caps.mod_count || index >= kLobbyMaxModPkgs) return 0;
    std::memset(out, 0, sizeof *out);
    const PsxLobbyModPkg& pkg = caps.mods[index];
    copy_text(out->id, pkg.id);
    copy_text(out->version, pkg.ver);
    copy_text(out->name, pkg.name);
    out->builtin = pkg.builtin;
    out->size = pkg.size;
    out->installed = ae_mod_pkg_installed(&pkg, out->status, sizeof out->status);
    host_runs_text(pkg, out->host_runs, sizeof out->host_runs);
    std::snprintf(out->features, 192, "%s", pkg.feats);
    return 1;
}

// Without a valid record nothing counts as missing; the result is then 0, not an error.
int ae_np_lobby_mods_missing() {
    const PsxLobbyMatchCaps caps = psx_lobby_match_caps();
    if (!caps.valid) return 0;
    int missing = 0;
    for (int i = 0; i < caps.mod_count && i < kLobbyMaxModPkgs; ++i)
        if (!ae_mod_pkg_installed(&caps.mods[i], nullptr, 0)) ++missing;
    return missing;
}
