// The mod runtime's record, its start-up on the mods folder, the commit of
// the player's selection for a launch and resource preparation.

#include "mods/mod_runtime.h"

#include "base/messages.h"
#include "core/direct_gate.h"
#include "disc/disc_content_digest.h"
#include "mods/mod_commands.h"
#include "mods/mod_disc.h"
#include "mods/mod_disc_path.h"
#include "mods/mod_hooks_detail.h"
#include "mods/mod_interface.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_detail.h"
#include "mods/mod_runtime_detail.h"

#include <atomic>
#include <system_error>

namespace TessaryV4 {

namespace mod_runtime_detail {

// Holds the one runtime record and carries it from start-up to launch. mod_runtime_initialize
// clears the record, loads the store from the mods folder and notes digests of the catalog files.
// mod_runtime_commit checks those digests again, then either reuses a prepared plan or hashes the
// disc, prepares resources, resolves the selection and installs the result.
// mod_runtime_prepare_for_launcher runs the same commit ahead of time with progress reporting.
// Until initialization succeeds, a commit installs nothing and reports success once the
// required-disc check passes.
RuntimeMods& state() {
    static RuntimeMods mods;
    return mods;
}

// The globals are copies of record fields, so code that changes initialized, boot_applied or
// boot_address must call this again or they go stale. The watch is on only between initialization
// and the moment the boot patches are marked applied.
void mod_dispatch_watch_update(const RuntimeMods& mods) {
    g_psx_mod_dispatch_watch = mods.initialized && !mods.boot_applied;
    g_psx_mod_dispatch_watch_phys = mods.boot_address;
    psx_direct_gate_refresh();
}

std::string& session_plan_fp() {
    static std::string fp;
    return fp;
}

namespace {
// Borrowed, not owned, and separate for each thread: a callback set by the launcher's thread is
// not seen by work on another one.
thread_local const ModPrepareProgress* t_progress = nullptr;
}  // namespace

// The start-up paths count in the plugin counter table, which the debug
// server lists.
void count(const char* name) { psx_mod_counter_add(name, 1); }

std::atomic<void (*)(void)>& progress_hook() {
    static std::atomic<void (*)(void)> hook{nullptr};
    return hook;
}

// Without a stage_begin seam the handle stays null, and the destructor then reports nothing.
TimedStage::TimedStage(int stage, const char* package, const char* feature)
    : handle_(mod_runtime_seams().stage_begin ? mod_runtime_seams().stage_begin(stage, package, feature)
                                               : nullptr) {}

// Reports whatever ok holds when the scope ends, which is why successful paths set it before they
// return.
TimedStage::~TimedStage() {
    if (handle_ && mod_runtime_seams().stage_end) mod_runtime_seams().stage_end(handle_, ok);
}

const ModPrepareProgress* active_progress() { return t_progress; }
void set_active_progress(const ModPrepareProgress* progress) { t_progress = progress; }

bool preparation_continues(float fraction, const char* message, std::string* error) {
    // Two tests are needed before the call, since the pointer may be null and the callback it
    // points to may be empty. With no callback, work goes on; only a callback that returns false
    // cancels.
    if (t_progress && *t_progress && !(*t_progress)(fraction, message)) {
        if (error) *error = "Preparation canceled.";
        return false;
    }
    return true;
}

bool measured_disc_digest(const std::filesystem::path& disc, std::string& digest, std::string* message) {
    TimedStage stage(kModStageDiscHash);
    if (!disc.empty()) count("startup.disc_hash");
    stage.ok = disc_content_sha256(disc, digest, message);
    return stage.ok;
}

}  // namespace mod_runtime_detail

using namespace mod_runtime_detail;
namespace fs = std::filesystem;

std::recursive_mutex& mod_runtime_mutex() {
    // Recursive because mod_runtime_commit calls mod_runtime_prepare_resources while holding the
    // lock, and the launcher entry holds it around the commit. A plain mutex would deadlock on the
    // second lock.
    static std::recursive_mutex mu;
    return mu;
}

std::uint64_t mod_runtime_counter(const std::string& name) {
    const char* names[PSX_MOD_COUNTERS_MAX];
    std::uint64_t counts[PSX_MOD_COUNTERS_MAX];
    const std::uint64_t used = psx_mod_counters_snapshot(names, counts, nullptr, PSX_MOD_COUNTERS_MAX, nullptr);
    // The second bound keeps the loop inside the arrays should the reported count exceed their
    // size. A name that is not found reads as 0, just like one never counted.
    for (std::uint64_t i = 0; i < used && i < PSX_MOD_COUNTERS_MAX; ++i)
        if (name == names[i]) return counts[i];
    return 0;
}

namespace {

// A texture-pack folder name: every character but ASCII letters, digits,
// '_' and '-' becomes '_'; nothing at all becomes "game".
std::string texture_pack_folder(const std::string& game_id) {
    std::string out = game_id;
    for (char& c : out) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '-';
        // Works byte by byte: "AB.12" becomes "AB_12", and a character of two UTF-8 bytes becomes
        // two underscores. Different ids can therefore end in the same folder name.
        if (!keep) c = '_';
    }
    return out.empty() ? "game" : out;
}

// Gives every HD-texture feature of the game a pack folder under the mods
// root when its pack has no path yet, with its replacements and dumps
// folders. Failures are printed and skipped.
void set_up_texture_pack_folders(RuntimeMods& mods) {
    // The folder depends only on the game, so all packages given this default share one pack
    // folder.
    const fs::path relative = fs::path("texture-packs") / texture_pack_folder(mods.game_id);
    for (const auto& [id, versions] : mods.store.packages) {
        (void)versions;
        const ModPackage* package = mods.store.selected_package(id);
        if (!package) continue;
        bool targets_game = false;
        for (const ModTarget& t : package->target)
            if (t.game_id == mods.game_id || t.game_id == "*") targets_game = true;
        if (!targets_game) continue;
        for (const ModPlugin& plugin : package->plugin) {
            if (plugin.id != "psx.hd-textures") continue;
            const std::string& feature = plugin.feature;
            // A path already in effect, whether chosen, shipped or bound through a shared source,
            // is left alone.
            if (!mods.store.feature_resource_path(id, feature, "pack").empty()) continue;
            bool declared = false;
            for (const ModResource& r : package->resource)
                if (r.feature == feature && r.id == "pack" && (r.format == "directory" || r.format == "folder"))
                    declared = true;
            if (!declared) continue;
            std::string message;
            // Refuses a pack that draws on a shared source, in which case the feature is skipped
            // after the message.
            if (!mods.store.set_generated_feature_resource_default(id, feature, "pack", relative, &message)) {
                psx_message("texture pack folder: %s", message.c_str());
                continue;
            }
            const fs::path pack = mods.store.feature_resource_path(id, feature, "pack");
            for (const char* sub : {"replacements", "dumps"}) {
                std::error_code ec;
                // Folders that already exist are not an error, so repeating this at each start
                // does no harm.
                fs::create_directories(pack / sub, ec);
                if (ec) {
                    psx_message("texture pack folder: %s", ec.message().c_str());
                    // Leaves only the subfolder loop; the remaining plugins and packages are still
                    // handled.
                    break;
                }
            }
        }
    }
}

}  // namespace

