// Manifest reading, continued: option conditions, feature resources
// (verified media and source bindings), constraints and cross-package
// requirements.
#include "mods/mod_archive.h"
#include "mods/mod_manifest_reader.h"
#include "mods/mod_rules.h"

namespace TessaryV4::manifest_detail {

// Turns the resource, constraint and requirement tables of a manifest into entries of `package`.
// The three table readers share one pattern: return when the table is absent, check the format
// version, fill a local entry, check it, and append it last. An entry that throws is therefore
// never appended, though earlier ones stay. They look up features and options already in
// `package`, so read_features_and_options has to run first. Resources and requirements pass their
// `when` keys through read_conditions, which merges both spellings into one map and checks each
// pair against the owning feature's options.
ModConditions read_conditions(const Toml& entry, const ModPackage& package, const std::string& feature,
                              const std::string& table_name) {
    ModConditions conditions;
    const std::string when_option = present_text(entry, "when_option");
    const std::string when_value = present_text(entry, "when_value");
    // An empty string counts as missing here. With when_option = "mode" and no when_value, the
    // test compares false with true and faults.
    if (when_option.empty() != when_value.empty()) {
        fault(table_name + " condition requires both when_option and when_value");
    }
    if (!when_option.empty()) conditions[when_option] = when_value;
    if (has(entry, "when")) {
        for (const auto& [key, value] : toml::find<std::map<std::string, std::string>>(entry, "when")) {
            // Both spellings may name the same option as long as they agree. After when_option =
            // "mode" and when_value = "a", a `when` table with mode = "a" passes and one with mode
            // = "b" faults.
            const auto earlier = conditions.find(key);
            if (earlier != conditions.end() && earlier->second != value) {
                fault(table_name + " has conflicting conditions for " + key);
            }
            conditions[key] = value;
        }
    }
    // Runs over the merged map, so pairs from either spelling get the same check. The lookup uses
    // only the owning feature, so an entry cannot depend on another feature's option.
    for (const auto& [option_id, value] : conditions) {
        const ModOption* option = find_option(package, feature, option_id);
        if (option == nullptr) fault(table_name + " references unknown option");
        if (!valid_option_value(*option, value)) fault(table_name + " condition has invalid option value");
    }
    return conditions;
}

namespace {

// These formats make size and sha256 mandatory. "file" is not among them, because a plain file may
// be declared with or without an identity.
bool media_format(const std::string& format) {
    return format == "n64-rom" || format == "psx-disc" || format == "psx-mode2";
}

// The formats a package-relative default may have. "directory" and "folder" are both accepted, and
// the text is stored as written.
bool folder_or_file_format(const std::string& format) {
    return format == "file" || format == "directory" || format == "folder";
}

// Any one of size, sha256 or a media format makes the entry verified media, and then both size and
// sha256 are required. A plain file or folder with neither key returns early and keeps the fields'
// initial values.
void check_verified_media(const Toml& entry, const ModPackage& package, ModResource& resource) {
    if (!has(entry, "size") && !has(entry, "sha256") && !media_format(resource.format)) return;
    if (package.format_version < 8) fault("verified media requires format_version 8");
    resource.size = required_integer(entry, "size");
    resource.sha256 = required_text(entry, "sha256");
    // The limits equal kModMode2MaxBytes and kModMediaMaxBytes in mod_media.h. If they drift
    // apart, a manifest could be accepted whose media load_mod_media then refuses for its size.
    const std::int64_t limit = resource.format == "psx-mode2" ? 1051200000 : 536870912;
    // Folders have no single byte stream to hash, so "directory" or "folder" with a size or sha256
    // fails here.
    const bool format_ok = resource.format == "file" || media_format(resource.format);
    if (resource.size < 1 || resource.size > limit || !is_lowercase_sha256(resource.sha256) || !format_ok) {
        fault("invalid verified media identity or format");
    }
}

// Checks how the resource gets its source. The first matching branch decides: a default path, then
// input_only, then hidden, then a lone shared_source. The caller must have filled all of these
// fields and the format beforehand.
void check_source_rules(const ModPackage& package, const ModResource& resource) {
    const bool version_9 = package.format_version >= 9;
    if (!resource.default_path.empty()) {
        // A default excludes input_only and shared_source, and media formats cannot have one. Of
        // the version 9 fields only `hidden` may accompany it, which is why the version test below
        // looks at that alone.
        if (!safe_archive_name(resource.default_path) || resource.input_only ||
            !resource.shared_source.empty() || !folder_or_file_format(resource.format)) {
            fault("resource default must be a safe package-relative file or folder");
        }
        if (resource.hidden && !version_9) fault("source bindings require format_version 9");
    } else if (resource.input_only) {
        if (!version_9) fault("source bindings require format_version 9");
        if (!resource.shared_source.empty() && !valid_id(resource.shared_source)) {
            fault("shared_source requires an input resource and valid id");
        }
        // Relies on `prepare` having been read into the package before the resources.
        if (package.prepare.empty()) fault("source inputs require a trusted preparer");
    } else if (resource.hidden) {
        if (!version_9) fault("source bindings require format_version 9");
        if (!resource.shared_source.empty()) fault("shared_source requires an input resource and valid id");
    } else if (!resource.shared_source.empty()) {
        // Both versions refuse shared_source without input_only. The version only picks the
        // message, so an older manifest is told about the format version first.
        fault(version_9 ? "shared_source requires an input resource and valid id"
                        : "source bindings require format_version 9");
    }
}

}  // namespace

void read_resources(const Toml& root, ModPackage& package) {
    if (!has(root, "resource")) return;
    if (package.format_version < 5) fault("resources require format_version 5");
    // With a [[feature]] table every resource has to name its owner. Without one they all belong
    // to the feature "legacy", which must then exist in the package to pass the lookup below.
    const bool feature_style = has(root, "feature");
    for (const Toml& entry : toml::find(root, "resource").as_array()) {
        ModResource resource;
        resource.feature = feature_style ? required_text(entry, "feature") : std::string("legacy");
        resource.id = required_text(entry, "id");
        resource.label = required_text(entry, "label");
        resource.description = fallback_text(entry, "description");
        resource.file_patterns = fallback_text(entry, "file_patterns");
        resource.file_description = fallback_text(entry, "file_description");
        resource.texture_game_id = fallback_text(entry, "texture_game_id");
        // Both a missing format and one that is not a string become "file", following the fallback
        // readers.
        resource.format = fallback_text(entry, "format", "file");
        resource.required = fallback_boolean(entry, "required", false);
        resource.conditions = read_conditions(entry, package, resource.feature, "resource");
        if (!resource.conditions.empty() && package.format_version < 10) {
            fault("conditional resources require format_version 10");
        }
        // Needs resource.format, so it has to stay below the line that reads it.
        check_verified_media(entry, package, resource);
        resource.shared_source = fallback_text(entry, "shared_source");
        resource.input_only = fallback_boolean(entry, "input_only", false);
        resource.hidden = fallback_boolean(entry, "hidden", false);
        resource.default_path = fallback_text(entry, "default");
        check_source_rules(package, resource);
        if (find_feature(package, resource.feature) == nullptr) fault("resource references unknown feature");
        // Earlier entries are already in the package and this one is not, so any hit is a true
        // duplicate. The lookup takes the feature as well as the id.
        if (!valid_id(resource.id) || find_resource(package, resource.feature, resource.id) != nullptr) {
            fault("invalid or duplicate resource id");
        }
        if (resource.label.empty()) fault("resource label is empty");
        // Catches a format such as "zip" given without size and sha256, which check_verified_media
        // lets through by returning early.
        if (!folder_or_file_format(resource.format) && !media_format(resource.format)) {
            fault("unsupported resource format");
        }
        package.resource.push_back(std::move(resource));
    }
}

// Reads two kinds of constraint: an order among integer options of one feature, and a dependency
// on another feature of the same package. Keys belonging to the other kind are not looked at.
void read_constraints(const Toml& root, ModPackage& package) {
    if (!has(root, "constraint")) return;
    if (package.format_version < 3) fault("constraints require format_version 3");
    for (const Toml& entry : toml::find(root, "constraint").as_array()) {
        ModConstraint constraint;
        constraint.feature = required_text(entry, "feature");
        const std::string kind = required_text(entry, "kind");
        if (find_feature(package, constraint.feature) == nullptr)
            fault("constraint references unknown feature");
        if (kind == "ordered_integer") {
            constraint.kind = ModConstraintKind::ordered_integer;
            const std::string direction = required_text(entry, "direction");
            constraint.options = toml::find<std::vector<std::string>>(entry, "options");
            if (direction == "nondecreasing") {
                constraint.direction = ModConstraintDirection::nondecreasing;
            } else if (direction == "nonincreasing") {
                constraint.direction = ModConstraintDirection::nonincreasing;
            } else {
                fault("ordered_integer direction must be nondecreasing or nonincreasing");
            }
            // An order needs two values to compare, so an empty or one-entry list is refused.
            if (constraint.options.size() < 2) fault("ordered_integer requires at least two options");
            for (std::size_t i = 0; i < constraint.options.size(); ++i) {
                const ModOption* option = find_option(package, constraint.feature, constraint.options[i]);
                if (option == nullptr || option->type != ModOptionType::integer) {
                    fault("ordered_integer must reference same-feature integer options");
                }
                // Compares each option with those before it. For ["a", "b", "a"], the third entry
                // (i = 2) meets j = 0 and faults.
                for (std::size_t j = 0; j < i; ++j) {
                    if (constraint.options[j] == constraint.options[i]) {
                        fault("ordered_integer contains a duplicate option");
                    }
                }
            }
            std::string reason;
            // Stands in for the user's settings by answering each option id with its default. The
            // manifest is refused when its own defaults break the constraint, so a package starts
            // from a valid state.
            const auto defaults = [&](const std::string& option_id) {
                const ModOption* option = find_option(package, constraint.feature, option_id);
                return option != nullptr ? option->default_value : std::string();
            };
            if (!constraint_satisfied(package, constraint, defaults, &reason)) {
                fault("constraint defaults are invalid: " + reason);
            }
        } else if (kind == "requires_feature") {
            constraint.kind = ModConstraintKind::requires_feature;
            // The table itself is allowed from version 3, but this kind only from version 4.
            if (package.format_version < 4) fault("requires_feature constraints require format_version 4");
            constraint.requires_feature = required_text(entry, "requires_feature");
            if (find_feature(package, constraint.requires_feature) == nullptr) {
                fault("requires_feature references unknown feature");
            }
            constraint.requires_option = fallback_text(entry, "requires_option");
            constraint.requires_value = fallback_text(entry, "requires_value");
            // Both keys empty means the feature alone is required. Exactly one filled is a fault,
            // and a value that is not a string reads as empty.
            if (constraint.requires_option.empty() != constraint.requires_value.empty()) {
                fault("requires_feature option constraint requires both requires_option and requires_value");
            }
            if (!constraint.requires_option.empty()) {
                // The option is looked up in the required feature, not in the one that owns the
                // constraint.
                const ModOption* option =
                    find_option(package, constraint.requires_feature, constraint.requires_option);
                if (option == nullptr) fault("requires_feature references unknown option");
                if (!valid_option_value(*option, constraint.requires_value)) {
                    fault("requires_feature references invalid option value");
                }
            }
        } else {
            fault("unknown constraint kind");
        }
        package.constraint.push_back(std::move(constraint));
    }
}

// Reads dependencies on features of other packages. Unlike resources, requirements have no
// "legacy" owner, so the document must contain a [[feature]] table.
void read_requirements(const Toml& root, ModPackage& package) {
    if (!has(root, "requirement")) return;
    if (!has(root, "feature")) fault("requirements require explicit [[feature]] ownership");
    if (package.format_version < 7) fault("requirements require format_version 7");
    for (const Toml& entry : toml::find(root, "requirement").as_array()) {
        // Runs before any field is read, so a misspelt optional key such as "verison" faults
        // instead of silently giving the default version.
        check_keys(entry,
                   {"feature", "package", "version", "requires_feature", "when", "when_option", "when_value"},
                   "requirement");
        ModFeatureRequirement requirement;
        requirement.feature = required_text(entry, "feature");
        if (find_feature(package, requirement.feature) == nullptr)
            fault("requirement references unknown feature");
        requirement.package = required_text(entry, "package");
        requirement.requires_feature = required_text(entry, "requires_feature");
        requirement.version = fallback_text(entry, "version", "*");
        // Checks only the form of the ids. The other package is not looked up here, so its absence
        // is no fault at this point.
        if (!valid_id(requirement.package) || !valid_id(requirement.requires_feature)) {
            fault("requirement references an invalid id");
        }
        if (requirement.package == package.id) {
            fault("requirement names its own package; use a requires_feature [[constraint]] instead");
        }
        // A missing version becomes "*", but an explicit empty string is kept by fallback_text and
        // ends here.
        if (requirement.version.empty()) fault("requirement version is empty");
        requirement.conditions = read_conditions(entry, package, requirement.feature, "requirement");
        package.requirement.push_back(std::move(requirement));
    }
}

}  // namespace TessaryV4::manifest_detail
