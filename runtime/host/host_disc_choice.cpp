// The host's disc choice: the order of sources, the warnings and refusals, the dialog loop with
// "disc.cfg", the roster facts taken from the game description and the path mounted for a session.

#include "host/host_disc_choice.h"

#include <cstdio>
#include <system_error>

#include "base/messages.h"
#include "disc/disc_choice.h"
#include "disc/disc_content_digest.h"
#include "disc/disc_text.h"
#include "host/host_path_exists.h"
#include "host/host_runtime_files.h"
#include "host/host_warning.h"
#include "mods/mod_disc_path.h"

namespace fs = std::filesystem;

// Settles which disc image a run uses and turns away those it cannot use.
// host_disc_choice_configure has to run first, because it loads the required content lists and the
// netplay flag that validation reads. resolve_disc_for_runtime then normalizes each candidate and
// hands it to validate_disc_for_launch; a refused command-line disc ends the search, while a
// refused disc from the settings or disc.cfg lets the next source try. session_disc_path may
// finally put a mod's disc in place of the chosen one for mounting.
std::string s_picker_game_name = "Tessary";

namespace {

using host_path_exists::exists_any;

// What a player whose disc was refused does next.
constexpr const char* kGiveTheDisc =
    "Give your game disc's .cue sheet (with its track files beside it), or its .bin, .iso or .chd image, "
    "with --disc or in the launcher.";

// Makes the roster key from the file name alone, so "Game.cue" and "game.bin" both give "GAME"
// whatever their directories.
std::string upper_stem(const fs::path& p) { return uppercase_ascii(p.stem().string()); }

}  // namespace

void host_disc_choice_configure(const TessaryV4::GameConfig& game, bool netplay) {
    // Emptied first so that a second call leaves no entries from an earlier game description.
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    for (std::size_t i = 0; i < game.discs.size(); ++i) {
        const std::string key = upper_stem(game.discs[i]);
        // The per-disc lists may be shorter than the disc list or hold blanks; such a disc simply
        // gets no entry.
        if (i < game.disc_serials.size() && !game.disc_serials[i].empty())
            g_disc_serials[key] = game.disc_serials[i];
        if (i < game.netplay_required_disc_fps.size() && !game.netplay_required_disc_fps[i].empty())
            g_disc_netplay_fps[key] = game.netplay_required_disc_fps[i];
    }
    // Back to defaults before the fields are set, so nothing from an earlier configuration
    // survives.
    g_netplay_disc_expect = {};
    g_netplay_disc_expect.require_full_cue = game.netplay_require_cue;
    g_netplay_disc_expect.track_count = game.netplay_required_tracks;
    g_netplay_disc_expect.check_leadout = game.netplay_has_required_leadout_lba;
    g_netplay_disc_expect.leadout_lba = static_cast<std::uint32_t>(game.netplay_required_leadout_lba);
    g_netplay_disc_expect.toc_fingerprint = game.netplay_required_disc_fp;
    g_disc_choice_netplay = netplay;
    TessaryV4::required_disc_sha256() = game.required_disc_sha256;
    TessaryV4::required_disc_fps() = game.required_disc_fps;
    // An unnamed game keeps the title already in place.
    if (!game.name.empty()) s_picker_game_name = game.name;
}

