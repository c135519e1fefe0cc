// The launcher's header, dashboard and footer drawn in a headless ImGui
// frame: navigation buttons and their gates, the move into and out of the
// lobby, the dashboard's column rule, the PLAY blocker and the launch
// sequence without a frame loop job.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_display.h"
#include "launcher/launcher_imgui_internal.h"
#include "launcher/launcher_netplay_table.h"
#include "ui_harness.h"

namespace {

using ui_test::Headless;
using ui_test::PsxModel;

// Each test sets fields on the model, draws one or more headless frames with draw_ui, then checks
// the recorded widgets or the fields a click changed. The fixture's draw() builds the callable
// that ui.frame, ui.hover and ui.click take, and ui.find looks an item up by kind number and
// label. The callbacks are plain functions that ignore their context pointer, so their state sits
// in namespace globals. SetUp resets only g_fp; the tests that use the other globals set them
// themselves. Some layout and scroll results settle a frame late, so those tests draw several
// times before they measure.
struct FakeProvider {
    int commit_result = 1;
    int commits = 0;
    std::string error;
    std::string last_media;
};
FakeProvider g_fp;

// A null media path is stored as an empty string, so last_media can be compared directly. The
// result is 1 unless a test sets 0 to make the commit fail.
int fp_commit(void*, const char* media) {
    ++g_fp.commits;
    g_fp.last_media = media ? media : "";
    return g_fp.commit_result;
}
// The pointer stays valid only until g_fp.error is changed or g_fp is reset.
const char* fp_error(void*) { return g_fp.error.c_str(); }

class LauncherUi : public ::testing::Test {
protected:
    void SetUp() override {
        // The global outlives each fixture, so without this reset the counts and errors of one
        // test would leak into the next.
        g_fp = FakeProvider{};
        provider.commit = fp_commit;
        provider.error = fp_error;
    }
    // The lambda captures the fixture by pointer and the width by value, so fields changed between
    // two frames show up in the next one drawn.
    auto draw(float width = 1280.0f) {
        return [this, width] { draw_ui(m.model.get(), ui.theme, width); };
    }
    // Returns null when nothing with that label was drawn as kind 0. Elsewhere the tests use kind
    // 1 for hover reasons, 2 for dashboard panels and 3 for drawn text.
    const ui_test::Probed* item(const char* label) { return ui.find(0, label); }
    // Header buttons are recognised purely by their exact size of 110 by 34, in the order they
    // were recorded. A change to that size empties the list rather than giving wrong labels.
    std::vector<std::string> nav_buttons() {
        std::vector<std::string> out;
        for (const auto& p : ui.items)
            if (p.kind == 0 && p.h == 34.0f && p.w == 110.0f) out.push_back(p.label);
        return out;
    }

