// Lookups, option values, feature states, conditions and constraints of
// mod packages under a selection.
#include "mods/mod_rules.h"

#include "mods/mod_version.h"

#include <charconv>

namespace TessaryV4 {

// Weighs what a package declares against what a selection stores. The id lookups feed
// effective_option_value and is_feature_enabled, which lay the stored entries over the manifest
// defaults, and conditions and constraints are judged on the results. runtime_constraint_satisfied
// first decides whether a constraint binds, then passes ordered integers to constraint_satisfied
// through a value callback; package_constraints_satisfied runs it over the whole manifest. The
// pointers returned by the lookups point into the package or table passed in, so they last only as
// long as that object stays unchanged.
const ModFeature* find_feature(const ModPackage& package, std::string_view feature_id) {
    for (const ModFeature& f : package.feature) {
        if (f.id == feature_id) return &f;
    }
    return nullptr;
}

// The feature and the option id form the key together, so two features may each have an option of
// the same id.
const ModOption* find_option(const ModPackage& package, std::string_view feature_id,
                             std::string_view option_id) {
    for (const ModOption& o : package.option) {
        if (o.feature == feature_id && o.id == option_id) return &o;
    }
    return nullptr;
}

const ModResource* find_resource(const ModPackage& package, std::string_view feature_id,
                                 std::string_view resource_id) {
    for (const ModResource& r : package.resource) {
        if (r.feature == feature_id && r.id == resource_id) return &r;
    }
    return nullptr;
}

const ModPackage* find_selected(const ModPackageTable& packages, const std::string& package_id,
                                const ModSelection& selection) {
    const auto it = packages.find(package_id);
    if (it == packages.end() || it->second.empty()) return nullptr;
    if (!selection.version.empty()) {
        const auto v = it->second.find(selection.version);
        // A pinned version that is not installed gives null; it never slides to the newest one.
        return v == it->second.end() ? nullptr : &v->second;
    }
    const ModPackage* newest = nullptr;
    const std::string* newest_version = nullptr;
    for (const auto& [version, package] : it->second) {
        // Versions need a semantic comparison: as plain text "1.10.0" sorts before "1.9.0". On a
        // tie the first one met stays.
        if (newest == nullptr || compare_semver(version, *newest_version) > 0) {
            newest = &package;
            newest_version = &version;
        }
    }
    return newest;
}

bool parse_canonical_int64(std::string_view text, std::int64_t& value) {
    std::int64_t v = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, v);
    // Trailing characters leave end short of last, and a number beyond 64 bits sets ec, so both
    // are refused. The caller's value is written only on success.
    if (ec != std::errc() || end != last) return false;
    // The longest rendering, "-9223372036854775808", takes 20 characters.
    char buf[24];
    const auto [out_end, out_ec] = std::to_chars(buf, buf + sizeof buf, v);
    // Rendering the number again catches texts that parse but are not canonical: "007" comes back
    // as "7" and "-0" as "0", so neither equals its input.
    if (out_ec != std::errc() || std::string_view(buf, static_cast<std::size_t>(out_end - buf)) != text)
        return false;
    value = v;
    return true;
}

bool valid_option_value(const ModOption& option, std::string_view value) {
    switch (option.type) {
        case ModOptionType::boolean:
            return value == "true" || value == "false";
        case ModOptionType::choice:
            for (const ModChoice& c : option.choice) {
                if (c.value == value) return true;
            }
            return false;
        // Every type other than boolean and choice is checked as a stepped integer.
        default: {
            std::int64_t v = 0;
            if (!parse_canonical_int64(value, v)) return false;
            // The range and step tests must come first: they keep the distance below from wrapping
            // and the remainder from dividing by zero.
            if (v < option.min || v > option.max || option.step <= 0) return false;
            // Unsigned subtraction holds even the span from the lowest to the highest int64, which
            // would overflow as signed. With min -10 and step 5, the value 5 lies 15 away and
            // passes, while 6 lies 16 away and fails.
            const std::uint64_t distance =
                static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(option.min);
            return distance % static_cast<std::uint64_t>(option.step) == 0;
        }
    }
}

std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   std::string_view feature_id, std::string_view option_id) {
    const ModFeature* feature = find_feature(package, feature_id);
    if (feature != nullptr) {
        const std::map<std::string, std::string>* values = nullptr;
        // A whole-package feature keeps its values on the selection itself; other features keep
        // them in their own entry.
        if (feature->whole_package) {
            values = &selection.values;
        } else {
            const auto fs = selection.features.find(std::string(feature_id));
            if (fs != selection.features.end()) values = &fs->second.values;
        }
        if (values != nullptr) {
            const auto v = values->find(std::string(option_id));
            // A stored entry wins even when it is empty, and it is returned as it stands, without
            // a check by valid_option_value.
            if (v != values->end()) return v->second;
        }
    }
    const ModOption* option = find_option(package, feature_id, option_id);
    return option != nullptr ? option->default_value : std::string();
}