bool validate_disc_for_launch(const fs::path& disc, const std::string& expected_serial,
                              const fs::path& given) {
    std::string error;
    // The content requirement comes before the format checks, and its failure is reported as a
    // message line, without the launcher's warning box.
    if (!TessaryV4::required_disc_content_matches(disc, TessaryV4::required_disc_sha256(), &error,
                                                  TessaryV4::required_disc_fps())) {
        psx_message("%s", error.c_str());
        return false;
    }
    // The verdict is tested from worst to mildest: not opened, no volume, unreadable parts, wrong
    // serial. The serial comes last because it is the one finding that can still end in true.
    const DiscImageVerdict v = validate_disc_image(disc, expected_serial);
    if (!v.opened) {
        launcher_warning("Disc Image Not Found",
                         v.message + "\n\n" + kGiveTheDisc + "\n\nSelected path:\n" + disc.string());
        return false;
    }
    if (!v.iso_header) {
        // No disc header at all: no BIOS boots this, so it is refused now
        // rather than after the window opens.
        std::string name = disc.string();
        std::error_code ec;
        // When the player gave a track file, this names it along with the sheet it was read
        // through. If the two paths cannot be compared, equivalent returns false and both are
        // named as well.
        if (!given.empty() && !fs::equivalent(given, disc, ec))
            name = fs::absolute(given, ec).string() + " (read through " + disc.string() + ")";
        launcher_warning("Disc Image Refused",
                         name +
                             " has no ISO 9660 volume, so it cannot be booted: it is not "
                             "a PlayStation disc image, or it is damaged.\n\n" +
                             kGiveTheDisc);
        return false;
    }
    if (v.unreadable) {
        // Part of the disc cannot be read, so it cannot be played.
        launcher_warning("Disc Image Refused", v.message + "\n\n" + kGiveTheDisc);
        return false;
    }
    if (!v.serial_ok) {
        // Players may run another release on purpose, but every seat of a
        // netplay match must run the disc the game is made for.
        if (g_disc_choice_netplay) {
            launcher_warning(
                "Disc Image Refused",
                v.message +
                    "\n\nNetplay needs the disc this game is made for on every seat, so this image "
                    "is not used.");
            return false;
        }
        launcher_warning(
            "Disc Image Warning",
            v.message +
                "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it "
                "anyway.");
    }
    return true;
}

fs::path resolve_disc_for_runtime(const fs::path& configured, const char* cli_disc,
                                  const std::string& expected_serial, const char* argv0) {
    // An empty argument counts as none. The raw argument is also passed as `given`, so that a
    // warning can name what was typed and not just the normalized path.
    if (cli_disc && *cli_disc) {
        const fs::path d = normalize_disc_path_for_launch(fs::path(cli_disc));
        return validate_disc_for_launch(d, expected_serial, fs::path(cli_disc)) ? d : fs::path();
    }
    // The disc the settings name and the one disc.cfg remembers are often
    // the same file: one refused is refused once.
    fs::path refused;
    if (!configured.empty()) {
        fs::path d = configured;
        if (!d.is_absolute()) {
            const fs::path r = resolve_existing_runtime_path(d.string().c_str(), argv0);
            // If the lookup finds nothing, the relative path stays as it is and is tried against
            // the working directory.
            if (!r.empty()) d = r;
        }
        d = normalize_disc_path_for_launch(d);
        // A configured disc that no longer exists is passed over without a warning; only one that
        // exists gets validated.
        if (exists_any(d)) {
            if (validate_disc_for_launch(d, expected_serial)) return d;
            refused = d;
        }
    }
    if (const fs::path m = read_cached_path(argv0, "disc.cfg"); !m.empty()) {
        const fs::path d = resolve_persisted_disc_path(m, exe_dir_from_argv(argv0));
        std::error_code ec;
        // Compares the files themselves, not their spelling, so one disc reached by two paths is
        // not warned about twice. With the error code, a missing file gives false instead of an
        // exception.
        const bool again = !refused.empty() && !d.empty() && fs::equivalent(d, refused, ec);
        if (!d.empty() && !again && exists_any(d) && validate_disc_for_launch(d, expected_serial)) return d;
    }
    const std::string title =
        "Select " + s_picker_game_name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    // Pairs of label and pattern, each ended by a null, with the literal's own terminator closing
    // the list. It must stay a char array: building a std::string from it would stop at the first
    // null.
    static const char kFilter[] =
        "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)\0*.cue;*.bin;*.img;*.iso;*.car;*.chd\0"
        "All Files (*.*)\0*.*\0";
    for (;;) {
        fs::path p;
        // The only way out without a disc: when no file is picked the result is empty. A refused
        // file brings the dialog back.
        if (!pick_runtime_file(title.c_str(), kFilter, p, "--disc")) return {};
        const fs::path d = normalize_disc_path_for_launch(p);
        if (validate_disc_for_launch(d, expected_serial)) {
            // Only a disc picked in the dialog is remembered; one from the command line or the
            // settings leaves disc.cfg alone.
            write_cached_path(argv0, "disc.cfg", d);
            return d;
        }
    }
}

std::string session_disc_path(const fs::path& stock) {
    const fs::path& e = TessaryV4::mod_runtime_effective_disc_path();
    if (e.empty()) return stock.string();
    psx_message_out("stock disc remains %s; mounting private mod cache %s", stock.string().c_str(),
                    e.string().c_str());
    return e.string();
}
