// The lobby room's decisions over a fixture netplay table: the room snapshot
// (seat count, dropped members, waiting players and their files), the
// blockers of the host's PLAY, the match start with its automatic delay and
// prediction, leaving, and the mod files the local player still lacks.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_display.h"
#include "launcher/launcher_lobby.h"
#include "ui_harness.h"

namespace {

using ui_test::PsxModel;

// The fixture room: its members, answers and what the launcher sent.
struct Room {
    // The callbacks read their answers from here and store what the launcher sends, so a test sets
    // the room up before a call and inspects it afterwards.
    std::vector<DoderoLauncherCNetplayMember> members;
    int max_slots = 0;
    int allow_spectators = 0;
    int max_spectators = 0;
    int spectator_base = 0;
    int is_host = 1;
    // 0 lets the match start; any other value plays a refusal.
    int start_result = 0;
    int launch_pending = 0;
    int mods_missing = 0;
    // The sent values begin at -1 so that a value the launcher did not send can be told from a 0
    // it did send.
    int sent_delay = -1;
    int sent_prediction = -1;
    int sent_rollback = -1;
    int sent_ready = -1;
    int leaves = 0;
    std::vector<DoderoLauncherCNetplayLobbyMod> mods;
};
Room g_room;

// The defaults describe a ready remote guest with unknown latency, so tests mention only what
// differs.
DoderoLauncherCNetplayMember member(int seat, const char* name, int ready = 1, int latency = -1,
                                    int local = 0, int host = 0) {
    DoderoLauncherCNetplayMember m{};
    m.seat = seat;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.ready = ready;
    m.latency_ms = latency;
    m.is_local = local;
    m.is_host = host;
    return m;
}

// Tests change single entries of the returned table. rollback_get is among those left null, which
// stands for a service that does not report back the mode in force.
DoderoLauncherCNetplayCallbacks room_table() {
    DoderoLauncherCNetplayCallbacks np{};
    np.is_host = [](void*) { return g_room.is_host; };
    np.member_count = [](void*) { return static_cast<int>(g_room.members.size()); };
    np.member_get = [](void*, int i, DoderoLauncherCNetplayMember* out) {
        if (i < 0 || i >= static_cast<int>(g_room.members.size())) return 0;
        *out = g_room.members[static_cast<std::size_t>(i)];
        return 1;
    };
    np.lobby_max_slots = [](void*) { return g_room.max_slots; };
    np.lobby_allow_spectators = [](void*) { return g_room.allow_spectators; };
    np.lobby_max_spectators = [](void*) { return g_room.max_spectators; };
    // Spectator places are numbered from the base up: with base 8 the second place is slot 9. A
    // base of 0 stands for a room without spectator places.
    np.spectator_slot = [](void*, int i) { return g_room.spectator_base + i; };
    np.rollback_set = [](void*, int on) { g_room.sent_rollback = on; };
    np.input_delay_set = [](void*, int f) { g_room.sent_delay = f; };
    np.input_prediction_set = [](void*, int f) { g_room.sent_prediction = f; };
    np.set_ready = [](void*, int r) {
        g_room.sent_ready = r;
        return 1;
    };
    np.lobby_mods_missing = [](void*) { return g_room.mods_missing; };
    np.request_start = [](void*, const DoderoLauncherCSettings*) { return g_room.start_result; };
    np.launch_pending = [](void*) { return g_room.launch_pending; };
    np.leave = [](void*) {
        ++g_room.leaves;
        return 1;
    };
    np.lobby_mods_count = [](void*) { return static_cast<int>(g_room.mods.size()); };
    np.lobby_mods_get = [](void*, int i, DoderoLauncherCNetplayLobbyMod* out) {
        *out = g_room.mods[static_cast<std::size_t>(i)];
        return 1;
    };
    return np;
}

// Mod resources of the fixture provider: package/feature -> resources.
struct Resource {
    const char* package;
    const char* feature;
    const char* id;
    const char* label;
    int required;
    int ready;
};
std::vector<Resource> g_resources;

// The pointers lead into g_resources, so they hold only until a test assigns that list again.
// Order follows the list, which gives each resource of a feature a steady index.
std::vector<const Resource*> resources_of(const char* package, const char* feature) {
    std::vector<const Resource*> out;
    for (const Resource& r : g_resources)
        if (std::strcmp(r.package, package) == 0 && std::strcmp(r.feature, feature) == 0) out.push_back(&r);
    return out;
}

DoderoLauncherCModProvider resource_provider() {
    DoderoLauncherCModProvider p{};
    p.feature_resource_count = [](void*, const char* pkg, const char* feature) {
        return static_cast<int>(resources_of(pkg, feature).size());
    };
    p.feature_resource_get = [](void*, const char* pkg, const char* feature, int i,
                                DoderoLauncherCModResource* out) {
        std::vector<const Resource*> list = resources_of(pkg, feature);
        // An index outside the feature's list is answered with 0 and leaves out untouched.
        if (i < 0 || i >= static_cast<int>(list.size())) return 0;
        std::snprintf(out->id, sizeof out->id, "%s", list[static_cast<std::size_t>(i)]->id);
        std::snprintf(out->label, sizeof out->label, "%s", list[static_cast<std::size_t>(i)]->label);
        out->required = list[static_cast<std::size_t>(i)]->required;
        out->ready = list[static_cast<std::size_t>(i)]->ready;
        return 1;
    };
    return p;
}

// The features are a comma-separated list of ids, looked up as package and feature pairs in the
// provider.
DoderoLauncherCNetplayLobbyMod lobby_mod(const char* id, const char* name, int installed,
                                         const char* features) {
    DoderoLauncherCNetplayLobbyMod mod{};
    std::snprintf(mod.id, sizeof mod.id, "%s", id);
    std::snprintf(mod.name, sizeof mod.name, "%s", name);
    mod.installed = installed;
    std::snprintf(mod.features, sizeof mod.features, "%s", features);
    return mod;
}

class Lobby : public ::testing::Test {
protected:
    // The room and the resources are globals shared by all tests here, so they are reset before
    // each one. No mod provider is set; tests that need labels or missing files bring their own.
    void SetUp() override {
        g_room = Room{};
        g_resources.clear();
        np = room_table();
        m = pm.model.get();
        // The model refers to the fixture's own table, so setting an entry of np to null in a test
        // takes effect at once.
        m->netplay = &np;
        m->netplay_available = true;
    }
    PsxModel pm;
    LauncherModel* m = nullptr;
    DoderoLauncherCNetplayCallbacks np{};
};

// The delay follows the remote latency in steps, and with rollback the prediction is the delay
// plus 4, at most 16. At 80 ms that is 7 and 11; a manual delay of 20 would give 24 and is held to
// 16. Unknown latency counts like the lowest step, and without rollback 600 ms stops at a delay of
// 20.
TEST_F(Lobby, StartSettlesDelayAndPredictionFromTheHighestOtherLatency) {
    struct Case {
        bool rollback;
        int latency;  // of the one remote player; -1 unknown
        bool manual_delay;
        int manual_value;
        int delay;
        int prediction;  // -1: not sent and left at its old value
    } cases[] = {
        {true, 49, false, 0, 4, 8},   {true, 50, false, 0, 5, 9},     {true, 79, false, 0, 5, 9},
        {true, 80, false, 0, 7, 11},  {true, 119, false, 0, 7, 11},   {true, 120, false, 0, 8, 12},
        {true, 160, false, 0, 9, 13}, {true, 200, false, 0, 10, 14},  {true, -1, false, 0, 4, 8},
        {false, 0, false, 0, 4, -1},  {false, -1, false, 0, 4, -1},   {false, 34, false, 0, 5, -1},
        {false, 33, false, 0, 4, -1}, {false, 600, false, 0, 20, -1}, {true, 300, true, 20, 20, 16},
        {true, 10, true, 2, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rollback << " " << c.latency << " " << c.manual_delay);
        g_room = Room{};
        // The local member's own latency never counts.
        g_room.members = {member(0, "Host", 1, 900, 1, 1), member(1, "Guest", 1, c.latency)};
        m->rollback_enabled = c.rollback;
        m->manual_input_delay = c.manual_delay;
        m->input_delay = c.manual_value;
        // An old value that has to survive in the cases where no prediction is sent.
        m->input_prediction = 11;
        lobby_start_match(m);
        EXPECT_EQ(g_room.sent_rollback, c.rollback ? 1 : 0);
        EXPECT_EQ(m->input_delay, c.delay);
        // A delay set by hand is kept and not sent again by the start. The prediction is still
        // derived from it and sent.
        EXPECT_EQ(g_room.sent_delay, c.manual_delay ? -1 : c.delay);
        EXPECT_EQ(g_room.sent_prediction, c.prediction);
        EXPECT_EQ(m->input_prediction, c.prediction < 0 ? 11 : c.prediction);
    }
}

// A game without rollback refuses the request: the start then settles the
// delay-sync values, not the rollback ones the model asked for.
TEST_F(Lobby, StartFollowsTheModeTheGameAccepts) {
    g_room.members = {member(0, "Host", 1, -1, 1, 1), member(1, "Guest", 1, 34)};
    // Answers 0 even after rollback was requested, so the start has to read the mode back instead
    // of trusting what it asked for.
    np.rollback_get = [](void*) { return 0; };
    m->rollback_enabled = true;
    m->input_prediction = 11;
    lobby_start_match(m);
    EXPECT_EQ(g_room.sent_rollback, 1);
    EXPECT_FALSE(m->rollback_enabled);
    // 34 ms gives 5 under delay sync. With rollback even 49 ms gives 4, so this value shows which
    // rule was used.
    EXPECT_EQ(g_room.sent_delay, 5);
    EXPECT_EQ(g_room.sent_prediction, -1);
    EXPECT_EQ(m->input_prediction, 11);
}

// The same room is started four times: accepted and waiting, accepted with the launch already
// pending, refused, and without a start call at all.
TEST_F(Lobby, StartOutcomeAndReadiness) {
    g_room.members = {member(0, "Host", 1, -1, 1, 1), member(1, "Guest")};
    lobby_start_match(m);
    EXPECT_STREQ(m->lobby_status, "Starting match\xE2\x80\xA6");
    EXPECT_EQ(g_room.sent_ready, 1);
    EXPECT_FALSE(m->lobby_launch_ready);

    // With the launch already waiting there is nothing more to announce: the status is emptied and
    // the ready flag is raised instead.
    g_room.launch_pending = 1;
    lobby_start_match(m);
    EXPECT_STREQ(m->lobby_status, "");
    EXPECT_TRUE(m->lobby_launch_ready);

    // Missing mods make the local player report not ready, while the refusal itself comes from the
    // start result of 3.
    g_room.mods_missing = 1;
    g_room.start_result = 3;
    lobby_start_match(m);
    EXPECT_EQ(g_room.sent_ready, 0);
    EXPECT_STREQ(m->lobby_status,
                 "Could not start lobby (need at least two players, or server rejected start).");

    np.request_start = nullptr;
    // The text expected next is the one just shown, so it is cleared first to prove that this
    // start wrote it.
    m->lobby_status[0] = '\0';
    lobby_start_match(m);
    EXPECT_STREQ(m->lobby_status,
                 "Could not start lobby (need at least two players, or server rejected start).");
}

// A count above 1 from the service comes first, then the model's room size if it is set, then the
// game's player count. The outcome is held between 2 and 8: 12 becomes 8, and a room size of 1
// becomes 2 even though the game takes 4.
TEST_F(Lobby, SeatCountFollowsTheServiceThenTheModel) {
    struct Case {
        int reported;
        int room_max;
        int game_players;
        int seats;
    } cases[] = {{12, 2, 2, 8}, {4, 2, 2, 4}, {0, 3, 2, 3}, {1, 6, 2, 6},
                 {0, 0, 4, 4},  {1, 0, 1, 2}, {0, 1, 4, 2}, {0, 20, 2, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        g_room.max_slots = c.reported;
        m->room_max_players = c.room_max;
        m->player_count = c.game_players;
        LobbySnapshot snap;
        np_lobby_snapshot(m, &np, &snap);
        EXPECT_EQ(snap.seat_count, c.seats);
        // The model keeps the reported number as it came, so a report of 12 is stored as 12 while
        // 8 seats are shown.
        if (c.reported > 1) {
            EXPECT_EQ(m->room_max_players, c.reported);
        }
    }
}

TEST_F(Lobby, SnapshotPlacesMembersAndDropsThoseOutOfRange) {
    g_room.max_slots = 2;
    g_room.allow_spectators = 1;
    g_room.max_spectators = 9;  // capped at 4
    g_room.spectator_base = 8;
    // Slot 9 with base 8 lands in spectator place 1. Slot 12 would be place 4, one past the four
    // places 0 to 3, and is dropped.
    DoderoLauncherCNetplayMember watcher = member(9, "Watcher");
    watcher.spectator = 1;
    DoderoLauncherCNetplayMember far_watcher = member(12, "Far");
    far_watcher.spectator = 1;
    // Slot 8 without the spectator flag and slot -1 have no seat and are dropped. Host, Ann and
    // Extra remain, which makes the 3 counted below, though only the first two sit within the
    // room's two seats.
    g_room.members = {member(0, "Host", 1, -1, 1, 1),
                      member(1, "Ann", 0),
                      member(8, "Beyond"),
                      member(-1, "Negative"),
                      member(5, "Extra", 0),
                      watcher,
                      far_watcher};
    LobbySnapshot snap;
    np_lobby_snapshot(m, &np, &snap);
    EXPECT_TRUE(snap.is_host);
    EXPECT_EQ(snap.spectator_capacity, 4);
    EXPECT_TRUE(snap.spectator_present[1]);
    EXPECT_STREQ(snap.spectators[1].name, "Watcher");
    EXPECT_FALSE(snap.spectator_present[0] || snap.spectator_present[2] || snap.spectator_present[3]);
    EXPECT_TRUE(snap.seat_present[5]);  // kept but outside the two seats in play
    EXPECT_EQ(snap.seated_count, 2);
    EXPECT_EQ(snap.waiting_count, 1);  // Extra sits beyond the room's seats
    EXPECT_STREQ(snap.waiting_names, "Ann");
    int present = 0;
    for (bool p : snap.seat_present) present += p ? 1 : 0;
    EXPECT_EQ(present, 3);

    // A spectator base of 0 means no spectator places at all.
    g_room.spectator_base = 0;
    // The same snapshot object is filled again, so this also shows that the spectator of the first
    // pass does not linger in it.
    np_lobby_snapshot(m, &np, &snap);
    EXPECT_EQ(snap.spectator_capacity, 0);
    EXPECT_FALSE(snap.spectator_present[1] || snap.spectator_present[0]);
}

// Separates two lists: who is waited for because of readiness or mods, and who still has to choose
// files. The host is not ready here and yet is not among the waiting.
TEST_F(Lobby, SnapshotListsWaitingPlayersAndTheFilesOthersStillChoose) {
    g_resources = {{"pack", "hd", "tex", "HD textures disc", 1, 0},
                   {"pack", "music", "cd", "Music CD", 1, 0}};
    DoderoLauncherCModProvider provider = resource_provider();
    m->mod_provider = &provider;
    DoderoLauncherCNetplayMember bea = member(1, "Bea");
    bea.needs_reported = 1;
    bea.files_needed = 2;
    std::snprintf(bea.files_list, sizeof bea.files_list, "%s", "pack/hd;pack/music");
    DoderoLauncherCNetplayMember cid = member(2, "Cid");
    cid.needs_reported = 1;
    // A player who lacks mods appears in the waiting list alone; the files that are also open are
    // not reported until the mods are there.
    cid.mods_missing = 1;  // waits for mods, not files
    cid.files_needed = 1;
    std::snprintf(cid.files_list, sizeof cid.files_list, "%s", "pack/hd");
    DoderoLauncherCNetplayMember me = member(3, "Me", 1, -1, 1);
    me.needs_reported = 1;
    me.files_needed = 1;  // the local player's own files are counted apart
    g_room.max_slots = 4;
    g_room.members = {member(0, "Host", 0, -1, 0, 1), bea, cid, me};
    LobbySnapshot snap;
    np_lobby_snapshot(m, &np, &snap);
    EXPECT_EQ(snap.waiting_count, 1);
    EXPECT_STREQ(snap.waiting_names, "Cid");
    // Counts people and not files: Bea needs two and is one entry, with both labels taken from the
    // provider.
    EXPECT_EQ(snap.files_count, 1);
    EXPECT_STREQ(snap.files_text, "Bea (HD textures disc, Music CD)");
}

// Starts with all reasons present and lifts them one at a time, so each check shows that the next
// reason had been hidden by an earlier one. Null at the end means that PLAY is free.
TEST_F(Lobby, PlayBlockersInOrder) {
    LobbySnapshot snap{};
    snap.seated_count = 1;
    snap.cannot_launch = true;
    snap.local_missing_count = 1;
    snap.waiting_count = 1;
    snap.files_count = 1;
    const char* expected[] = {
        "Waiting for another player to join",
        "Select your copy of the game first",
        "Select the files this lobby's mods need first",
        "Waiting for every player to be ready (their copy of the game, or this lobby's mods)",
        "Waiting for every player to select the files this lobby's mods need",
    };
    EXPECT_STREQ(lobby_play_blocker(snap), expected[0]);
    snap.seated_count = 2;
    EXPECT_STREQ(lobby_play_blocker(snap), expected[1]);
    snap.cannot_launch = false;
    EXPECT_STREQ(lobby_play_blocker(snap), expected[2]);
    snap.local_missing_count = 0;
    EXPECT_STREQ(lobby_play_blocker(snap), expected[3]);
    snap.waiting_count = 0;
    EXPECT_STREQ(lobby_play_blocker(snap), expected[4]);
    snap.files_count = 0;
    EXPECT_EQ(lobby_play_blocker(snap), nullptr);
}

TEST_F(Lobby, LeaveResetsTheRoomAndReturnsToTheNetplayView) {
    for (bool with_leave : {true, false}) {
        // On the second round the service has no leave call. The room must be reset and the view
        // changed all the same.
        if (!with_leave) np.leave = nullptr;
        m->view = 7;
        m->lan_room = true;
        m->lobby_settings_open = true;
        m->lobby_mods_open = true;
        m->lobby_list_requested = true;
        m->room_max_players = 4;
        lobby_leave(m);
        EXPECT_EQ(m->view, 3);
        EXPECT_FALSE(m->lan_room || m->lobby_settings_open || m->lobby_mods_open || m->lobby_list_requested);
        EXPECT_EQ(m->room_max_players, 0);
    }
    // Two rounds but one call: the second had nothing to call.
    EXPECT_EQ(g_room.leaves, 1);
}

TEST_F(Lobby, MissingFilesComeFromInstalledRoomModsOncePerLabel) {
    // Three entries remain after the filter of required, not yet chosen and installed: "Disc two"
    // twice and "Soundtrack". The repeated label is kept once, under hd, where it is met first.
    g_resources = {{"pack", "hd", "tex", "Disc two", 1, 0},    {"pack", "hd", "opt", "Optional", 0, 0},
                   {"pack", "fmv", "tex2", "Disc two", 1, 0},  {"pack", "fmv", "done", "Chosen", 1, 1},
                   {"pack", "fmv", "bgm", "Soundtrack", 1, 0}, {"other", "x", "y", "Not installed", 1, 0}};
    DoderoLauncherCModProvider provider = resource_provider();
    m->mod_provider = &provider;
    // The empty entry between the two commas is skipped, and a mod without features adds nothing.
    g_room.mods = {lobby_mod("pack", "Pack", 1, "hd,,fmv"), lobby_mod("other", "Other", 0, "x"),
                   lobby_mod("empty", "Empty", 1, "")};
    std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, &np);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_STREQ(files[0].resource.label, "Disc two");
    EXPECT_EQ(files[0].feature_id, "hd");
    EXPECT_STREQ(files[1].resource.label, "Soundtrack");
    EXPECT_EQ(files[1].mod_name, "Pack");
    // The key is built from package, feature and resource id, with a semicolon after each file, so
    // it identifies the missing set without depending on labels.
    EXPECT_EQ(lobby_missing_files_key(files), "pack/hd/tex;pack/fmv/bgm;");

    LobbySnapshot snap;
    np_lobby_snapshot(m, &np, &snap);
    EXPECT_EQ(snap.local_missing_count, 2);
    EXPECT_STREQ(snap.local_missing_text, "Disc two, Soundtrack");

    // Without a provider the launcher cannot tell which files a feature needs, so it reports none
    // missing.
    m->mod_provider = nullptr;
    EXPECT_TRUE(lobby_local_missing_files(m, &np).empty());
}

TEST_F(Lobby, FileLabelsFallBackToFeatureIds) {
    // Second is listed although it is already chosen here, because the labels describe what
    // another player has to select. Loose is optional and left out.
    g_resources = {{"p", "a", "r1", "First", 1, 0},
                   {"p", "a", "r2", "Second", 1, 1},
                   {"p", "a", "r3", "Loose", 0, 0},
                   {"p", "c", "r4", "First", 1, 0}};
    DoderoLauncherCModProvider provider = resource_provider();
    m->mod_provider = &provider;
    // Feature a gives its two required labels. Feature b has no resources in the list, so its id
    // is shown instead.
    EXPECT_EQ(lobby_files_labels(m, "p/a;p/b"), "First, Second, b");
    // The entry without a slash and the empty one are skipped. First comes from p/c and is not
    // repeated when p/a lists it again.
    EXPECT_EQ(lobby_files_labels(m, "noslash;;p/c;p/a"), "First, Second");
    EXPECT_EQ(lobby_files_labels(m, ""), "");
    // Without a provider no labels are known, and each entry is reduced to its feature id.
    m->mod_provider = nullptr;
    EXPECT_EQ(lobby_files_labels(m, "p/a;p/b"), "a, b");
}

// The string holds the set the player has already been shown. The dialog opens when a set contains
// something beyond it, so one dismissed with the same files missing stays closed.
TEST(LobbyFiles, DialogReopensOnlyWhenTheMissingSetGrows) {
    std::string seen;
    bool open = false;
    lobby_missing_files_update(&seen, &open, "p/a/r;");
    EXPECT_TRUE(open);
    open = false;  // "Later"
    lobby_missing_files_update(&seen, &open, "p/a/r;");
    EXPECT_FALSE(open);
    lobby_missing_files_update(&seen, &open, "p/a/r;p/b/s;");
    EXPECT_TRUE(open);
    // An empty set closes the dialog and forgets what was shown, so a file that goes missing again
    // later counts as new.
    lobby_missing_files_update(&seen, &open, "");
    EXPECT_FALSE(open);
    EXPECT_EQ(seen, "");
}

}  // namespace
