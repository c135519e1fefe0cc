// input.ini: the default file created when none exists, the source-list
// grammar, the controller section's keys, and how per-device maps start from
// the default map as it stands when their header is met.

#include "host/host_input_config.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::read_file;
using host_test::ScratchDir;
using host_test::write_file;

using Sources = std::vector<GamepadSource>;
constexpr int B = kSourceButton, P = kSourceAxisPos, N = kSourceAxisNeg;

const Sources& sources_of(const ControllerMap& map, const char* name) {
    for (const PsxButtonMap& e : map) {
        if (std::string(e.name) == name) return e.sources;
    }
    ADD_FAILURE() << "no control " << name;
    static const Sources none;
    return none;
}

// Loads `text` as input.ini (nothing when null) from a fresh folder.
struct LoadedInput {
    ScratchDir dir;
    explicit LoadedInput(const char* text) {
        if (text) write_file(dir / "input.ini", text);
        load_input_config_in(dir.path());
    }
};

TEST(InputConfig, MissingFileIsCreatedWithTheDefaultsAndEveryControlHasItsDefault) {
    controller_deadzone = 3277;
    LoadedInput l(nullptr);
    const std::string text = read_file(l.dir / "input.ini");
    ASSERT_EQ(text, input_config_default_text());
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 37u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(lines[0], "; Tessary input mapping. PSX buttons are active when any listed source is pressed.");
    EXPECT_EQ(lines[4],
              "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "[controller]");
    EXPECT_EQ(lines[10], "deadzone = 3277");
    EXPECT_EQ(lines[12], "[mapping]");
    EXPECT_EQ(lines[13], "up = dpup");
    EXPECT_EQ(lines[28], "select = back");
    EXPECT_EQ(lines[36], "rs_right = rightx+");

    const struct {
        const char* name;
        GamepadSource src;
        std::uint16_t bits, fold;
    } expected[] = {
        {"up", {B, 11}, 0x0010, 0},     {"down", {B, 12}, 0x0040, 0},    {"left", {B, 13}, 0x0080, 0},
        {"right", {B, 14}, 0x0020, 0},  {"cross", {B, 0}, 0x4000, 0},    {"circle", {B, 1}, 0x2000, 0},
        {"square", {B, 2}, 0x8000, 0},  {"triangle", {B, 3}, 0x1000, 0}, {"l1", {B, 9}, 0x0400, 0},
        {"r1", {B, 10}, 0x0800, 0},     {"l2", {P, 4}, 0x0100, 0},       {"r2", {P, 5}, 0x0200, 0},
        {"l3", {B, 7}, 0x0002, 0},      {"r3", {B, 8}, 0x0004, 0},       {"start", {B, 6}, 0x0008, 0},
        {"select", {B, 4}, 0x0001, 0},  {"ls_up", {N, 1}, 0, 0x0010},    {"ls_down", {P, 1}, 0, 0x0040},
        {"ls_left", {N, 0}, 0, 0x0080}, {"ls_right", {P, 0}, 0, 0x0020}, {"rs_up", {N, 3}, 0, 0},
        {"rs_down", {P, 3}, 0, 0},      {"rs_left", {N, 2}, 0, 0},       {"rs_right", {P, 2}, 0, 0},
    };
    for (int i = 0; i < kPadControls; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(controller_map[i].name, expected[i].name);
        EXPECT_EQ(controller_map[i].sources, Sources{expected[i].src});
        EXPECT_EQ(controller_map[i].psx_bits, expected[i].bits);
        EXPECT_EQ(controller_map[i].fold_bits, expected[i].fold);
    }
    EXPECT_TRUE(controller_maps_by_guid.empty());
    // The keyboard bindings are loaded (and created) from the same folder.
    EXPECT_TRUE(fs::exists(l.dir / "keybinds.ini"));
    // Reading the file it wrote gives the same map.
    const ControllerMap before = controller_map;
    load_input_config_in(l.dir.path());
    for (int i = 0; i < kPadControls; ++i) EXPECT_EQ(controller_map[i].sources, before[i].sources);
}

TEST(InputConfig, SourceListGrammar) {
    const struct {
        const char* text;
        Sources want;
    } cases[] = {
        {" a, b ,X", {{B, 0}, {B, 1}, {B, 2}}},
        {"", {}},
        {"none", {}},
        {"NONE", {}},
        {"disabled", {}},
        {"a, none, b", {{B, 0}, {B, 1}}},
        {"leftx", {}},
        {"leftx-", {{N, 0}}},
        {"righty+", {{P, 3}}},
        {"rb+", {{B, 10}}},
        {"rb", {{B, 10}}},
        {"a+", {{B, 0}}},
        {"lefttrigger", {{P, 4}}},
        {"lefttrigger+", {{P, 4}}},
        {"lefttrigger-", {{N, 4}}},
        {"rt", {{P, 5}}},
        {"l1", {{B, 9}}},
        {"l2", {{P, 4}}},
        {"view, menu, guide", {{B, 4}, {B, 6}, {B, 5}}},
        {"dpadup,dpaddown,dpadleft,dpadright", {{B, 11}, {B, 12}, {B, 13}, {B, 14}}},
        {"lsleft, lsup, rsright, rsdown", {{N, 0}, {N, 1}, {P, 2}, {P, 3}}},
        {"a,a", {{B, 0}, {B, 0}}},
        // Names that only SDL knows; buttons 21..25 are named though SDL2
        // gamepads never press them.
        {"touchpad", {{B, 20}}},
        {"misc1, misc6", {{B, 15}, {B, 25}}},
        {"bogus, +, b", {{B, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_source_list(c.text), c.want);
    }
}

TEST(InputConfig, ControllerSectionKeys) {
    const struct {
        const char* text;
        int deadzone;
        bool mapped;  // cross still has a source
    } cases[] = {
        {"[controller]\ndeadzone = 40000\n", 32767, true},
        {"[controller]\ndeadzone = -5\n", 0, true},
        {"[controller]\ndeadzone = 1200abc\n", 1200, true},
        {"[controller]\ndeadzone = soft\n", 0, true},
        {"[CONTROLLER]\nEnabled = NO\n", 1111, false},
        {"[controller]\nenabled = off\nenabled = maybe\n", 1111, false},
        {"[controller]\nenabled = 0\nenabled = on\n", 1111, true},
        {"deadzone = 20\n[other]\ndeadzone = 30\n", 1111, true},
        {"[controller]\r\ndeadzone = 2000 ; comment\r\n", 2000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        controller_deadzone = 1111;
        LoadedInput l(c.text);
        EXPECT_EQ(controller_deadzone, c.deadzone);
        EXPECT_EQ(!sources_of(controller_map, "cross").empty(), c.mapped);
    }
}

TEST(InputConfig, DeviceMapsStartFromTheMapAsItStandsAtTheirHeader) {
    // A device section before [mapping] starts from the defaults; after
    // it, from the user's lines too. Later [mapping] lines reach only the
    // default map; a repeated device section continues its map.
    LoadedInput l(
        "[mapping.00aa]\n"
        "circle = y\n"
        "[Mapping]\n"
        "Cross = b # the player's own\n"
        "[mapping.00BB]\n"
        "square = a\n"
        "[mapping]\n"
        "triangle = x\n"
        "[mapping.00aa]\n"
        "start = back\n"
        "[mapping.]\n"
        "cross = x\n");
    ASSERT_EQ(controller_maps_by_guid.size(), 2u);
    const ControllerMap& early = controller_maps_by_guid.at("00aa");
    const ControllerMap& late = controller_maps_by_guid.at("00bb");
    EXPECT_EQ(sources_of(early, "cross"), (Sources{{B, 0}}));
    EXPECT_EQ(sources_of(early, "circle"), (Sources{{B, 3}}));
    EXPECT_EQ(sources_of(early, "start"), (Sources{{B, 4}}));
    EXPECT_EQ(sources_of(late, "cross"), (Sources{{B, 1}}));
    EXPECT_EQ(sources_of(late, "square"), (Sources{{B, 0}}));
    EXPECT_EQ(sources_of(late, "triangle"), (Sources{{B, 3}}));
    EXPECT_EQ(sources_of(controller_map, "cross"), (Sources{{B, 1}}));
    EXPECT_EQ(sources_of(controller_map, "triangle"), (Sources{{B, 2}}));
    EXPECT_EQ(sources_of(controller_map, "circle"), (Sources{{B, 1}}));
}

TEST(InputConfig, DisabledEmptiesEveryMapEvenWhenSaidFirst) {
    LoadedInput l(
        "[controller]\nenabled = false\n"
        "[mapping.00aa]\ncircle = y\n"
        "[mapping]\ncross = b\n");
    ASSERT_EQ(controller_maps_by_guid.size(), 1u);
    for (const PsxButtonMap& e : controller_map) EXPECT_TRUE(e.sources.empty()) << e.name;
    for (const PsxButtonMap& e : controller_maps_by_guid.at("00aa")) EXPECT_TRUE(e.sources.empty()) << e.name;

    // The next load starts again from the defaults.
    write_file(l.dir / "input.ini", "[mapping]\ncross = b\n");
    load_input_config_in(l.dir.path());
    EXPECT_TRUE(controller_maps_by_guid.empty());
    EXPECT_EQ(sources_of(controller_map, "cross"), (Sources{{B, 1}}));
    EXPECT_EQ(sources_of(controller_map, "circle"), (Sources{{B, 1}}));
}

TEST(InputConfig, UnreadablePathKeepsTheDefaultsAndWritesNothing) {
    ScratchDir dir;
    fs::create_directories(dir / "input.ini");
    write_file(dir / "input.ini" / "x", "[mapping]\ncross = b\n");
    apply_sources_to_map("cross", "y");
    load_input_config_in(dir.path());
    EXPECT_TRUE(fs::is_directory(dir / "input.ini"));
    EXPECT_EQ(sources_of(controller_map, "cross"), (Sources{{B, 0}}));
}

TEST(InputConfig, TheDefaultFileAppearsWholeOrNotAtAll) {
    // The file is published through a temporary beside it; when that
    // cannot be written, no input.ini appears (not a partial one) and the
    // defaults stand.
    ScratchDir dir;
    fs::create_directories(dir / ("input.ini." + std::to_string(getpid()) + ".tmp"));
    load_input_config_in(dir.path());
    EXPECT_FALSE(fs::exists(dir / "input.ini"));
    EXPECT_EQ(sources_of(controller_map, "cross"), (Sources{{B, 0}}));
}

}  // namespace