    Headless ui;
    PsxModel m;
    DoderoLauncherCModProvider provider{};
};

TEST_F(LauncherUi, DashboardHeaderOffersOnlyWhatTheModelHas) {
    ui.frame(draw());
    EXPECT_EQ(nav_buttons(), std::vector<std::string>{"Settings"});
    const ui_test::Probed* settings = item("Settings");
    ASSERT_NE(settings, nullptr);
    const float right = ImGui::GetIO().DisplaySize.x - ui.theme.window_padding;
    // The row is aligned to the right, so a lone button starts one button width, 110, before the
    // padded edge.
    EXPECT_FLOAT_EQ(settings->x, right - 110.0f);

    m.model->mod_provider = &provider;
    m.model->assist_tools_offered = true;
    m.model->credits = "Made by the Tessary crew";
    ui.frame(draw());
    EXPECT_EQ(nav_buttons(), (std::vector<std::string>{"Settings", "Mods", "Assist Tools", "Credits"}));
    // Four buttons and three gaps take 4 * 110 + 3 * 6 = 458 units, so Settings moves left while
    // the last button keeps the edge position.
    EXPECT_FLOAT_EQ(item("Settings")->x, right - (3 * 6.0f + 4 * 110.0f));
    EXPECT_FLOAT_EQ(item("Credits")->x, right - 110.0f);
}

TEST_F(LauncherUi, ModsStaysDisabledWithItsReasonUntilAValidDisc) {
    m.model->mod_provider = &provider;
    ui.hover(0, "Mods", draw());
    ASSERT_NE(item("Mods"), nullptr);
    EXPECT_FALSE(item("Mods")->enabled);
    EXPECT_NE(ui.find(1, "Please select a valid game disc first."), nullptr);
    // The click's result is not asserted because the button is disabled; what counts is that the
    // view stays put.
    ui.click(0, "Mods", draw());
    EXPECT_EQ(m.model->view, kViewDashboard);

    m.ready_disc();
    ui.click(0, "Mods", draw());
    EXPECT_EQ(m.model->view, kViewMods);
}

TEST_F(LauncherUi, BackLeadsToTheDashboardOrTheNetplayModeChoice) {
    // View 8 is the netplay mode choice: both view 9 and the netplay view step back to it instead
    // of going straight to the dashboard.
    const struct {
        int from, to;
    } cases[] = {{kViewSettings, kViewDashboard}, {kViewCredits, kViewDashboard}, {9, 8}, {kViewNetplay, 8}};
    for (const auto& c : cases) {
        m.model->view = c.from;
        ASSERT_TRUE(ui.click(0, "< Back", draw())) << c.from;
        EXPECT_EQ(m.model->view, c.to) << c.from;
    }
}

int g_header_account = 0;
// The cases below use 0 for signed out, 1 for a sign-in still in progress and 2 for signed in.
// Only 2 lets the handle replace the stored name.
int header_account_state(void*) { return g_header_account; }
const char* header_account_handle(void*) { return "rook.of.vesk"; }

// On the netplay pages the header offers the player's name beside Back: the
// stored name, the account's handle once signed in, or an invitation when
// there is neither; a click opens the name dialog on that name.
TEST_F(LauncherUi, NetplayHeaderNamesThePlayerAndOpensTheNameDialog) {
    DoderoLauncherCNetplayCallbacks np{};
    np.account_state = header_account_state;
    np.account_handle = header_account_handle;
    m.model->netplay_available = true;
    m.model->netplay = &np;
    const float right = ImGui::GetIO().DisplaySize.x - ui.theme.window_padding;
    const struct {
        int view;
        const char* stored;
        int account;
        const char* shown;
    } cases[] = {
        {8, "", 0, "Set player name"},  {8, "Mira", 0, "Mira"}, {kViewNetplay, "Mira", 0, "Mira"},
        {8, "Mira", 2, "rook.of.vesk"}, {8, "Mira", 1, "Mira"},  // still waiting for the browser
    };
    for (const auto& c : cases) {
        m.model->view = c.view;
        std::snprintf(m.model->settings.netplay_name, sizeof m.model->settings.netplay_name, "%s", c.stored);
        g_header_account = c.account;
        // Cleared for each case so that the check after the click cannot pass on a dialog left
        // open by the case before.
        m.model->name_modal_open = false;
        m.model->name_prompted = true;  // the netplay page's own first-run prompt is not what is tested
        // ImGui takes the ID from the part after ###, so the button keeps one identity while its
        // visible name changes. The probe is searched by the full label.
        const std::string label = std::string(c.shown) + "###player_name";
        ui.frame(draw());
        const ui_test::Probed* button = item(label.c_str());
        ASSERT_NE(button, nullptr) << c.shown;
        // Back takes the last 110 units, then come a gap of 6 and the name button's 170, so the
        // name starts 286 units before the edge.
        EXPECT_FLOAT_EQ(button->x, right - 110.0f - 170.0f - 6.0f);
        EXPECT_FLOAT_EQ(button->w, 170.0f);
        EXPECT_NE(item("< Back"), nullptr);
        ASSERT_TRUE(ui.click(0, label, draw()));
        EXPECT_TRUE(m.model->name_modal_open) << c.shown;
        // The invitation is only a caption: with no stored name and no account the edit field must
        // start empty, not with "Set player name" in it.
        EXPECT_STREQ(m.model->name_edit, c.stored[0] != '\0' || c.account == 2 ? c.shown : "") << c.shown;
        // A null window closes every open popup. Otherwise the dialog would still block the header
        // when the next case clicks it.
        ImGui::ClosePopupsOverWindow(nullptr, false);
    }
    // Without netplay the pages keep only Back.
    m.model->netplay_available = false;
    m.model->view = 8;
    ui.frame(draw());
    // The callbacks are still attached here, so netplay_available alone is enough to hide the name
    // button.
    EXPECT_EQ(item("Mira###player_name"), nullptr);
    EXPECT_NE(item("< Back"), nullptr);
}

int g_in_lobby = 0;
int np_in_lobby(void*) { return g_in_lobby; }
int g_list_requests = 0;
void np_request_list(void*) { ++g_list_requests; }

TEST_F(LauncherUi, JoiningARoomShowsTheLobbyInTheSameFrameAndLeavingReturnsToNetplay) {
    DoderoLauncherCNetplayCallbacks np{};
    np.in_lobby = np_in_lobby;
    np.request_list = np_request_list;
    m.model->netplay_available = true;
    m.model->netplay = &np;
    // The view is still the dashboard at this point; the draw itself must notice the lobby and
    // switch before it lays out the page.
    g_in_lobby = 1;
    ui.frame(draw());
    EXPECT_EQ(m.model->view, kViewLobby);
    // The lobby's header label was drawn in that very frame.
    EXPECT_NE(ui.find(3, "LOBBY"), nullptr);
    EXPECT_EQ(item("Settings"), nullptr);

    // Set as if a list had been requested earlier, so the single request counted below shows that
    // leaving a room asks again regardless.
    m.model->lobby_list_requested = true;
    m.model->lan_room = true;
    g_in_lobby = 0;
    // Reset after the lobby frame so that only requests from the leaving frame are counted.
    g_list_requests = 0;
    ui.frame(draw());
    EXPECT_EQ(m.model->view, kViewNetplay);
    EXPECT_FALSE(m.model->lan_room);
    EXPECT_EQ(g_list_requests, 1);  // the netplay page asks for a fresh list at once

    // Without the slot the model's LAN room decides.
    np.in_lobby = nullptr;
    m.model->lan_room = true;
    ui.frame(draw());
    EXPECT_EQ(m.model->view, kViewLobby);
}

TEST_F(LauncherUi, DashboardSplitsIntoTwoColumnsFromEightHundredTwentyUnits) {
    // The two widths sit on either side of the limit: 819 must still stack the panels and 820 must
    // already split them.
    for (float width : {819.0f, 820.0f}) {
        ImGui::GetIO().DisplaySize = ImVec2(width, 900.0f);
        ui.frame(draw(width));
        ui.frame(draw(width));  // containers fit their content after one frame
        const ui_test::Probed* game = ui.find(2, "game");
        const ui_test::Probed* ctrl = ui.find(2, "controller");
        const ui_test::Probed* save = ui.find(2, "save");
        ASSERT_TRUE(game && ctrl && save) << width;
        if (width < 820.0f) {
            EXPECT_FLOAT_EQ(ctrl->x, game->x);
            EXPECT_GT(ctrl->y, game->y);
            EXPECT_GT(save->y, ctrl->y);
        } else {
            // The game panel has a fixed 400 units in the split layout. The controller starts one
            // panel gap to its right, with the save panel below it in the same column.
            EXPECT_FLOAT_EQ(game->w, 400.0f);
            EXPECT_FLOAT_EQ(ctrl->y, game->y);
            EXPECT_FLOAT_EQ(ctrl->x, game->x + 400.0f + ui.theme.panel_gap);
            EXPECT_FLOAT_EQ(save->x, ctrl->x);
            EXPECT_GT(save->y, ctrl->y + ctrl->h);
        }
        EXPECT_EQ(ui.find(2, "identity"), nullptr);
    }
}

// Scrolling one view's body leaves the other views where they were: the
// Settings body scrolled as the wheel would (by a third of its height at a
// time), the Dashboard comes back unscrolled.
TEST_F(LauncherUi, ScrollingSettingsLeavesTheDashboardWhereItWas) {
    ImGui::GetIO().DisplaySize = ImVec2(819.0f, 420.0f);  // both views taller than their body
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) ui.frame(draw(819.0f));
    };
    frames(2);
    ASSERT_NE(ui.find(2, "game"), nullptr);
    // The position is copied as a number because later frames record their items anew.
    const float game_y = ui.find(2, "game")->y;

    m.model->view = kViewSettings;
    frames(4);  // the body knows its content's height from the frame before
    ASSERT_NE(item("##window_scale"), nullptr);
    const float scale_y = item("##window_scale")->y;
    ImGuiWindow* body = nullptr;
    // ImGui keeps windows of earlier views in its list, so Active picks those drawn now. The
    // prefix is 15 characters long, and a further slash after it would mean a child inside the
    // body, which is passed over.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strncmp(w->Name, "##launcher/body", 15) == 0 &&
            std::strchr(w->Name + 15, '/') == nullptr)
            body = w;
    ASSERT_NE(body, nullptr);
    ASSERT_GT(body->ScrollMax.y, 0.0f);
    // ImGui applies the scroll target when the window next begins and clamps it to the scroll
    // range, so frames must be drawn before the position is read.
    ImGui::SetScrollY(body, body->InnerRect.GetHeight() * 0.67f);
    frames(2);
    ASSERT_NE(item("##window_scale"), nullptr);
    EXPECT_LT(item("##window_scale")->y, scale_y);  // Settings scrolled

    m.model->view = kViewDashboard;
    frames(2);
    ASSERT_NE(ui.find(2, "game"), nullptr);
    EXPECT_FLOAT_EQ(ui.find(2, "game")->y, game_y);
}

