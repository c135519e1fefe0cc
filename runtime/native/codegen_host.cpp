// The code-generation host's entry points: apply (state reset and the
// launcher offer with the host's texts, flags and jobs), the setup
// self-check report, the generated-sources query and the relaunch after the
// launcher asked for one.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/json_text.h"
#include "base/messages.h"
#include "native/codegen_detail.h"

using namespace codegen_detail;

namespace {

// These two members have no default, unlike the others that go through cfg_or, so each entry point
// that uses the record tests them before touching the state.
bool config_usable(const CodegenHostConfig* cfg) {
    return cfg != nullptr && cfg->cmake_target && *cfg->cmake_target && cfg->exe_basename &&
           *cfg->exe_basename;
}

int ensure_toolchain_cb(int mode, const char* zip, char* err, int err_size, CodegenProgressFn progress,
                        void* context) {
    return host_ensure_toolchain_with_progress(mode, zip, err, err_size, progress, context);
}

// A JSON string, quoted, so the report always parses.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    psx::json_append_escaped(out, text);
    return out + "\"";
}

// `overlay_cache = true` in the project's game.toml; the last such line wins.
bool overlay_cache_configured() {
    std::ifstream in(join(state().project_root, "game.toml"));
    std::string line;
    bool value = false;
    while (std::getline(in, line)) {
        std::size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // `i` stops at the end of the line at the latest, which compare accepts, so a short or
        // blank line simply fails to match.
        if (line.compare(i, 13, "overlay_cache") != 0) continue;
        i += 13;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Requiring "=" right after the name and blanks rejects longer keys such as
        // `overlay_cache_size = 1`.
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Only the first four characters of the value are compared, so `true # on` counts as true.
        // Any other value sets false and overrides an earlier true.
        value = line.compare(i, 4, "true") == 0;
    }
    return value;
}

}  // namespace

// Fills the offer in stages and returns at the first thing lacking: project root, translator,
// configuration file. Each early return leaves the later members as the caller set them, so the
// caller should start from a cleared record.
void tessary_codegen_host_apply(CodegenLauncherOffer* info, const CodegenHostConfig* cfg) {
    if (info == nullptr || !config_usable(cfg)) return;
    HostState& s = state();
    // The zip extractor and the silence limit are set through calls of their own, possibly before
    // apply, so they are carried across the reset. Any other setting that must survive a second
    // apply needs the same treatment.
    const CodegenZipExtractFn extract = s.zip_extract;
    const int silence = s.child_silence_ms;
    s = HostState{};
    s.zip_extract = extract;
    s.child_silence_ms = silence;
    // Only the pointer is kept, and hint texts from the record go into the offer uncopied, so the
    // record must outlive both.
    s.cfg = cfg;
    s.display = cfg_or(cfg->display_name, "Game");
    s.cmake_target = cfg->cmake_target;
    s.exe_basename = cfg->exe_basename;

    const char* force = std::getenv(cfg_or(cfg->force_setup_env, "TESSARY_FORCE_SETUP"));
    // Unset, empty or starting with "0" means off; any other text, even "no", forces the setup.
    const bool forced = force != nullptr && *force != '\0' && *force != '0';
    info->codegen_enabled = 1;
    auto require_setup = [&] {
        info->setup_required = 1;
        info->generate_required = 1;
    };
    // Without project sources there is nothing to regenerate, so setup is demanded only when
    // forced and no job is offered.
    if (!discover_project_root()) {
        if (forced) require_setup();
        return;
    }
    // A root without the translator can still be short of generated sources. Setup is then
    // demanded although no generate job is offered. The call also receives the path of the
    // translator's command line for later use.
    if (!looks_like_project_root(s.project_root, &s.cli_path)) {
        if (sources_missing_for(dispatch_marker()) || forced) require_setup();
        return;
    }
    s.game_toml = join(s.project_root, cfg_or(cfg->config_relpath, "game.toml"));
    if (s.game_toml.size() >= 1100 || !is_file(s.game_toml)) return;
    // host_prepare_generate refuses to run until this is set, so it comes only after the root, the
    // translator and the configuration file have been found.
    s.ready = true;
    refresh_toolchain();
    // The result is not needed here: host_prepare_generate searches again and can install a
    // toolchain if there is still no Python.
    find_python();

    info->persist_setup = host_persist_setup;
    info->persist_setup_user = nullptr;
    load_game_toml_disc_roster();
    // A roster is offered only for a set of two or more discs. It is lent from the host state, so
    // it stays valid only as long as that state is not reset.
    if (s.num_discs > 1) {
        info->disc_roster = s.roster;
        info->disc_roster_count = s.num_discs;
        info->persist_setup_discs = host_persist_setup_discs;
    }
    info->generate_available = 1;
    info->prepare_generate = host_prepare_generate;
    info->generate_title = "Generate BIOS + game C & rebuild";
    info->generate_progress_text = "Generating BIOS + game sources\xE2\x80\xA6";
    // The build folder decides between two offers: generate and rebuild, with the PGO and
    // toolchain functions, or generate only, with a hint to rebuild by hand.
    if (resolve_build_paths()) {
        info->generate_done_text = "Sources ready \xE2\x80\x94 building\xE2\x80\xA6";
        info->generate_button_label = "Generate & rebuild\xE2\x80\xA6";
        info->generate_hint =
            cfg_or(cfg->rebuild_hint,
                   "Uses your disc with the local tessary SDK to regenerate generated/, then quits "
                   "and rebuilds via a helper so the running program is not replaced under it.");
        info->build_available = 1;
        info->rebuild_game = host_rebuild_game;
        info->rebuild_after_generate = 1;
        info->restart_after_build = 1;
        info->rebuild_progress_text = "Scheduling rebuild\xE2\x80\xA6";
        info->rebuild_done_text =
            "Exiting for the rebuild \xE2\x80\x94 a helper will finish the build\xE2\x80\xA6";
        info->pgo_optimize = host_pgo_optimize;
        info->pgo_progress_text = "Scheduling FMV PGO optimize\xE2\x80\xA6";
        info->pgo_done_text = "Exiting for PGO train + rebuild\xE2\x80\xA6";
        info->toolchain_is_ready = host_toolchain_is_ready;
        info->ensure_toolchain = ensure_toolchain_cb;
        info->toolchain_update_available = host_toolchain_update_available;
        info->toolchain_repair_note = host_toolchain_repair_note;
    } else {
        info->generate_done_text = "Sources generated. Rebuild manually, then relaunch.";
        info->generate_button_label = "Generate sources\xE2\x80\xA6";
        info->generate_hint =
            cfg_or(cfg->generate_only_hint,
                   "Regenerates generated/ with the local tessary SDK. Build dir could not be "
                   "resolved \xE2\x80\x94 rebuild manually, then relaunch.");
    }
    // Must come after the hints are set above, because the loop warning replaces the ordinary
    // hint. A forced setup keeps the ordinary one, since the player asked for the setup.
    if (sources_missing_for(dispatch_marker())) {
        require_setup();
        if (!forced) {
            if (const char* note = host_loop_breaker_note()) info->generate_hint = note;
        }
        return;
    }
    if (forced) {
        require_setup();
        return;
    }
    // Reached only when the sources are complete and setup is not forced. Dropping the stamp keeps
    // files that go missing later from being blamed on this generation.
    host_clear_generate_stamp();
}

