// The Lobby Mods dialog over fixture tables: the host's feature switch tells
// the room and asks for the files it needs, the guest's download button and
// progress, the question naming the host before any download, what the host
// runs of each package, and the failure texts.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/launcher_imgui_lobby.h"
#include "launcher/launcher_lobby.h"
#include "ui_harness.h"

namespace {

using ui_test::Headless;
using ui_test::PsxModel;

// What the callbacks below answer and what they record. It lives in a global because they are
// plain function pointers, made from lambdas without captures, and cannot reach the test object.
struct Fixture {
    std::vector<DoderoLauncherCNetplayLobbyMod> mods;
    int missing = 0;
    // Percent of a running transfer: 0 to 99 count as running, while -1 and 100 do not.
    int progress = -1;
    int can_download = 1;
    int download_result = 0;
    int downloads = 0;
    int cancels = 0;
    int caps_pushes = 0;
    // Zero makes the provider refuse the switch.
    int enable_result = 1;
    std::vector<std::string> enabled;
    std::vector<std::string> resource_asks;
    int fetch_result = 0;
};
Fixture g_fx;

// Builds one row of the room's list. The struct starts zeroed, so host_runs stays empty unless a
// test fills it, and snprintf cuts text that is too long for its field.
DoderoLauncherCNetplayLobbyMod room_mod(const char* id, int installed, const char* status) {
    DoderoLauncherCNetplayLobbyMod mod{};
    std::snprintf(mod.id, sizeof mod.id, "%s", id);
    std::snprintf(mod.name, sizeof mod.name, "%s", id);
    std::snprintf(mod.version, sizeof mod.version, "%s", "1.0");
    mod.installed = installed;
    std::snprintf(mod.status, sizeof mod.status, "%s", status);
    return mod;
}

// Wires the model to fake netplay and mod tables that read g_fx. A test changes g_fx and draws
// again to see the effect. The tables are members, so the pointers the model keeps stay valid for
// the whole test.
class LobbyMods : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaces the counters and lists left by the previous test, since the global outlives
        // each test object.
        g_fx = Fixture{};
        // The player is a guest by default; the only member in the room is the host, whose name
        // the download question must show.
        np.is_host = [](void*) { return 0; };
        np.member_count = [](void*) { return 1; };
        np.member_get = [](void*, int, DoderoLauncherCNetplayMember* out) {
            out->seat = 0;
            std::snprintf(out->name, sizeof out->name, "%s", "Hostname Hana");
            out->is_host = 1;
            return 1;
        };
        np.lobby_mods_count = [](void*) { return static_cast<int>(g_fx.mods.size()); };
        np.lobby_mods_get = [](void*, int i, DoderoLauncherCNetplayLobbyMod* out) {
            *out = g_fx.mods[static_cast<std::size_t>(i)];
            return 1;
        };
        np.lobby_mods_missing = [](void*) { return g_fx.missing; };
        np.mod_xfer_progress = [](void*) { return g_fx.progress; };
        np.lobby_mods_can_download = [](void*) { return g_fx.can_download; };
        np.lobby_mods_download = [](void*) {
            ++g_fx.downloads;
            return g_fx.download_result;
        };
        np.mod_xfer_cancel = [](void*) { ++g_fx.cancels; };
        np.push_match_caps = [](void*) { ++g_fx.caps_pushes; };
        provider.feature_enable = [](void*, const char* pkg, const char* feature, int on) {
            g_fx.enabled.push_back(std::string(pkg) + "/" + feature + (on != 0 ? " on" : " off"));
            return g_fx.enable_result;
        };
        // Records the question but reports no resources, so a feature switched on never has a file
        // to ask for.
        provider.feature_resource_count = [](void*, const char* pkg, const char* feature) {
            g_fx.resource_asks.push_back(std::string(pkg) + "/" + feature);
            return 0;
        };
        provider.feature_resource_get = [](void*, const char*, const char*, int,
                                           DoderoLauncherCModResource*) { return 0; };
        provider.feature_resource_set_path = [](void*, const char*, const char*, const char*, const char*) {
            return 1;
        };
        m = pm.model.get();
        m->netplay = &np;
        m->netplay_available = true;
        m->mod_provider = &provider;
    }
    // Takes a new snapshot on every call, so the dialog follows changes to g_fx from one frame to
    // the next.
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 780));
        ImGui::Begin("page");
        LobbySnapshot snap;
        np_lobby_snapshot(m, &np, &snap);
        draw_lobby_mods_modal(m, ui.theme, snap);
        ImGui::End();
    }
    PsxModel pm;
    LauncherModel* m = nullptr;
    DoderoLauncherCNetplayCallbacks np{};
    DoderoLauncherCModProvider provider{};
    Headless ui{1400.0f, 800.0f};
};

