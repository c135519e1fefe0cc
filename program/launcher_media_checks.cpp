// Disc, BIOS and memory-card checks the launcher calls, BIOS preparation,
// the raw-dump conversion and the input-source kinds. Each fills a plain
// record the launcher shows and never lets an exception reach it.

#include "program/launcher_media_checks.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <vector>

#include "base/ascii_text.h"
#include "base/crc32.h"
#include "base/messages.h"
#include "base/regular_file.h"
#include "core/fntrace.h"
#include "devices/memcard.h"
#include "disc/disc_choice.h"
#include "disc/disc_content_digest.h"
#include "disc/disc_identity.h"
#include "disc/disc_text.h"
#include "host/host_bios_choice.h"
#include "host/host_regional.h"
#include "host/host_runtime_files.h"
#include "native/bios_backend.h"
#include "native/bios_module.h"
#include "netplay/lobby_client.h"
#include "platform/process.h"
#include "program/field_text.h"

namespace fs = std::filesystem;

fs::path g_lnch_exe_dir;
std::string g_lnch_expected_serial;
// Means something only while g_lnch_has_crc is true; the launch context sets it to 0 otherwise.
std::uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
// Decides whether ae_disc_verify also judges the disc for netplay and publishes its fingerprint to
// the session and the lobby.
bool g_lnch_netplay_available = false;
bool g_lnch_can_regen = false;
// The last path given to ae_disc_verify. It is stored before any check, so it can name a disc that
// was then refused.
fs::path g_launcher_disc_path;