int tessary_codegen_host_sources_missing(const CodegenHostConfig* cfg) {
    if (!config_usable(cfg)) return 0;
    HostState& s = state();
    // dispatch_marker() takes no argument, so the record has to be in the state before it is
    // called. A project root found earlier is reused without a new search.
    s.cfg = cfg;
    if (s.project_root.empty() && !discover_project_root()) return 0;
    return sources_missing_for(dispatch_marker()) ? 1 : 0;
}

int tessary_codegen_selfcheck_report(const CodegenHostConfig* cfg, std::string* out) {
    out->clear();
    if (!config_usable(cfg)) {
        *out = "{\"error\": \"no codegen host config linked\"}\n";
        return 1;
    }
    HostState& s = state();
    s.cfg = cfg;
    s.display = cfg_or(cfg->display_name, "Game");
    if (s.project_root.empty() && !discover_project_root()) {
        *out = "{\"error\": \"project root not found\"}\n";
        return 1;
    }
    // The two parts are checked separately, not through sources_missing_for, so that the report
    // can say which one is absent.
    const bool dispatch_present = is_file(join(s.project_root, dispatch_marker()));
    const bool backends_present = !bios_backends_missing();
    const bool missing = !dispatch_present || !backends_present;
    const bool overlay = overlay_cache_configured();
    // Cleared first so that `toolchain_note` shows only what the checks below put there.
    s.tc_repair_note.clear();
    refresh_toolchain();
    const bool ready = host_portable_cmake_ready();
    const char* tf[2] = {"false", "true"};
    // The values are finished JSON: texts pass through json_string, while true, false and null
    // stay bare. A new text entry needs the same quoting or the report stops parsing.
    const std::vector<std::pair<const char*, std::string>> keys = {
        {"display_name", json_string(s.display)},
        {"project_root", json_string(s.project_root)},
        {"expected_bios_stem", "\"\""},
        {"expected_bios_id", "\"\""},
        {"expected_bios_crc32", "null"},
        {"game_dispatch", json_string(dispatch_marker())},
        {"game_dispatch_present", tf[dispatch_present]},
        {"bios_backends_present", tf[backends_present]},
        {"sources_missing", tf[missing]},
        {"overlay_cache_configured", tf[overlay]},
        {"toolchain_ready", tf[ready]},
        {"toolchain_note", json_string(s.tc_repair_note)},
    };
    *out = "{\n";
    for (std::size_t i = 0; i < keys.size(); ++i)
        *out += std::string("  \"") + keys[i].first + "\": " + keys[i].second +
                (i + 1 < keys.size() ? ",\n" : "\n");
    *out += "}\n";
    return missing ? 2 : 0;
}