TEST_F(LobbyMods, HostFeatureSwitchTellsTheRoomAndAsksForFilesOnlyWhenSwitchedOn) {
    DoderoLauncherCModFeature f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", "pack");
    std::snprintf(f.id, sizeof f.id, "%s", "hd");
    // On success the provider is called first, the room is told, and the feature's resources are
    // counted. Switching off also tells the room but leaves the resource list at one entry.
    lobby_mod_feature_toggle(m, f, true);
    EXPECT_EQ(g_fx.enabled, std::vector<std::string>{"pack/hd on"});
    EXPECT_EQ(g_fx.caps_pushes, 1);
    EXPECT_EQ(g_fx.resource_asks, std::vector<std::string>{"pack/hd"});
    lobby_mod_feature_toggle(m, f, false);
    EXPECT_EQ(g_fx.caps_pushes, 2);
    EXPECT_EQ(g_fx.resource_asks.size(), 1u);
    g_fx.enable_result = 0;  // refused: nothing reaches the room, the failure is shown
    lobby_mod_feature_toggle(m, f, true);
    EXPECT_EQ(g_fx.caps_pushes, 2);
    EXPECT_STREQ(m->mod_status, "The mod operation failed.");
}

TEST_F(LobbyMods, GuestDownloadButtonAsksFirstNamingTheHost) {
    m->lobby_mods_open = true;
    auto frame = [&] { draw(); };
    for (int missing : {1, 2}) {
        g_fx.missing = missing;
        // With one missing, "b" is marked installed; with two, neither is. The rows thus agree
        // with the missing count, which picks the button's wording.
        g_fx.mods = {room_mod("a", 0, ""), room_mod("b", missing == 2 ? 0 : 1, "")};
        ui.frame(frame);
        ui.frame(frame);
        EXPECT_NE(ui.find(0, missing == 1 ? "Download" : "Download All"), nullptr);
        EXPECT_EQ(ui.find(0, missing == 1 ? "Download All" : "Download"), nullptr);
    }
    // The loop ended with two mods missing, so the button now reads "Download All".
    ASSERT_TRUE(ui.click(0, "Download All", frame));
    EXPECT_EQ(g_fx.downloads, 0);  // nothing before the player agrees
    ui.frame(frame);
    bool named = false;
    for (const ui_test::Probed& p : ui.items)
        named = named || (p.kind == 3 && p.label.find("from Hostname Hana?") != std::string::npos);
    EXPECT_TRUE(named);
    // ImGui hides everything after "##" but uses it in the id, which tells this button from the
    // dialog's own "Download".
    ASSERT_TRUE(ui.click(0, "Download##confirm", frame));
    EXPECT_EQ(g_fx.downloads, 1);
    // A download result of zero means it started, so no failure text is left behind.
    EXPECT_STREQ(m->mod_status, "");
}

TEST_F(LobbyMods, GuestRowsShowWhatTheHostRunsOneLineEach) {
    m->lobby_mods_open = true;
    DoderoLauncherCNetplayLobbyMod two = room_mod("a", 0, "");
    // The host's features arrive as one string split by newlines, and each part must become a line
    // of its own.
    std::snprintf(two.host_runs, sizeof two.host_runs, "%s", "Widescreen\nSharper text");
    g_fx.mods = {two, room_mod("b", 0, "")};
    auto frame = [&] { draw(); };
    ui.frame(frame);
    ui.frame(frame);
    std::vector<std::string> lines;
    // rfind with position 0 only matches at the start, so this is a prefix test.
    for (const ui_test::Probed& p : ui.items)
        if (p.kind == 3 && p.label.rfind("host runs:", 0) == 0) lines.push_back(p.label);
    EXPECT_EQ(lines, (std::vector<std::string>{"host runs: Widescreen", "host runs: Sharper text"}));
    // Indented under its own row (the first row's "--" mark).
    const ui_test::Probed* mark = ui.find(3, "--");
    const ui_test::Probed* first = ui.find(3, "host runs: Widescreen");
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->x - mark->x, 24.0f);
    EXPECT_GT(first->y, mark->y);

    // A row with an empty host_runs must draw no such line, not a bare "host runs:".
    g_fx.mods = {room_mod("b", 0, "")};
    ui.frame(frame);
    for (const ui_test::Probed& p : ui.items) EXPECT_EQ(p.label.find("host runs:"), std::string::npos);
}

