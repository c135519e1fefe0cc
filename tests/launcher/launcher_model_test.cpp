// The launcher model against a recording host: initialisation and the
// settings rules, the medium and its sidecar files, the BIOS choice and
// the play gates. Each test runs in its own scratch working folder with a
// stand-in executable folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/file_text.h"
#include "common/temp_dir.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"

namespace fs = std::filesystem;

namespace {

// What the fake host answers and what it was asked.
struct FakeHost {
    int disc_verdict = 1;
    int disc_netplay_ok = 1;
    DoderoLauncherCBiosVerify bios{};  // answer for a non-empty path
    // Given for the empty path, which stands for OpenBIOS. Its message is left empty so that the
    // model has to supply the wording.
    DoderoLauncherCBiosVerify openbios{1, 0, "", 0, 0};
    std::vector<std::string> bios_asked;
    std::vector<std::string> persisted;
};
// The two verify callbacks get no user pointer, so the fakes reach the current test's host through
// this global. It is set only while a fixture exists.
FakeHost* g_host = nullptr;

int fake_disc_verify(const char* path, DoderoLauncherCDiscVerify* out) {
    if (path == nullptr || out == nullptr) return 0;
    out->recognised = 1;
    out->verdict = g_host->disc_verdict;
    out->netplay_ok = g_host->disc_netplay_ok;
    std::strcpy(out->fingerprint, "abcd");
    return 1;
}

int fake_bios_verify(const char* path, DoderoLauncherCBiosVerify* out) {
    // Noted before answering, empty paths included, so the length of the list tells a test whether
    // the model asked at all.
    g_host->bios_asked.push_back(path);
    *out = path[0] == '\0' ? g_host->openbios : g_host->bios;
    return 1;
}

int fake_persist(void*, const char* disc, const char* bios) {
    // Disc and BIOS are joined by a bar, so one string comparison checks both, as in
    // "game.cue|scph.bin".
    g_host->persisted.push_back(std::string(disc) + "|" + bios);
    return 1;
}

using test_common::read_text;

// Makes or overwrites a file of the given size, filled with one letter. Only existence and size
// can matter to the model, since the verdicts come from the fake host.
void touch(const fs::path& p, std::size_t size = 2352) {
    std::ofstream out(p, std::ios::binary);
    out << std::string(size, 'x');
}

// The constructor moves the whole process into a scratch folder, so relative names such as
// disc.cfg land there. The destructor body moves back before the members go, so the folder is no
// longer the working one when dir_ is destroyed. model is declared last and therefore destroyed
// first, while settings, info and host still exist.
class LauncherModelTest : public ::testing::Test {
protected:
    LauncherModelTest() : dir_("launcher-model") {
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        fs::create_directories(dir_.path() / "exe");
        g_launcher_exe_dir = (dir_.path() / "exe").string();
        g_host = &host;
        info.title = "Skyrend";
        info.system_name = "PLAYSTATION";
        info.media_noun = "Disc";
        info.player_count = 2;
        info.bios_selectable = 1;
        info.disc_verify = fake_disc_verify;
        info.bios_verify = fake_bios_verify;
        info.persist_setup = fake_persist;
        model = std::make_unique<LauncherModel>();
    }
    ~LauncherModelTest() override {
        fs::current_path(old_cwd_);
        g_launcher_exe_dir.clear();
        g_host = nullptr;
    }
    fs::path at(const char* name) const { return dir_.path() / name; }
    // May be called again on the same model: tests change settings or info and call it once more
    // to get a fresh starting state.
    void init(const char* start = nullptr) { launcher_model_init(model.get(), &settings, &info, start); }

