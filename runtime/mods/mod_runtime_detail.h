// The mod runtime's one process-wide record and the helpers its source
// files share: timed stages, the progress check, catalogues, dependency
// lists and plan installation.
#pragma once

#include "mods/mod_package_manager.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_seams.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TessaryV4::mod_runtime_detail {

using SectorIndex = std::map<std::uint32_t, std::vector<std::uint64_t>>;
using PathDigests = std::map<std::filesystem::path, std::string>;

// A run of sectors appended after the disc: 2336-byte records (Mode 2
// subheader twice, 2048 user bytes, EDC, ECC area) from `first`.
struct DiscExtent {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    const std::uint8_t* sectors = nullptr;
};
// A CD-DA track of the plan's audio layout: PCM sectors, or a replay of the
// image from `source_lba` when `samples` is null.
struct AudioTrack {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    std::uint32_t source_lba = 0;
    const std::uint8_t* samples = nullptr;
};
// Bytes the runtime itself writes over the user stream (directory records
// of replaced files).
struct DerivedDiscPatch {
    std::uint64_t address = 0;
    std::vector<std::uint8_t> bytes;
};

struct RuntimeMods {
    ModPackageManager store{std::filesystem::path{}};
    ModResolution plan;
    ModResolution last_resolution;
    SectorIndex raw_write_index, user_write_index, raw_overlay_index, user_overlay_index;
    std::string game_id;
    std::string last_error;
    std::string exe_sha256;
    std::string disc_sha256;
    std::filesystem::path stock_disc_path;
    std::filesystem::path effective_disc_path;
    std::uint32_t boot_address = 0;
    std::uint64_t generation = 1;
    std::uint64_t ticket_generation = 0;
    PathDigests ticket_dependencies;
    bool ticket_valid = false;
    bool catalog_valid = false;
    PathDigests catalog;
    bool probe_only = false;
    bool launcher_prepare = false;
    bool initialized = false;
    bool plan_installed = false;
    bool boot_applied = false;
    bool own_features_only = false;
    // True only while the plan plugins' activation callbacks run.
    bool activating = false;

    // The disc side: additions made during activation, whether the drive
    // sees the plan yet, and whether a failed guard turned the plan off.
    std::vector<DiscExtent> extents;
    std::vector<std::unique_ptr<std::uint8_t[]>> extent_storage;
    std::uint32_t extent_start = 0;
    std::vector<AudioTrack> audio_tracks;
    std::vector<DerivedDiscPatch> derived_patches;
    bool disc_patches_enabled = false;
    bool disc_plan_rejected = false;
};

// Empties the extents, CD-DA tracks and directory patches that plugins made.
void clear_disc_additions(RuntimeMods& mods);
// Removes a plugin's disc change hook (every plan installation does).
void clear_disc_request_provider();
// Files a plan's disc writes and overlays under their sectors.
void build_disc_index_of(const ModResolution& plan, SectorIndex& raw_writes, SectorIndex& user_writes,
                         SectorIndex& raw_overlays, SectorIndex& user_overlays);
// Checks every disc write guard of `plan` against the sectors of `disc`
// (when it opens); false with the first mismatch in *error.
bool disc_write_guards_match(const ModResolution& plan, const std::filesystem::path& disc, std::string* error);

RuntimeMods& state();
// Tells the dispatcher whether, and for which address, mod_runtime_on_dispatch
// is wanted; called wherever initialized, boot_applied or boot_address change.
void mod_dispatch_watch_update(const RuntimeMods& mods);
std::string& session_plan_fp();
void count(const char* name);
// The host's heartbeat that long disc-file reads call; null when none.
std::atomic<void (*)(void)>& progress_hook();

// What a commit hands to installation so it can record a prepared plan.
struct PreparedPlanInputs {
    std::filesystem::path disc_path;
    PathDigests dependencies;
    bool disc_path_empty = false;
    bool dependencies_ok = false;
};

// One timed launch stage; `ok` is set by its owner on success.
class TimedStage {
public:
    explicit TimedStage(int stage, const char* package = nullptr, const char* feature = nullptr);
    ~TimedStage();
    TimedStage(const TimedStage&) = delete;
    TimedStage& operator=(const TimedStage&) = delete;
    bool ok = false;

private:
    void* handle_;
};

// Asks this thread's launcher callback whether to go on; false sets
// *error to "Preparation canceled.".
bool preparation_continues(float fraction, const char* message, std::string* error);
// This thread's launcher callback, null when none.
const ModPrepareProgress* active_progress();
void set_active_progress(const ModPrepareProgress* progress);

// Every manifest.toml under the mods root mapped to "sha256:" and its
// digest; false past 4096 entries or on any error.
bool catalog_files(const RuntimeMods& mods, PathDigests& out);
// The files a plan committed from `disc` depends on, each with a
// fingerprint that changes when the file is written.
bool dependency_files(const RuntimeMods& mods, const std::filesystem::path& disc, PathDigests& out);
bool prepared_ticket_matches(RuntimeMods& mods, const std::filesystem::path& disc);

// Makes `resolution` the committed plan, or leaves the plan as it was and
// returns false with last_error (and *error) set.
bool install_plan(RuntimeMods& mods, ModResolution resolution, bool record, bool strict, std::string* error,
                  const PreparedPlanInputs* inputs);
// Files the plan's disc writes and overlays under their sectors.
void build_disc_index(RuntimeMods& mods);

bool measured_disc_digest(const std::filesystem::path& disc, std::string& digest, std::string* message);

// True while a netplay session is active; no netplay session exists in this
// build yet.
inline bool netplay_active() { return false; }

}  // namespace TessaryV4::mod_runtime_detail