TEST_F(LobbyMods, TransferShowsItsBarAndCancelOnlyWhenTheHostCanCancel) {
    m->lobby_mods_open = true;
    g_fx.missing = 1;
    g_fx.mods = {room_mod("a", 0, "")};
    auto frame = [&] { draw(); };
    // Both ends of the running range: 0 already hides the download button, and 99 still does.
    for (int progress : {0, 99}) {
        g_fx.progress = progress;
        ui.frame(frame);
        ui.frame(frame);
        EXPECT_NE(ui.find(0, "Cancel"), nullptr) << progress;
        EXPECT_EQ(ui.find(0, "Download"), nullptr) << progress;
    }
    // Without a cancel callback the button goes away, but progress is still 99, so no download is
    // offered either.
    np.mod_xfer_cancel = nullptr;
    ui.frame(frame);
    EXPECT_EQ(ui.find(0, "Cancel"), nullptr);
    EXPECT_EQ(ui.find(0, "Download"), nullptr);
    // At 100 the transfer is over, and with one mod still missing the download button returns.
    g_fx.progress = 100;
    ui.frame(frame);
    EXPECT_NE(ui.find(0, "Download"), nullptr);
    EXPECT_FALSE(lobby_mods_cancel_shown(&np, 50));
}

TEST_F(LobbyMods, FailuresAndNotes) {
    // Any nonzero result would do for this text only as far as 3 shows; the later zero result
    // clears the status again.
    g_fx.download_result = 3;
    lobby_mods_download_all(m);
    EXPECT_STREQ(
        m->mod_status,
        "The download did not start. Leave and re-join to be offered these mods, or install them yourself.");
    g_fx.download_result = 0;
    lobby_mods_download_all(m);
    EXPECT_STREQ(m->mod_status, "");
    // The callback table starts zeroed and SetUp leaves lobby_mod_download_one null, which must
    // give a message instead of a call.
    lobby_mod_fetch_one(m, 0, "Widescreen");  // this host has no per-mod download
    EXPECT_STREQ(m->mod_status, "Could not start the download for Widescreen.");
    // The result -2 means another transfer is running and gets its own text, apart from the
    // general failure.
    np.lobby_mod_download_one = [](void*, int) { return -2; };
    lobby_mod_fetch_one(m, 0, "Widescreen");
    EXPECT_STREQ(m->mod_status, "Already downloading \xE2\x80\x94 let it finish, then get Widescreen.");

    // The check goes by the status text: a missing mod with another reason does not count.
    g_fx.mods = {room_mod("a", 0, "version mismatch")};
    EXPECT_FALSE(lobby_mods_image_mismatch(&np));
    g_fx.mods.push_back(room_mod("b", 0, "does not match your game image"));
    EXPECT_TRUE(lobby_mods_image_mismatch(&np));
    g_fx.mods = {room_mod("c", 1, "does not match your game image")};
    EXPECT_FALSE(lobby_mods_image_mismatch(&np));  // only missing mods count

    // The second argument is the row's transfer state: -2 reports a failed download, while -1
    // leaves the note to the mod's own status, or to "not installed" when that is empty.
    EXPECT_EQ(lobby_mod_row_note(room_mod("a", 0, ""), -2), "  \xE2\x80\x94 download failed");
    EXPECT_EQ(lobby_mod_row_note(room_mod("a", 0, "needs 2.0"), -1), "  \xE2\x80\x94 needs 2.0");
    EXPECT_EQ(lobby_mod_row_note(room_mod("a", 1, ""), -1), "");
    EXPECT_EQ(lobby_mod_row_note(room_mod("a", 0, ""), -1), "  \xE2\x80\x94 not installed");
    // Only the last argument brings in the warning about replacing a copy.
    EXPECT_NE(lobby_mods_confirm_text("Hana", 1, true).find("replaces the copy you already have"),
              std::string::npos);
    EXPECT_EQ(lobby_mods_confirm_text("Hana", 2, false).find("replaces"), std::string::npos);
}

}  // namespace
