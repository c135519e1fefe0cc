// The records of one mod package as its manifest.toml declares it: the
// package table and one plain value record per manifest table entry, the
// id rule shared by every id of the store, and the channel names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace TessaryV4 {

// Holds a package as plain values, with no behaviour beyond the width of a value encoding.
// ModPackage owns flat lists of records, and most records name their feature by id text instead of
// pointing to it, so a package can be copied without repairing links. Conditions are likewise kept
// as option ids with the required value text. The defaults written here are what a record keeps
// when its reader sets nothing.
enum class ModChannel : int { stable = 0, experimental = 1, developer = 2 };
enum class ModPackageOrigin : int { bundled = 0, installed = 1 };
enum class ModPatchTarget : int { main_exe = 0, disc_raw = 1, disc_user = 2 };
// The encoding fixes how many bytes a patch covers: 1, 2, 4 and 8 in this order, as given by
// mod_encoding_width.
enum class ModValueEncoding : int { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : int { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };
enum class ModOptionType : int { boolean = 0, choice = 1, integer = 2 };
enum class ModConstraintKind : int { ordered_integer = 0, requires_feature = 1 };
enum class ModConstraintDirection : int { nondecreasing = 0, nonincreasing = 1 };

// Bytes a value encoding writes over (a LUI/ORI pair is two instructions).
inline constexpr std::uint64_t mod_encoding_width(ModValueEncoding e) {
    switch (e) {
        case ModValueEncoding::u8:
            return 1;
        case ModValueEncoding::u16le:
            return 2;
        case ModValueEncoding::u32le:
            return 4;
        case ModValueEncoding::mips_lui_ori_u32:
            return 8;
    }
    // Reached only by a number outside the enum. The switch has no default, so compilers can warn
    // when a new encoding lacks a width.
    return 1;
}

// Option id to the value text an entry requires; empty means always.
using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
    std::string name;
    std::string url;
};

// Holds one combination of game and image digests; a package can list several.
struct ModTarget {
    std::string game_id;
    std::string exe_sha256;
    std::string disc_sha256;
};

// Names another package by id; the version text stays "*" unless one is given.
struct ModRequirement {
    std::string id;
    std::string version = "*";
};

// All switches start false, so a feature is off, visible and not host only until something sets
// them.
struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    ModChannel channel = ModChannel::stable;
    bool default_enabled = false;
    bool hidden = false;
    // The own-view netplay commit passes over such features when it switches the others off.
    bool whole_package = false;
    bool quick = false;
    // Decides whether an option of this feature may still change live while netplay is active.
    bool host_only = false;
    bool vsync_off = false;
};

struct ModChoice {
    std::string value;
    std::string label;
};

// The default is kept as text whatever the type is, in the same form in which option values are
// queried and compared.
struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    std::string default_value;  // the manifest's `default`, in value text form
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t step = 1;
    std::vector<ModChoice> choice;
    std::string disabled_by;
};

struct ModResource {
    std::string feature;
    ModConditions conditions;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string texture_game_id;
    std::string format = "file";
    bool required = false;
    std::int64_t size = 0;
    std::string sha256;
    std::string shared_source;
    bool input_only = false;
    bool hidden = false;
    std::string default_path;  // the manifest's `default`
};

// One record serves both kinds, so kind must be read before the other fields are interpreted.
struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModConstraintDirection direction = ModConstraintDirection::nondecreasing;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

// Used to complete the saved selection: a feature that is off there can be switched on because
// another package requires it.
struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string version = "*";
    std::string requires_feature;
    ModConditions conditions;
};

// One part of a patch, with its own offset, encoding and addend beside those of the patch.
struct ModPatchField {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    std::int64_t addend = 0;
};

struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    std::uint64_t replace_from_offset = 0;
    std::int64_t addend = 0;
    bool omit_when_default = false;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
    // Needed because the defaults below already read as a valid test, "equals 0"; without the
    // flag, an absent condition would look the same.
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    std::int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    std::int64_t order = 0;
};

struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    std::uint64_t offset = 0;
    std::filesystem::path file;
    std::string resource;
    std::uint64_t resource_offset = 0;
    std::string sha256;
    std::string expected_sha256;
    std::uint64_t size = 0;
    ModConditions conditions;
    // Separates no condition from a condition that the feature be off, since when_feature_enabled
    // is false in both.
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_id;
    bool when_feature_enabled = false;
    std::int64_t order = 0;
};

// In a resolved plan, a plugin with none of the four netplay flags keeps its feature out of the
// own-view session, even if the feature's other plugins have one.
struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    std::int64_t order = 0;
    bool netplay_local_view = false;
    bool netplay_input = false;
    bool netplay_host_output = false;
    bool netplay_host_only = false;
};

// Has no feature field: a derived disc counts for the whole package, and one in a plan keeps all
// features of that package out of the own-view session.
struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    std::int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
};

// The id and version together identify a package, and they are the two keys of the store's table.
// Pointers to a package stay valid only while the table that holds it does, so plans must be
// repointed when they move to another store.
struct ModPackage {
    std::int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_link;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string prepare;
    std::string save_compatibility = "shared";
    ModChannel channel = ModChannel::stable;
    // Starts as installed, so bundled packages have to be marked as such.
    ModPackageOrigin origin = ModPackageOrigin::installed;
    // The folder that a plugin is given when it asks for its package directory.
    std::filesystem::path directory;
    std::vector<ModTarget> target;
    std::vector<ModRequirement> dependency;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> feature;
    std::vector<ModOption> option;
    std::vector<ModConstraint> constraint;
    std::vector<ModFeatureRequirement> requirement;
    std::vector<ModPatch> patch;
    std::vector<ModOverlay> overlay;
    std::vector<ModPlugin> plugin;
    std::vector<ModResource> resource;
    std::vector<ModDerivedDisc> derived_disc;
};

// 1 to 96 characters of a-z, 0-9, '-', '_' and '.', with no '.' first or
// last: the rule for every package, feature, option, resource, plugin,
// provider and shared-source id.
bool valid_id(std::string_view text);

// Lowercase SHA-256 text: exactly 64 characters of 0-9 and a-f.
bool is_lowercase_sha256(std::string_view text);

// "stable", "experimental" and "developer", exactly; false leaves `out` as
// it was.
bool mod_channel_from_name(std::string_view name, ModChannel& out);
// "experimental", "developer", and "stable" for every other value.
const char* mod_channel_name(ModChannel channel);
// "main_exe", "disc_raw", and "disc_user" for every other value.
const char* mod_patch_target_name(ModPatchTarget target);

}  // namespace TessaryV4
