// The code-generation host: finds the project sources beside the program,
// the translator's command line and a cmake/clang toolchain, regenerates the
// translated sources from the player's disc, schedules a rebuild that runs
// after the program has exited, and answers the setup self-check. The
// launcher reaches it through the plain offer record filled by apply.
#pragma once

#include <cstdint>
#include <string>

// The per-game constant record; a null or empty text means the default.
struct CodegenHostConfig {
    const char* display_name;             // "Game"
    const char* project_root_env;         // "TESSARY_PROJECT_ROOT"
    const char* build_dir_env;            // "TESSARY_BUILD_DIR"
    const char* force_setup_env;          // "TESSARY_FORCE_SETUP"
    const char* cli_relpath;              // "tessary/tessary_cli.py"
    const char* root_marker_relpath;      // "game.toml"
    const char* config_relpath;           // "game.toml"
    const char* dispatch_marker_relpath;  // "generated/SLUS_926.05_dispatch.c"
    const char* build_dir_name;           // "build" when searching, "build-release" when none exists
    const char* cmake_target;             // required
    const char* exe_basename;             // required
    const char* build_hint;               // never read by the host
    const char* rebuild_hint;
    const char* generate_only_hint;
};

using CodegenProgressFn = void (*)(void* context, float fraction, const char* text);
// Generate, rebuild and PGO jobs: (disc, output, its size, error, its size,
// progress, context) -> 1 on success.
using CodegenJobFn = int (*)(const char* disc, char* out, int out_size, char* err, int err_size,
                             CodegenProgressFn progress, void* context);

// One disc of the set the configuration lists (same layout as the
// launcher's disc record).
struct CodegenDiscEntry {
    std::int32_t number;
    const char* label;
    const char* path;
};

// What apply hands to the launcher; the program copies it into the
// launcher's game description. Members apply does not set keep their value.
struct CodegenLauncherOffer {
    int codegen_enabled;
    int setup_required;
    int generate_required;
    int generate_available;
    int build_available;
    int rebuild_after_generate;
    int restart_after_build;
    CodegenJobFn prepare_generate;
    CodegenJobFn rebuild_game;
    CodegenJobFn pgo_optimize;
    const char* generate_title;
    const char* generate_progress_text;
    const char* generate_done_text;
    const char* generate_button_label;
    const char* generate_hint;
    const char* rebuild_progress_text;
    const char* rebuild_done_text;
    const char* pgo_progress_text;
    const char* pgo_done_text;
    int (*toolchain_is_ready)();
    int (*ensure_toolchain)(int mode, const char* zip, char* err, int err_size, CodegenProgressFn progress,
                            void* context);
    int (*toolchain_update_available)(char* local, int local_size, char* remote, int remote_size);
    const char* (*toolchain_repair_note)();
    int (*persist_setup)(void* user, const char* disc, const char* bios);
    void* persist_setup_user;
    const CodegenDiscEntry* disc_roster;
    int disc_roster_count;
    int (*persist_setup_discs)(void* user, const char* const* discs, int count, const char* bios);
};

// Resets the host's state for `cfg` and fills `info`; nothing happens when
// either is null or cfg lacks its cmake target or program name.
void tessary_codegen_host_apply(CodegenLauncherOffer* info, const CodegenHostConfig* cfg);

// 1 when the generated sources of a found project are incomplete; 0 for an
// unusable record or when no project root is found.
int tessary_codegen_host_sources_missing(const CodegenHostConfig* cfg);

// The `--setup-selfcheck` report as printed (one JSON object) and the exit
// status it ends with: 1 without a usable record or project root, 2 when
// the generated sources are missing, else 0.
int tessary_codegen_selfcheck_report(const CodegenHostConfig* cfg, std::string* out);

// Returns unless "--setup-selfcheck" is among argv[1..]; then prints the
// report on standard output and exits with its status.
void tessary_codegen_host_forward_if_built(const CodegenHostConfig* cfg, int argc, char** argv);

// After the launcher asked for a relaunch: remembers the disc and BIOS
// beside the program and starts the successor (the deferred rebuild script
// when this run wrote one, else `relaunch_path` with --launcher), then
// exits with 0. Returns 1 with a "tessary-codegen: " line on standard
// error when there is no path or the start failed.
int tessary_codegen_host_relaunch(const char* relaunch_path, const char* disc);
[[noreturn]] void tessary_codegen_host_relaunch_or_exit(const char* relaunch_path, const char* disc);

// Extracts a zip archive into an existing empty folder; false with a reason.
// The host fills it with the mod installer's archive reader; without one,
// toolchain zips cannot be installed.
using CodegenZipExtractFn = bool (*)(const std::string& zip, const std::string& folder, std::string* error);
void codegen_set_zip_extractor(CodegenZipExtractFn fn);

// How long the translator may stay silent before the generate job ends it
// (milliseconds; default ten minutes).
void codegen_set_child_silence_limit_ms(int ms);