namespace {

// 512 KiB, the one BIOS image size accepted: 512 * 1024 = 524288.
constexpr std::uint64_t kBiosBytes = 524288;

// Copies with truncation to the field; the field always ends in a NUL.
using program_field_text::put_text;

// A null buffer or a size of zero or less is ignored, so callers can report an error without
// checking whether the launcher asked for its text. Longer text is cut to fit with its NUL.
void put_buffer(char* buf, int size, const char* text) {
    if (buf && size > 0) std::snprintf(buf, static_cast<std::size_t>(size), "%s", text);
}

// The folder set by the launch context wins; before one is set, the folder is worked out from
// argv[0].
fs::path exe_dir() {
    if (!g_lnch_exe_dir.empty()) return g_lnch_exe_dir;
    return exe_dir_from_argv(g_lnch_argv0);
}

std::string exe_dir_text() { return exe_dir().string(); }

// The built-in BIOS may run (the game allows it) and `path` holds exactly
// its image.
bool names_builtin_bios_image(const char* path) {
    PsxBiosBackend* builtin = psx_bios_bundled();
    if (!s_openbios_allowed || builtin == nullptr) return false;
    fs::path resolved = resolve_bios_path(path, g_lnch_argv0);
    if (resolved.empty()) resolved = path;
    // Compares backend pointers: the file counts only when the lookup by file gives the very
    // backend that is bundled, whatever the file is called.
    return bios_backend_for_file(resolved, nullptr, nullptr) == builtin;
}

// Judges a non-empty path. ae_bios_verify has zeroed the record, so an early return that sets only
// a message leaves accepted at 0. The checks run from cheap to costly: what the build can run,
// then the file and its size, then its contents and backend.
void bios_verify_chosen(const char* path, DoderoLauncherCBiosVerify* out) {
    const char* label = psx_expected_bios_label();
    const std::string exe_dir = exe_dir_text();
    const bool modules = psx_bios_module_supported(exe_dir.c_str()) != 0;
    const bool registry_empty = psx_bios_registry_count == 0;
    // True only when the build has no way to another BIOS: no rebuild, no modules, and a registry
    // that is not empty but offers nothing selectable. The file's size and CRC are then never
    // looked at.
    if (!g_lnch_can_regen && !modules && !registry_empty && !psx_bios_has_selectable()) {
        // A copy of the built-in BIOS's own image is no other BIOS: a game
        // runs on it when its settings or command line name it, so the
        // launcher that comes back from that game does not refuse it.
        if (names_builtin_bios_image(path)) {
            out->accepted = 1;
            put_text(out->message, "Using bundled OpenBIOS.");
            return;
        }
        out->accepted = 0;
        out->needs_prepare = 0;
        put_text(
            out->message,
            "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS "
            "field to play.");
        return;
    }
    const char* argv0 = g_lnch_argv0;
    fs::path resolved = resolve_bios_path(path, argv0);
    // With nothing resolved the raw text is tried, so the failed open below reports the missing
    // file.
    if (resolved.empty()) resolved = path;
    psx::RegularFile file;
    if (!file.open(resolved)) {
        put_text(out->message, "BIOS file not found.");
        return;
    }
    // Checked before reading, so a file of another length is never loaded. One of 524289 bytes is
    // refused just as a short one is.
    if (file.size() != kBiosBytes) {
        char text[160];
        std::snprintf(text, sizeof text, "BIOS must be exactly %lld bytes (got %lld). Use %s.",
                      static_cast<long long>(kBiosBytes), static_cast<long long>(file.size()), label);
        put_text(out->message, text);
        return;
    }
    std::vector<std::uint8_t> image(kBiosBytes);
    if (!file.read_at(0, image.data(), image.size())) {
        put_text(out->message, "Failed to read BIOS file.");
        return;
    }
    const std::uint32_t crc = crc32_compute(image.data(), image.size());
    // Assumed until a module id is found for the CRC. An image accepted through the registry keeps
    // this flag and the CRC message.
    out->unrecognised = 1;
    char text[160];
    // The build pins no retail image by name, so the name is empty.
    std::snprintf(text, sizeof text, "CRC32 %08X (this build pins %s, whose identity is not recorded here).",
                  crc, "");
    put_text(out->message, text);
    // With no backend registered there is nothing to match the image against, so the right size
    // and a complete read are enough.
    if (registry_empty) {
        out->accepted = 1;
        return;
    }
    // A backend already in the program runs this image, so it needs no preparation.
    if (bios_backend_for_file(resolved, nullptr, nullptr)) {
        out->accepted = 1;
        return;
    }
    // From here the image has no backend in the program. What follows decides whether it can get
    // one: by a module, by a rebuild or not at all.
    out->accepted = 0;
    // Ids are looked up by CRC and size together, and only where modules are supported. A null
    // model moves on to the rebuild and refusal cases.
    const char* model =
        modules ? psx_bios_module_known_id(crc, static_cast<std::uint32_t>(kBiosBytes)) : nullptr;
    if (model) {
        out->unrecognised = 0;
        // A module prepared earlier makes the BIOS usable now. Otherwise accepted stays 0 and
        // needs_prepare asks for ae_bios_prepare first.
        if (psx_bios_module_is_cached(resolved.string().c_str(), exe_dir.c_str())) {
            out->accepted = 1;
            out->needs_prepare = 0;
            std::snprintf(text, sizeof text, "%s (CRC OK, ready).", model);
        } else {
            out->needs_prepare = 1;
            std::snprintf(
                text, sizeof text,
                "%s (CRC OK). Prepare it once for this build (about a minute); then it is ready every "
                "launch.",
                model);
        }
        put_text(out->message, text);
    } else if (g_lnch_can_regen) {
        // Not accepted yet, but not final either: needs_prepare marks a BIOS that a rebuild can
        // add.
        out->needs_prepare = 1;
        put_text(out->message,
                 "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use "
                 "OpenBIOS).");
    } else {
        out->needs_prepare = 0;
        put_text(out->message,
                 "This BIOS is not compiled into this build and cannot be added to it. Use one this build "
                 "accepts, "
                 "or clear the field for OpenBIOS.");
    }
}

// Packs the launcher's callback and its user pointer into the single context pointer that the
// module code passes back.
struct PrepareProgress {
    DoderoLauncherCProgressFn fn;
    void* user;
};

// Unpacks the context and forwards the progress unchanged; a launcher that gave no callback is
// skipped.
void ae_bios_prepare_progress(void* context, float fraction, const char* text) {
    const auto* p = static_cast<const PrepareProgress*>(context);
    if (p && p->fn) p->fn(p->user, fraction, text);
}

}  // namespace

