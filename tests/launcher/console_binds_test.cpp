// The keyboard stores of the other console builds: N64 input.cfg (slots,
// fields, labels, emptied slots kept), NES keybinds.ini (the default file,
// camera keys added to older files, Zapper values) and Game Boy
// runtime_prefs.ini (duplicate keys, foreign lines kept in place).

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/file_text.h"
#include "common/temp_dir.h"
#include "launcher/gb_binds.h"
#include "launcher/n64_binds.h"
#include "launcher/nes_binds.h"

namespace {

using test_common::read_text;

struct ConsoleBinds : ::testing::Test {
    test_common::TempDir dir{"console_binds"};
    std::string file(const char* name) { return (dir.path() / name).string(); }
    void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
};

TEST_F(ConsoleBinds, N64SlotsFieldsAndLabels) {
    const std::string cfg = file("input.cfg");
    write(cfg, "# comment\nkb.A.1=key:44\npad.Z.0=axis+:4\nkb.B.0=button:3\nkb.Bogus.0=key:1\nkb.L.2=key:1\n");
    lmk_n64_binds_init(cfg.c_str());
    int kind, value;
    lmk_n64_binds_get(cfg.c_str(), 0, 0, 0, &kind, &value);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(value, 27);  // the default primary X stays
    lmk_n64_binds_get(cfg.c_str(), 0, 0, 1, &kind, &value);
    EXPECT_EQ(value, 44);  // the alternate is Space
    lmk_n64_binds_get(cfg.c_str(), 1, 2, 0, &kind, &value);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(value, 4);
    char label[32];
    lmk_n64_binds_label(kind, value, label, sizeof label);
    EXPECT_STREQ(label, "LT");
    lmk_n64_binds_get(cfg.c_str(), 1, 2, 1, &kind, &value);
    EXPECT_EQ(kind, 0);  // naming slot 0 empties slot 1
    EXPECT_EQ(value, -1);
    lmk_n64_binds_get(cfg.c_str(), 0, 1, 0, &kind, &value);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(value, 3);
    lmk_n64_binds_get(cfg.c_str(), 2, 0, 0, &kind, &value);
    EXPECT_EQ(kind, 0);

    // A slot the player empties stays empty after the next load.
    lmk_n64_binds_set(cfg.c_str(), 0, 2, 0, 0, -1);
    const std::string text = read_text(cfg);
    EXPECT_EQ(text.rfind("# ThornvaleDodero input bindings - managed by the launcher's\n", 0), 0u);
    EXPECT_NE(text.find("kb.Z.0=none\nkb.Z.1=key:44\n"), std::string::npos) << text;
    lmk_n64_binds_init(cfg.c_str());
    lmk_n64_binds_get(cfg.c_str(), 0, 2, 0, &kind, &value);
    EXPECT_EQ(kind, 0);

    struct {
        int kind, value;
        const char* label;
    } labels[] = {{2, 11, "D-Pad Up"}, {2, 15, "Button"}, {4, 1, "L-Stick Up"}, {3, 9, "Axis+"},
                  {5, 7, "Btn 7"},     {7, 3, "Axis 3-"}, {9, 0, "\xE2\x80\x94"}, {1, 44, "Space"}};
    for (const auto& c : labels) {
        lmk_n64_binds_label(c.kind, c.value, label, sizeof label);
        EXPECT_STREQ(label, c.label) << c.kind << " " << c.value;
    }
}

TEST_F(ConsoleBinds, NesDefaultFileCameraKeysAndZapper) {
    const std::string ini = file("keybinds.ini");
    lmk_nes_binds_init(ini.c_str());
    const std::string fresh = read_text(ini);
    EXPECT_NE(fresh.find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"), std::string::npos)
        << fresh;
    EXPECT_NE(fresh.find("[gamepad2]\na = a,b\n"), std::string::npos);
    EXPECT_EQ(lmk_nes_binds_get(ini.c_str(), 1, 4), 14);  // player 2's a: K
    EXPECT_EQ(lmk_nes_binds_get(ini.c_str(), 2, 0), 0);

    write(ini, "[player1]\nA = Space\n[zapper]\nmouse = Yes\ncrosshair = on\n");
    lmk_nes_binds_init(ini.c_str());
    EXPECT_EQ(lmk_nes_binds_get(ini.c_str(), 0, 4), 44);
    int mouse = 0, crosshair = 1;
    lmk_nes_zapper_get(ini.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(crosshair, 0);
    const std::string grown = read_text(ini);
    EXPECT_NE(grown.find("[camera]\nlook_up = Keypad 8\n"), std::string::npos) << grown;
    EXPECT_NE(grown.find("toggle = Keypad 0\n"), std::string::npos) << grown;
    EXPECT_EQ(lmk_nes_camera_bind_get(ini.c_str(), 11), 98);
}

TEST_F(ConsoleBinds, NesFileTooLargeToReadIsLeftAlone) {
    const std::string ini = file("keybinds.ini");
    const std::string big = "[player1]\na = M\n" + std::string((1u << 20) + 1, '#');
    write(ini, big);
    lmk_nes_binds_init(ini.c_str());
    EXPECT_EQ(read_text(ini), big);
    EXPECT_EQ(lmk_nes_binds_get(ini.c_str(), 0, 4), 29);  // the default a: Z
}

TEST_F(ConsoleBinds, GameBoyKeysAreUniqueAndForeignLinesStay) {
    const std::string prefs = file("runtime_prefs.ini");
    write(prefs, "# prefs\nvolume=80\n  keyboard.b.0 = key:29\n; note\nscale=3\n");
    lmk_gb_binds_init(prefs.c_str());
    EXPECT_EQ(lmk_gb_binds_get(prefs.c_str(), 5), 29);  // Z stays on b, where it is not the default
    EXPECT_EQ(lmk_gb_binds_get(prefs.c_str(), 4), 0);   // and leaves a
    lmk_gb_binds_set_slot(prefs.c_str(), 0, 0, 7);      // D on up removes it from right's alternate
    EXPECT_EQ(lmk_gb_binds_get_slot(prefs.c_str(), 3, 1), 0);
    const std::string text = read_text(prefs);
    EXPECT_EQ(text.rfind("# prefs\nvolume=80\nkeyboard.b.0=key:29\n; note\nscale=3\nkeyboard.up.0=key:7\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("keyboard.a.0=none\n"), std::string::npos);
    EXPECT_NE(text.find("keyboard.right.1=none\n"), std::string::npos);
    lmk_gb_binds_set_slot(prefs.c_str(), 0, 0, 600);  // out of range: nothing
    EXPECT_EQ(lmk_gb_binds_get(prefs.c_str(), 0), 7);

    // A preferences file this store cannot read whole is never replaced.
    const std::string big = "volume=80\n" + std::string(1 << 20, '#') + "\n";
    write(prefs, big);
    lmk_gb_binds_set_slot(prefs.c_str(), 1, 0, 9);
    EXPECT_TRUE(read_text(prefs) == big);
}

}  // namespace
