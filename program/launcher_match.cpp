// A room match's shared settings and agreed BIOS, applied to the run for
// the match only.

#include "program/launcher_match.h"

#include <cstring>
#include <string>

#include "base/messages.h"
#include "devices/sio.h"
#include "host/host_bios_choice.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_session_bios.h"

namespace fs = std::filesystem;

namespace {

// The player's own values a match replaced, put back before the launcher
// shows them again.
struct MatchReplacedValues {
    // Set once the two values below hold the player's own. It stays set until the restore, so a
    // second match laid over the first saves nothing.
    bool settings = false;
    std::string language;
    bool multitap_analog = false;
    // Tracked apart from the settings, because a match may share settings without agreeing on a
    // BIOS.
    bool bios = false;
    std::string bios_path;
    bool bios_given = false;
};
MatchReplacedValues s_match_replaced;

}  // namespace

// Saves the player's language and pad choice, then overwrites them in cfg. Without valid room
// settings cfg stays untouched, and the later restore has nothing to put back for them.
void launcher_match_lay_room_settings(HostConfig& cfg) {
    const PsxLobbyMatchCaps caps = psx_lobby_match_caps();
    if (!caps.valid) return;
    // Only the first call saves. If the player has language A, one room brings B and the next
    // brings C with no restore between, a second save would keep B as the player's choice.
    if (!s_match_replaced.settings) {
        s_match_replaced.settings = true;
        s_match_replaced.language = cfg.language;
        s_match_replaced.multitap_analog = cfg.multitap_analog;
    }
    // Every copy of the match must run the same guest: translated text is
    // written into guest memory, and the pads' kind is what the guest reads.
    cfg.multitap_analog = caps.multitap_analog != 0 && !cfg.force_digital_pads;
    // The serial port code is told separately, so cfg and the device have to change together, here
    // and in the restore.
    sio_set_multitap_analog(cfg.multitap_analog ? 1 : 0);
    // An empty language keeps the player's. A field with no NUL gives n equal to its size and is
    // skipped too, rather than taken as a cut-off name.
    const std::size_t n = strnlen(caps.language, sizeof caps.language);
    if (n > 0 && n < sizeof caps.language) cfg.language.assign(caps.language, n);
}

LauncherMatchBios launcher_match_session_bios(const LaunchOptions& opts, const HostConfig& cfg,
                                              const char* argv0, bool rematch) {
    LauncherMatchBios out;
    // The room's settings name the agreed BIOS to the lobby layer.
    const PsxLobbyMatchCaps caps = psx_lobby_match_caps();
    // The token is handed on only when it is non-empty and ends inside its field, since it is
    // passed as a plain C string.
    if (caps.valid && caps.session_bios[0] &&
        strnlen(caps.session_bios, sizeof caps.session_bios) < sizeof caps.session_bios)
        ae_np_set_session_bios_token(caps.session_bios, caps.session_bios_crc);
    if (!g_lnch_session_bios[0]) return out;
    // Without bios_given, bios_path may be just the default, so it is not offered as the player's
    // pick.
    const std::string given = opts.bios_given ? opts.bios_path : std::string();
    fs::path path;
    const char* name = nullptr;
    if (!resolve_match_session_bios_path(g_lnch_session_bios_crc, cfg.settings_bios_path, given.c_str(),
                                         argv0, &path, &name))
        return out;
    if (std::strcmp(g_lnch_session_bios, "openbios") == 0) {
        if (rematch)
            psx_message_out("rematch session BIOS = OpenBIOS (preference unchanged)");
        else
            psx_message_out("netplay session BIOS = OpenBIOS (match only; preference unchanged)");
        const fs::path bundled = bundled_bios_image_present(argv0);
        out.kind = LauncherMatchBios::kFound;
        out.path = bundled.empty() ? fs::path(kDefaultBiosPath) : bundled;
        return out;
    }
    // The lookup succeeded but gave no file. The launcher stage answers kMissing by ending the run
    // with exit code 1.
    if (path.empty()) {
        if (rematch)
            psx_message(
                "rematch session BIOS scph1001 (crc %08x) required but no validated dump \xe2\x80\x94 "
                "aborting",
                g_lnch_session_bios_crc);
        else
            psx_message(
                "session BIOS scph1001 (crc %08x) required but no validated dump found \xe2\x80\x94 aborting "
                "launch "
                "(mixed BIOS images would desync)",
                g_lnch_session_bios_crc);
        out.kind = LauncherMatchBios::kMissing;
        return out;
    }
    const std::string text = path.string();
    const char* shown = name && *name ? name : "retail";
    if (rematch)
        psx_message_out("rematch session BIOS = %s (%s; preference unchanged)", text.c_str(), shown);
    else
        psx_message_out("netplay session BIOS = %s (%s; match only; preference unchanged)", text.c_str(),
                        shown);
    out.kind = LauncherMatchBios::kFound;
    out.path = path;
    return out;
}

// Changes only the launch options. cfg.settings_bios_path keeps the player's preference, and the
// first replaced pair is kept for the restore.
void launcher_match_use_bios(LaunchOptions& opts, const fs::path& bios) {
    if (!s_match_replaced.bios) {
        s_match_replaced.bios = true;
        s_match_replaced.bios_path = opts.bios_path;
        s_match_replaced.bios_given = opts.bios_given;
    }
    opts.bios_path = bios.string();
    opts.bios_given = true;
}

void launcher_match_restore_player(LaunchOptions& opts, HostConfig& cfg) {
    if (s_match_replaced.settings) {
        cfg.language = s_match_replaced.language;
        cfg.multitap_analog = s_match_replaced.multitap_analog;
        sio_set_multitap_analog(cfg.multitap_analog ? 1 : 0);
    }
    if (s_match_replaced.bios) {
        opts.bios_path = s_match_replaced.bios_path;
        opts.bios_given = s_match_replaced.bios_given;
    }
    // Clearing the flags makes a repeated restore do nothing and lets the next match save the
    // player's values afresh.
    s_match_replaced = MatchReplacedValues{};
}