// Returns 0 only for a missing path or record. Otherwise it returns 1 and the answer is in
// verdict: 1 for accepted, 2 for a CRC or netplay mismatch, 3 for refused. Callers must read both,
// as the one-shot disc check does. It also updates the session's disc state, so it is more than a
// query.
int ae_disc_verify(const char* path, DoderoLauncherCDiscVerify* out) {
    if (!path || !*path || !out) return 0;
    try {
        g_launcher_disc_path = path;
        // Clears what an earlier disc left, so the early returns below need to set only the fields
        // that differ from zero.
        std::memset(out, 0, sizeof *out);
        // Before the game runs, a disc of another regional release is handed
        // to that release's executable, and one that matches no release of
        // the package is refused; without a catalog every disc is this
        // build's.
        if (!fntrace_is_game_started()) {
            // 1 means another release takes the disc, 0 lets this build go on checking, and any
            // other value refuses it. The hand-off also gets verdict 1, so regional_handoff must
            // be read to tell it from a disc this build accepts.
            const int regional = TessaryV4::regional::picked(path);
            if (regional == 1) {
                out->verdict = 1;
                out->regional_handoff = 1;
                return 1;
            }
            if (regional != 0) {
                out->verdict = 3;
                return 1;
            }
        }
        const fs::path disc(path);
        const std::string expected = expected_serial_for_disc(disc, g_lnch_expected_serial);
        TessaryV4::NetplayDiscExpect expect;
        if (g_lnch_netplay_available) expect = netplay_expect_for_disc(disc);
        // The CRC flag and the netplay expectation are passed only where they apply; a null
        // expectation leaves the netplay comparison out.
        const TessaryV4::DiscIdentity id =
            TessaryV4::identify_disc(disc, expected, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc,
                                     g_lnch_netplay_available ? &expect : nullptr);
        // When the disc gives no serial, the expected one is shown instead, so a filled serial
        // field is no proof that it was read from the disc.
        put_text(out->serial, id.serial.empty() ? expected : id.serial);
        put_text(out->region, id.region);
        out->recognised = id.iso_header ? 1 : 0;
        if (g_lnch_netplay_available) {
            out->track_count = id.track_count;
            out->netplay_ok = id.netplay_ok ? 1 : 0;
            put_text(out->fingerprint, id.toc_fingerprint);
            put_text(out->message, id.netplay_message);
            g_session_disc_fp = id.toc_fingerprint;
            // The session needs a fingerprint as well as a passing check, because players' discs
            // are compared by it.
            g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
            psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
        } else {
            // Without netplay there is nothing to fail, so the record says ok, while the session
            // state is cleared so that no earlier disc's fingerprint stays behind.
            out->netplay_ok = 1;
            g_session_disc_fp.clear();
            g_session_netplay_disc_ok = false;
        }
        // The order sets the priority: an unreadable or wrong disc gets 3 before its CRC is
        // considered. The serial counts only when one is expected, so a game without one accepts
        // any serial here.
        if (!id.opened || !id.iso_header || (id.has_expected_serial && !id.serial_matches)) {
            out->verdict = 3;
        } else if (id.verify_crc && id.crc_computed && id.crc32 != g_lnch_expected_crc) {
            // The right game by its serial, but with other contents. For example, a matching
            // serial with a different CRC gives 2, while a CRC that was not computed does not
            // count against the disc.
            out->verdict = 2;
        } else if (g_lnch_netplay_available) {
            // A disc that passed the checks above still gets 2 here when it fails the netplay
            // comparison.
            out->verdict = out->netplay_ok ? 1 : 2;
        } else {
            out->verdict = 1;
        }
        std::string why;
        // Runs last because it overrides any verdict reached above, and it takes back the netplay
        // approval in both the record and the session.
        if (!TessaryV4::required_original_disc_matches(disc, &why)) {
            out->verdict = 3;
            out->netplay_ok = 0;
            g_session_netplay_disc_ok = false;
            put_text(out->message, why);
        }
    } catch (...) {
        // An exception counts as a refusal. The function still returns 1, so the caller reads this
        // verdict instead of taking the check as not made.
        out->verdict = 3;
    }
    return 1;
}

