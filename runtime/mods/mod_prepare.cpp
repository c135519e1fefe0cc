// Media preparation: the compiled-in preparers of the selected packages
// build (or, probing, only find) the files their output resources declare;
// each output is checked against its declared digest and then recorded as
// the chosen path of its resource, all or nothing.
#include "mods/mod_package_manager.h"

#include "base/psx_sha256.h"
#include "mods/mod_registry.h"
#include "mods/mod_rules.h"
#include "mods/mod_runtime_detail.h"
#include "mods/mod_runtime_seams.h"

#include <exception>
#include <stdexcept>

namespace fs = std::filesystem;

namespace TessaryV4 {

namespace {

// A failure of one step, carried out to prepare_resources.
struct PrepareFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A target of "*" fits every game; a package with no targets fits none and is passed over.
bool targets_game(const ModPackage& package, const std::string& game_id) {
    for (const ModTarget& t : package.target) {
        if (t.game_id == "*" || t.game_id == game_id) return true;
    }
    return false;
}

// An output waiting for its digest check, which runs after the last preparer has finished.
struct AcceptedOutput {
    fs::path path;
    std::string sha256;
};

}  // namespace

// Walks the enabled features of the selected packages that fit the game, runs one callback for
// each, and gathers the outputs in a working copy of the selections. A failure at any step is
// thrown, caught at the end and turned into false plus the message, with the member selections
// unchanged. A successful probe stores its outputs just as a real preparation does.
bool ModPackageManager::prepare_resources(const std::string& game_id, const fs::path& source_path,
                                          const fs::path& cache_root, std::string* error, bool probe_only,
                                          const std::function<bool(float, const std::string&)>& progress) {
    static const char kCanceled[] = "Preparation canceled.";
    static const char kUnverified[] = "preparer returned an undeclared or unverified output";
    // Features and conditions are judged on the effective selections, but outputs are added to a
    // copy of the stored ones, so the rest of the effective set is not written into the stored
    // selections.
    const std::map<std::string, ModSelection> effective = effective_selections();
    std::map<std::string, ModSelection> working = selections;
    std::vector<AcceptedOutput> accepted;
    try {
        for (const auto& [id, versions] : packages) {
            (void)versions;
            const ModPackage* package = selected_package(id);
            if (package == nullptr || package->prepare.empty() || !targets_game(*package, game_id)) continue;
            const auto found = effective.find(id);
            // A package without an effective entry is judged with an empty selection. The
            // conditional yields a temporary, whose life the const reference extends to the end of
            // this package's turn.
            const ModSelection& chosen = found != effective.end() ? found->second : ModSelection{};
            for (const ModFeature& feature : package->feature) {
                if (!is_feature_enabled(*package, chosen, feature)) continue;
                // Looked up only once a feature proves enabled, so a package whose features are
                // all off does not fail for lack of its preparer.
                const auto preparer = media_preparers().find(package->prepare);
                if (preparer == media_preparers().end())
                    throw PrepareFailure(package->name + ": media preparer is not installed");
                // A progress callback that returns false cancels the run; without a callback the
                // step simply goes on.
                if (progress && !progress(-1.0f, "Preparing " + feature.name))
                    throw PrepareFailure(kCanceled);

                ModPrepareContext context;
                context.package = package;
                context.feature_id = feature.id;
                context.source_path = source_path;
                context.cache_root = cache_root;
                context.base_dir = root.parent_path();
                context.progress = progress;
                for (const ModResource& r : package->resource) {
                    if (r.feature != feature.id || !r.input_only) continue;
                    if (!conditions_match(*package, chosen, feature.id, r.conditions)) continue;
                    fs::path path = feature_resource_path(id, feature.id, r.id);
                    // A required input without a path stops the run. An optional one is still
                    // entered in the inputs with an empty path, so the preparer has to test for
                    // emptiness and not just for the key.
                    if (path.empty() && r.required)
                        throw PrepareFailure(package->name + ": select " + r.label);
                    context.inputs[r.id] = std::move(path);
                }

                // Registration demands a prepare callback but accepts an empty probe. With an
                // empty probe the call below is skipped and the feature counts as not produced.
                const ModPrepareCallback& callback =
                    probe_only ? preparer->second.probe : preparer->second.prepare;
                std::map<std::string, fs::path> outputs;
                std::string message;
                bool produced = false;
                {
                    mod_runtime_detail::TimedStage stage(kModStageMediaProvider, id.c_str(),
                                                         feature.id.c_str());
                    produced = callback && callback(context, outputs, message);
                    // Set inside the block so that the stage already holds the result when it is
                    // destroyed at the closing brace.
                    stage.ok = produced;
                }
                if (!produced) throw PrepareFailure(package->name + ": " + message);

                // Each returned name must be the id of a resource of this very feature; the same
                // id under another feature does not match.
                for (const auto& [name, path] : outputs) {
                    const ModResource* declared = nullptr;
                    for (const ModResource& r : package->resource) {
                        if (r.feature == feature.id && r.id == name) {
                            declared = &r;
                            break;
                        }
                    }
                    // An output is refused when it names an input, has no declared digest to check
                    // against, or belongs to a resource whose conditions the current choices do
                    // not meet.
                    if (declared == nullptr || declared->input_only || declared->sha256.empty() ||
                        !conditions_match(*package, chosen, feature.id, declared->conditions))
                        throw PrepareFailure(kUnverified);
                    // Recorded before the digest check, which is harmless because the working copy
                    // is dropped if that check throws.
                    working[id].features[feature.id].resources[name] = path.string();
                    accepted.push_back({path, declared->sha256});
                }
                // The opposite check: every required output whose conditions hold must have been
                // returned. Optional outputs may be left out.
                for (const ModResource& r : package->resource) {
                    if (r.feature != feature.id || r.input_only || !r.required) continue;
                    if (!conditions_match(*package, chosen, feature.id, r.conditions)) continue;
                    if (outputs.count(r.id) == 0)
                        throw PrepareFailure(package->name + ": preparer omitted " + r.label);
                }
            }
        }
        if (progress && !progress(-1.0f, "Verifying prepared content")) throw PrepareFailure(kCanceled);
        // Only an output whose bytes have the declared digest is recorded,
        // so a bad preparer is caught here rather than in a later plan.
        for (const AcceptedOutput& output : accepted) {
            std::uint8_t digest[32];
            // The digest is read only after hashing succeeded. The comparison is one of plain
            // text, so a declared digest has to be spelled exactly as psx_sha256_hex writes it,
            // letter case included.
            if (psx_sha256_file(output.path, digest) != PSX_FILE_HASH_OK ||
                psx_sha256_hex(digest) != output.sha256)
                throw PrepareFailure(kUnverified);
        }
    } catch (const std::exception& failure) {
        // Standard exceptions thrown by a preparer or by the filesystem library end up here too,
        // not just PrepareFailure.
        if (error != nullptr) *error = failure.what();
        return false;
    }
    // The only write to the member, reached once every output has passed, which is what makes the
    // whole call all or nothing.
    selections = std::move(working);
    return true;
}

}  // namespace TessaryV4
