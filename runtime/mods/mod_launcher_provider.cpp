// The write side of the launcher's mod provider and the table itself:
// installs and removals, enabling, version choice, option values, resource
// paths (with the texture-pack check), the quick list, and the commits the
// launcher runs before a launch. Every edit goes through `mutate`, which
// invalidates a prepared plan, saves state.toml and refreshes the preview.
#include "mods/mod_launcher_provider.h"

#include "base/messages.h"
#include "disc/disc_content_digest.h"
#include "mods/mod_launcher_provider_detail.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_detail.h"
#include "mods/mod_runtime_seams.h"
#include "mods/mod_texture_install.h"
#include "textures/hd_texture_install_check.h"

#include <functional>
#include <mutex>

namespace fs = std::filesystem;

namespace TessaryV4 {

namespace {

using namespace mod_runtime_detail;
using Lock = std::lock_guard<std::recursive_mutex>;
using Edit = std::function<bool(ModPackageManager& store, std::string& error)>;

int mutate(const Edit& edit) {
    Lock lock(mod_runtime_mutex());
    RuntimeMods& mods = state();
    // A failed edit invalidates a prepared plan as well.
    mods.ticket_valid = false;
    ++mods.generation;
    std::string error;
    if (!edit(mods.store, error) || !mods.store.save_state(&error)) {
        mods.last_error = error;
        return 0;
    }
    mods.last_resolution = mods.stock_disc_path.empty()
                               ? ModResolution{}
                               : mods.store.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256, true);
    mods.last_error.clear();
    return 1;
}

void refresh_catalog(RuntimeMods& mods) {
    mods.catalog.clear();
    mods.catalog_valid = catalog_files(mods, mods.catalog);
}

bool validate_pack(const std::string& path, const std::string& game_id, std::string* root,
                   std::string& error) {
    char pack_root[4096] = "";
    char message[1024] = "";
    if (gpu_hd_textures_validate_install(path.c_str(), game_id.c_str(), pack_root, sizeof pack_root, message,
                                         sizeof message) == 0) {
        error = message;
        return false;
    }
    if (root != nullptr) *root = pack_root;
    return true;
}

bool feature_enable_impl(ModPackageManager& store, const std::string& package, const std::string& feature,
                         bool enabled, std::string& error) {
    const ModFeature* f = store.selected_feature(package, feature);
    const ModPackage* p = store.selected_package(package);
    if (enabled && p != nullptr && !texture_install_check(store, *p, feature, error, false)) return false;
    if (f != nullptr && f->id == "legacy") return store.set_enabled(package, enabled, &error);
    return store.set_feature_enabled(package, feature, enabled, &error);
}

bool feature_set_option_impl(ModPackageManager& store, const std::string& package, const std::string& feature,
                             const std::string& option, const std::string& value, std::string& error) {
    const ModFeature* f = store.selected_feature(package, feature);
    if (f != nullptr && f->id == "legacy") return store.set_option(package, option, value, &error);
    const ModPackage* p = store.selected_package(package);
    if (option == "replacements" && value == "true" && p != nullptr) {
        for (const ModResource& r : p->resource) {
            if (r.feature != feature || r.texture_game_id.empty()) continue;
            if (!validate_pack(store.feature_resource_path(package, feature, r.id).string(),
                               r.texture_game_id, nullptr, error))
                return false;
        }
    }
    return store.set_feature_option(package, feature, option, value, &error);
}

int install(void*, const char* archive) {
    if (archive == nullptr) return 0;
    const int ok = mutate([&](ModPackageManager& store, std::string& error) {
        std::string id, version;
        if (!store.install_archive(fs::path(archive), &id, &version, &error)) return false;
        if (!store.scan(&error)) return false;
        refresh_catalog(state());
        return store.select_version(id, version, &error);
    });
    if (ok) return ok;
    // One line naming the file: the launcher shows it, standard error keeps it.
    Lock lock(mod_runtime_mutex());
    std::string name = fs::path(archive).filename().string();
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    std::string& error = state().last_error;
    error = "Cannot install " + name + ": " +
            (error.empty() ? std::string("the package could not be read") : error);
    psx_message("%s", error.c_str());
    return ok;
}

int remove(void*, const char* package, const char* version) {
    if (package == nullptr || version == nullptr) return 0;
    return mutate([&](ModPackageManager& store, std::string& error) {
        if (!store.remove_version(package, version, &error)) return false;
        refresh_catalog(state());
        return true;
    });
}

int enable(void*, const char* package, int enabled) {
    if (package == nullptr) return 0;
    return mutate([&](ModPackageManager& store, std::string& error) {
        return store.set_enabled(package, enabled != 0, &error);
    });
}

int select(void*, const char* package, const char* version) {
    if (package == nullptr || version == nullptr) return 0;
    return mutate([&](ModPackageManager& store, std::string& error) {
        return store.select_version(package, version, &error);
    });
}

int set_option(void*, const char* package, const char* option, const char* value) {
    if (package == nullptr || option == nullptr || value == nullptr) return 0;
    return mutate([&](ModPackageManager& store, std::string& error) {
        return store.set_option(package, option, value, &error);
    });
}

int feature_enable(void*, const char* package, const char* feature, int enabled) {
    if (package == nullptr || feature == nullptr) return 0;
    return mutate([&](ModPackageManager& store, std::string& error) {
        return feature_enable_impl(store, package, feature, enabled != 0, error);
    });
}

int feature_set_option(void*, const char* package, const char* feature, const char* option,
                       const char* value) {
    if (package == nullptr || feature == nullptr || option == nullptr || value == nullptr) return 0;
    return mutate([&](ModPackageManager& store, std::string& error) {
        return feature_set_option_impl(store, package, feature, option, value, error);
    });
}

int feature_resource_set_path(void*, const char* package, const char* feature, const char* resource,
                              const char* path) {
    if (package == nullptr || feature == nullptr || resource == nullptr || path == nullptr) return 0;
    return mutate([&](ModPackageManager& store, std::string& error) {
        std::string chosen = path;
        const ModPackage* p = store.selected_package(package);
        if (p != nullptr && !chosen.empty()) {
            for (const ModResource& r : p->resource) {
                if (r.feature != feature || r.id != resource || r.texture_game_id.empty()) continue;
                texture_install_status().clear();
                if (store.feature_option_value(package, feature, "replacements") == "false") continue;
                // A folder chosen above a pack is stored as the pack's own.
                if (!validate_pack(chosen, r.texture_game_id, &chosen, error)) return false;
            }
        }
        return store.set_feature_resource_path(package, feature, resource, fs::path(chosen), &error);
    });
}

int feature_set_quick(void*, const char* package, const char* feature, int visible) {
    if (package == nullptr || feature == nullptr) return 0;
    Lock lock(mod_runtime_mutex());
    std::string error;
    if (state().store.set_quick_visible(package, feature, visible != 0, &error)) return 1;
    state().last_error = error;
    return 0;
}

const char* last_error(void*) {
    Lock lock(mod_runtime_mutex());
    return state().last_error.c_str();
}

// The launcher's commit on the calling thread, reporting to `progress`
// (none when null).
int commit_with(const char* disc_text, const ModPrepareProgress* progress) {
    Lock lock(mod_runtime_mutex());
    RuntimeMods& mods = state();
    const fs::path disc = disc_text ? fs::path(disc_text) : fs::path();
    const ModPrepareProgress* previous_progress = active_progress();
    const bool previous_prepare = mods.launcher_prepare;
    set_active_progress(progress);
    mods.launcher_prepare = true;
    std::string error;
    const bool ok = mod_runtime_commit(disc, &error, true);
    mods.launcher_prepare = previous_prepare;
    set_active_progress(previous_progress);
    mods.last_error = ok ? std::string() : error;
    return ok ? 1 : 0;
}

int commit(void*, const char* disc) {
    Lock lock(mod_runtime_mutex());
    TimedStage stage(0);
    const int ok = commit_with(disc, nullptr);
    stage.ok = ok != 0;
    return ok;
}

int commit_with_progress(void*, const char* disc, int (*progress)(void*, float, const char*), void* context) {
    if (progress == nullptr) return commit_with(disc, nullptr);
    const ModPrepareProgress forward = [=](float fraction, const std::string& message) {
        return progress(context, fraction, message.c_str()) != 0;
    };
    return commit_with(disc, &forward);
}

// The launcher's commit before a netplay match starts: the title's own
// plan, a vanilla session when peers do not negotiate mods, else the plan
// the lobby's host listed. A refusal keeps the player in the lobby with
// the reason in the error slot.
int commit_netplay(void*, const char* disc_text) {
    Lock lock(mod_runtime_mutex());
    TimedStage stage(kModStageProviderNetplayCommit);
    RuntimeMods& mods = state();
    const fs::path disc = disc_text ? fs::path(disc_text) : fs::path();
    std::string error;
    if (!required_original_disc_matches(disc, &error)) {
        mods.last_error = error;
        return 0;
    }
    bool ok;
    if (psx_mod_netplay_profile() != nullptr)
        ok = mod_runtime_commit_netplay(disc, &error);
    else if (!mod_runtime_netplay_content_negotiation())
        ok = mod_runtime_clear_for_netplay(&error);
    else
        ok = mod_runtime_commit_for_netplay(disc, &error);
    mods.last_error = ok ? std::string() : error;
    stage.ok = ok;
    return ok ? 1 : 0;
}

int prepared_ready(void*, const char* disc) {
    Lock lock(mod_runtime_mutex());
    return prepared_ticket_matches(state(), disc ? fs::path(disc) : fs::path()) ? 1 : 0;
}

std::uint64_t revision(void*) {
    Lock lock(mod_runtime_mutex());
    return state().generation;
}

DoderoLauncherCModProvider& table() {
    namespace v = mod_provider_detail;
    static DoderoLauncherCModProvider provider{
        nullptr,
        v::package_count,
        v::package_get,
        v::option_get,
        v::choice_get,
        v::version_count,
        v::version_get,
        install,
        remove,
        enable,
        select,
        set_option,
        commit,
        last_error,
        v::feature_count,
        v::feature_get,
        v::feature_option_get,
        v::feature_choice_get,
        feature_enable,
        feature_set_option,
        v::diagnostic_count,
        v::diagnostic_get,
        nullptr,
        nullptr,
        commit_netplay,
        v::feature_resource_count,
        v::feature_resource_get,
        feature_resource_set_path,
        nullptr,
        nullptr,
        0,
        0,
        nullptr,
        nullptr,
        feature_set_quick,
        nullptr,
    };
    return provider;
}

}  // namespace

const DoderoLauncherCModProvider* mod_runtime_launcher_provider() {
    DoderoLauncherCModProvider& provider = table();
    provider.async_commit = 1;
    provider.plan_ready = prepared_ready;
    provider.revision = revision;
    provider.feature_set_quick = feature_set_quick;
    provider.commit_with_progress = commit_with_progress;
    return &provider;
}

void mod_runtime_set_hide_hidden_features(bool hide) { table().conceal_hidden = hide ? 1 : 0; }

}  // namespace TessaryV4

int psx_mod_feature_set_option(const char* package, const char* feature, const char* option,
                               const char* value) {
    if (package == nullptr || feature == nullptr || option == nullptr || value == nullptr) return 0;
    return TessaryV4::mutate([&](TessaryV4::ModPackageManager& store, std::string& error) {
        return TessaryV4::feature_set_option_impl(store, package, feature, option, value, error);
    });
}

int psx_mod_feature_enable(const char* package, const char* feature, int enabled) {
    if (package == nullptr || feature == nullptr) return 0;
    return TessaryV4::mutate([&](TessaryV4::ModPackageManager& store, std::string& error) {
        return TessaryV4::feature_enable_impl(store, package, feature, enabled != 0, error);
    });
}
