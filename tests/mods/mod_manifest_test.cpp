// Reading manifest.toml files: one fixture per refusal with its exact
// message, whole valid manifests read back field by field, links that lead
// out of the package folder, and the byte helpers of patches.
#include "mods/mod_package_manager.h"
#include "mods/mod_patch_values.h"

#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace TessaryV4 {
namespace {

// TESSARY_FIXTURE_DIR is a macro that must expand to a string. The refused manifests and the valid
// ones are kept in separate folders.
const std::filesystem::path kManifests = std::filesystem::path(TESSARY_FIXTURE_DIR) / "mods" / "manifests";
const std::filesystem::path kValid = std::filesystem::path(TESSARY_FIXTURE_DIR) / "mods" / "valid";

TEST(ModManifest, RefusalsNameTheFileAndTheFault) {
    const std::string dir = kManifests.string();
    // The message is a std::string because one row builds it from the folder's path. Among the
    // rows, format versions 0 and 12 are both refused, while the valid manifests in these tests
    // use 11.
    const struct {
        const char* file;
        std::string message;
    } cases[] = {
        {"format_version_0", "unsupported format_version"},
        {"format_version_12", "unsupported format_version"},
        {"version_path", "invalid semantic version"},
        {"author_link_first", "author link URL must use http or https"},
        {"no_target", "package has no [[target]] entries"},
        {"empty_feature_array", "package has no [[feature]] entries"},
        {"integer_bounds", "invalid integer bounds/default"},
        {"choice_line_break", "choice value holds a line break"},
        {"boolean_default_number", "boolean default must be true or false"},
        {"disabled_by_integer", "option disabled_by must name a boolean option in the same feature"},
        {"mode2_too_large", "invalid verified media identity or format"},
        {"input_without_preparer", "source inputs require a trusted preparer"},
        {"shared_source_plain", "shared_source requires an input resource and valid id"},
        {"condition_conflict", "resource has conflicting conditions for mode"},
        {"constraint_defaults", "constraint defaults are invalid: Low must be less than or equal to High"},
        {"requirement_unknown_field", "requirement has unknown field: optional"},
        {"replace_from_unknown_field", "replace_from has unknown field: scale"},
        {"sparse_field_unknown_field", "sparse patch field has unknown field: width"},
        {"when_integer_unknown_field", "when_integer has unknown field: mask"},
        {"overlay_when_feature_unknown_field", "overlay when_feature has unknown field: version"},
        {"feature_vsync_on", "feature vsync must be \"off\""},
        {"plugin_netplay_everyone",
         "plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\""},
        {"main_exe_overflow", "main_exe patch exceeds 32-bit guest address space"},
        {"disc_raw_cross", "disc patch may not cross a sector boundary"},
        {"lui_ori_registers", "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"mips_misaligned",
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
         "without an addend"},
        {"sparse_overlap", "sparse patch fields overlap"},
        {"patch_two_forms", "patch requires exactly one of replace, replace_from, or fields"},
        {"when_integer_eq", "when_integer equality value is not selectable"},
        {"when_integer_bad_op", "when_integer op must be eq, ne, lt, le, gt, or ge"},
        {"overlay_empty", "overlay payload is empty"},
        {"overlay_checksum", "overlay payload checksum failed"},
        {"overlay_uppercase", "overlay hashes must be lowercase SHA-256"},
        {"overlay_target_disc", "overlay target must be disc_raw or disc_user"},
        {"overlay_unsafe_file", "overlay file path is unsafe"},
        {"overlay_missing_file", "cannot open " + dir + "/payloads/absent.bin"},
        {"overlay_slice", "overlay resource slice is out of bounds"},
        {"overlay_without_disc_sha",
         "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        {"plugin_host_only_v10", "plugin netplay = \"host_only\" requires format_version 11"},
        {"host_only_resource",
         "feature relay: a netplay = \"host_only\" plugin's feature may contribute nothing but host_only "
         "plugins"},
        {"derived_disc_missing", "derived_disc patch asset is missing: payloads/none.vcdiff"},
    };
    for (const auto& c : cases) {
        const auto path = kManifests / (std::string(c.file) + ".toml");
        ModPackage package;
        std::string error;
        EXPECT_FALSE(ModPackageManager::read_manifest(path, package, &error)) << c.file;
        // The whole text is compared, path included. Rewording a message or putting a second fault
        // into a fixture, which might be reported first, makes its row fail.
        EXPECT_EQ(error, path.string() + ": " + c.message) << c.file;
    }
}

TEST(ModManifest, TomlErrorsAreOneLineAfterThePath) {
    // The last name has no file behind it: a manifest that cannot be opened is reported in the
    // same form as one that cannot be parsed.
    for (const char* file : {"syntax_error", "target_game_id_type", "no_such_manifest"}) {
        const auto path = kManifests / (std::string(file) + ".toml");
        ModPackage package;
        package.id = "kept";
        std::string error;
        EXPECT_FALSE(ModPackageManager::read_manifest(path, package, &error)) << file;
        const std::string prefix = path.string() + ": ";
        // Strictly longer, so some text must follow the path. Checking this first also keeps the
        // substr below within the message.
        ASSERT_GT(error.size(), prefix.size()) << file;
        EXPECT_EQ(error.substr(0, prefix.size()), prefix) << file;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // For target_game_id_type nothing is promised about the package after the refusal. A
        // caller must therefore not use a package when read_manifest returned false.
        if (std::string(file) != "target_game_id_type") {
            EXPECT_EQ(package.id, "kept") << file;
        }
    }
    // The error text is optional.
    ModPackage package;
    // Without an error pointer the refusal is still reported through the return value.
    EXPECT_FALSE(ModPackageManager::read_manifest(kManifests / "syntax_error.toml", package));
}

TEST(ModManifest, FeaturePackageReadsBack) {
    ModPackage p;
    std::string error;
    ASSERT_TRUE(ModPackageManager::read_manifest(kValid / "features.toml", p, &error)) << error;
    EXPECT_EQ(p.format_version, 11);
    EXPECT_EQ(p.source_name, "Project page");
    EXPECT_EQ(p.channel, ModChannel::experimental);
    // The package's directory is the folder the manifest was read from, and payload paths are
    // resolved against it.
    EXPECT_EQ(p.directory, kValid);
    // Uses at() because no size is asserted for this list: an empty one throws and fails the test
    // instead of reading past its end.
    EXPECT_EQ(p.dependency.at(0).version, "*");
    // The sizes are asserted before any element is read here and below, since indexing past the
    // end of a vector is undefined.
    ASSERT_EQ(p.feature.size(), 2u);
    const ModFeature& speed = p.feature[0];
    EXPECT_FALSE(speed.default_enabled);  // "yes" is not a boolean
    EXPECT_TRUE(speed.quick);
    EXPECT_TRUE(speed.vsync_off);
    // The package as a whole is experimental, yet this feature reads stable, so a feature's
    // channel can differ from its package's.
    EXPECT_EQ(speed.channel, ModChannel::stable);
    EXPECT_FALSE(speed.host_only);
    EXPECT_TRUE(p.feature[1].host_only);
    EXPECT_EQ(p.feature[1].channel, ModChannel::experimental);

    ASSERT_EQ(p.option.size(), 3u);
    EXPECT_EQ(p.option[0].default_value, "true");  // a TOML boolean keeps its value
    // Default values are kept as text whatever the option's type, so this 0 is compared as a
    // string.
    EXPECT_EQ(p.option[1].default_value, "0");
    EXPECT_EQ(p.option[1].step, 5);

    ASSERT_EQ(p.resource.size(), 4u);
    EXPECT_EQ(p.resource[0].size, 1051200000);
    EXPECT_EQ(p.resource[2].shared_source, "stock-disc");
    EXPECT_TRUE(p.resource[2].input_only);

    ASSERT_EQ(p.patch.size(), 3u);
    EXPECT_EQ(p.patch[0].expected, (std::vector<std::uint8_t>{0x00, 0x11, 0x22, 0x33}));
    EXPECT_EQ(p.patch[1].encoding, ModValueEncoding::mips_lui_ori_u32);
    EXPECT_TRUE(p.patch[1].has_when_integer);
    EXPECT_EQ(p.patch[1].when_integer_op, ModIntegerPredicateOp::lt);
    EXPECT_EQ(p.patch[2].target, ModPatchTarget::disc_raw);
    EXPECT_EQ(p.patch[2].order, 2);
    EXPECT_EQ(p.patch[2].when_option, "turbo");
    ASSERT_EQ(p.patch[2].fields.size(), 2u);
    EXPECT_EQ(p.patch[2].fields[0].addend, 10);
    EXPECT_EQ(p.patch[2].fields[1].replace, (std::vector<std::uint8_t>{0xFF}));

    ASSERT_EQ(p.overlay.size(), 2u);
    // The path is joined to the package folder, so it can be opened from any working directory.
    EXPECT_EQ(p.overlay[0].file, kValid / "payloads/overlay.bin");
    EXPECT_EQ(p.overlay[0].size, 16u);
    EXPECT_TRUE(p.overlay[0].has_when_feature);
    // Whether there is a condition and which state it asks for are two fields. A false here is a
    // condition in its own right and not the lack of one.
    EXPECT_FALSE(p.overlay[0].when_feature_enabled);
    // The slice starts at byte 40 of the resource and is 60 bytes long, so it ends just before
    // byte 100.
    EXPECT_EQ(p.overlay[1].resource_offset, 40u);
    EXPECT_EQ(p.overlay[1].size, 60u);
    EXPECT_EQ(p.overlay[1].order, 1);

    ASSERT_EQ(p.plugin.size(), 3u);
    EXPECT_TRUE(p.plugin[0].netplay_local_view);
    EXPECT_EQ(p.plugin[1].order, 1);
    EXPECT_EQ(p.plugin[2].order, 7);
}

TEST(ModManifest, WholePackageGetsTheLegacyFeature) {
    ModPackage p;
    std::string error;
    ASSERT_TRUE(ModPackageManager::read_manifest(kValid / "legacy.toml", p, &error)) << error;
    // A package that works as a whole still gets one feature, so code that goes through features
    // needs no separate case for it.
    ASSERT_EQ(p.feature.size(), 1u);
    EXPECT_EQ(p.feature[0].id, "legacy");
    EXPECT_EQ(p.feature[0].name, "Classic");
    EXPECT_EQ(p.feature[0].description, "A whole-package mod");
    EXPECT_TRUE(p.feature[0].whole_package);
    // The made-up feature is off until the user switches it on, like a declared one without
    // default_enabled.
    EXPECT_FALSE(p.feature[0].default_enabled);
    ASSERT_EQ(p.option.size(), 2u);
    // The options are attached to the made-up feature by its fixed id, so they are looked up in
    // the same way as those of a declared feature.
    EXPECT_EQ(p.option[0].feature, "legacy");
    EXPECT_EQ(p.option[0].default_value, "true");
    ASSERT_EQ(p.derived_disc.size(), 1u);
    // The first condition by option id, not by where it was written.
    EXPECT_EQ(p.derived_disc[0].when_option, "hard");
    EXPECT_EQ(p.derived_disc[0].conditions.size(), 2u);
    EXPECT_EQ(p.derived_disc[0].patch, kValid / "payloads/disc.vcdiff");
}

// A package folder whose payload names pass as text but lead, through a
// link, to a file outside the folder.
TEST(ModManifest, LinksOutOfThePackageAreRefused) {
    test_common::TempDir dir("mod-manifest-links");
    const auto outside = dir.path() / "outside.bin";
    const auto package = dir.path() / "pkg";
    std::filesystem::create_directories(package / "data");
    // Both files hold the same four bytes, so one digest fits both. The refusal of the outside
    // file can then only come from where it lies and not from its contents.
    std::ofstream(outside, std::ios::binary) << "four";
    std::ofstream(package / "data" / "inside.bin", std::ios::binary) << "four";
    std::filesystem::create_symlink(outside, package / "escape.bin");
    // A relative link target is resolved from the folder the link is in, so this one stays inside
    // the package. Links as such are thus allowed; only where they lead counts.
    std::filesystem::create_symlink("data/inside.bin", package / "local.bin");
    const std::string sha = "04efaf080f5a3e74e1c29d1ca6a48569382cbbcd324e8d59d2b83ef21c039f00";
    // Has the form of a lowercase SHA-256 but is not the digest of the payload. The accepted
    // derived_disc row carries it as patch_sha256, which shows that reading a manifest does not
    // compare that digest with the file.
    const std::string a64(64, 'a');
    // The target names a disc_sha256 because an overlay on disc data is refused without one, and
    // that would hide the path check.
    const std::string head =
        "format_version = 11\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n"
        "[[target]]\ngame_id = \"G\"\ndisc_sha256 = \"" +
        a64 + "\"\n";
    // Uses the payload's real digest, because overlay contents are checked while the manifest is
    // read.
    auto overlay = [&](const char* file) {
        return head +
               "[[feature]]\nid = \"f\"\nname = \"F\"\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\n"
               "offset = 0\nfile = \"" +
               file + "\"\nsha256 = \"" + sha + "\"\n";
    };
    // Declares no feature, so this manifest takes the whole-package form. The overlay above names
    // one, because an overlay belongs to a feature.
    auto derived = [&](const char* file) {
        return head + "[[derived_disc]]\npatch = \"" + file + "\"\npatch_sha256 = \"" + a64 +
               "\"\noutput_size = 1\noutput_sha256 = \"" + a64 + "\"\n";
    };
    const struct {
        std::string text;
        std::string message;  // empty: accepted
    } cases[] = {
        {overlay("escape.bin"), "overlay file path is unsafe"},
        {overlay("local.bin"), ""},
        {derived("escape.bin"), "derived_disc patch path is unsafe"},
        {derived("local.bin"), ""},
    };
    const auto manifest = package / "manifest.toml";
    for (const auto& c : cases) {
        // Each row overwrites the same manifest. The temporary stream closes at the end of the
        // statement, so the text is on disk before it is read.
        std::ofstream(manifest, std::ios::trunc) << c.text;
        ModPackage p;
        std::string error;
        const bool ok = ModPackageManager::read_manifest(manifest, p, &error);
        // An empty message stands for acceptance, so one comparison covers both kinds of row.
        EXPECT_EQ(ok, c.message.empty()) << error;
        if (!c.message.empty()) {
            EXPECT_EQ(error, manifest.string() + ": " + c.message);
        }
    }
}

TEST(ModPatchValues, HexBytesAndEncodings) {
    std::vector<std::uint8_t> bytes;
    // Spaces, tabs, line breaks and underscores are skipped, and both letter cases are read: the
    // digits left are 0a, B1 and ff.
    ASSERT_TRUE(parse_hex_bytes(" 0a_B1\tff\n", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x0A, 0xB1, 0xFF}));
    EXPECT_TRUE(parse_hex_bytes("", bytes));
    EXPECT_TRUE(bytes.empty());
    // Puts a known byte in place, so that a refused parse which had cleared or filled the output
    // would be noticed.
    bytes = {7};
    EXPECT_FALSE(parse_hex_bytes("abc", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{7}));  // odd: untouched
    // The number of characters is even here, so the refusal is about the characters themselves.
    EXPECT_FALSE(parse_hex_bytes("zz", bytes));

