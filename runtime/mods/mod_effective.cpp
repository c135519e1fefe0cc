// The effective selection: the saved selection completed by the feature
// requirements packages place on each other, found in passes until nothing
// more switches on; plus the within-package requirement rules and the list
// of dormant selections.
#include "mods/mod_effective.h"

#include "mods/mod_package_manager.h"
#include "mods/mod_rules.h"
#include "mods/mod_selection_lookup.h"
#include "mods/mod_version.h"

#include <tuple>

namespace TessaryV4 {
namespace {

using mod_selection_lookup::selection_of;

// An id can be present with no versions left under it, and that counts as not installed.
bool installed(const ModPackageTable& packages, const std::string& id) {
    const auto it = packages.find(id);
    return it != packages.end() && !it->second.empty();
}

}  // namespace

// Switches on, recursively, everything feature_id requires within its package; feature_id itself
// is left to the caller. On failure the selection may already be partly changed, so callers pass a
// copy and drop it. If A requires B and B requires C, a call for A enables B and then C.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection,
                                const std::string& feature_id, std::set<std::string>& visiting,
                                std::string* message) {
    // visiting holds the features on the current chain. Meeting one again means a cycle such as A,
    // B, A, which counts as satisfied because that feature is already being handled.
    if (!visiting.insert(feature_id).second) return true;
    for (const ModConstraint& c : package.constraint) {
        if (c.kind != ModConstraintKind::requires_feature || c.feature != feature_id) continue;
        const ModFeature* required = find_feature(package, c.requires_feature);
        if (required == nullptr || required->whole_package) {
            if (message != nullptr) *message = feature_id + ": has an invalid feature requirement";
            visiting.erase(feature_id);
            return false;
        }
        ModFeatureSelection& fs = selection.features[c.requires_feature];
        fs.enabled = true;
        fs.enabled_set = true;
        // A required option value replaces whatever the user had chosen for that option.
        if (!c.requires_option.empty()) fs.values[c.requires_option] = c.requires_value;
        if (!apply_feature_requirements(package, selection, c.requires_feature, visiting, message)) {
            visiting.erase(feature_id);
            return false;
        }
    }
    // Removing the feature on the way out limits the set to the current chain, so a feature
    // reached by two separate branches isn't mistaken for a cycle.
    visiting.erase(feature_id);
    return true;
}

// The opposite of apply_feature_requirements: it switches off features whose requirement no longer
// holds and enables nothing.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
    if (package.constraint.empty()) return;
    bool changed = true;
    // Repeats because switching one feature off can break another checked earlier in the same
    // pass. If C requires B and B requires A, losing A takes B down, and C may follow a pass
    // later. Each further pass needs a newly disabled feature, so the loop ends.
    while (changed) {
        changed = false;
        for (const ModConstraint& c : package.constraint) {
            if (c.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* owner = find_feature(package, c.feature);
            if (owner == nullptr || owner->whole_package) continue;
            if (!is_feature_enabled(package, selection, *owner)) continue;
            if (runtime_constraint_satisfied(package, selection, c, nullptr)) continue;
            ModFeatureSelection& fs = selection.features[c.feature];
            fs.enabled = false;
            fs.enabled_set = true;
            changed = true;
        }
    }
}