// An empty path asks whether the program can run without a chosen BIOS; any other path goes to
// bios_verify_chosen. Returns 0 only without a record. The launcher stage requires the setup
// whenever accepted is 0.
int ae_bios_verify(const char* path, DoderoLauncherCBiosVerify* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    try {
        if (!path || !*path) {
            const PsxBiosBackend* bundled = psx_bios_bundled();
            char text[160];
            // Has to come before the next case, which would accept the bundled BIOS without
            // looking for its image file.
            if (s_openbios_allowed && bundled && bundled_bios_image_present(g_lnch_argv0).empty()) {
                // Checked before PLAY: without its image the run could not start.
                out->accepted = 0;
                std::snprintf(
                    text, sizeof text,
                    "The built-in BIOS %s is missing beside the program: reinstall, or pick a BIOS.",
                    bundled_bios_image_name().c_str());
                put_text(out->message, text);
            } else if (s_openbios_allowed && bundled) {
                out->accepted = 1;
                put_text(out->message, "Using bundled OpenBIOS.");
            } else if (s_openbios_allowed && psx_bios_registry_count == 0) {
                // No backend exists yet, but the rebuild will supply one, so an empty choice is
                // allowed.
                out->accepted = 1;
                std::snprintf(text, sizeof text,
                              "OpenBIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses "
                              "build-release/ after rebuild.",
                              psx_expected_bios_label());
                put_text(out->message, text);
            } else {
                // Either OpenBIOS is not allowed for this game, or it is allowed but not bundled
                // while other backends are registered. The player has to choose an image.
                out->accepted = 0;
                std::snprintf(text, sizeof text, "PlayStation BIOS required (%s).",
                              psx_expected_bios_label());
                put_text(out->message, text);
            }
            return 1;
        }
        bios_verify_chosen(path, out);
    } catch (const std::exception& e) {
        put_text(out->message, std::string("BIOS check failed: ") + e.what());
    } catch (...) {
        put_text(out->message, "BIOS check failed.");
    }
    return 1;
}

// A return of 1 means the record was filled, not that the card is good: a missing, unformatted or
// wrongly sized file returns 1 with valid at 0.
int ae_memcard_inspect(const char* path, DoderoLauncherCMemcard* out) {
    if (!path || !*path || !out) return 0;
    std::memset(out, 0, sizeof *out);
    MemcardSummary sum;
    memcard_summary_path(path, &sum);
    // A formatted card is exactly one card image long and starts with "MC".
    if (!sum.valid || sum.size != static_cast<std::int64_t>(MEMCARD_BYTES)) return 1;
    out->valid = 1;
    out->used_blocks = sum.used_entries;
    for (int i = 0; i < MEMCARD_DIR_ENTRIES; ++i) out->block_used[i] = sum.used[i];
    return 1;
}

// An empty path means there is no script. The launcher stage uses the same answer to decide
// whether to offer the conversion, so the offer and ae_prepare_disc agree. The error_code form
// turns a file system error into "no script" instead of an exception.
fs::path launcher_prepare_disc_script(const fs::path& exe_dir) {
    const fs::path script = exe_dir / "tools" / "prepare_disc.py";
    std::error_code ec;
    return fs::is_regular_file(script, ec) ? script : fs::path();
}