void tessary_codegen_host_forward_if_built(const CodegenHostConfig* cfg, int argc, char** argv) {
    bool asked = false;
    // Starts at 1 because argv[0] is the program's name. A null array or null entries are
    // tolerated.
    for (int i = 1; i < argc && argv; ++i)
        if (argv[i] && std::strcmp(argv[i], "--setup-selfcheck") == 0) asked = true;
    if (!asked) return;
    std::string report;
    const int status = tessary_codegen_selfcheck_report(cfg, &report);
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    std::exit(status);
}

int tessary_codegen_host_relaunch(const char* relaunch_path, const char* disc) {
    HostState& s = state();
    if (relaunch_path == nullptr || *relaunch_path == '\0') {
        psx_line_err("tessary-codegen: relaunch requested but no path");
        return 1;
    }
    // With a deferred rebuild `relaunch_path` is the helper script, so the program's own path is
    // preferred; otherwise the settings files would land beside the script.
    const std::string anchor = !s.exe_path.empty() ? s.exe_path : relaunch_path;
    // The choices are written before the successor is started, so it can find them as soon as it
    // runs. An empty disc leaves existing disc.cfg files untouched.
    if (disc && *disc) {
        write_sidecar_near_exe(anchor, "disc.cfg", disc);
        write_line_file("disc.cfg", disc);
        if (!s.project_root.empty()) write_line_file(join(s.project_root, "disc.cfg"), disc);
    }
    std::string bios;
    if (!s.wizard_bios.empty()) bios = absolutize_existing_file(s.wizard_bios);
    // An explicit choice of no BIOS blanks each bios.cfg, the build folder's included. An old path
    // left in one of them would otherwise be picked up again, whereas host_prepare_generate passes
    // over an empty file.
    if (bios.empty() && s.wizard_bios_explicit && s.wizard_bios.empty()) {
        write_sidecar_near_exe(anchor, "bios.cfg", "");
        write_line_file("bios.cfg", "");
        if (!s.project_root.empty()) write_line_file(join(s.project_root, "bios.cfg"), "");
        if (!s.build_dir.empty()) write_line_file(join(s.build_dir, "bios.cfg"), "");
    } else {
        // With no choice made, or a chosen file that has vanished, the last saved BIOS is used,
        // from the current folder first and then the project root. If neither names an existing
        // file, nothing is written.
        if (bios.empty()) {
            bios = absolutize_existing_file(read_line_file("bios.cfg"));
            if (bios.empty() && !s.project_root.empty())
                bios = absolutize_existing_file(read_line_file(join(s.project_root, "bios.cfg")));
        }
        if (!bios.empty()) {
            s.wizard_bios = bios;
            write_sidecar_near_exe(anchor, "bios.cfg", bios);
            write_line_file("bios.cfg", bios);
            if (!s.project_root.empty()) write_line_file(join(s.project_root, "bios.cfg"), bios);
        }
    }
    std::string error;
    if (s.relaunch_is_helper) {
        psx_line_err("tessary-codegen: starting deferred rebuild helper");
        int hold = -1;
        if (start_deferred_script(relaunch_path, &hold, &error) < 0) {
            psx_line_err("tessary-codegen: cannot start the rebuild helper (%s)", error.c_str());
            return 1;
        }
        // The write end stays open until this process ends; the script
        // reads its end of the pipe until then.
        std::fflush(nullptr);
        std::exit(0);
    }
    psx_line_err("tessary-codegen: relaunching %s", relaunch_path);
    PlatDetachedOptions o;
    o.argv = {relaunch_path, "--launcher"};
    o.working_dir = s.project_root;
    // A failed start returns instead of exiting, so the caller still decides what happens to the
    // running program.
    if (plat_spawn_detached_with(o, &error) < 0) {
        psx_line_err("tessary-codegen: cannot start %s (%s)", relaunch_path, error.c_str());
        return 1;
    }
    std::fflush(nullptr);
    std::exit(0);
}

void tessary_codegen_host_relaunch_or_exit(const char* relaunch_path, const char* disc) {
    // A successful relaunch exits inside the call, so only the failure status 1 ever reaches this
    // exit.
    std::exit(tessary_codegen_host_relaunch(relaunch_path, disc));
}
