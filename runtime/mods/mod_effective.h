// The two rules that keep one package's selection consistent with its
// requires_feature constraints: switching on what a feature needs, and
// switching off features whose needs no longer hold. Both change only the
// selection they are given.
#pragma once

#include "mods/mod_package.h"
#include "mods/mod_selection.h"

#include <set>
#include <string>

namespace TessaryV4 {

// Switches on (with their required option values) every feature that
// `feature_id` needs, recursively; `feature_id` itself is left as it is.
// A cycle ends quietly. False with "<feature>: has an invalid feature
// requirement" when a needed feature is missing or the whole-package one;
// earlier changes then stay in `selection`.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection,
                                const std::string& feature_id, std::set<std::string>& visiting,
                                std::string* message);

// Switches off, pass after pass, every feature whose requires_feature
// constraint fails under `selection`.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);

}  // namespace TessaryV4
