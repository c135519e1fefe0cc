// The runtime disc menu: it exists only for a set of two or more discs,
// opens on the mounted disc, takes only discs of the set, inserts through
// the disc tray, stands aside while an in-game menu provider is attached,
// and draws its 640 x 480 image only while open.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "disc/cdrom.h"
#include "host/host_disc_tray.h"
#include "host/psx_host_menu.h"
#include "launcher/dodero_runtime_ui.h"
#include "program/menu_link.h"

namespace {

// Drives the disc menu against image files of its own. The fixture attaches the menus, writes
// three small images and routes the netplay question of both the tray and the menu to one flag. A
// test calls roster() first, which names the set, mounts its first disc and only then initialises
// the menu; after that it opens, selects and inserts, and reads the outcome from the menu's model,
// its picture and the drive. Drive and roster are shared by the whole process, so TearDown empties
// them.
bool g_menu_netplay = false;
int menu_netplay_probe() { return g_menu_netplay ? 1 : 0; }

struct RuntimeDiscMenu : testing::Test {
    void SetUp() override {
        program_attach_menus();
        for (const char *name : {"one.iso", "two.iso", "three.iso"}) {
            paths.push_back((dir.path() / name).string());
            // Each image is 20 sectors of 2048 bytes, 40960 bytes in all, filled with the first
            // letter of its name.
            std::ofstream(paths.back(), std::ios::binary) << std::string(2048 * 20, char(name[0]));
        }
        g_menu_netplay = false;
        psx_disc_tray_set_netplay_probe_for_tests(menu_netplay_probe);
        psx_runtime_menu_set_netplay_probe_for_tests(menu_netplay_probe);
    }
    void TearDown() override {
        psx_disc_tray_set_netplay_probe_for_tests(nullptr);
        psx_runtime_menu_set_netplay_probe_for_tests(nullptr);
        // The roster is cleared before the menu is initialised again, so the menu finds no set.
        // The path does not exist, which takes this test's image out of the drive before its
        // folder is deleted.
        cdrom_disc_roster_set(nullptr, 0, 0);
        psx_runtime_menu_init();
        cdrom_init("/nonexistent/tessary-no-disc.cue");
    }
    // Takes the first count images, at most the three that SetUp made, with disc 1 as the mounted
    // one. The menu comes last because it is built from the roster and the drive.
    void roster(int count) {
        const char *list[8] = {};
        for (int i = 0; i < count; ++i) list[i] = paths[size_t(i)].c_str();
        cdrom_disc_roster_set(list, count, 1);
        cdrom_init(paths[0].c_str());
        psx_runtime_menu_init();
    }
    // Without a model, as for a single disc, this is an empty text instead of a null read.
    std::string status() {
        const auto *ui = static_cast<const DoderoRuntimeUi *>(psx_runtime_menu_model());
        return ui ? ui->status : "";
    }
    test_common::TempDir dir{"runtime-disc-menu"};
    std::vector<std::string> paths;
};

TEST_F(RuntimeDiscMenu, ASingleDiscGameHasNoMenu) {
    roster(1);
    EXPECT_EQ(psx_runtime_menu_model(), nullptr);
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    EXPECT_EQ(psx_runtime_menu_overlay_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(RuntimeDiscMenu, PicksAndInsertsADiscOfTheSet) {
    roster(3);
    ASSERT_NE(psx_runtime_menu_model(), nullptr);
    EXPECT_EQ(psx_runtime_menu_select_disc(2), 0);  // closed
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_STREQ(psx_runtime_menu_subtitle(), "Mounted: Disc 1");
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);
    // Disc numbers start at 1, so 0 and 4 both fall outside a set of three.
    EXPECT_EQ(psx_runtime_menu_select_disc(0), 0);
    EXPECT_EQ(psx_runtime_menu_select_disc(4), 0);
    EXPECT_EQ(psx_runtime_menu_select_disc(3), 1);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 3);

    std::uint32_t *px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(px[0] >> 24, 0xFFu);  // opaque: the picture underneath does not show through
    std::uint32_t *any = nullptr;
    EXPECT_EQ(psx_host_menu_overlay_image(&any, &w, &h), 1);
    EXPECT_EQ(any, px);

    EXPECT_EQ(psx_runtime_menu_insert(), 1);
    EXPECT_EQ(cdrom_disc_selected(), 3);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(psx_runtime_menu_overlay_image(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(psx_runtime_menu_insert(), 0);  // closed
}

TEST_F(RuntimeDiscMenu, AFailedInsertKeepsTheMenuOpenWithTheReason) {
    roster(2);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    std::filesystem::remove(paths[1]);
    // Selecting still succeeds with the file gone; only the insert opens the image and fails.
    ASSERT_EQ(psx_runtime_menu_select_disc(2), 1);
    EXPECT_EQ(psx_runtime_menu_insert(), 0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 1);
    // The failed image left the drive empty.
    EXPECT_STREQ(psx_runtime_menu_subtitle(), "No disc inserted");
    // With a start position of 0, rfind returns 0 only if the text begins with these words.
    EXPECT_EQ(status().rfind("Could not open that disc", 0), 0u) << status();

    // Netplay begins while the menu is open: the insert is refused with another reason, and once
    // closed the menu does not open again.
    g_menu_netplay = true;
    EXPECT_EQ(psx_runtime_menu_insert(), 0);
    EXPECT_EQ(status().rfind("Disc changes are unavailable", 0), 0u) << status();
    psx_runtime_menu_close();
    EXPECT_EQ(psx_runtime_menu_open(), 0);  // netplay
}

TEST_F(RuntimeDiscMenu, StandsAsideWhileAProviderIsAttached) {
    roster(2);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    // Switching the fallback off closes an open menu at once, besides refusing to open it.
    psx_runtime_menu_set_fallback_enabled(0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    psx_runtime_menu_set_fallback_enabled(1);
    EXPECT_EQ(psx_runtime_menu_open(), 1);
    // The model's menu input closes it.
    psx_runtime_menu_input(DODERO_RUNTIME_UI_INPUT_MENU, 0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
}

}  // namespace
