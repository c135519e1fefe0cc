// What the files of the code-generation host share: its state, the
// variables it sets for the children it starts, and the helpers of the
// project layout, toolchain, generate and rebuild steps.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "native/codegen_host.h"
#include "platform/process.h"

namespace codegen_detail {

struct HostState {
    const CodegenHostConfig* cfg = nullptr;
    std::string display = "Game";
    std::string cmake_target, exe_basename;
    std::string project_root, cli_path, game_toml, python, cmake, build_dir, exe_path, helper_path;
    std::string toolchain_bin, cli_toolchain_bin;
    bool ready = false;
    bool relaunch_is_helper = false;
    std::string wizard_bios;
    bool wizard_bios_explicit = false;
    std::vector<std::string> wizard_discs;
    int wizard_disc_count = 0;
    std::vector<std::string> disc_paths;
    CodegenDiscEntry roster[8] = {};
    int num_discs = 0;
    std::string loop_breaker_note, tc_repair_note;
    // Variables set for every child started afterwards (the activated
    // toolchain); the process's own environment is never changed.
    std::map<std::string, std::string> child_env;
    int child_silence_ms = 600000;
    CodegenZipExtractFn zip_extract = nullptr;
};
HostState& state();

// Passes one step's progress on to the caller's callback, when there is one.
inline void report(CodegenProgressFn progress, void* context, float fraction, const char* text) {
    if (progress) progress(context, fraction, text);
}

// A config text or its default.
const char* cfg_or(const char* value, const char* fallback);
const char* dispatch_marker();

// ---- Paths, files and processes ----
std::string join(const std::string& left, const std::string& right);
bool is_file(const std::string& p);
bool is_dir(const std::string& p);
bool exists_any(const std::string& p);
bool is_symlink(const std::string& p);
std::string dirname_of(const std::string& path);
std::string basename_of(const std::string& path);
bool mkdir_p(const std::string& path);
bool path_is_under_dir(const std::string& path, const std::string& dir);
// The first line without trailing blanks, tabs, CR and LF; empty when none.
std::string read_line_file(const std::string& path);
// Writes value and a line feed; an empty value deletes the file.
void write_line_file(const std::string& path, const std::string& value);
void remove_tree(const std::string& path);
// A fresh private folder "<parent>/<prefix>XXXXXX"; empty on failure.
std::string make_temp_dir(const std::string& parent, const std::string& prefix);
std::string temp_root();

// A variable as children see it: the host's own setting first, then the
// process environment. Null when unset.
const char* env_get(const char* name);
std::vector<std::string> child_environment();
// Runs argv to its end with the children's environment; 0 for no limit.
// With stdout_only the child's standard error goes to ours.
bool run_child(const std::vector<std::string>& argv, const std::string& cwd, int timeout_ms,
               PlatProcessResult* result, bool stdout_only = false);
// The first line a command prints on standard output (carriage returns
// dropped, at most 1099 characters), waiting for it at most 8 seconds;
// false when it printed none.
bool capture_first_line(const std::vector<std::string>& argv, std::string* out);
// PATH as children see it, searched for `name`.
std::string find_in_path(const std::string& name);

// ---- Project layout and setup files ----
bool discover_project_root();
bool looks_like_project_root(const std::string& dir, std::string* cli);
bool walk_up_for_project_root(const std::string& start);
bool try_release_layout(const std::string& start);
bool resolve_build_paths();
std::string absolutize_existing_file(const std::string& name);
void load_game_toml_disc_roster();
int host_persist_setup(void* user, const char* disc, const char* bios);
int host_persist_setup_discs(void* user, const char* const* discs, int count, const char* bios);
void host_clear_generate_stamp();
void write_project_toolchain_stamp(const std::string& bin);
void clear_project_toolchain_stamp();
void write_sidecar_near_exe(const std::string& exe_path, const std::string& name, const std::string& value);

// ---- Toolchain discovery and activation ----
std::vector<std::string> collect_toolchain_cache_bases();
std::string shared_cache_base();
bool pack_root_has_cmake_direct(const std::string& dir);
std::string resolve_toolchain_bin_under(const std::string& dir);
std::string unwrap_toolchain_pack_root(const std::string& dir);
bool resolve_toolchain_bin(std::string* out);
void activate_toolchain_path();
// Clears, resolves and activates; true when a pack was found.
bool refresh_toolchain();
std::string python_exe_under_py_root(const std::string& dir);
bool find_python();
bool find_cmake();

// ---- Health, versions and repair ----
// Where toolchain packs are published (settings): the service's web and
// release-interface hosts ("http(s)://host", empty when the setting is not
// such an address) and the repository ("owner/name", empty when unset or
// not of that form).
struct ReleaseService {
    std::string web_host, api_host, repository;
};
ReleaseService release_service();
bool program_runs(const std::string& program);
bool toolchain_bin_is_healthy(const std::string& bin);
bool host_portable_cmake_ready();
bool read_pack_version(const std::string& root, std::string* out);
int version_cmp(const char* a, const char* b);
bool min_version_off();
bool active_toolchain_meets_min();
void host_local_toolchain_version(char* out, int capacity);
int host_remote_toolchain_version(char* out, int capacity);
int host_toolchain_update_available(char* local, int local_size, char* remote, int remote_size);
void heal_broken_toolchain_pointers();
bool path_is_toolchain_latest_leaf(const std::string& path);
int host_toolchain_is_ready();
const char* host_toolchain_repair_note();

// ---- Installation ----
std::string version_tag_of(const std::string& pack_root);
int host_ensure_toolchain_with_progress(int mode, const char* zip, char* err, int err_size,
                                        CodegenProgressFn progress, void* context);
bool host_install_toolchain_from_zip(const std::string& zip, CodegenProgressFn progress, void* context,
                                     std::string* err);
bool host_download_and_install_toolchain(CodegenProgressFn progress, void* context, std::string* err);
bool activate_installed_pack_root(const std::string& dir);
// A pack under the data folder's older "tessary" cache becomes the shared
// base's "latest" when that holds none.
void migrate_legacy_tessary_toolchain();
bool link_dir(const std::string& link, const std::string& target);

// ---- Generate ----
struct CliTail {
    std::string last_line, last_error;
};
bool json_get_string(const std::string& text, const char* key, std::string* out, std::size_t keep = 63);
void handle_progress_line(const std::string& line, CodegenProgressFn progress, void* context);
void cli_tail_note(CliTail* tail, const std::string& line);
bool bios_backends_missing();
bool sources_missing_for(const char* marker);
const char* host_loop_breaker_note();
int host_prepare_generate(const char* disc, char* out, int out_size, char* err, int err_size,
                          CodegenProgressFn progress, void* context);

// ---- Deferred rebuild ----
bool write_deferred_rebuild_helper(bool pgo, const std::string& disc, std::string* err);
int host_rebuild_game(const char* disc, char* out, int out_size, char* err, int err_size,
                      CodegenProgressFn progress, void* context);
int host_pgo_optimize(const char* disc, char* out, int out_size, char* err, int err_size,
                      CodegenProgressFn progress, void* context);
// Starts the script with /bin/sh; its standard input is a pipe whose write
// end is returned in *hold_fd: the script waits until that end is closed
// (by the exit of this process). -1 on failure.
int start_deferred_script(const std::string& script, int* hold_fd, std::string* error);

// Copies text into a caller's buffer of `size` bytes (cut, terminated).
void copy_out(char* out, int size, const std::string& text);

}  // namespace codegen_detail
