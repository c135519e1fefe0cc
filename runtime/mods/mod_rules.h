// The rules every part of the mod store asks of a package and a selection:
// lookups by id, the designated installed version, option values and
// their checks, feature states, conditions and constraints. All are pure
// functions of their arguments.
#pragma once

#include "mods/mod_package.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_selection.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace TessaryV4 {

// Linear searches in manifest order; the first match, or null.
const ModFeature* find_feature(const ModPackage& package, std::string_view feature_id);
const ModOption* find_option(const ModPackage& package, std::string_view feature_id,
                             std::string_view option_id);
const ModResource* find_resource(const ModPackage& package, std::string_view feature_id,
                                 std::string_view resource_id);

// The installed version a selection designates: its pinned version exactly,
// or the newest installed one; null when there is none.
const ModPackage* find_selected(const ModPackageTable& packages, const std::string& package_id,
                                const ModSelection& selection);

// Base-10 signed 64-bit text in its one standard rendering: no "+", no
// leading zeros, no spaces, no "-0".
bool parse_canonical_int64(std::string_view text, std::int64_t& value);

bool valid_option_value(const ModOption& option, std::string_view value);

// The selection's stored value of an option, else its default, else "".
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   std::string_view feature_id, std::string_view option_id);
bool is_feature_enabled(const ModPackage& package, const ModSelection& selection, const ModFeature& feature);
// By id; a feature the package does not declare is off.
bool prospective_feature_enabled(const ModPackage& package, const ModSelection& selection,
                                 std::string_view feature_id);
std::string prospective_option_value(const ModPackage& package, const ModSelection& selection,
                                     std::string_view feature_id, std::string_view option_id);

// Every (option, value) entry holds under the owning feature `feature_id`.
bool conditions_match(const ModPackage& package, const ModSelection& selection, std::string_view feature_id,
                      const ModConditions& conditions);

// An ordered_integer constraint over the value texts `value_of` gives.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of,
                          std::string* message);
// One constraint of either kind under a selection; it binds only while its
// feature is on.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message);
// All constraints in manifest order; the first failure fills both texts.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& failing_feature, std::string& message);

}  // namespace TessaryV4