    test_common::TempDir dir_;
    fs::path old_cwd_;
    FakeHost host;
    DoderoLauncherCGameInfo info{};
    DoderoLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> model;
};

TEST_F(LauncherModelTest, PlayerCountAndProfile) {
    struct Case {
        const char* system;
        int players;
        int expected;
        const char* id;
    };
    // A count of 0 becomes 2, 12 is cut to 8, and 3 is kept. The last row also shows that the
    // system name is matched without regard to case.
    const Case cases[] = {
        {"PLAYSTATION", 0, 2, "psx"}, {"PLAYSTATION", 12, 8, "psx"}, {"playstation", 3, 3, "psx"}};
    for (const Case& c : cases) {
        info.system_name = c.system;
        info.player_count = c.players;
        init();
        EXPECT_EQ(model->player_count, c.expected) << c.system << " " << c.players;
        EXPECT_EQ(model->profile, &kSystemProfilePsx);
        EXPECT_STREQ(model->system.system_id, c.id);
    }
}

TEST_F(LauncherModelTest, CartridgeFixtureProfileForUnknownNames) {
    static const SystemProfile kCartridge = {"cart",  "CARTRIDGE", "cart", "ROM", nullptr, 0, nullptr,
                                             nullptr, nullptr,     1,      1,     nullptr, 0, false};
    static const SystemProfileName kNames[] = {{"PLAYSTATION", &kSystemProfilePsx},
                                               {"GAME BOY", &kCartridge}};
    // The table is global, so it is put back at the end for the tests that follow. Only EXPECT
    // checks stand in between: a failed ASSERT would return early and skip the restore.
    const SystemProfileTable saved = g_system_profiles;
    g_system_profiles = {kNames, 2, &kCartridge};
    // The same 12 that the PlayStation profile cuts to 8 is cut to 1 by this cartridge profile.
    info.player_count = 12;
    info.system_name = "Game Boy";
    init();
    EXPECT_EQ(model->profile, &kCartridge);
    EXPECT_EQ(model->player_count, 1);
    // Unknown name: PlayStation-style offers pick the PlayStation profile.
    info.system_name = "SOMETHING";
    init();
    EXPECT_EQ(model->profile, &kSystemProfilePsx);
    // The media noun is still "Disc" here, so turning off the BIOS choice alone is enough to move
    // an unknown name to the table's fallback profile.
    info.bios_selectable = 0;
    init();
    EXPECT_EQ(model->profile, &kCartridge);
    g_system_profiles = saved;
}

TEST_F(LauncherModelTest, WideScreenCellsAreKeptInRangeWhereTheProfileHasThem) {
    SystemProfile cells = kSystemProfilePsx;
    cells.widescreen_cells = true;
    static const SystemProfileName kNames[] = {{"PLAYSTATION", &cells}};
    const SystemProfileTable saved = g_system_profiles;
    g_system_profiles = {kNames, 1, nullptr};
    // Values are held between 1 and 16: 40 becomes 16 and -3 becomes 1. Zero is not clamped to 1
    // but gives the default of 8.
    const int cases[][2] = {{0, 8}, {40, 16}, {-3, 1}, {5, 5}};
    for (const auto& c : cases) {
        settings.widescreen_cells = c[0];
        init();
        EXPECT_EQ(model->settings.widescreen_cells, c[1]) << c[0];
    }
    g_system_profiles = saved;
    settings.widescreen_cells = 0;  // the PlayStation row has no cell setting: left as stored
    init();
    EXPECT_EQ(model->settings.widescreen_cells, 0);
}

TEST_F(LauncherModelTest, StartShowsTheStoredPassword) {
    {
        std::ofstream out(at("password.txt"), std::ios::binary);
        // Written in binary so that the CRLF stays as typed. The model must drop the carriage
        // return as well as everything after the first line.
        out << "3141-5926-5358\r\nsecond line\n";
    }
    // info keeps a bare pointer, so the string needs a name of its own that lasts through init.
    const std::string path = at("password.txt").string();
    info.password_save_path = path.c_str();
    init();
    EXPECT_STREQ(model->password_text, "3141-5926-5358");
}

int fake_memcard(const char*, DoderoLauncherCMemcard* out) {
    out->valid = 1;
    out->block_used[0] = 1;
    out->block_used[14] = 1;
    return 1;
}

// A netplay host that is already in a LAN room when the launcher opens.
struct FakeNetplay {
    int in_lobby = 1;
    int room_answer = 4;
    int rollback = 0;
    int delay = 1;
    int sized_to = -1;
};
// The table's lambdas capture nothing, as plain function pointers require, and read this instead.
// It must be set before init runs.
FakeNetplay* g_np = nullptr;
DoderoLauncherCNetplayCallbacks fake_netplay_table() {
    DoderoLauncherCNetplayCallbacks t{};
    t.player_name = [](void*) -> const char* { return "Wren"; };
    t.default_url = [](void*) -> const char* { return "ws://lobby.example:9000"; };
    t.in_lobby = [](void*) { return g_np->in_lobby; };
    t.room_max_players = [](void*, int) { return g_np->room_answer; };
    t.room_max_players_set = [](void*, int players) {
        g_np->sized_to = players;
        // The answer of -1 does not change the model's own room size, which the test still expects
        // to be 4.
        return -1;
    };
    t.rollback_get = [](void*) { return g_np->rollback; };
    t.input_delay_get = [](void*) { return g_np->delay; };
    return t;
}

TEST_F(LauncherModelTest, MemoryCardSummariesAndLanJoinAtStart) {
    FakeNetplay np;
    g_np = &np;
    const DoderoLauncherCNetplayCallbacks table = fake_netplay_table();
    info.memcard_inspect = fake_memcard;
    std::strcpy(settings.memcard_path[1], "card2.mcd");
    info.netplay_available = 1;
    info.netplay = &table;
    info.join_lan_on_start = 1;
    info.lan_endpoint = "192.168.1.20:7777";
    init();
    // Slot 0 has no path stored, so it is not inspected at all, although the fake would call any
    // card valid.
    EXPECT_FALSE(model->memcard_inspected[0]);
    EXPECT_TRUE(model->memcard_inspected[1]);
    // Block n sets bit n: block 0 gives 0x0001 and block 14 gives 0x4000, together 0x4001.
    EXPECT_EQ(model->memcard_used_mask[1], 0x4001);
    EXPECT_EQ(model->view, kViewNetplay);
    EXPECT_TRUE(model->netplay_autostart);
    // The room the host is in: its address, its rollback choice, and a delay
    // of one frame or less replaced by the default.
    EXPECT_TRUE(model->lan_join_pending);
    EXPECT_STREQ(model->lan_join_address, "192.168.1.20:7777");
    EXPECT_FALSE(model->rollback_enabled);
    EXPECT_EQ(model->input_delay, 6);
    // Names and sizes the netplay host gives.
    EXPECT_STREQ(model->settings.netplay_name, "Wren");
    EXPECT_STREQ(model->lobby_room_name, "Wren's Lobby");
    EXPECT_STREQ(model->lobby_url, "ws://lobby.example:9000");
    // The host's answer of 4 wins over the game's player count of 2, and the same number is passed
    // back to the host.
    EXPECT_EQ(model->room_max_players, 4);
    EXPECT_EQ(np.sized_to, 4);

    // Not in a room yet: nothing to rejoin; a stored name wins over the host's;
    // a room size of one from the host falls back to the player count.
    np.in_lobby = 0;
    np.room_answer = 1;
    // A delay of 3 would be high enough to keep, yet 6 is expected below. The host's delay and
    // rollback choice are taken over only when a room is rejoined, so rollback also comes out on
    // while the fake still answers 0.
    np.delay = 3;
    std::strcpy(settings.netplay_name, "Ash");
    info.player_count = 3;
    settings.multitap = 1;
    init();
    EXPECT_FALSE(model->lan_join_pending);
    EXPECT_TRUE(model->rollback_enabled);
    EXPECT_EQ(model->input_delay, 6);
    EXPECT_STREQ(model->settings.netplay_name, "Ash");
    EXPECT_EQ(model->room_max_players, 3);

    info.netplay = nullptr;  // netplay offered without the table: no netplay pages
    init();
    EXPECT_FALSE(model->netplay_available);
    // join_lan_on_start is still set, but without a table it cannot open the netplay page.
    EXPECT_EQ(model->view, kViewDashboard);
    g_np = nullptr;
}

TEST_F(LauncherModelTest, CartridgeJudgedByItsDigests) {
    static const SystemProfile kCartridge = {"cart",  "CARTRIDGE", "cart", "ROM", nullptr, 0, nullptr,
                                             nullptr, nullptr,     2,      1,     nullptr, 0, false};
    static const SystemProfileName kNames[] = {{"CARTRIDGE", &kCartridge}};
    const SystemProfileTable saved = g_system_profiles;
    g_system_profiles = {kNames, 1, &kCartridge};
    info.system_name = "CARTRIDGE";
    // With no noun from the game info, the headline further down reads "ROM", the word in the
    // profile row.
    info.media_noun = nullptr;
    // Keeps the BIOS out of the launch gate, so the checks below depend on the file alone.
    info.bios_selectable = 0;
    info.expected_crc32 = 0xCBF43926u;  // CRC-32 of "123456789"
    info.has_expected_crc32 = 1;
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before init reads it.
    std::ofstream(at("good.rom"), std::ios::binary) << "123456789";
    // The bytes P, K, 3, 4 are the ZIP signature. The length of 8 covers those four and the word
    // "rest".
    std::ofstream(at("pack.zip"), std::ios::binary) << std::string("PK\x03\x04rest", 8);
    init(at("good.rom").c_str());
    EXPECT_EQ(model->rom_status, kRomStatusVerified);
    // The digest is shown as eight upper-case hex digits without a prefix.
    EXPECT_STREQ(model->rom_crc32, "CBF43926");
    EXPECT_TRUE(launcher_model_can_launch(model.get()));
    char line[64];
    launcher_model_rom_headline(model.get(), line, sizeof line);
    EXPECT_STREQ(line, "ROM verified");

    launcher_model_set_rom(model.get(), at("pack.zip").c_str());
    EXPECT_EQ(model->rom_status, kRomStatusArchive);
    EXPECT_STREQ(
        model->rom_message,
        "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside.");
    EXPECT_FALSE(launcher_model_can_launch(model.get()));

    // No such file exists. That gets a status of its own and is not reported as a wrong digest.
    launcher_model_set_rom(model.get(), at("missing.rom").c_str());
    EXPECT_EQ(model->rom_status, kRomStatusUnreadable);
    g_system_profiles = saved;
}

TEST_F(LauncherModelTest, SettingsNormalisation) {
    info.display_controls_offered = 1;
    info.frame_interpolation_offered = 1;
    // None of these four values is one the model accepts. 75 lies between 50 and 200, which both
    // stand, and is still moved to 50, so the rule is a list of steps and not a range. Likewise 20
    // becomes 15 and 1024 becomes 960, while a frame rate of 100 falls back to 0.
    settings.rewind_depth = 75;
    settings.rewind_interval = 20;
    settings.window_size = 1024;
    settings.interpolation_fps = 100;
    // The model may not treat this field as a terminated string: it has to stop at the field's
    // size and keep 63 letters, leaving room for the terminator.
    std::memset(settings.netplay_name, 'n', sizeof settings.netplay_name);  // 64 letters, no terminator
    init();
    EXPECT_EQ(model->settings.rewind_depth, 50);
    EXPECT_EQ(model->settings.rewind_interval, 15);
    EXPECT_EQ(model->settings.window_size, 960);
    EXPECT_EQ(model->settings.interpolation_fps, 0);
    EXPECT_EQ(std::strlen(model->settings.netplay_name), 63u);
    EXPECT_EQ(std::strlen(model->lobby_player_name), 63u);

    // Values from the accepted steps must come through init unchanged.
    settings.rewind_depth = 200;
    settings.rewind_interval = 30;
    settings.window_size = 1920;
    settings.interpolation_fps = 144;
    init();
    EXPECT_EQ(model->settings.rewind_depth, 200);
    EXPECT_EQ(model->settings.rewind_interval, 30);
    EXPECT_EQ(model->settings.window_size, 1920);
    EXPECT_EQ(model->settings.interpolation_fps, 144);

    DoderoLauncherCSettings out{};
    // Commit overwrites the caller's whole structure. The stored volume is 0, so the 77 put here
    // must not survive.
    out.volume = 77;
    launcher_model_commit(model.get(), &out);
    EXPECT_EQ(out.rewind_depth, 200);
    EXPECT_EQ(out.volume, 0);
}

TEST_F(LauncherModelTest, StartMediumFromSidecarUnlessLocked) {
    touch(at("cached.cue"));
    // The trailing CRLF has to be stripped, or the path would name no file. init gets no start
    // path here and so falls back to this sidecar.
    std::ofstream(at("disc.cfg")) << at("cached.cue").string() << "\r\n";
    init();
    EXPECT_EQ(std::string(model->rom_path), at("cached.cue").string());
    EXPECT_STREQ(model->rom_file_name, "cached.cue");

    info.disc_selection_locked = 1;
    // disc.cfg still names a usable file, but a locked selection keeps the path it was given even
    // though nothing exists there. With no file to measure, the size reads "--".
    init("/nowhere/locked.cue");
    EXPECT_STREQ(model->rom_path, "/nowhere/locked.cue");
    EXPECT_TRUE(model->media_locked);
    EXPECT_STREQ(model->rom_size_text, "--");
    launcher_model_set_rom(model.get(), at("cached.cue").c_str());  // locked: ignored
    EXPECT_STREQ(model->rom_path, "/nowhere/locked.cue");
}

TEST_F(LauncherModelTest, CommitWithoutOutputWritesNothingBack) {
    init();
    // Gives the commit a changed value to deal with, so the null output is not just a case of
    // nothing to do.
    model->settings.volume = 55;
    launcher_model_commit(model.get(), nullptr);  // must not crash or touch anything
    EXPECT_FALSE(fs::exists(at("rom.cfg")));
}

TEST_F(LauncherModelTest, SidecarsAreWrittenAndEmptyValuesDelete) {
    touch(at("game.cue"));
    touch(at("scph.bin"), 524288);
    // Without this the fake answers zeroes for any named BIOS file, and the model would refuse
    // scph.bin.
    host.bios.accepted = 1;
    init(at("game.cue").c_str());
    launcher_model_request_bios_path(model.get(), at("scph.bin").c_str());
    const std::string disc_line = at("game.cue").string() + "\n";
    const std::string bios_line = at("scph.bin").string() + "\n";
    // Each sidecar is written twice, to the working folder and to the executable's folder. With a
    // single disc, disc.cfg and rom.cfg hold the same line.
    for (const fs::path& folder : {dir_.path(), dir_.path() / "exe"}) {
        EXPECT_EQ(read_text(folder / "disc.cfg"), disc_line) << folder;
        EXPECT_EQ(read_text(folder / "rom.cfg"), disc_line) << folder;
        EXPECT_EQ(read_text(folder / "bios.cfg"), bios_line) << folder;
    }
    // Must be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(host.persisted.empty());
    EXPECT_EQ(host.persisted.back(), at("game.cue").string() + "|" + at("scph.bin").string());

    // Back to OpenBIOS: the message of an unworded usable verdict, and the
    // BIOS sidecars go.
    launcher_model_request_bios_path(model.get(), "");
    EXPECT_STREQ(model->settings.bios_path, "");
    EXPECT_STREQ(model->bios_message, "Using OpenBIOS.");
    EXPECT_FALSE(fs::exists(at("bios.cfg")));
    EXPECT_FALSE(fs::exists(dir_.path() / "exe" / "bios.cfg"));
    EXPECT_TRUE(fs::exists(at("disc.cfg")));
}

TEST_F(LauncherModelTest, MultiDiscSetSidecarAndSiblings) {
    touch(at("Skyrend (Disc 1).cue"));
    touch(at("Skyrend (Disc 2).cue"));
    touch(at("Skyrend (Disc 3).cue"));
    // Each row leaves something for the model to fill in. An empty or null label becomes "Disc"
    // and the number, and a number of 0 becomes the position, so the third row counts as disc 3.
    // The "elsewhere" files do not exist, so those discs start out not located.
    const DoderoLauncherCDisc discs[] = {{1, "", "Skyrend (Disc 1).cue"},
                                         {2, nullptr, "elsewhere/Disc2.cue"},
                                         {0, "Finale", "elsewhere/Disc3.cue"},
                                         {4, "", ""}};
    info.discs = discs;
    info.disc_count = 4;
    init(at("Skyrend (Disc 1).cue").c_str());
    EXPECT_EQ(launcher_model_disc_count(model.get()), 3);  // counting stops at the empty path
    EXPECT_EQ(launcher_model_disc_selected(model.get()), 0);
    EXPECT_STREQ(launcher_model_disc_label(model.get(), 1), "Disc 2");
    EXPECT_STREQ(launcher_model_disc_label(model.get(), 2), "Finale");
    EXPECT_EQ(launcher_model_disc_number(model.get(), 2), 3);
    // Only the file name of the table's path is suggested, without its folder.
    EXPECT_STREQ(launcher_model_disc_suggested_name(model.get(), 1), "Disc2.cue");

    // Two located: launching is allowed, finishing the setup is not.
    launcher_model_set_disc_path(model.get(), 1, at("Skyrend (Disc 2).cue").c_str());
    EXPECT_EQ(launcher_model_discs_ready_count(model.get()), 2);
    EXPECT_TRUE(launcher_model_can_launch(model.get()));
    EXPECT_FALSE(launcher_model_can_finish_setup(model.get()));

    // Emptied again so that both later discs are open and the autofill has two to find.
    launcher_model_set_disc_path(model.get(), 1, "");
    EXPECT_EQ(launcher_model_autofill_sibling_discs(model.get()), 2);
    // Renumbered from disc 1's entry, which the chosen path matched by name.
    EXPECT_STREQ(launcher_model_disc_path(model.get(), 1), "Skyrend (Disc 2).cue");
    // The filled-in names follow the table's bare name for disc 1, not the full path passed to
    // init. They resolve because the scratch folder is the working one.
    EXPECT_STREQ(launcher_model_disc_path(model.get(), 2), "Skyrend (Disc 3).cue");
    EXPECT_TRUE(launcher_model_can_finish_setup(model.get()));

    launcher_model_finish_setup(model.get());
    EXPECT_EQ(read_text(at("disc.cfg")),
              "Skyrend (Disc 1).cue\nSkyrend (Disc 2).cue\nSkyrend (Disc 3).cue\n");
    // disc.cfg lists the whole set, one disc to a line, while rom.cfg holds only the selected
    // disc, with its full path.
    EXPECT_EQ(read_text(at("rom.cfg")), at("Skyrend (Disc 1).cue").string() + "\n");
}

TEST_F(LauncherModelTest, BiosChoice) {
    touch(at("game.cue"));
    touch(at("retail.bin"), 524288);
    touch(at("other.bin"), 524288);
    host.bios.accepted = 1;
    init(at("game.cue").c_str());
    launcher_model_request_bios_path(model.get(), at("retail.bin").c_str());
    ASSERT_EQ(std::string(model->settings.bios_path), at("retail.bin").string());

    // The same path spelled in another case asks nothing and changes nothing.
    std::string upper = at("retail.bin").string();
    // "retail.bin" is ten letters long, so only the file name changes case and the folder part
    // stays as it was.
    upper.replace(upper.size() - 10, 10, "RETAIL.BIN");
    // Taken now because init and the first request have already asked. Only a further question
    // would change it.
    const std::size_t asked = host.bios_asked.size();
    launcher_model_request_bios_path(model.get(), upper.c_str());
    EXPECT_EQ(host.bios_asked.size(), asked);
    EXPECT_EQ(std::string(model->settings.bios_path), at("retail.bin").string());

    // A retail image that needs preparing, outside the setup: confirmation,
    // the old path stays; cancelling keeps it.
    host.bios = {1, 0, "", 1, 0};
    launcher_model_request_bios_path(model.get(), at("other.bin").c_str());
    EXPECT_TRUE(model->bios_confirm_open);
    EXPECT_EQ(std::string(model->bios_pending_path), at("other.bin").string());
    EXPECT_EQ(std::string(model->settings.bios_path), at("retail.bin").string());
    EXPECT_STREQ(
        model->bios_message,
        "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
        "OpenBIOS).");
    launcher_model_bios_confirm_cancel(model.get());
    EXPECT_FALSE(model->bios_confirm_open);
    EXPECT_STREQ(model->bios_pending_path, "");
    EXPECT_EQ(std::string(model->settings.bios_path), at("retail.bin").string());

    // Inside the setup window the switch is made at once, the old path kept.
    model->setup_open = true;
    launcher_model_request_bios_path(model.get(), at("other.bin").c_str());
    EXPECT_EQ(std::string(model->settings.bios_path), at("other.bin").string());
    EXPECT_TRUE(model->bios_previous_saved);
    EXPECT_EQ(std::string(model->bios_previous_path), at("retail.bin").string());
    EXPECT_TRUE(model->bios_needs_prepare);
    EXPECT_TRUE(launcher_model_bios_blocks_play(model.get()));

    // An unusable file is refused with the fallback text.
    host.bios = {0, 0, "", 0, 0};
    model->setup_open = false;
    // A refusal leaves the setting alone: other.bin, chosen in the step before, is still the BIOS
    // afterwards.
    launcher_model_request_bios_path(model.get(), at("game.cue").c_str());
    EXPECT_TRUE(model->bios_rejected);
    EXPECT_STREQ(model->bios_message, "That file is not a usable BIOS.");
    EXPECT_EQ(std::string(model->settings.bios_path), at("other.bin").string());
}

TEST_F(LauncherModelTest, NoBiosApplyingIsAlwaysUsable) {
    info.bios_selectable = 0;
    touch(at("game.cue"));
    init(at("game.cue").c_str());
    EXPECT_TRUE(model->bios_usable);
    EXPECT_FALSE(launcher_model_bios_blocks_play(model.get()));
}

TEST_F(LauncherModelTest, PlayGates) {
    touch(at("game.cue"));
    info.netplay_available = 1;
    // All its callbacks are null, so init must not call one without checking it first.
    const DoderoLauncherCNetplayCallbacks table{};  // only its presence counts
    info.netplay = &table;
    struct Case {
        int verdict;
        bool finish, launch, mods, netplay;
    };
    // Verdict 1 opens all four gates. Verdict 2 still allows finishing and launching but closes
    // mods and netplay, and verdict 3 closes everything.
    const Case cases[] = {
        {1, true, true, true, true},
        {2, true, true, false, false},
        {3, false, false, false, false},
    };
    for (const Case& c : cases) {
        host.disc_verdict = c.verdict;
        init(at("game.cue").c_str());
        EXPECT_EQ(launcher_model_can_finish_setup(model.get()), c.finish) << c.verdict;
        EXPECT_EQ(launcher_model_can_launch(model.get()), c.launch) << c.verdict;
        EXPECT_EQ(launcher_model_can_open_mods(model.get()), c.mods) << c.verdict;
        EXPECT_EQ(launcher_model_netplay_disc_ok(model.get()), c.netplay) << c.verdict;
        // A running preparation closes these three gates whatever the verdict. The flag is not
        // cleared here: init has to reset it, or the next row, which expects verdict 2 to launch,
        // would fail.
        model->prep_busy = true;
        EXPECT_FALSE(launcher_model_can_finish_setup(model.get()));
        EXPECT_FALSE(launcher_model_can_launch(model.get()));
        EXPECT_FALSE(launcher_model_can_open_mods(model.get()));
    }
    // Recognised without a netplay identity: launches, does not finish.
    host.disc_verdict = 1;
    host.disc_netplay_ok = 0;
    init(at("game.cue").c_str());
    EXPECT_TRUE(launcher_model_can_launch(model.get()));
    EXPECT_FALSE(launcher_model_can_finish_setup(model.get()));
    EXPECT_FALSE(launcher_model_netplay_disc_ok(model.get()));

    // Missing generated sources hold the setup until a preparation succeeded.
    host.disc_netplay_ok = 1;
    info.sources_missing = 1;
    init(at("game.cue").c_str());
    EXPECT_FALSE(launcher_model_can_finish_setup(model.get()));
    // Set directly on the model, without another init, so the gate has to read the flag each time
    // it is asked.
    model->sources_generated = true;
    EXPECT_TRUE(launcher_model_can_finish_setup(model.get()));

    // A null model answers no, so the gates can be asked before there is one.
    EXPECT_FALSE(launcher_model_can_launch(nullptr));
    EXPECT_FALSE(launcher_model_can_finish_setup(nullptr));
}

}  // namespace
