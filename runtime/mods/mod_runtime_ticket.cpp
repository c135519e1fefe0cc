// Prepared plans: the catalogue of installed manifests, the dependency list
// a prepared plan is valid for, the ticket match, the start-up attempt from
// prepared content and the per-user media cache.

#include "disc/disc_content_digest.h"
#include "disc/disc_path_resolution.h"
#include "mods/mod_runtime_detail.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace TessaryV4 {

namespace fs = std::filesystem;

namespace mod_runtime_detail {

namespace {

// Folders count as well as files. Entry 4096 is still accepted and entry 4097 fails the walk.
constexpr std::size_t kMaxWalkEntries = 4096;

// Folders of the mods root that the program itself fills (texture dumps,
// derived discs): they say nothing about the selection, and dumps alone
// would push the tree past the walk's cap.
bool generated_folder(const fs::path& name) { return name == "texture-packs" || name == "cache"; }

// Visits the mods root recursively without entering linked folders or the
// generated folders; false past 4096 entries or on any error.
template <typename Visit>
bool walk_mods_root(const fs::path& root, Visit&& visit) {
    std::error_code ec;
    // A missing root counts as an empty tree and succeeds; only an error while looking for it
    // fails.
    if (!fs::exists(root, ec)) return !ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) return false;
    std::size_t entries = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        // Only direct children of the root are skipped, so a folder named "cache" inside a package
        // is still walked. Skipped folders do not count towards the cap.
        if (it.depth() == 0 && generated_folder(it->path().filename())) {
            it.disable_recursion_pending();
            continue;
        }
        if (++entries > kMaxWalkEntries) return false;
        if (!visit(*it)) return false;
    }
    // A failed increment turns the iterator into the end iterator, so the loop can stop without
    // reaching its own check; the error has to be tested here too.
    return !ec;
}

// A file's fingerprint for the dependency list: its size and modification
// time, so a launch that reuses a plan reads no file content.
bool stat_fingerprint(const fs::path& path, std::string& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // A file of 10 bytes modified at 5 s and 7 ns gives "size:10 mtime:5.7". The nanoseconds are
    // not padded, so the text is good for equality tests but not for ordering.
    out = "size:" + std::to_string(static_cast<long long>(st.st_size)) +
          " mtime:" + std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "." +
          std::to_string(static_cast<long long>(st.st_mtim.tv_nsec));
    return true;
}

bool record(PathDigests& out, const fs::path& path) {
    std::string fp;
    if (!stat_fingerprint(path, fp)) return false;
    out[path] = fp;
    return true;
}

}  // namespace

// Unlike the dependency list, this hashes file contents, so touching a manifest without changing
// it leaves its entry the same. A manifest that cannot be hashed fails the whole catalogue.
bool catalog_files(const RuntimeMods& mods, PathDigests& out) {
    out.clear();
    return walk_mods_root(mods.store.root, [&](const fs::directory_entry& entry) {
        if (entry.path().filename() != "manifest.toml") return true;
        std::string hex;
        if (!disc_content_sha256(entry.path(), hex, nullptr)) return false;
        out[entry.path()] = "sha256:" + hex;
        return true;
    });
}

// Collects the disc, its data file, the files of the mods tree, the active resources and the
// effective disc image. The map is keyed by path, so a file reached twice has one entry. On
// failure `out` may be partly filled and must not be used.
bool dependency_files(const RuntimeMods& mods, const fs::path& disc, PathDigests& out) {
    out.clear();
    if (!disc.empty() && !record(out, disc)) return false;
    if (!disc.empty()) {
        const fs::path source = resolve_disc_path(disc).data_file;
        if (!source.empty() && !record(out, source)) return false;
    }
    const bool walked = walk_mods_root(mods.store.root, [&](const fs::directory_entry& entry) {
        std::error_code ec;
        // Folders and other non-regular entries are passed over, and so is a file that vanished
        // after it was listed. Any other error fails the list.
        if (!entry.is_regular_file(ec)) return !ec || ec == std::errc::no_such_file_or_directory;
        return record(out, entry.path());
    });
    if (!walked) return false;
    for (const auto& [id, versions] : mods.store.packages) {
        (void)versions;
        const ModPackage* package = mods.store.selected_package(id);
        if (!package) continue;
        for (const ModResource& r : package->resource) {
            // A resource counts when its feature is on, whether chosen by the player or required
            // by another feature, and the resource itself is active. One without a path yet is
            // left out.
            const bool on = mods.store.feature_enabled(id, r.feature) ||
                            mods.store.feature_implicitly_enabled(id, r.feature);
            if (!on || !mods.store.feature_resource_active(id, r.feature, r.id)) continue;
            const fs::path path = mods.store.feature_resource_path(id, r.feature, r.id);
            if (!path.empty() && !record(out, path)) return false;
        }
    }
    if (!mods.effective_disc_path.empty() && !record(out, mods.effective_disc_path)) return false;
    return true;
}