bool mod_runtime_initialize(const fs::path& mods_root, const std::string& game_id, std::uint32_t boot_address,
                            const fs::path& exe_image, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    RuntimeMods& mods = state();
    clear_disc_request_provider();
    // The session that mounts a disc installs its resolver again.
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_options_identity("");
    // Counts attempts, not successes: a start that fails further down has still moved the
    // generation on.
    ++mods.generation;
    mods.ticket_valid = false;
    offline_selection().reset();
    mod_runtime_set_session_plan_fp("");

    mods.store.set_root(fs::path{});
    mod_hooks_detail::clear_function_entry_hooks();
    psx_mod_clear_function_replacements();
    mods.plan = ModResolution{};
    mods.last_resolution = ModResolution{};
    reset_live_option_overrides();
    mods.plan_installed = false;
    mods.raw_write_index.clear();
    mods.user_write_index.clear();
    mods.raw_overlay_index.clear();
    mods.user_overlay_index.clear();
    mods.game_id.clear();
    mods.last_error.clear();
    mods.exe_sha256.clear();
    mods.disc_sha256.clear();
    mods.stock_disc_path.clear();
    mods.effective_disc_path.clear();
    mods.boot_address = 0;
    // Stays false until the last steps, so a failed scan or state load leaves the runtime off
    // rather than half loaded.
    mods.initialized = false;
    mods.boot_applied = false;
    // Called after the flags and the address are cleared, which turns the watch off while the new
    // state is being built.
    mod_dispatch_watch_update(mods);
    clear_disc_additions(mods);
    mods.disc_patches_enabled = false;
    mods.disc_plan_rejected = false;

    mods.store.set_root(mods_root);
    mods.store.excluded_package_ids.clear();
    mods.game_id = game_id;
    // Keeps the low 29 bits, so the cached and uncached mirrors of an address compare equal:
    // 0x80010000 and 0xA0010000 both become 0x00010000.
    mods.boot_address = boot_address & 0x1FFFFFFFu;

    PathDigests first;
    // Digests taken before the scan are compared with a second set taken after loading. Only equal
    // sets show that the files held still while they were being read.
    const bool first_ok = catalog_files(mods, first);

    if (!mods.store.scan(&mods.last_error) || !mods.store.load_state(&mods.last_error)) {
        if (error) *error = mods.last_error;
        return false;
    }
    for (const std::string& note : mods.store.ignored_manifests)
        psx_message("mod manifest ignored: %s", note.c_str());
    for (const std::string& id : mods.store.dormant_selections())
        psx_message_out("mod selection kept but inactive: %s is not in this build's mod catalog", id.c_str());

    // Needs the scanned packages and the loaded selections, so it cannot run before both.
    set_up_texture_pack_folders(mods);

    // An unreadable executable does not stop the start. The digest stays empty, and the error is
    // cleared so that it does not surface later as the reason for something else.
    if (!disc_content_sha256(exe_image, mods.exe_sha256, &mods.last_error)) {
        mods.exe_sha256.clear();
        mods.last_error.clear();
    }

    mods.catalog.clear();
    // If either pass failed or the sets differ, the catalog is marked invalid and commits skip
    // their comparison with it.
    mods.catalog_valid = first_ok && catalog_files(mods, mods.catalog) && first == mods.catalog;
    mods.initialized = true;
    mod_dispatch_watch_update(mods);
    return true;
}