    // The addend is applied to both ends of the range before they are compared with the encoding's
    // limits. For u8, 0 to 255 with addend 1 reaches 256 and fails, while -1 to 254 with addend 1
    // becomes 0 to 255 and fits.
    EXPECT_TRUE(option_range_fits_encoding(0, 255, ModValueEncoding::u8, 0));
    EXPECT_FALSE(option_range_fits_encoding(0, 255, ModValueEncoding::u8, 1));
    EXPECT_FALSE(option_range_fits_encoding(-1, 254, ModValueEncoding::u8, 0));
    EXPECT_TRUE(option_range_fits_encoding(-1, 254, ModValueEncoding::u8, 1));
    EXPECT_TRUE(option_range_fits_encoding(0, 4294967295, ModValueEncoding::u32le, 0));
    // INT64_MAX plus 1 does not fit a signed 64-bit number. The check must refuse it without doing
    // that addition, as signed overflow is undefined.
    EXPECT_FALSE(option_range_fits_encoding(0, INT64_MAX, ModValueEncoding::u32le, 1));

    std::vector<std::uint8_t> guard = {0x00, 0x00};
    // The last argument is the offset: 250 + 5 = 255 still fits one byte and goes to index 1,
    // leaving index 0 alone.
    ASSERT_TRUE(write_encoded_value(ModValueEncoding::u8, 250, 5, guard, 1));
    EXPECT_EQ(guard, (std::vector<std::uint8_t>{0x00, 0xFF}));
    // 251 + 5 = 256 is one too many for a byte and is refused instead of wrapping to 0.
    EXPECT_FALSE(write_encoded_value(ModValueEncoding::u8, 251, 5, guard, 1));
    // Two bytes from offset 1 would end past the two-byte buffer, so the value is refused although
    // it is small enough.
    EXPECT_FALSE(write_encoded_value(ModValueEncoding::u16le, 1, 0, guard, 1));

