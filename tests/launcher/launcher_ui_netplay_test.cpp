// The netplay operations the dialogs share: the name the player-name
// dialog starts from, and the network settings file (its keys, a value
// that tries to add a line, and a save that cannot be published).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "binds_test_util.h"
#include "launcher/launcher_imgui_netplay.h"
#include "launcher/launcher_netplay_table.h"
#include "ui_harness.h"

namespace {

using ui_test::PsxModel;

int g_state = 0;
const char* g_handle = nullptr;
int account_state(void*) { return g_state; }
const char* account_handle(void*) { return g_handle; }

TEST(NetplayOps, NameDialogStartsFromTheSignedInHandleElseTheNetplayName) {
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    DoderoLauncherCNetplayCallbacks np{};
    np.account_state = account_state;
    np.account_handle = account_handle;
    m->netplay = &np;
    m->netplay_available = true;
    std::snprintf(m->settings.netplay_name, sizeof m->settings.netplay_name, "%s", "Wren");
    struct Case {
        int state;
        const char* handle;
        bool available;
        const char* start;
    } cases[] = {{2, "wren_online", true, "wren_online"},
                 {2, "", true, "Wren"},
                 {2, nullptr, true, "Wren"},
                 {1, "wren_online", true, "Wren"},  // still signing in
                 {2, "wren_online", false, "Wren"}};
    for (const Case& c : cases) {
        g_state = c.state;
        g_handle = c.handle;
        m->netplay_available = c.available;
        std::snprintf(m->name_error, sizeof m->name_error, "%s", "old error");
        m->name_modal_open = false;
        np_open_name_modal(m);
        EXPECT_STREQ(m->name_edit, c.start);
        EXPECT_STREQ(m->name_error, "");
        EXPECT_TRUE(m->name_modal_open);
    }
}

TEST(NetplayOps, NetworkSettingsFileKeysAndValuesThatCannotAddLines) {
    PsxModel pm;  // the working folder is its scratch folder
    LauncherModel* m = pm.model.get();
    EXPECT_FALSE(np_load_network_settings(m));
    std::filesystem::create_directories("saves/netplay");
    binds_test::write_file(kNpNetworkSettingsPath,
                           "lobby_url=\n"
                           "preferred_ip=10.0.0.9\r\n"
                           "no key here\n"
                           "colour=blue\n"
                           "preferred_port=9000");
    std::snprintf(m->lobby_url, sizeof m->lobby_url, "%s", "wss://default.example");
    ASSERT_TRUE(np_load_network_settings(m));
    EXPECT_STREQ(m->lobby_url, "wss://default.example");  // an empty value changes nothing
    EXPECT_STREQ(m->host_ip, "10.0.0.9");
    EXPECT_STREQ(m->preferred_ip, "10.0.0.9");
    EXPECT_STREQ(m->lan_port_text, "9000");

    // A host-given address with a line break stays one line.
    std::snprintf(m->lobby_url, sizeof m->lobby_url, "%s", "wss://a.example\npreferred_port=1");
    m->preferred_ip[0] = '\0';
    std::snprintf(m->host_ip, sizeof m->host_ip, "%s", "192.168.0.4");
    ASSERT_EQ(np_save_network_settings(m), 0);
    EXPECT_EQ(binds_test::read_file(kNpNetworkSettingsPath),
              "lobby_url=wss://a.examplepreferred_port=1\npreferred_ip=192.168.0.4\npreferred_port=9000\n");
    ASSERT_TRUE(np_load_network_settings(m));
    EXPECT_STREQ(m->lan_port_text, "9000");
}

int g_url_sets = 0;
std::string g_url;
void set_url(void*, const char* url) {
    ++g_url_sets;
    g_url = url;
}

TEST(NetplayOps, NetplayPageReadsTheFileOnceAndHandsTheAddressToTheHost) {
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    DoderoLauncherCNetplayCallbacks np{};
    np.set_lobby_url = set_url;
    m->netplay = &np;
    m->netplay_available = true;
    std::filesystem::create_directories("saves/netplay");
    binds_test::write_file(kNpNetworkSettingsPath, "lobby_url=wss://saved.example\n");
    ui_test::Headless ui;
    m->view = kViewDashboard;
    ui.frame([&] { draw_ui(m, ui.theme, 1280.0f); });
    EXPECT_EQ(g_url_sets, 0);  // only the netplay page reads it
    m->view = kViewNetplay;
    for (int i = 0; i < 3; ++i) ui.frame([&] { draw_ui(m, ui.theme, 1280.0f); });
    EXPECT_EQ(g_url_sets, 1);
    EXPECT_EQ(g_url, "wss://saved.example");
    EXPECT_STREQ(m->lobby_url, "wss://saved.example");
}

TEST(NetplayOps, FailedNetworkSettingsSaveKeepsTheFileAndSaysSo) {
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    // A folder where the file should be: the publication cannot replace it.
    std::filesystem::create_directories(kNpNetworkSettingsPath);
    m->lobby_status[0] = '\0';
    EXPECT_NE(np_save_network_settings(m), 0);
    EXPECT_EQ(std::string(m->lobby_status).rfind("Could not save the network settings:", 0), 0u)
        << m->lobby_status;
    EXPECT_TRUE(std::filesystem::is_directory(kNpNetworkSettingsPath));
}

}  // namespace
