// Services the mod runtime calls but other parts of the program provide:
// the texture-pack install check, derived disc images, stock disc range
// digests, media preparation, launch-stage timing and the host's HUD draw
// callback. Each starts with a stand-in that refuses what it cannot do in
// one line (or does nothing), and the owner replaces it when it is part of
// the build.
#pragma once

#include "mods/mod_package_manager.h"
#include "mods/mod_runtime.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace TessaryV4 {

struct ModRuntimeSeams {
    // Is the texture pack of `feature` of `package` installed?
    bool (*texture_pack_installed)(const ModPackageManager& store, const ModPackage& package,
                                   const std::string& feature, std::string* message);
    // Builds or reuses the plan's derived disc image; `out` stays empty when
    // the plan derives none.
    bool (*materialize_derived_disc)(const ModPackageManager& store, const ModResolution& plan,
                                     std::filesystem::path& out, std::string* error);
    // Lowercase hex SHA-256 of `length` bytes of the stock disc from
    // `offset` in the units of `target`.
    bool (*disc_range_sha256)(const std::filesystem::path& disc, ModPatchTarget target, std::uint64_t offset,
                              std::uint64_t length, std::string& hex, std::string* error);
    // Runs the media preparers of the selection (only their probe step with
    // `probe_only`) and records their outputs in `store`.
    bool (*prepare_media)(ModPackageManager& store, const std::string& game_id,
                          const std::filesystem::path& disc, const std::filesystem::path& cache_root,
                          std::string* error, bool probe_only, const ModPrepareProgress& progress);
    // Launch-stage timing: begin returns a handle (null when not timed)
    // that end closes, with whether the stage succeeded.
    void* (*stage_begin)(int stage, const char* package, const char* feature);
    void (*stage_end)(void* handle, bool ok);
    // The host's HUD draw callback (null clears it); plug-in activation
    // clears it so that no drawing of the previous session survives.
    void (*set_hud_draw_cb)(void (*draw)(int width, int height, void* user), void* user);
};

ModRuntimeSeams& mod_runtime_seams();

// Stage numbers of the launch-timing ring used by the runtime.
enum ModLaunchStage : int {
    kModStageCommit = 2,
    kModStageDiscHash = 3,
    kModStagePrepareResources = 4,
    kModStageMediaProvider = 5,
    kModStageResolve = 6,
    kModStageOverlayVerify = 7,
    kModStageDerivedDisc = 8,
    kModStageSaveState = 9,
    kModStageBuildDiscIndex = 10,
    kModStageProviderNetplayCommit = 15,
};

}  // namespace TessaryV4