// Works on a copy and leaves the saved selection untouched. Each output pointer may be null. A
// requirement that can't be met is reported and skipped, so the result is returned even when
// problems remain.
std::map<std::string, ModSelection> ModPackageManager::effective_selections(
    std::vector<ModResolution::ImplicitFeature>* implicit_features,
    std::vector<ModResolution::Diagnostic>* diagnostics, std::vector<std::string>* messages) const {
    std::map<std::string, ModSelection> working = selections;
    if (packages.empty()) return working;
    std::set<std::tuple<std::string, std::string, std::string, std::string>> processed;

    bool switched = true;
    while (switched) {
        switched = false;
        for (const auto& [id, versions] : packages) {
            (void)versions;
            const ModPackage* p = find_selected(packages, id, selection_of(working, id));
            if (p == nullptr) continue;
            for (const ModFeatureRequirement& r : p->requirement) {
                // Looked up again for each requirement, since an earlier one may have changed this
                // package's entry in working.
                const ModSelection& s = selection_of(working, id);
                const ModFeature* feature = find_feature(*p, r.feature);
                if (feature == nullptr || !is_feature_enabled(*p, s, *feature)) continue;
                // Conditions are tested before the requirement is marked as processed, so one that
                // doesn't apply yet gets another chance in a later pass.
                if (!conditions_match(*p, s, r.feature, r.conditions)) continue;
                // Handling each requirement once keeps a failure from being reported again in
                // every pass.
                if (!processed.emplace(id, r.feature, r.package, r.requires_feature).second) continue;

                const auto report = [&](const std::string& detail) {
                    const std::string message = id + "/" + r.feature + " requires " + r.package + "/" +
                                                r.requires_feature + ", but " + detail;
                    if (messages != nullptr) messages->push_back(message);
                    if (diagnostics != nullptr) {
                        diagnostics->push_back({message,
                                                "requirement:" + r.package + "/" + r.requires_feature, id,
                                                r.feature, r.package, r.requires_feature});
                    }
                };
                if (!installed(packages, r.package)) {
                    report("package " + r.package + " is not in this build's mod catalog");
                    continue;
                }
                const ModPackage* q = find_selected(packages, r.package, selection_of(working, r.package));
                if (q == nullptr) {
                    report("the selected version of " + r.package + " is not installed");
                    continue;
                }
                if (!version_satisfies(q->version, r.version)) {
                    report(r.package + " " + q->version + " does not satisfy " + r.version);
                    continue;
                }
                const ModFeature* target = find_feature(*q, r.requires_feature);
                if (target == nullptr || target->whole_package) {
                    report(r.package + " " + q->version + " has no feature " + r.requires_feature);
                    continue;
                }
                if (is_feature_enabled(*q, selection_of(working, r.package), *target)) continue;

                // Changes are made on a copy, so a failed inner requirement leaves no half-enabled
                // package in working.
                ModSelection copy = selection_of(working, r.package);
                ModFeatureSelection& fs = copy.features[target->id];
                fs.enabled = true;
                fs.enabled_set = true;
                std::set<std::string> visiting;
                std::string message;
                if (!apply_feature_requirements(*q, copy, target->id, visiting, &message)) {
                    report(message);
                    continue;
                }
                working[r.package] = std::move(copy);
                if (implicit_features != nullptr)
                    implicit_features->push_back({r.package, target->id, id, r.feature});
                // A newly enabled feature may bring requirements of its own, and its package may
                // already have been visited in this pass, so another pass is needed.
                switched = true;
            }
        }
    }
    return working;
}

// True when the saved selection leaves the feature off but another package's requirement switches
// it on. Each call computes the whole effective selection again unless the feature is already on
// by the user's own choice.
bool ModPackageManager::feature_implicitly_enabled(const std::string& package_id,
                                                   const std::string& feature_id) const {
    const ModSelection& saved = selection_of(selections, package_id);
    if (const ModPackage* p = find_selected(packages, package_id, saved)) {
        const ModFeature* f = find_feature(*p, feature_id);
        if (f != nullptr && is_feature_enabled(*p, saved, *f)) return false;
    }
    std::vector<ModResolution::ImplicitFeature> implicit;
    effective_selections(&implicit, nullptr, nullptr);
    for (const ModResolution::ImplicitFeature& f : implicit) {
        if (f.package_id == package_id && f.feature_id == feature_id) return true;
    }
    return false;
}

// Lists saved selections whose package has no installed version. The entries stay in place, so the
// settings apply again if the package returns.
std::vector<std::string> ModPackageManager::dormant_selections() const {
    std::vector<std::string> out;
    for (const auto& [id, selection] : selections) {
        (void)selection;
        if (!installed(packages, id)) out.push_back(id);
    }
    return out;
}

}  // namespace TessaryV4