bool mod_runtime_prepare_resources(const fs::path& disc, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    RuntimeMods& mods = state();
    TimedStage stage(kModStagePrepareResources);
    if (!mods.initialized) {
        stage.ok = true;
        return true;
    }
    // Hashing is skipped when the record already holds a digest for this path, as it does after a
    // commit has just measured it. If that measurement failed, the digest is empty, so the disc is
    // hashed again here and the error is reported.
    if (!disc.empty() && (disc != mods.stock_disc_path || mods.disc_sha256.empty())) {
        std::string digest;
        if (!measured_disc_digest(disc, digest, &mods.last_error)) {
            if (error) *error = mods.last_error;
            return false;
        }
        mods.stock_disc_path = disc;
        mods.disc_sha256 = digest;
    }
    const ModPrepareProgress progress = active_progress() ? *active_progress() : ModPrepareProgress{};
    const bool ok = mod_runtime_seams().prepare_media(mods.store, mods.game_id, disc, mod_runtime_media_cache_root(),
                                                      &mods.last_error, mods.probe_only, progress);
    if (!ok && error) *error = mods.last_error;
    stage.ok = ok;
    return ok;
}

bool mod_runtime_commit(const fs::path& disc, std::string* error, bool allow_prepared) {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    RuntimeMods& mods = state();
    TimedStage stage(kModStageCommit);
    // Comes before the initialized test, so a required original disc is enforced even when the mod
    // runtime is off.
    if (!required_original_disc_matches(disc, error)) return false;
    mods.own_features_only = false;
    if (!mods.initialized) {
        stage.ok = true;
        return true;
    }
    clear_disc_additions(mods);
    if (!preparation_continues(-1.0f, "Checking selected content", error)) return false;

    if (mods.catalog_valid) {
        PathDigests now;
        // The packages in memory came from the files as they were at start-up. If these have
        // changed since, resolving would mix old manifests with new contents, so the commit stops.
        if (!catalog_files(mods, now) || now != mods.catalog) {
            mods.ticket_valid = false;
            mods.last_error = "Mod catalog changed after loading; reopen the launcher to rescan it.";
            if (error) *error = mods.last_error;
            return false;
        }
    }

    if (allow_prepared && prepared_ticket_matches(mods, disc)) {
        // A launch uses the ticket up, while a launcher preparation keeps it for the launch that
        // follows.
        if (!mods.launcher_prepare) mods.ticket_valid = false;
        // The session that starts next builds its hooks from the plan again.
        mod_hooks_detail::clear_function_entry_hooks();
        // The reused plan has to be applied to the new session's boot, so the watch is armed
        // again.
        mods.boot_applied = false;
        mod_dispatch_watch_update(mods);
        mods.last_error.clear();
        count("startup.plan_reuse");
        stage.ok = true;
        return true;
    }

    // Dropped before any new work, so a failure below cannot leave the old plan marked as
    // reusable.
    mods.ticket_valid = false;
    PreparedPlanInputs inputs;
    inputs.disc_path = disc;
    inputs.disc_path_empty = disc.empty();

    std::string digest;
    // A commit that does not allow a prepared plan always measures the disc. One that allows it
    // measures only with a disc given and outside probe-only mode.
    const bool wanted = !(allow_prepared && (disc.empty() || mods.probe_only));
    if (wanted) {
        std::string dropped;
        // The error text is dropped because resource preparation, seeing an empty digest, hashes a
        // given disc again and reports the failure itself.
        if (!measured_disc_digest(disc, digest, &dropped)) digest.clear();
    } else if (allow_prepared && !disc.empty() && mods.probe_only) {
        // A probe-only commit never hashes the disc, so without a reusable
        // plan it cannot go on; the caller's error text stays as it was.
        return false;
    }
    // Path and digest are stored together before preparation, which relies on the pair to avoid a
    // second hash.
    mods.stock_disc_path = disc;
    mods.disc_sha256 = digest;

    if (!mod_runtime_prepare_resources(disc, error)) return false;
    // Taken after preparation, so the record describes the files as that step left them.
    inputs.dependencies_ok = dependency_files(mods, disc, inputs.dependencies);

    ModResolution resolution;
    {
        TimedStage resolve(kModStageResolve);
        count("startup.resolve");
        resolution = mods.store.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256, false);
        resolve.ok = resolution.ok;
    }
    const bool ok = install_plan(mods, std::move(resolution), allow_prepared, !allow_prepared, error, &inputs);
    stage.ok = ok;
    return ok;
}