TEST_F(LauncherUi, PlayBlockerNamesTheFirstMissingRequirement) {
    LauncherModel& md = *m.model;
    // An out parameter that play_blocker_text sets alongside its text; the later checks show it
    // going true and then back to false.
    bool detail = false;
    EXPECT_EQ(play_blocker_text(&md, &detail), "Select a valid Disc first");
    // A missing noun falls back to "ROM" in the same sentence.
    md.media_noun = nullptr;
    EXPECT_EQ(play_blocker_text(&md, &detail), "Select a valid ROM first");
    m.ready_disc();
    // The placeholder "--" as the size counts as having no disc, even though the rest of the model
    // is ready.
    std::strcpy(md.rom_size_text, "--");
    EXPECT_EQ(play_blocker_text(&md, &detail), "Select a valid ROM first");
    m.ready_disc();
    md.media_noun = "Disc";
    md.disc_check.verdict = 3;
    EXPECT_EQ(play_blocker_text(&md, &detail), "Select a verified Disc first");
    md.prep_busy = true;  // the disc line still comes first
    EXPECT_EQ(play_blocker_text(&md, &detail), "Select a verified Disc first");
    md.disc_check.verdict = 1;
    EXPECT_EQ(play_blocker_text(&md, &detail), "Wait for the current setup job to finish");
    md.prep_busy = false;
    // The text alone cannot report this case: it comes back empty and only detail tells the caller
    // that a message exists.
    std::strcpy(md.rom_message, "Track 2 is missing.");
    EXPECT_EQ(play_blocker_text(&md, &detail), "");
    EXPECT_TRUE(detail);
    // A BIOS requirement outranks everything after it.
    md.bios_selectable = true;
    md.bios_usable = false;
    EXPECT_EQ(play_blocker_text(&md, &detail),
              "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    EXPECT_FALSE(detail);
    // A hint replaces the whole general BIOS sentence. The disc is made invalid as well, which
    // shows that the BIOS is still named first.
    md.bios_hint = "SCPH-1001";
    std::strcpy(md.rom_size_text, "--");
    EXPECT_EQ(play_blocker_text(&md, &detail), "Select the SCPH-1001 first");
}

TEST_F(LauncherUi, DisabledPlayShowsItsBlockerAndAClickOpensSetupWhenOffered) {
    ui.hover(0, "PLAY", draw());
    ASSERT_NE(item("PLAY"), nullptr);
    EXPECT_FALSE(item("PLAY")->enabled);
    EXPECT_NE(ui.find(1, "Select a valid Disc first"), nullptr);
    ui.click(0, "PLAY", draw());
    EXPECT_FALSE(m.model->setup_open);
    EXPECT_EQ(m.model->exit_request, 0);
    // The same disabled button now leads to setup, but exit_request must stay 0 because nothing
    // may launch yet.
    m.model->setup_required = true;
    ui.click(0, "PLAY", draw());
    EXPECT_TRUE(m.model->setup_open);
    EXPECT_EQ(m.model->exit_request, 0);
}

TEST_F(LauncherUi, PlayWithoutAFrameLoopCommitsTheModPlanAtOnce) {
    m.ready_disc();
    ASSERT_TRUE(ui.click(0, "PLAY", draw()));
    EXPECT_EQ(m.model->exit_request, 1);  // no provider: nothing to prepare

    m.model->exit_request = 0;
    m.model->mod_provider = &provider;
    // A commit result of 0 must keep the launcher open and put the provider's error into
    // mod_status.
    g_fp.commit_result = 0;
    g_fp.error = "Package skyrend-hd is damaged.";
    ui.click(0, "PLAY", draw());
    EXPECT_EQ(g_fp.commits, 1);
    EXPECT_EQ(g_fp.last_media, "/games/skyrend.cue");
    EXPECT_EQ(m.model->exit_request, 0);
    EXPECT_STREQ(m.model->mod_status, "Package skyrend-hd is damaged.");

    // commit_result is still 0, so this direct call fails again; with no error text from the
    // provider, a general message is used.
    g_fp.error.clear();
    EXPECT_FALSE(mod_commit_launch(m.model.get()));
    EXPECT_STREQ(m.model->mod_status, "The mod operation failed.");
}

TEST_F(LauncherUi, ResumeModeReadsResumeAndOffersQuitGame) {
    m.ready_disc();
    m.model->resume_mode = true;
    // Netplay is made available on purpose: resume mode must hide its button all the same.
    m.model->netplay_available = true;
    ui.frame(draw());
    EXPECT_NE(item("RESUME"), nullptr);
    EXPECT_EQ(item("NETPLAY"), nullptr);
    ASSERT_TRUE(ui.click(0, "QUIT GAME", draw()));
    EXPECT_EQ(m.model->exit_request, 2);
}

TEST_F(LauncherUi, NetplayFooterFoldsIntoAnActionsMenuBelowSevenHundredEightUnits) {
    m.model->view = kViewNetplay;
    for (float width : {707.0f, 708.0f}) {
        // The padding is added on both sides so that the content width, not the display width,
        // lands on 707 and 708.
        ImGui::GetIO().DisplaySize = ImVec2(width + 2.0f * ui.theme.window_padding, 800.0f);
        ui.frame(draw(width));
        const bool narrow = width < 708.0f;
        EXPECT_EQ(item("Actions##np_footer") != nullptr, narrow) << width;
        EXPECT_EQ(item("Refresh") != nullptr, !narrow) << width;
        EXPECT_EQ(item("PLAY"), nullptr);
    }
}

// Hosting with a disc the netplay check refused says why: the check's own
// reason, or the general request to mount the supported dump.
TEST_F(LauncherUi, HostLobbyWithARefusedDiscGivesTheDiscCheckReason) {
    m.ready_disc();
    m.model->netplay_available = true;
    m.model->view = kViewNetplay;
    m.model->netplay_mode = 1;
    m.model->disc_check.netplay_ok = 0;
    const struct {
        const char* message;
        const char* status;
    } cases[] = {
        {"Disc has 1 track(s); netplay requires 2 (use the supported multi-track .cue dump).",
         "Disc has 1 track(s); netplay requires 2 (use the supported multi-track .cue dump)."},
        {"", "Mount the supported .cue dump before hosting."},
    };
    for (const auto& c : cases) {
        std::snprintf(m.model->disc_check.message, sizeof m.model->disc_check.message, "%s", c.message);
        // Cleared so that the status of the previous case cannot satisfy the comparison.
        m.model->lobby_status[0] = '\0';
        // The button stays clickable with a refused disc; the refusal happens on the click, which
        // writes the status and leaves the host dialog closed.
        ASSERT_TRUE(ui.click(0, "Host Lobby", draw()));
        EXPECT_STREQ(m.model->lobby_status, c.status);
        EXPECT_FALSE(m.model->host_modal_open);
    }
}

TEST_F(LauncherUi, CreditsPageFallsBackToItsNotice) {
    m.model->view = kViewCredits;
    ui.frame(draw());
    EXPECT_NE(ui.find(3, "Credits have not been supplied for this title."), nullptr);
    m.model->credits = "Music by %s%n";  // drawn as text, never as a format
    ui.frame(draw());
    EXPECT_NE(ui.find(3, "Music by %s%n"), nullptr);
}

}  // namespace