// Converts a raw dump by running the Python script and hands back the path of the image to launch.
// Returns 1 with result filled, or 0 with the reason in error when the caller gave a buffer for
// it. The call waits for the script to end.
int ae_prepare_disc(const char* source, char* result, int result_size, char* error, int error_size) {
    if (!source || !*source || !result || result_size <= 0) return 0;
    // Both texts are emptied first, so a failure never leaves an old path or message behind.
    result[0] = '\0';
    if (error && error_size > 0) error[0] = '\0';
    try {
        std::error_code ec;
        if (!fs::is_regular_file(source, ec)) {
            put_buffer(error, error_size, "Source dump not found.");
            return 0;
        }
        // Only the program's own tools folder: a script found in some folder
        // above the program could have been put there by anyone.
        const fs::path root = exe_dir();
        const fs::path script = launcher_prepare_disc_script(root);
        if (script.empty()) {
            put_buffer(error, error_size, "tools/prepare_disc.py not found near the executable.");
            return 0;
        }
        const fs::path out_dir = root / "vesk";
        // An existing folder is no error. Success is judged later by whether an image is there.
        fs::create_directories(out_dir, ec);
        psx_message("converting disc dump with %s", script.string().c_str());
        PlatProcessOptions run;
        run.argv = {"python3", script.string(), source, "--out-dir", out_dir.string()};
        PlatProcessResult ran;
        plat_process_run(run, &ran);
        // A script that never started, for example because python3 is absent, gives the same
        // message as one that failed.
        if (!ran.started || ran.exit_code != 0) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.",
                          ran.exit_code);
            put_buffer(error, error_size, text);
            return 0;
        }
        // These names must match what the script writes. The .cue is preferred because it
        // describes the track layout; the .bin serves when no .cue is there.
        fs::path image = out_dir / "Vesk Tourney (USA).cue";
        if (!fs::exists(image, ec)) image = out_dir / "Vesk Tourney (USA).bin";
        if (!fs::exists(image, ec)) {
            put_buffer(error, error_size, "prepare_disc finished but no .cue/.bin was written.");
            return 0;
        }
        const std::string launch = normalize_disc_path_for_launch(image).string();
        // The NUL needs a place too: with a 1024-byte result, 1023 characters fit and 1024 are
        // refused. Cutting the path instead would name a different file.
        if (launch.size() >= static_cast<std::size_t>(result_size)) {
            put_buffer(error, error_size, "The prepared image's path is too long.");
            return 0;
        }
        put_buffer(result, result_size, launch.c_str());
        return 1;
    } catch (const std::exception& e) {
        put_buffer(error, error_size, e.what());
        return 0;
    }
}

// Builds or loads the module for the chosen BIOS, so that a later ae_bios_verify can find it
// ready. Returns 1 once a backend was acquired, else 0 with the module code's reason in error.
int ae_bios_prepare(const char* bios_path, char* error, int error_size, DoderoLauncherCProgressFn progress,
                    void* user) {
    if (error && error_size > 0) error[0] = '\0';
    if (!bios_path || !*bios_path) {
        put_buffer(error, error_size, "No BIOS selected.");
        return 0;
    }
    const char* argv0 = g_lnch_argv0;
    fs::path resolved = resolve_bios_path(bios_path, argv0);
    if (resolved.empty()) resolved = bios_path;
    const std::string exe_dir = exe_dir_text();
    // Lives on this stack frame, so the callback registered with it must be removed before the
    // function returns.
    PrepareProgress ctx{progress, user};
    psx_bios_module_set_progress(ae_bios_prepare_progress, &ctx);
    char reason[256] = {};
    PsxBiosBackend* backend =
        psx_bios_module_acquire(resolved.string().c_str(), exe_dir.c_str(), 1, reason, sizeof reason);
    // Cleared before the result is looked at, so success and failure both leave no pointer to ctx
    // behind.
    psx_bios_module_set_progress(nullptr, nullptr);
    if (!backend) {
        put_buffer(error, error_size, reason);
        return 0;
    }
    // Reported here so that the bar ends full even if the module code reported no progress of its
    // own.
    if (progress) progress(user, 1.0f, "BIOS ready.");
    return 1;
}

// Sorts a device setting into 0 for none or empty, 1 for the keyboard and 2 for everything else.
// Case does not matter: "Keyboard" gives 1 and "NONE" gives 0.
int TessaryV4::launcher_source_from_device(const std::string& text) {
    const std::string word = trim_copy(text);
    if (word.empty() || psx::ascii_iequal(word, "none")) return 0;
    if (psx::ascii_iequal(word, "keyboard")) return 1;
    // Other text is not checked against the connected devices, so a misspelt "keybord" also gives
    // 2.
    return 2;
}