// The flag, path and generation tests come first because they touch no files; the dependency walk
// and the media probe follow only when those pass.
bool prepared_ticket_matches(RuntimeMods& mods, const fs::path& disc) {
    if (!mods.ticket_valid || mods.boot_applied) return false;
    if (netplay_active() || !session_plan_fp().empty()) return false;
    if (disc != mods.stock_disc_path) return false;
    if (mods.ticket_generation != mods.generation) return false;
    PathDigests now;
    if (!dependency_files(mods, disc, now) || now != mods.ticket_dependencies) return false;
    // The probe records its outputs in the store it is given, so it runs on a copy. The paths it
    // finds are then compared with the live store's, and one difference is enough to reject the
    // ticket.
    ModPackageManager copy = mods.store;
    if (!mod_runtime_seams().prepare_media(copy, mods.game_id, disc, mod_runtime_media_cache_root(), nullptr, true,
                                           ModPrepareProgress{}))
        return false;
    for (const auto& [id, versions] : mods.store.packages) {
        (void)versions;
        const ModPackage* package = mods.store.selected_package(id);
        if (!package) continue;
        for (const ModResource& r : package->resource)
            if (mods.store.feature_resource_path(id, r.feature, r.id) != copy.feature_resource_path(id, r.feature, r.id))
                return false;
    }
    return true;
}

}  // namespace mod_runtime_detail

using namespace mod_runtime_detail;

// Returns an empty path when no base folder can be found. With only HOME=/home/u set, the result
// is /home/u/.cache/tessary/imports. A relative XDG_CACHE_HOME is ignored, since its meaning would
// depend on the working directory.
fs::path mod_runtime_media_cache_root() {
    fs::path base;
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local) {
        base = local;
    } else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            // The returned record is storage owned by the C library that a later lookup may
            // overwrite; the home path is copied into `base` before that can happen.
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (home && *home) base = fs::path(home) / ".cache";
    }
    if (base.empty()) return {};
    // Created for this user only, so nobody else can plant prepared media.
    fs::path dir = base;
    for (const char* part : {"tessary", "imports"}) {
        dir /= part;
        ::mkdir(dir.c_str(), 0700);
    }
    return dir;
}

// Holds the lock across the commit, which takes it again on the same thread; this is why the mutex
// is recursive.
bool mod_runtime_try_prepare_cached(const fs::path& disc) {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    RuntimeMods& mods = state();
    if (!mods.initialized || mods.boot_applied || netplay_active() || !session_plan_fp().empty()) return false;
    const bool saved = mods.probe_only;
    bool ok = false;
    try {
        {
            // A trial probe on a throwaway copy: when the media is not ready, the attempt ends
            // before the live store or probe_only is touched.
            ModPackageManager copy = mods.store;
            if (!mod_runtime_seams().prepare_media(copy, mods.game_id, disc, mod_runtime_media_cache_root(), nullptr,
                                                   true, ModPrepareProgress{}))
                return false;
        }
        // While this is set, installation may issue a ticket even though no launcher preparation
        // is running. Both the normal path and the handler put the saved value back, so it cannot
        // leak into later commits.
        mods.probe_only = true;
        ok = mod_runtime_commit(disc, nullptr, true);
        mods.probe_only = saved;
    } catch (...) {
        mods.probe_only = saved;
        mods.ticket_valid = false;
        return false;
    }
    // A successful commit is not enough: without a valid ticket the result is false and no preload
    // hit is counted.
    if (!ok || !mods.ticket_valid) return false;
    count("startup.preload_hit");
    return true;
}

}  // namespace TessaryV4