bool is_feature_enabled(const ModPackage&, const ModSelection& selection, const ModFeature& feature) {
    // The package switch alone decides here; default_enabled is not consulted for a whole-package
    // feature.
    if (feature.whole_package) return selection.enabled;
    const auto fs = selection.features.find(feature.id);
    // enabled_set separates "turned off" from "never chosen". An entry that exists only because it
    // holds values or resources leaves the feature at its default.
    if (fs != selection.features.end() && fs->second.enabled_set) return fs->second.enabled;
    return feature.default_enabled;
}

bool prospective_feature_enabled(const ModPackage& package, const ModSelection& selection,
                                 std::string_view feature_id) {
    const ModFeature* feature = find_feature(package, feature_id);
    return feature != nullptr && is_feature_enabled(package, selection, *feature);
}

std::string prospective_option_value(const ModPackage& package, const ModSelection& selection,
                                     std::string_view feature_id, std::string_view option_id) {
    return effective_option_value(package, selection, feature_id, option_id);
}

bool conditions_match(const ModPackage& package, const ModSelection& selection, std::string_view feature_id,
                      const ModConditions& conditions) {
    for (const auto& [option_id, required] : conditions) {
        // Values are compared as text, so "1" and "01" differ. An empty condition set matches, and
        // an undeclared option with no stored value reads as "".
        if (effective_option_value(package, selection, feature_id, option_id) != required) return false;
    }
    return true;
}

namespace {

std::string option_name(const ModPackage& package, const std::string& feature_id,
                        const std::string& option_id) {
    const ModOption* option = find_option(package, feature_id, option_id);
    return option != nullptr ? option->label : option_id;
}

void set_message(std::string* message, std::string text) {
    if (message != nullptr) *message = std::move(text);
}

}  // namespace

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of,
                          std::string* message) {
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    // Comparing neighbours is enough, because the order carries along the chain. With fewer than
    // two options no value is read and the constraint holds.
    for (std::size_t i = 1; i < constraint.options.size(); ++i) {
        const std::string& earlier = constraint.options[i - 1];
        const std::string& later = constraint.options[i];
        std::int64_t a = 0;
        std::int64_t b = 0;
        const std::string ta = value_of(earlier);
        const std::string tb = value_of(later);
        if (!parse_canonical_int64(ta, a) || !parse_canonical_int64(tb, b)) {
            set_message(message, "constraint references a non-integer value");
            return false;
        }
        const bool nondecreasing = constraint.direction == ModConstraintDirection::nondecreasing;
        // Equal neighbours pass in both directions. For a nondecreasing chain of 2, 5, 4 the first
        // pair holds, then 4 < 5 fails, and the message names the second and third options.
        if (nondecreasing ? b < a : b > a) {
            set_message(message, option_name(package, constraint.feature, earlier) +
                                     (nondecreasing ? " must be less than or equal to "
                                                    : " must be greater than or equal to ") +
                                     option_name(package, constraint.feature, later));
            return false;
        }
    }
    return true;
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message) {
    const ModFeature* owner = find_feature(package, constraint.feature);
    // A constraint on a feature that is off or undeclared counts as met, so its values may break
    // the rule until the feature is turned on.
    if (owner == nullptr || !is_feature_enabled(package, selection, *owner)) return true;
    if (constraint.kind == ModConstraintKind::ordered_integer) {
        return constraint_satisfied(
            package, constraint,
            [&](const std::string& option_id) {
                return prospective_option_value(package, selection, constraint.feature, option_id);
            },
            message);
    }
    if (constraint.kind == ModConstraintKind::requires_feature) {
        const ModFeature* required = find_feature(package, constraint.requires_feature);
        // The required feature may be missing from the package. The message then shows its raw id,
        // and the test below fails because an undeclared feature is off.
        const std::string display =
            required != nullptr && !required->name.empty() ? required->name : constraint.requires_feature;
        if (!prospective_feature_enabled(package, selection, constraint.requires_feature)) {
            set_message(message, "requires " + display + " to be enabled");
            return false;
        }
        // An empty requires_option asks only that the feature be on. Otherwise the option's
        // effective text, stored or default, must equal requires_value exactly.
        if (!constraint.requires_option.empty() &&
            prospective_option_value(package, selection, constraint.requires_feature,
                                     constraint.requires_option) != constraint.requires_value) {
            const ModOption* option =
                find_option(package, constraint.requires_feature, constraint.requires_option);
            const std::string name =
                option != nullptr && !option->label.empty() ? option->label : constraint.requires_option;
            set_message(message, "requires " + display + " " + name + " = " + constraint.requires_value);
            return false;
        }
        return true;
    }
    set_message(message, "unsupported constraint kind");
    return false;
}

bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& failing_feature, std::string& message) {
    for (const ModConstraint& constraint : package.constraint) {
        std::string reason;
        if (!runtime_constraint_satisfied(package, selection, constraint, &reason)) {
            // Both outputs are written only on failure, so a caller's earlier texts survive a
            // successful pass.
            failing_feature = constraint.feature;
            message = reason;
            return false;
        }
    }
    return true;
}

}  // namespace TessaryV4
