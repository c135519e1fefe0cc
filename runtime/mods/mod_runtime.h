// The mod runtime's entry points for a session: start-up on the mods folder,
// the commit that turns the player's selection into the session's plan,
// resource preparation, prepared-plan reuse, netplay plan fingerprints and
// the preparation progress hooks.
#pragma once

#include "mods/mod_resolution.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace TessaryV4 {

// Progress of a launcher preparation: a fraction (negative while unknown)
// and a message; false asks the preparation to stop.
using ModPrepareProgress = std::function<bool(float fraction, const std::string& message)>;

// Resets the runtime, scans the mods folder, loads its state.toml and
// records the executable's digest. False (with *error) when the folder
// cannot be scanned or the selection cannot be loaded; the session then
// runs without mods.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id,
                            std::uint32_t boot_address, const std::filesystem::path& exe_image,
                            std::string* error);

// Commits the selection for a launch from `disc` ("" for none). True when
// the plan is ready, or when the runtime was never initialised.
bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error, bool allow_prepared);

// The launcher's commit: reports progress to `progress` on this thread and
// keeps a prepared plan for the launch that follows.
void mod_runtime_prepare_for_launcher(const std::filesystem::path& disc, std::string* error,
                                      ModPrepareProgress& progress);

// Brings the disc digest up to date and prepares the selection's media
// into the media cache.
bool mod_runtime_prepare_resources(const std::filesystem::path& disc, std::string* error);

// The start-up attempt to commit straight from a prepared plan; true only
// when a prepared plan was reused.
bool mod_runtime_try_prepare_cached(const std::filesystem::path& disc);

const std::string& mod_runtime_fingerprint();
const std::filesystem::path& mod_runtime_root();

// Netplay: the plan fingerprint the session's host announced ("" outside a
// session), this machine's portable fingerprint, and their comparison.
void mod_runtime_set_session_plan_fp(const std::string& fingerprint);
const std::string& mod_runtime_session_plan_fp();
std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path& disc, std::string* error);
std::string mod_runtime_plan_fingerprint_portable();
bool mod_runtime_verify_session_plan_fp(std::string* error);

// The lock that orders the runtime's state between the thread that
// commits and the launcher's readers; every entry point above takes it.
std::recursive_mutex& mod_runtime_mutex();

// Read-only views for the launcher and diagnostics (take the lock first
// when a commit may run on another thread).
struct ModRuntimeView {
    bool initialized = false;
    bool plan_installed = false;
    bool boot_applied = false;
    bool ticket_valid = false;
    bool catalog_valid = false;
    std::uint64_t generation = 0;
    std::string game_id;
    std::string last_error;
    std::string exe_sha256;
    std::string disc_sha256;
    std::filesystem::path stock_disc_path;
    const ModResolution* plan = nullptr;
    const ModResolution* last_resolution = nullptr;
    const std::map<std::uint32_t, std::vector<std::uint64_t>>* raw_write_index = nullptr;
    const std::map<std::uint32_t, std::vector<std::uint64_t>>* user_write_index = nullptr;
    const std::map<std::uint32_t, std::vector<std::uint64_t>>* raw_overlay_index = nullptr;
    const std::map<std::uint32_t, std::vector<std::uint64_t>>* user_overlay_index = nullptr;
};
ModRuntimeView mod_runtime_view();

// Counters of the start-up paths ("startup.plan_reuse",
// "startup.disc_hash", "startup.preload_hit", "startup.resolve",
// "startup.install"), as the plugin counter table the debug server lists
// holds them; 0 for a name never counted.
std::uint64_t mod_runtime_counter(const std::string& name);

// Root of the per-user media cache (created with mode 0700 when missing):
// LOCALAPPDATA when set, else $XDG_CACHE_HOME, else ~/.cache, joined with
// "tessary/imports".
std::filesystem::path mod_runtime_media_cache_root();

}  // namespace TessaryV4

extern "C" {
// The host's heartbeat for long disc-file reads; null removes it.
void mod_runtime_set_progress_hook(void (*hook)(void));
}
