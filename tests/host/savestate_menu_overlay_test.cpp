// The save-state menu image: the slot window for a selection, clamping,
// rebuilding only after a change, and the character rules of its text.

#include <gtest/gtest.h>

#include <cstdint>

#include "host/host_keymap.h"
#include "host/host_osd_font.h"
#include "host/menu_draw.h"
#include "host/savestate_menu_overlay.h"
#include "host/savestate_slots.h"
#include "menu_text_check.h"

namespace {

// Each test sets the menu through the psx_savestate_menu setters, fetches its 640 by 480 image and
// looks for text at a fixed position in an exact colour with text_at. The menu state is shared by
// the whole process, so the fixture closes the menu and drops its message after each test.
// Rebuilds are compared with a count read earlier in the same test, as that counter may already
// have moved.
constexpr std::uint32_t kGold = 0xFFFFD24Du, kIndicator = 0xFF7F8796u, kOther = 0xFFE2E5EBu;

using host_menu_test::text_at;

struct MenuImage : ::testing::Test {
    void SetUp() override {
        savestate_slots_reset_for_tests();  // no slot folder: every slot is new
        host_keymap_load(nullptr);
    }
    void TearDown() override {
        psx_savestate_menu_set_unavailable(nullptr);
        psx_savestate_menu_set_state(0, 0);
    }
    // ASSERT needs a void function, so EXPECT is used here and a failed check does not stop the
    // caller.
    const std::uint32_t* image() {
        std::uint32_t* px = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        return px;
    }
};

TEST_F(MenuImage, WindowFollowsTheSelection) {
    std::uint32_t* px = nullptr;
    // Starting from 1 shows that the call for a closed menu really writes the zero width.
    int w = 1, h = 1;
    psx_savestate_menu_set_state(0, 0);
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);

    // The first slot shown is the selection minus one, kept within 0 to 9: 0 gives 0, 5 gives 4,
    // and 11 gives 9 rather than 10, so three slots fit.
    const struct {
        int selected, first;
        const char* indicator;
    } cases[] = {{0, 0, "01-03 / 12"}, {1, 0, "01-03 / 12"}, {5, 4, "05-07 / 12"}, {11, 9, "10-12 / 12"}};
    for (auto c : cases) {
        psx_savestate_menu_set_state(1, c.selected);
        const std::uint32_t* img = image();
        EXPECT_TRUE(text_at(img, 640, 24, 42, c.indicator, kIndicator)) << c.selected;
        for (int k = 0; k < 3; ++k) {
            char label[16];
            std::snprintf(label, sizeof label, "SLOT %02d", c.first + k + 1);
            const bool sel = c.first + k == c.selected;
            // Rows are 114 pixels apart, so the labels sit at y 76, 190 and 304.
            EXPECT_TRUE(text_at(img, 640, 46, 58 + 114 * k + 18, label, sel ? kGold : kOther))
                << c.selected << " " << label;
        }
        EXPECT_TRUE(text_at(img, 640, 432, 18, "F7 MENU", 0xFFB8BDC8u));
    }

    // 15 is past the last slot, 11, and is clamped to it.
    psx_savestate_menu_set_state(1, 15);
    int open = 0, selected = 0, banner = 1;
    psx_savestate_menu_get_state(&open, &selected, &banner);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(selected, 11);
    EXPECT_EQ(banner, 0);
}

TEST_F(MenuImage, RebuildsOnlyAfterAChange) {
    psx_savestate_menu_set_state(1, 3);
    image();
    const std::uint32_t before = psx_savestate_menu_rebuilds();
    psx_savestate_menu_set_unavailable("No saves here");
    image();
    EXPECT_EQ(psx_savestate_menu_rebuilds(), before + 1);
    // Setting equal values again counts as no change.
    psx_savestate_menu_set_unavailable("No saves here");
    psx_savestate_menu_set_state(1, 3);
    image();
    EXPECT_EQ(psx_savestate_menu_rebuilds(), before + 1);
    // Selection and message stay as they were, so the note alone forces this rebuild.
    psx_savestate_menu_note_slots_changed();
    image();
    EXPECT_EQ(psx_savestate_menu_rebuilds(), before + 2);
}

TEST_F(MenuImage, TextIsUpperCaseAndUnknownCharactersAreQuestionMarks) {
    // '[', '`' and '{' are the neighbours of the letter ranges, where an off-by-one would show.
    const struct {
        unsigned char in, out;
    } chars[] = {{'a', 'A'},  {'z', 'Z'}, {'Q', 'Q'}, {' ', ' '}, {'Z', 'Z'}, {'\t', '?'}, {0x80, '?'},
                 {0xFF, '?'}, {'[', '?'}, {'`', '?'}, {'{', '?'}, {'~', '?'}, {'0', '0'},  {'@', '@'}};
    for (auto c : chars) EXPECT_EQ(menu_glyph_char(c.in), c.out) << int(c.in);

    // The banner is drawn with those rules, in gold, with LOAD and SAVE dimmed.
    psx_savestate_menu_set_state(1, 0);
    // The tab, both brackets and the byte 0x81 each become one question mark, so the text keeps
    // its length.
    psx_savestate_menu_set_unavailable("off\there [x]\x81");
    const std::uint32_t* img = image();
    EXPECT_TRUE(text_at(img, 640, 32, 454, "OFF?HERE ?X??", kGold));
    EXPECT_TRUE(text_at(img, 640, 156, 428, "LOAD", 0xFF707887u));
    EXPECT_TRUE(text_at(img, 640, 254, 428, "SAVE", 0xFF707887u));
    psx_savestate_menu_set_unavailable(nullptr);
    img = image();
    EXPECT_TRUE(text_at(img, 640, 156, 428, "LOAD", kOther));
    EXPECT_TRUE(text_at(img, 640, 32, 454, "KEYS: ARROWS SLOT", 0xFFB8BDC8u));
}

}  // namespace
