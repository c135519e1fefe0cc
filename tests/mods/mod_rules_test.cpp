// Ids, channel names, versions and requirements, canonical integers,
// option values, feature states, conditions and constraints of mod
// packages.
#include "mods/mod_rules.h"
#include "mods/mod_version.h"

#include <gtest/gtest.h>

#include <string>

namespace TessaryV4 {
namespace {

// Both sides of each limit of valid_id are covered: 96 characters pass and 97 fail, and a dot may
// stand inside an id but not at either end. Upper case, slash, space and non-ASCII bytes are
// refused, while a lone "-" or "_" is a complete id.
TEST(ModIds, TableOfIds) {
    const struct {
        std::string id;
        bool valid;
    } cases[] = {
        {std::string(96, 'a'), true},
        {std::string(97, 'a'), false},
        {"", false},
        {".a", false},
        {"a.", false},
        {"A", false},
        {"a/b", false},
        {"a b", false},
        {"a.b", true},
        {"1", true},
        {"-", true},
        {"_", true},
        {"mod-x_1.2", true},
        {"caf\xc3\xa9", false},
    };
    // The quotes in the failure message keep the empty id and the one with a space readable.
    for (const auto& c : cases) EXPECT_EQ(valid_id(c.id), c.valid) << "'" << c.id << "'";
}

TEST(ModIds, ChannelNames) {
    // Starts at a value the failing lookup could not leave by accident, so the next check shows
    // that a refused name leaves the output alone.
    ModChannel channel = ModChannel::developer;
    EXPECT_FALSE(mod_channel_from_name("Stable", channel));
    EXPECT_EQ(channel, ModChannel::developer);
    ASSERT_TRUE(mod_channel_from_name("experimental", channel));
    EXPECT_EQ(channel, ModChannel::experimental);
    EXPECT_STREQ(mod_channel_name(ModChannel::developer), "developer");
    // A number cast into the enum still has to give a printable name; for 7 that is "stable".
    EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");
}

// Three numeric fields are required and leading zeros are tolerated. A "+" counts only after a
// "-": "1.2.3+build" is refused, while "1.2.3-rc+build" keeps "rc+build" whole as its prerelease.
// The last field of 1.2.9223372036854775808 is one above INT64_MAX and is refused, not wrapped.
TEST(ModVersions, Grammar) {
    const struct {
        const char* text;
        bool valid;
        const char* prerelease;
    } cases[] = {
        {"1.2.3", true, ""},
        {"01.2.3", true, ""},
        {"1.2.3-", true, ""},
        {"1.2.3-rc+build", true, "rc+build"},
        {"1.2.3-rc.1-x", true, "rc.1-x"},
        {"1.2", false, ""},
        {"1.2.3.4", false, ""},
        {"1.2.3.", false, ""},
        {"1..3", false, ""},
        {"v1.2.3", false, ""},
        {"1.2.3+build", false, ""},
        {"-1.2.3", false, ""},
        {"1.2.9223372036854775808", false, ""},
        // A version becomes a folder name: nothing outside [0-9A-Za-z.-]
        // and one "+" may follow the "-".
        {"1.0.0-../../x", false, ""},
        {"1.0.0-a\\b", false, ""},
        {"1.0.0-a b", false, ""},
        {"1.0.0-a+b+c", false, ""},
    };
    for (const auto& c : cases) {
        const ParsedSemver v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        // Refused rows carry "" only to fill the column, so their prerelease is not compared.
        if (c.valid) {
            EXPECT_EQ(v.prerelease, c.prerelease) << c.text;
        }
    }
}

TEST(ModVersions, OrderAndRequirements) {
    // Fields compare as numbers: as plain text "1.10.0" would sort before "1.9.0".
    EXPECT_GT(compare_semver("1.10.0", "1.9.0"), 0);
    EXPECT_LT(compare_semver("1.0.0-alpha", "1.0.0"), 0);
    // Prereleases order as text does, where "1" comes before "9", so rc.10 ranks below rc.9.
    EXPECT_LT(compare_semver("1.0.0-rc.10", "1.0.0-rc.9"), 0);
    EXPECT_EQ(compare_semver("01.2.3", "1.2.3"), 0);
    EXPECT_EQ(compare_semver("1.2.3-", "1.2.3"), 0);
    // Text that is no version still gets a place in the order, here above 1.0.0.
    EXPECT_GT(compare_semver("abc", "1.0.0"), 0);

    // A caret fixes the major number and sets a lower bound, so ^1.2.0 takes 1.5.0 but neither
    // 1.1.0 nor 2.0.0; major 0 is no exception, as 0.9.1 meets ^0.2.0. A bare version wants the
    // same spelling: 01.0.0 fails "1.0.0", although compare_semver ignores leading zeros. "=1.0.0"
    // is not met by 1.0.0. "*" and an empty requirement accept the version given.
    const struct {
        const char* version;
        const char* requirement;
        bool met;
    } cases[] = {
        {"0.9.1", "^0.2.0", true},  {"1.1.0", "^1.2.0", false},  {"2.0.0", "^1.0.0", false},
        {"1.5.0", "^1.2.0", true},  {"1.0.0", "=1.0.0", false},  {"3.1.4", "*", true},
        {"3.1.4", "", true},        {"1.0.0", "1.0.0", true},    {"01.0.0", "1.0.0", false},
        {"1.2.0", ">=1.2.0", true}, {"1.2.0", ">1.2.0", false},  {"1.1.9", "<1.2.0", true},
        {"1.2.0", "<=1.2.0", true}, {"1.3.0", "<=1.2.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_satisfies(c.version, c.requirement), c.met) << c.version << " " << c.requirement;
}

TEST(ModVersions, NewestOrPinnedVersion) {
    ModPackageTable packages;
    // The newest version is inserted in the middle and is also not the last one in text order, so
    // picking the last entry by either order would fail.
    for (const char* v : {"1.9.0", "1.10.0", "1.2.0"}) {
        packages["m"][v].version = v;
    }
    ModSelection selection;
    // A selection without a version means the newest one installed.
    const ModPackage* p = find_selected(packages, "m", selection);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->version, "1.10.0");
    selection.version = "1.9.0";
    ASSERT_NE(find_selected(packages, "m", selection), nullptr);
    EXPECT_EQ(find_selected(packages, "m", selection)->version, "1.9.0");
    // A pinned version that is not installed gives null; it does not fall back to the newest.
    selection.version = "2.0.0";
    EXPECT_EQ(find_selected(packages, "m", selection), nullptr);
    EXPECT_EQ(find_selected(packages, "other", ModSelection{}), nullptr);
}

// One number has one accepted spelling, so signs, zeros or spaces that add nothing are refused.
// Both ends of the 64-bit range parse, including INT64_MIN, whose magnitude does not fit a
// positive int64.
TEST(ModValues, CanonicalIntegers) {
    const struct {
        const char* text;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {"0", true, 0},
        {"-6", true, -6},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775807", true, INT64_MAX},
        {"-0", false, 0},
        {"007", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"9223372036854775808", false, 0},
        {"1x", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects 12345, so a parser that reported success without storing its result would
        // be caught, even for "0".
        std::int64_t v = 12345;
        EXPECT_EQ(parse_canonical_int64(c.text, v), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(ModValues, OptionValues) {
    ModOption integer;
    integer.type = ModOptionType::integer;
    integer.min = -10;
    integer.max = 10;
    // Steps count from min, not from zero: the allowed values are -10, -6, -2, 2, 6 and 10.
    integer.step = 4;
    for (const char* v : {"-10", "-6", "2", "10"}) EXPECT_TRUE(valid_option_value(integer, v)) << v;
    // 0 and 3 lie 10 and 13 above min, no multiples of 4. -14 and 14 are on the grid but out of
    // range, and "02" and "-0" are not canonical spellings.
    for (const char* v : {"0", "-14", "14", "3", "02", "-0"})
        EXPECT_FALSE(valid_option_value(integer, v)) << v;
    // With a step of 0 there is no grid to test against, so even min itself is refused.
    integer.step = 0;
    EXPECT_FALSE(valid_option_value(integer, "-10"));
    // The distance from min is taken unsigned, so the full range works.
    integer.min = INT64_MIN;
    integer.max = INT64_MAX;
    integer.step = INT64_MAX;
    // This is INT64_MIN plus exactly two steps of INT64_MAX. The distance, 2^64 - 2, fits only an
    // unsigned 64-bit number.
    EXPECT_TRUE(valid_option_value(integer, "9223372036854775806"));
    // Zero lies 2^63 above min, which is one step and 1 over.
    EXPECT_FALSE(valid_option_value(integer, "0"));

    ModOption boolean;
    boolean.type = ModOptionType::boolean;
    EXPECT_TRUE(valid_option_value(boolean, "true"));
    EXPECT_FALSE(valid_option_value(boolean, "True"));
    EXPECT_FALSE(valid_option_value(boolean, "1"));

    ModOption choice;
    choice.type = ModOptionType::choice;
    choice.choice = {{"fast", "Fast"}, {"slow", "Slow"}};
    EXPECT_TRUE(valid_option_value(choice, "slow"));
    // A choice is matched by the first string of its pair, case included; "Slow" is only the
    // second string of the "slow" entry.
    EXPECT_FALSE(valid_option_value(choice, "Slow"));
}

// A feature-style package: feature "speed" (integer options a, b, c and
// a boolean) and a feature "extra" that requires it.
ModPackage feature_package() {
    ModPackage p;
    p.id = "pkg";
    ModFeature speed;
    speed.id = "speed";
    speed.name = "Speed";
    ModFeature extra;
    extra.id = "extra";
    extra.name = "Extra";
    // Extra starts on while speed is left at its default, off, so a requirement of extra on speed
    // is unmet before the user selects anything.
    extra.default_enabled = true;
    p.feature = {speed, extra};
    for (const char* id : {"a", "b", "c"}) {
        ModOption o;
        o.feature = "speed";
        o.id = id;
        o.label = std::string("Label ") + id;
        o.type = ModOptionType::integer;
        o.min = 0;
        o.max = 9;
        o.default_value = "1";
        p.option.push_back(o);
    }
    ModOption turbo;
    turbo.feature = "speed";
    turbo.id = "turbo";
    turbo.label = "Turbo";
    // No type is set here, so turbo relies on the default type of ModOption.
    turbo.default_value = "false";
    p.option.push_back(turbo);
    return p;
}

TEST(ModSelectionRules, ValuesStatesAndConditions) {
    const ModPackage p = feature_package();
    ModSelection s;
    EXPECT_EQ(effective_option_value(p, s, "speed", "a"), "1");
    // An unknown option reads as an empty string, not as an error.
    EXPECT_EQ(effective_option_value(p, s, "speed", "missing"), "");
    s.features["speed"].values["a"] = "7";
    // Still the value while the feature is off.
    EXPECT_FALSE(prospective_feature_enabled(p, s, "speed"));
    EXPECT_EQ(effective_option_value(p, s, "speed", "a"), "7");
    EXPECT_TRUE(prospective_feature_enabled(p, s, "extra"));
    // enabled_set marks an explicit choice. As enabled is still false, that choice is "off" and
    // overrides the default of on.
    s.features["extra"].enabled_set = true;
    EXPECT_FALSE(prospective_feature_enabled(p, s, "extra"));
    EXPECT_FALSE(prospective_feature_enabled(p, s, "nope"));

    // An empty condition list matches; otherwise one failing condition is enough to refuse, as the
    // turbo pair shows below.
    EXPECT_TRUE(conditions_match(p, s, "speed", {}));
    EXPECT_TRUE(conditions_match(p, s, "speed", {{"a", "7"}, {"turbo", "false"}}));
    EXPECT_FALSE(conditions_match(p, s, "speed", {{"a", "7"}, {"turbo", "true"}}));

    ModPackage legacy;
    ModFeature whole;
    whole.id = "legacy";
    whole.whole_package = true;
    legacy.feature = {whole};
    ModSelection ls;
    // The same option name gets a different value at each level, so the result shows which level
    // was read. For a whole_package feature it is the package level, and its on/off state likewise
    // comes from the selection's own enabled flag.
    ls.features["legacy"].values["x"] = "feature-level";
    ls.values["x"] = "package-level";
    EXPECT_EQ(effective_option_value(legacy, ls, "legacy", "x"), "package-level");
    EXPECT_FALSE(is_feature_enabled(legacy, ls, legacy.feature[0]));
    ls.enabled = true;
    EXPECT_TRUE(is_feature_enabled(legacy, ls, legacy.feature[0]));
}

TEST(ModSelectionRules, Constraints) {
    ModPackage p = feature_package();
    // Kind and direction stay at their defaults, which the messages below show to be an ordering
    // where each option must not exceed the next.
    ModConstraint ordered;
    ordered.feature = "speed";
    ordered.options = {"a", "b", "c"};
    ModConstraint needs;
    needs.feature = "extra";
    needs.kind = ModConstraintKind::requires_feature;
    needs.requires_feature = "speed";
    needs.requires_option = "turbo";
    needs.requires_value = "true";
    p.constraint = {ordered, needs};

    ModSelection s;
    auto& speed = s.features["speed"];
    // b = 3 and c = 2 already break the ordering, but speed is still off.
    speed.values = {{"a", "1"}, {"b", "3"}, {"c", "2"}};
    std::string message = "old";
    // Off features bind nothing; "extra" is on by default and needs speed.
    EXPECT_TRUE(runtime_constraint_satisfied(p, s, p.constraint[0], &message));
    // Turbo is "false" as well, yet the message names the disabled feature: that is tested before
    // the option's value.
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, p.constraint[1], &message));
    EXPECT_EQ(message, "requires Speed to be enabled");

    speed.enabled_set = true;
    speed.enabled = true;
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, p.constraint[0], &message));
    // The first failing neighbours are named: a = 1 and b = 3 are in order, b = 3 and c = 2 are
    // not.
    EXPECT_EQ(message, "Label b must be less than or equal to Label c");
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, p.constraint[1], &message));
    EXPECT_EQ(message, "requires Speed Turbo = true");

    std::string feature, why;
    // Both constraints fail at this point; the feature reported is that of the first in the list.
    EXPECT_FALSE(package_constraints_satisfied(p, s, feature, why));
    EXPECT_EQ(feature, "speed");
    speed.values["c"] = "3";
    speed.values["turbo"] = "true";
    // On success neither output is written, so callers must go by the return value and not by
    // empty strings.
    feature = why = "untouched";
    EXPECT_TRUE(package_constraints_satisfied(p, s, feature, why));
    EXPECT_EQ(feature, "untouched");

    // Now a = 1 and b = 3 fail the reversed order, while the equal b and c would pass in either
    // direction.
    p.constraint[0].direction = ModConstraintDirection::nonincreasing;
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, p.constraint[0], &message));
    EXPECT_EQ(message, "Label a must be greater than or equal to Label b");
    // A value that does not parse fails the constraint with its own message, before any comparison
    // is reported.
    speed.values["a"] = "x";
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, p.constraint[0], &message));
    EXPECT_EQ(message, "constraint references a non-integer value");
}

}  // namespace
}  // namespace TessaryV4
