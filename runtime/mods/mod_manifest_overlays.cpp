// Manifest reading, concluded: disc overlays from package files or slices
// of verified resources, compiled-in plugins with their netplay class, the
// legacy derived disc, and the closing check of host-only features.
#include "mods/mod_archive.h"
#include "mods/mod_fingerprint.h"
#include "mods/mod_manifest_reader.h"
#include "mods/mod_paths.h"
#include "mods/mod_rules.h"

#include <system_error>

namespace TessaryV4::manifest_detail {

namespace {

// Takes the raw result of find_resource, so a null pointer simply counts as unverified. The size
// test comes with the hash test because slices are later bounded by r->size, and a zero-sized
// resource could never hold one.
bool verified_file_resource(const ModResource* r) {
    return r != nullptr && !r->input_only && r->format == "file" && r->size > 0 &&
           is_lowercase_sha256(r->sha256);
}

// Checks the name twice by different means: first as text, before it is joined to the package
// directory, then as a resolved location. It only fills overlay.file; read_overlays loads the
// bytes and checks their hash afterwards.
void read_overlay_payload(const ModPackage& package, const std::string& name, ModOverlay& overlay) {
    if (!safe_archive_name(name)) fault("overlay file path is unsafe");
    overlay.file = package.directory / name;
    // The name stays inside as text; a link on the way must not lead out.
    if (mod_path_containment(overlay.file, package.directory) == ModPathContainment::outside) {
        fault("overlay file path is unsafe");
    }
}

// Ties an overlay to the state of a feature that may belong to another package. Only the form of
// the two ids is checked here, not whether such a package or feature exists. The enabled key is
// required, so a condition on a disabled feature has to be written out as false.
void read_when_feature(const Toml& entry, const ModPackage& package, ModOverlay& overlay) {
    if (package.format_version < 4) fault("overlay when_feature requires format_version 4");
    const Toml& table = toml::find(entry, "when_feature");
    check_keys(table, {"package", "feature", "enabled"}, "overlay when_feature");
    overlay.when_feature_package = required_text(table, "package");
    overlay.when_feature_id = required_text(table, "feature");
    overlay.when_feature_enabled = required_boolean(table, "enabled");
    overlay.has_when_feature = true;
    if (!valid_id(overlay.when_feature_package) || !valid_id(overlay.when_feature_id)) {
        fault("overlay when_feature references an invalid id");
    }
}

}  // namespace

// Looks up features and resources and walks the targets through package, so those must have been
// read before this runs. The code relies on fault not returning: the resource pointer, for one, is
// dereferenced right after the check that rejects null.
void read_overlays(const Toml& root, ModPackage& package) {
    if (!has(root, "overlay")) return;
    if (!has(root, "feature")) fault("disc overlays require explicit [[feature]] ownership");
    // Counts entries, including those with an explicit order, and serves as the default order.
    // With three overlays where only the second says order = 10, the orders become 0, 10 and 2.
    std::int64_t position = 0;
    for (const Toml& entry : toml::find(root, "overlay").as_array()) {
        ModOverlay overlay;
        overlay.feature = required_text(entry, "feature");
        if (find_feature(package, overlay.feature) == nullptr) fault("overlay references unknown feature");
        const std::string target = required_text(entry, "target");
        if (target == "disc_raw") {
            overlay.target = ModPatchTarget::disc_raw;
        } else if (target == "disc_user") {
            overlay.target = ModPatchTarget::disc_user;
        } else {
            fault("overlay target must be disc_raw or disc_user");
        }
        // The sign is tested while the value is still signed; after the cast, -1 would look like a
        // huge but valid offset.
        const std::int64_t offset = required_integer(entry, "offset");
        if (offset < 0) fault("overlay offset is negative");
        overlay.offset = static_cast<std::uint64_t>(offset);
        const bool from_file = has(entry, "file");
        // Equality catches both bad cases at once: true == true when file and resource are both
        // given, false == false when neither is.
        if (from_file == has(entry, "resource")) fault("overlay requires exactly one file or resource");
        if (from_file) {
            read_overlay_payload(package, required_text(entry, "file"), overlay);
        } else {
            if (package.format_version < 10) fault("resource overlays require format_version 10");
            overlay.resource = required_text(entry, "resource");
            // The lookup is limited to the overlay's own feature, so an overlay cannot draw on a
            // resource that another feature declares.
            const ModResource* resource = find_resource(package, overlay.feature, overlay.resource);
            if (!verified_file_resource(resource))
                fault("overlay requires a verified same-feature file resource");
            const std::int64_t start = fallback_integer(entry, "resource_offset", 0);
            const std::int64_t size = required_integer(entry, "size");
            // The order of the tests matters: once start is known to lie within 0 and
            // resource->size, the subtraction cannot go negative, and no sum of start and size is
            // formed that could overflow. For a resource of 4096 bytes and start 4000, size 96
            // passes and 97 faults.
            if (start < 0 || size <= 0 || start > resource->size || size > resource->size - start) {
                fault("overlay resource slice is out of bounds");
            }
            overlay.resource_offset = static_cast<std::uint64_t>(start);
            overlay.size = static_cast<std::uint64_t>(size);
        }
        // For a file overlay this hash is compared with the payload below. For a resource slice
        // only its form is checked here, since the slice bytes are not read at this point.
        overlay.sha256 = required_text(entry, "sha256");
        overlay.expected_sha256 = present_text(entry, "expected_sha256");
        if (!is_lowercase_sha256(overlay.sha256) ||
            (!overlay.expected_sha256.empty() && !is_lowercase_sha256(overlay.expected_sha256))) {
            fault("overlay hashes must be lowercase SHA-256");
        }
        // The hash is optional for file overlays but mandatory for resource slices. The test needs
        // present_text to have run, and an empty string stands for an absent key.
        if (!from_file && overlay.expected_sha256.empty()) fault("resource overlay requires expected_sha256");
        // File overlays declare no size in the manifest; it is taken from the bytes actually read.
        // The bytes themselves are dropped at the end of the block, and only path, size and hash
        // stay in the overlay.
        if (from_file) {
            std::vector<std::uint8_t> bytes;
            std::string error;
            if (!read_file(overlay.file, bytes, &error)) fault(error);
            if (bytes.empty()) fault("overlay payload is empty");
            if (fingerprint_text(bytes.data(), bytes.size()) != overlay.sha256)
                fault("overlay payload checksum failed");
            overlay.size = bytes.size();
        }
        // Runs after both branches because each sets size in its own way. Comparing against the
        // remaining room avoids the wrap that offset + size could produce, so later code can form
        // the end of the range.
        if (overlay.size > UINT64_MAX - overlay.offset) fault("overlay range overflows");
        overlay.order = fallback_integer(entry, "order", position);
        overlay.conditions = read_conditions(entry, package, overlay.feature, "overlay");
        if (has(entry, "when_feature")) read_when_feature(entry, package, overlay);
        package.overlay.push_back(std::move(overlay));
        ++position;
    }
    // Disc overlays are tied to one exact image, so a single target without a full hash rejects
    // the whole package. A package without overlays may leave disc_sha256 out.
    if (!package.overlay.empty()) {
        for (const ModTarget& target : package.target) {
            if (!is_lowercase_sha256(target.disc_sha256)) {
                fault("feature disc overlays require an exact disc_sha256 on every [[target]]");
            }
        }
    }
}

// Records which plugins a package asks for, by id, and under which feature. The id is checked for
// form only; nothing here looks up whether such a plugin is compiled in. Features must already be
// in the package.
void read_plugins(const Toml& root, ModPackage& package) {
    if (!has(root, "plugin")) return;
    if (!has(root, "feature")) fault("plugins require explicit [[feature]] ownership");
    if (package.format_version < 5) fault("plugins require format_version 5");
    std::int64_t position = 0;
    for (const Toml& entry : toml::find(root, "plugin").as_array()) {
        ModPlugin plugin;
        plugin.feature = required_text(entry, "feature");
        if (find_feature(package, plugin.feature) == nullptr) fault("plugin references unknown feature");
        plugin.id = required_text(entry, "id");
        if (!valid_id(plugin.id)) fault("invalid plugin id");
        plugin.order = fallback_integer(entry, "order", position);
        // The four netplay flags exclude one another, as at most one branch sets its flag. A
        // missing or empty netplay leaves all four at their defaults, while any other text faults
        // rather than being ignored.
        const std::string netplay = fallback_text(entry, "netplay");
        if (netplay == "local_view") {
            plugin.netplay_local_view = true;
        } else if (netplay == "input") {
            plugin.netplay_input = true;
        } else if (netplay == "host_output") {
            plugin.netplay_host_output = true;
        } else if (netplay == "host_only") {
            // The version gate sits inside this branch, so packages of format 5 to 10 can still
            // use the other three netplay classes.
            if (package.format_version < 11)
                fault("plugin netplay = \"host_only\" requires format_version 11");
            plugin.netplay_host_only = true;
        } else if (!netplay.empty()) {
            fault("plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\"");
        }
        plugin.conditions = read_conditions(entry, package, plugin.feature, "plugin");
        package.plugin.push_back(std::move(plugin));
        ++position;
    }
}

// Serves packages without [[feature]] tables only, which is why conditions are read under the
// fixed feature name "legacy". The hashes are checked for form, and the patch file for existence;
// its contents are not read here.
void read_derived_discs(const Toml& root, ModPackage& package) {
    if (!has(root, "derived_disc")) return;
    if (has(root, "feature")) {
        fault("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    }
    for (const Toml& entry : toml::find(root, "derived_disc").as_array()) {
        ModDerivedDisc disc;
        disc.kind = fallback_text(entry, "kind", "vcdiff");
        const std::string patch = required_text(entry, "patch");
        disc.patch_sha256 = required_text(entry, "patch_sha256");
        disc.output_size = required_integer(entry, "output_size");
        disc.output_sha256 = required_text(entry, "output_sha256");
        if (disc.kind != "vcdiff") fault("derived_disc kind must be vcdiff");
        if (!safe_archive_name(patch)) fault("derived_disc patch path is unsafe");
        if (!is_lowercase_sha256(disc.patch_sha256) || !is_lowercase_sha256(disc.output_sha256)) {
            fault("derived_disc hashes must be lowercase SHA-256");
        }
        if (disc.output_size < 1) fault("derived_disc output_size must be positive");
        disc.conditions = read_conditions(entry, package, "legacy", "derived_disc");
        // Copies the first condition into the single when_option and when_value pair. Further
        // conditions are found only in disc.conditions, so code that looks at the pair alone sees
        // just one of them.
        if (!disc.conditions.empty()) {
            disc.when_option = disc.conditions.begin()->first;
            disc.when_value = disc.conditions.begin()->second;
        }
        disc.patch = package.directory / patch;
        if (mod_path_containment(disc.patch, package.directory) == ModPathContainment::outside) {
            fault("derived_disc patch path is unsafe");
        }
        // The error_code overload reports file system errors as false instead of throwing, so an
        // unreadable path ends in the same fault as a missing file or a directory.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(disc.patch, ec))
            fault("derived_disc patch asset is missing: " + patch);
        package.derived_disc.push_back(std::move(disc));
    }
}

// Has to run after plugins, patches, overlays, resources and requirements have been read, since it
// scans all five lists for each feature. A feature with two host_only plugins and nothing else in
// those lists gets host_only = true; adding one local_view plugin or one patch makes it fault.
void check_host_only_features(ModPackage& package) {
    if (package.plugin.empty()) return;
    for (ModFeature& feature : package.feature) {
        bool any_host_only = false;
        bool other_plugin = false;
        for (const ModPlugin& p : package.plugin) {
            if (p.feature != feature.id) continue;
            (p.netplay_host_only ? any_host_only : other_plugin) = true;
        }
        // Features without a host_only plugin are left alone, whatever they contribute.
        if (!any_host_only) continue;
        bool contributes = other_plugin;
        for (const ModPatch& p : package.patch) contributes = contributes || p.feature == feature.id;
        for (const ModOverlay& o : package.overlay) contributes = contributes || o.feature == feature.id;
        for (const ModResource& r : package.resource) contributes = contributes || r.feature == feature.id;
        for (const ModFeatureRequirement& r : package.requirement)
            contributes = contributes || r.feature == feature.id;
        if (contributes) {
            fault(
                "feature " + feature.id +
                ": a netplay = \"host_only\" plugin's feature may contribute nothing but host_only plugins");
        }
        // Reached only when at least one host_only plugin exists and none of the scanned lists
        // holds anything else for this feature.
        feature.host_only = true;
    }
}

}  // namespace TessaryV4::manifest_detail