    // lui $2, 0 / ori $2, $2, 0: only the two immediates change.
    std::vector<std::uint8_t> pair = {0x00, 0x00, 0x02, 0x3C, 0x00, 0x00, 0x42, 0x34};
    ASSERT_TRUE(is_linked_lui_ori(pair.data()));
    // The upper half 0x1234 goes into the LUI and the lower half 0x5678 into the ORI, each low
    // byte first. ORI does not sign-extend its immediate, so the upper half needs no correction
    // when the lower one is 0x8000 or more.
    ASSERT_TRUE(write_encoded_value(ModValueEncoding::mips_lui_ori_u32, 0x12345678, 0, pair, 0));
    EXPECT_EQ(pair, (std::vector<std::uint8_t>{0x34, 0x12, 0x02, 0x3C, 0x78, 0x56, 0x42, 0x34}));
    // The second instruction is ori $3, $2, 0: it reads the register that LUI loaded but writes
    // another, so $2 would never hold the full value.
    const std::uint8_t other_register[8] = {0x00, 0x00, 0x02, 0x3C, 0x00, 0x00, 0x43, 0x34};
    // Both instructions name register $0. It always reads as zero on MIPS, so such a pair cannot
    // load a value even though its registers match.
    const std::uint8_t register_zero[8] = {0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x34};
    EXPECT_FALSE(is_linked_lui_ori(other_register));
    EXPECT_FALSE(is_linked_lui_ori(register_zero));

    std::vector<std::uint8_t> word(4);
    ASSERT_TRUE(write_encoded_value(ModValueEncoding::u32le, 0x01020304, 0, word, 0));
    EXPECT_EQ(word, (std::vector<std::uint8_t>{0x04, 0x03, 0x02, 0x01}));
}

}  // namespace
}  // namespace TessaryV4