void mod_runtime_prepare_for_launcher(const fs::path& disc, std::string* error, ModPrepareProgress& progress) {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    RuntimeMods& mods = state();
    // The earlier callback and mark are put back afterwards, so this can run inside another
    // preparation without ending its progress reports.
    const ModPrepareProgress* previous_progress = active_progress();
    const bool previous_prepare = mods.launcher_prepare;
    set_active_progress(&progress);
    mods.launcher_prepare = true;
    // The result is not passed on; a caller learns of a failure through the error text and the
    // record.
    mod_runtime_commit(disc, error, true);
    mods.launcher_prepare = previous_prepare;
    set_active_progress(previous_progress);
}

// These return references into the live record, not copies, so a later initialization or commit
// can change what they show.
const std::string& mod_runtime_fingerprint() { return state().plan.fingerprint; }
const fs::path& mod_runtime_root() { return state().store.root; }
const fs::path& mod_runtime_effective_disc_path() { return state().effective_disc_path; }

ModRuntimeView mod_runtime_view() {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    const RuntimeMods& m = state();
    ModRuntimeView v;
    v.initialized = m.initialized;
    v.plan_installed = m.plan_installed;
    v.boot_applied = m.boot_applied;
    v.ticket_valid = m.ticket_valid;
    v.catalog_valid = m.catalog_valid;
    v.generation = m.generation;
    v.game_id = m.game_id;
    v.last_error = m.last_error;
    v.exe_sha256 = m.exe_sha256;
    v.disc_sha256 = m.disc_sha256;
    v.stock_disc_path = m.stock_disc_path;
    // The texts and flags above are copies, but the plan, the last resolution and the indexes are
    // pointers into the record. The record itself lives for the whole process, while their
    // contents change with the next start or commit.
    v.plan = &m.plan;
    v.last_resolution = &m.last_resolution;
    v.raw_write_index = &m.raw_write_index;
    v.user_write_index = &m.user_write_index;
    v.raw_overlay_index = &m.raw_overlay_index;
    v.user_overlay_index = &m.user_overlay_index;
    return v;
}

}  // namespace TessaryV4

extern "C" void mod_runtime_set_progress_hook(void (*hook)(void)) {
    // Takes no runtime lock; the hook is a single atomic pointer, and storing null removes it.
    TessaryV4::mod_runtime_detail::progress_hook().store(hook);
}
