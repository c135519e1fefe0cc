// Plan installation: the checks a resolved plan must pass before it becomes
// the session's plan, the swap itself, and the sector indices of its disc
// writes and overlays.

#include "base/messages.h"
#include "mods/mod_hooks_detail.h"
#include "mods/mod_interface.h"
#include "mods/mod_runtime_detail.h"

namespace TessaryV4::mod_runtime_detail {

namespace fs = std::filesystem;

namespace {

// The caller fills last_error first; this copies it to the optional *error and returns false, so a
// refusal needs only one return statement.
bool fail(RuntimeMods& mods, std::string* error) {
    if (error) *error = mods.last_error;
    return false;
}

}  // namespace

// The vectors hold positions in plan.writes and plan.overlays, not the entries themselves, so the
// indices fit only the plan they were built from and must be rebuilt when it changes. Positions
// are added in ascending order, so entries that share a sector keep their plan order.
void build_disc_index_of(const ModResolution& plan, SectorIndex& raw_writes, SectorIndex& user_writes,
                         SectorIndex& raw_overlays, SectorIndex& user_overlays) {
    raw_writes.clear();
    user_writes.clear();
    raw_overlays.clear();
    user_overlays.clear();
    // A write is filed once, under the sector that holds its address: raw address 4704 gives 4704
    // / 2352 = sector 2. Writes with other targets are left out.
    for (std::size_t i = 0; i < plan.writes.size(); ++i) {
        const ModResolution::Write& w = plan.writes[i];
        if (w.target == ModPatchTarget::disc_raw)
            raw_writes[static_cast<std::uint32_t>(w.address / 2352)].push_back(i);
        else if (w.target == ModPatchTarget::disc_user)
            user_writes[static_cast<std::uint32_t>(w.address / 2048)].push_back(i);
    }
    for (std::size_t i = 0; i < plan.overlays.size(); ++i) {
        const ModResolution::Overlay& o = plan.overlays[i];
        // An empty overlay changes no byte, so it is filed nowhere.
        if (o.payload.empty()) continue;
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const std::uint64_t unit = raw ? 2352 : 2048;
        SectorIndex& index = raw ? raw_overlays : user_overlays;
        const std::uint64_t first = o.offset / unit;
        // The minus one keeps an overlay that ends on a sector boundary out of the next sector:
        // 2048 user bytes at offset 0 end in 2047 / 2048 = sector 0. A raw overlay of 4 bytes at
        // offset 2350 ends in 2353 / 2352 = sector 1, so it is filed under sectors 0 and 1.
        const std::uint64_t last = (o.offset + o.payload.size() - 1) / unit;
        for (std::uint64_t lba = first; lba <= last; ++lba) index[static_cast<std::uint32_t>(lba)].push_back(i);
    }
}

void build_disc_index(RuntimeMods& mods) {
    build_disc_index_of(mods.plan, mods.raw_write_index, mods.user_write_index, mods.raw_overlay_index,
                        mods.user_overlay_index);
}

// Every refusal happens while the new plan is still in the local `resolution`. Once the hooks are
// cleared there is no failing return, so a step that can fail belongs before that point.
bool install_plan(RuntimeMods& mods, ModResolution resolution, bool record, bool strict, std::string* error,
                  const PreparedPlanInputs* inputs) {
    // Copied before the checks, so a refused resolution can still be inspected while mods.plan
    // keeps the previous one.
    mods.last_resolution = resolution;
    for (const ModResolution::ImplicitFeature& f : resolution.implicit_features)
        psx_message_out("mod feature %s/%s activated implicitly (required by %s/%s)", f.package_id.c_str(),
                        f.feature_id.c_str(), f.required_by_package.c_str(), f.required_by_feature.c_str());

    if (!resolution.ok) {
        mods.last_error.clear();
        for (const std::string& e : resolution.errors) {
            if (!mods.last_error.empty()) mods.last_error += "\n";
            mods.last_error += e;
        }
        return fail(mods, error);
    }

    for (const ModResolution::Plugin& plugin : resolution.plugins) {
        if (plugin.id != "psx.hd-textures") continue;
        const ModPackage* package = mods.store.selected_package(plugin.package_id);
        if (!package) continue;
        if (!mod_runtime_seams().texture_pack_installed(mods.store, *package, plugin.feature_id, &mods.last_error))
            return fail(mods, error);
    }

    // Strict mode needs each resource to have data and a digest of 64 characters before the
    // fingerprints are compared, because the portable fingerprint is an empty string otherwise.
    if (strict) {
        for (const ModResolution::Resource& r : resolution.resources) {
            if (!r.data || r.sha256.size() != 64) {
                mods.last_error = r.package_id + "/" + r.feature_id +
                                  ": netplay requires a verified size and SHA-256 for resource " + r.id;
                return fail(mods, error);
            }
        }
        if (!mod_runtime_verify_session_plan_fp(&mods.last_error)) return fail(mods, error);
    }

    {
        TimedStage stage(kModStageOverlayVerify);
        for (const ModResolution::Overlay& o : resolution.overlays) {
            // Only overlays that state an expected digest are read back from the stock disc. A
            // failed read reports its own message when it has one; a digest mismatch gets the
            // general checksum message.
            if (o.expected_sha256.empty()) continue;
            std::string hex, message;
            const bool ok = mod_runtime_seams().disc_range_sha256(mods.stock_disc_path, o.target, o.offset,
                                                                  o.payload.size(), hex, &message);
            if (!ok || hex != o.expected_sha256) {
                mods.last_error = !ok && !message.empty()
                                      ? message
                                      : o.package_id + "/" + o.feature_id + ": stock overlay range checksum failed";
                return fail(mods, error);
            }
        }
        stage.ok = true;
    }

    // Kept local until the swap, so a later refusal leaves effective_disc_path on the old image.
    // It stays empty when the plan derives no disc, and the guards are then checked against the
    // stock disc.
    fs::path derived;
    {
        TimedStage stage(kModStageDerivedDisc);
        if (!mod_runtime_seams().materialize_derived_disc(mods.store, resolution, derived, &mods.last_error))
            return fail(mods, error);
        stage.ok = true;
    }

    // A guard that cannot hold on the disc about to be mounted refuses the
    // plan now, before the game could see some sectors patched and others
    // not.
    if (!disc_write_guards_match(resolution, derived.empty() ? mods.stock_disc_path : derived, &mods.last_error))
        return fail(mods, error);

    bool matched = false;
    if (inputs && inputs->disc_path.empty() && inputs->dependencies_ok) {
        PathDigests again;
        matched = dependency_files(mods, inputs->disc_path, again) && again == inputs->dependencies;
    }

    // The last point where the launcher can cancel: it comes before the selection is saved and
    // before any hook is removed.
    if (!preparation_continues(1.0f, "Content ready", &mods.last_error)) return fail(mods, error);

    if (record) {
        TimedStage stage(kModStageSaveState);
        if (!mods.store.save_state(&mods.last_error)) return fail(mods, error);
        stage.ok = true;
    }

    mod_hooks_detail::clear_function_entry_hooks();
    psx_mod_clear_function_replacements();
    // The added disc data belongs to the session of the plan it came from.
    clear_disc_additions(mods);
    mods.plan = std::move(resolution);
    mods.plan_installed = true;
    clear_disc_request_provider();
    reset_live_option_overrides();
    count("startup.install");
    {
        TimedStage stage(kModStageBuildDiscIndex);
        build_disc_index(mods);
        stage.ok = true;
    }
    mods.effective_disc_path = derived;
    // Must precede the watch update, which has to be told again whenever boot_applied changes.
    mods.boot_applied = false;
    TessaryV4::mod_runtime_detail::mod_dispatch_watch_update(mods);
    mods.last_error.clear();

    if (record && (mods.launcher_prepare || mods.probe_only) && mods.catalog_valid && matched &&
        session_plan_fp().empty()) {
        mods.ticket_generation = mods.generation;
        // The list is built again here because effective_disc_path now names the new plan's image,
        // which belongs among the ticket's dependencies. `matched` is true only when `inputs` is
        // not null, which this dereference relies on.
        mods.ticket_valid = dependency_files(mods, inputs->disc_path, mods.ticket_dependencies);
    }
    return true;
}

}  // namespace TessaryV4::mod_runtime_detail
