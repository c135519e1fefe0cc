// Reading a mod package's manifest.toml: parsing within the configuration
// file caps, the one-line error with the manifest path, and the package
// table, targets, dependencies, conflicts, features and options.
#include "mods/mod_manifest_reader.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_rules.h"
#include "mods/mod_version.h"

namespace TessaryV4 {

namespace manifest_detail {

namespace {

bool web_url(const std::string& url) { return url.starts_with("https://") || url.starts_with("http://"); }

// Keeps the links in manifest order. Names must be unique within the package, while two names may
// share one URL.
void read_author_links(const Toml& root, ModPackage& package) {
    for (const Toml& entry : array_of(root, "author_link")) {
        ModAuthorLink link;
        link.name = required_text(entry, "name");
        link.url = required_text(entry, "url");
        bool repeated = false;
        // Only links already accepted are in the package here, so the new one isn't compared with
        // itself.
        for (const ModAuthorLink& earlier : package.author_link)
            repeated = repeated || earlier.name == link.name;
        if (link.name.empty() || repeated) fault("empty or duplicate author link name");
        if (!web_url(link.url)) fault("author link URL must use http or https");
        package.author_link.push_back(std::move(link));
    }
}

// Turns the default into text whatever the option's type, since option values are held as strings.
// option.type must be set before the call, because it decides which fields are read.
void read_option_default(const Toml& entry, ModOption& option) {
    if (option.type == ModOptionType::boolean) {
        option.default_value = "false";
        if (has(entry, "default")) {
            const Toml& v = entry.at("default");
            // Both a bare true and the quoted text "true" are accepted; other spellings such as
            // "True" or 1 are faults. A missing default means "false".
            if (v.is_boolean()) {
                option.default_value = v.as_boolean() ? "true" : "false";
            } else if (v.is_string() && (v.as_string().str == "true" || v.as_string().str == "false")) {
                option.default_value = v.as_string().str;
            } else {
                fault("boolean default must be true or false");
            }
        }
    } else if (option.type == ModOptionType::choice) {
        // toml::find throws when the choice array is missing. An empty array gets through the loop
        // but fails below, as no default can match it.
        for (const Toml& c : toml::find(entry, "choice").as_array()) {
            option.choice.push_back(ModChoice{required_text(c, "value"), required_text(c, "label")});
            // Values reach the plan's canonical text one per line.
            if (option.choice.back().value.find_first_of("\r\n") != std::string::npos)
                fault("choice value holds a line break");
        }
        option.default_value = required_text(entry, "default");
        bool declared = false;
        // The default is compared with the choices' values, not their labels.
        for (const ModChoice& c : option.choice) declared = declared || c.value == option.default_value;
        if (!declared) fault("choice default is not declared");
    } else {
        option.min = required_integer(entry, "min");
        option.max = required_integer(entry, "max");
        const std::int64_t value = required_integer(entry, "default");
        option.step = fallback_integer(entry, "step", 1);
        // The default must lie a whole number of steps above min: with min 10, max 50 and step 15,
        // 40 passes (30 % 15 is 0) and 45 fails (35 % 15 is 5). max itself needn't fall on a step.
        // The earlier tests guard the last one: step >= 1 rules out a zero divisor, and min <=
        // value makes the unsigned difference the true distance even where a signed subtraction
        // would overflow.
        const bool ok = option.min <= option.max && option.min <= value && value <= option.max &&
                        option.step >= 1 &&
                        (static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(option.min)) %
                                static_cast<std::uint64_t>(option.step) ==
                            0;
        if (!ok) fault("invalid integer bounds/default");
        option.default_value = std::to_string(value);
    }
}

}  // namespace

// Has to run before the features are read, because they inherit the package's channel and their
// newer fields are checked against its format_version. The code after each check relies on fault
// not returning.
void read_package_table(const Toml& root, ModPackage& package) {
    const std::int64_t format_version = required_integer(root, "format_version");
    package.id = required_text(root, "id");
    package.version = required_text(root, "version");
    package.name = required_text(root, "name");
    package.author = present_text(root, "author");
    read_author_links(root, package);
    package.description = present_text(root, "description");
    package.license = present_text(root, "license");
    package.source_name = present_text(root, "source_name");
    package.source_url = present_text(root, "source_url");
    if (!package.source_url.empty() && !web_url(package.source_url))
        fault("source URL must use http or https");
    // A source URL without a name still gets a text to show; a name without a URL is kept as it
    // is.
    if (!package.source_url.empty() && package.source_name.empty()) package.source_name = "Project page";
    package.resolver = present_text(root, "resolver", "declarative");
    package.save_compatibility = present_text(root, "save_compatibility", "shared");
    // A missing channel leaves the package's initial value in place; an unknown name is a fault.
    if (has(root, "channel") && !mod_channel_from_name(required_text(root, "channel"), package.channel)) {
        fault("channel must be stable, experimental or developer");
    }

    // The range is tested on the 64-bit value, so a huge number can't wrap into a valid version
    // when it is narrowed below.
    if (format_version < 1 || format_version > 11) fault("unsupported format_version");
    package.format_version = static_cast<std::int32_t>(format_version);
    if (!valid_id(package.id)) fault("invalid package id");
    if (!parse_semver(package.version).valid) fault("invalid semantic version");
    if (package.name.empty()) fault("package name is empty");
    if (package.resolver != "declarative" && !package.resolver.starts_with("builtin:")) {
        fault("resolver must be declarative or builtin:<id>");
    }
    if (package.save_compatibility != "shared" && package.save_compatibility != "isolated") {
        fault("save_compatibility must be shared or isolated");
    }

    package.prepare = fallback_text(root, "prepare");
    // A manifest that declares format_version 8 or lower can't name a preparation provider, even
    // with a valid id.
    if (!package.prepare.empty() && (package.format_version < 9 || !valid_id(package.prepare))) {
        fault("media preparation requires format_version 9 and a valid provider id");
    }

    for (const Toml& entry : array_of(root, "target")) {
        ModTarget target;
        target.game_id = required_text(entry, "game_id");
        // The two hashes are optional; only the game id has to be non-empty.
        target.exe_sha256 = present_text(entry, "exe_sha256");
        target.disc_sha256 = present_text(entry, "disc_sha256");
        if (target.game_id.empty()) fault("target game_id is empty");
        package.target.push_back(std::move(target));
    }
    // A package must say which game it is for, so a manifest without targets is refused.
    if (package.target.empty()) fault("package has no [[target]] entries");

    for (const Toml& entry : array_of(root, "dependency")) {
        ModRequirement dependency;
        dependency.id = required_text(entry, "id");
        // A dependency without a version gets "*". The text is stored here without being parsed.
        dependency.version = present_text(entry, "version", "*");
        if (!valid_id(dependency.id)) fault("invalid dependency id");
        package.dependency.push_back(std::move(dependency));
    }

    // The typed find throws if conflicts isn't an array of strings, so a single bare string is
    // refused too.
    if (has(root, "conflicts")) package.conflicts = toml::find<std::vector<std::string>>(root, "conflicts");
    for (const std::string& id : package.conflicts) {
        if (!valid_id(id)) fault("invalid conflict id");
    }
}

// Fills the features first and the options after, since each option must name a feature that
// exists. A manifest without a feature key gets one stand-alone feature that covers the whole
// package, so later code can count on at least one feature.
void read_features_and_options(const Toml& root, ModPackage& package) {
    const bool feature_style = has(root, "feature");
    if (feature_style) {
        for (const Toml& entry : toml::find(root, "feature").as_array()) {
            ModFeature feature;
            feature.id = required_text(entry, "id");
            feature.name = required_text(entry, "name");
            feature.author = present_text(entry, "author");
            feature.description = present_text(entry, "description");
            feature.group = present_text(entry, "group", "General");
            feature.default_enabled = fallback_boolean(entry, "default_enabled", false);
            feature.hidden = fallback_boolean(entry, "hidden", false);
            feature.quick = fallback_boolean(entry, "quick", false);
            if (has(entry, "vsync")) {
                const std::string vsync = required_text(entry, "vsync");
                // The version is checked before the value, so vsync = "off" in a format_version 10
                // manifest is still refused.
                if (package.format_version < 11) fault("feature vsync requires format_version 11");
                if (vsync != "off") fault("feature vsync must be \"off\"");
                feature.vsync_off = true;
            }
            // The package's channel is the starting value, and a feature's own channel key,
            // allowed from format_version 6, overrides it.
            feature.channel = package.channel;
            if (has(entry, "channel")) {
                const std::string channel = required_text(entry, "channel");
                if (package.format_version < 6) fault("per-feature channel requires format_version 6");
                if (!mod_channel_from_name(channel, feature.channel)) {
                    fault("channel must be stable, experimental or developer");
                }
            }
            // The feature is appended only after this test, so find_feature sees just the earlier
            // ones and a second use of an id is caught.
            if (!valid_id(feature.id) || find_feature(package, feature.id) != nullptr) {
                fault("invalid or duplicate feature id");
            }
            if (feature.name.empty()) fault("feature name is empty");
            package.feature.push_back(std::move(feature));
        }
        // Reached when the feature key is present but holds an empty array.
        if (package.feature.empty()) fault("package has no [[feature]] entries");
    } else {
        ModFeature legacy;
        legacy.id = "legacy";
        legacy.name = package.name;
        legacy.author = package.author;
        legacy.description = package.description;
        legacy.channel = package.channel;
        legacy.whole_package = true;
        package.feature.push_back(std::move(legacy));
    }

    for (const Toml& entry : array_of(root, "option")) {
        ModOption option;
        // Without features in the manifest the option goes to the "legacy" feature made above, and
        // its own feature key isn't read.
        option.feature = feature_style ? required_text(entry, "feature") : std::string("legacy");
        option.id = required_text(entry, "id");
        option.label = required_text(entry, "label");
        option.description = present_text(entry, "description");
        option.group = present_text(entry, "group", "General");
        option.disabled_by = present_text(entry, "disabled_by");
        const std::string type = required_text(entry, "type");
        if (find_feature(package, option.feature) == nullptr) fault("option references unknown feature");
        // Option ids are unique per feature, not per package: two features may each have an option
        // called scale.
        if (!valid_id(option.id) || find_option(package, option.feature, option.id) != nullptr) {
            fault("invalid or duplicate option id");
        }
        if (type == "boolean") {
            option.type = ModOptionType::boolean;
        } else if (type == "choice") {
            option.type = ModOptionType::choice;
        } else if (type == "integer") {
            option.type = ModOptionType::integer;
        } else {
            fault("unknown option type");
        }
        read_option_default(entry, option);
        package.option.push_back(std::move(option));
    }

    // A second pass, so that disabled_by can name an option declared further down. The target must
    // be boolean, because the launcher's view disables the option when the target's value is
    // "true".
    for (const ModOption& option : package.option) {
        if (option.disabled_by.empty()) continue;
        if (option.disabled_by == option.id) fault("option disabled_by references itself");
        const ModOption* target = find_option(package, option.feature, option.disabled_by);
        if (target == nullptr || target->type != ModOptionType::boolean) {
            fault("option disabled_by must name a boolean option in the same feature");
        }
    }
}

// Refuses the first key that isn't in the allowed list, so a misspelt field gives an error instead
// of being silently ignored. what opens the message: "patch" and a key foo give "patch has unknown
// field: foo".
void check_keys(const Toml& entry, std::initializer_list<const char*> allowed, const std::string& what) {
    for (const auto& [key, value] : entry.as_table()) {
        bool known = false;
        for (const char* name : allowed) known = known || key == name;
        if (!known) fault(what + " has unknown field: " + key);
    }
}

}  // namespace manifest_detail

namespace {

void read_all(const std::filesystem::path& manifest, ModPackage& out) {
    using namespace manifest_detail;
    // Parsing comes before out is cleared, so a syntax error leaves the caller's package
    // untouched. A fault in a later step leaves it partly filled.
    const Toml root = toml_read_ordered_file(manifest);

    out = ModPackage{};
    read_package_table(root, out);
    out.directory = manifest.parent_path();
    read_features_and_options(root, out);
    read_resources(root, out);
    read_constraints(root, out);
    read_requirements(root, out);
    read_patches(root, out);
    read_overlays(root, out);
    read_plugins(root, out);
    read_derived_discs(root, out);
    // Runs last and takes no TOML: it judges the package as the readers above have filled it.
    check_host_only_features(out);
}

}  // namespace

// Exceptions from the readers end here and become a false result. The caller may use out only when
// this returns true.
bool ModPackageManager::read_manifest(const std::filesystem::path& manifest, ModPackage& out,
                                      std::string* error) {
    std::string message;
    try {
        read_all(manifest, out);
        return true;
    } catch (const std::exception& e) {
        message = toml_error_line(e);
    } catch (...) {
        message = "unexpected failure while reading the manifest";
    }
    // error may be null when the caller needs only the result; on success it isn't written.
    if (error != nullptr) *error = manifest.string() + ": " + message;
    return false;
}

}  // namespace TessaryV4
