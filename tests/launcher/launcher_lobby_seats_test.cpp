// The lobby seat rows' decisions over a fixture room: where a dropped row
// goes (a move, a swap request, the host moving someone, the refusals and
// their texts), which rows can be dragged, the status word and its tooltip,
// and the second player's memory-card toggle.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/launcher_lobby.h"
#include "ui_harness.h"

namespace {

using ui_test::PsxModel;

// What the lobby code asked of the service, in order, and the answers it gets. A result of 0 means
// the service accepted a move or swap; other values are refusals.
struct Calls {
    std::vector<std::string> log;
    int result = 0;
    int host_can_spectate = 0;
    int guest_cards = 1;
};
Calls g_calls;

void note(const std::string& text) { g_calls.log.push_back(text); }

// A complete set of seat callbacks that write a short line to the log, such as "move 1 3". Tests
// set single entries to null to play a service that lacks them.
DoderoLauncherCNetplayCallbacks seat_table() {
    DoderoLauncherCNetplayCallbacks np{};
    np.move_member = [](void*, int from, int to) {
        note("move " + std::to_string(from) + " " + std::to_string(to));
        return g_calls.result;
    };
    np.seat_move_self = [](void*, int to) {
        note("self " + std::to_string(to));
        return g_calls.result;
    };
    np.seat_swap_request = [](void*, int to) {
        note("swap " + std::to_string(to));
        return g_calls.result;
    };
    np.host_can_spectate = [](void*) { return g_calls.host_can_spectate; };
    np.memcard_offer_set = [](void*, int has, int share) {
        note("offer " + std::to_string(has) + " " + std::to_string(share));
    };
    np.guest_memcard_get = [](void*) { return g_calls.guest_cards; };
    np.guest_memcard_set = [](void*, int on) {
        note("guest cards " + std::to_string(on));
        return 0;
    };
    return np;
}

// Builds a member who is ready and has no other needs, so a case has to spell out just what
// differs.
DoderoLauncherCNetplayMember person(int slot, const char* name, bool local, bool host) {
    DoderoLauncherCNetplayMember m{};
    m.seat = slot;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.is_local = local ? 1 : 0;
    m.is_host = host ? 1 : 0;
    m.ready = 1;
    return m;
}

// Players P1..P4 (slots 0..3) and spectators S1..S2 (slots 8, 9).
struct Tables {
    DoderoLauncherCNetplayMember players[4]{};
    bool players_present[4]{};
    DoderoLauncherCNetplayMember watchers[2]{};
    bool watchers_present[2]{};
    LobbySeatView views[2];
    // The views point into this object's own arrays, so a copied Tables would still show the seats
    // of the original. Row 2 of the players is slot 2 and reads P3; row 1 of the spectators is 8 +
    // 1, slot 9.
    Tables() {
        views[0] = {players, players_present, 4, 0, false, "P"};
        views[1] = {watchers, watchers_present, 2, 8, true, "S"};
    }
    // Slots from 8 up go to the spectators at index slot - 8 and get the spectator flag. The
    // present flag has to be set along with the member, since an empty row is told by that flag.
    void seat(int slot, DoderoLauncherCNetplayMember m) {
        if (slot >= 8) {
            m.spectator = 1;
            watchers[slot - 8] = m;
            watchers_present[slot - 8] = true;
        } else {
            players[slot] = m;
            players_present[slot] = true;
        }
    }
};

// Each case makes at most one service call and leaves either an empty status or the reason for a
// refusal. The text names the person for a swap, and the seat, P3 for row 2, for a move.
TEST(LobbySeats, DropsMoveSwapOrRefuse) {
    struct Case {
        const char* what;
        bool local_is_host;
        int from;     // dragged slot
        int to_view;  // 0 players, 1 spectators
        int to_row;
        bool swap_slot;  // seat_swap_request present
        int host_can_spectate;
        int result;  // of the service call
        const char* call;
        const char* status;
    } cases[] = {
        {"guest onto an empty seat", false, 1, 0, 2, true, 0, 0, "self 2", ""},
        {"guest onto an occupied seat", false, 1, 0, 0, true, 0, 0, "swap 0", ""},
        {"guest onto an occupied seat, no swap", false, 1, 0, 0, false, 0, 0, "", "P1 is taken."},
        {"swap refused", false, 1, 0, 0, true, 0, 1, "swap 0", "Could not ask Hana to swap seats."},
        {"move refused", false, 1, 0, 2, true, 0, 1, "self 2",
         "Could not move to P3 (seat refused by the host)."},
        {"guest onto itself", false, 1, 0, 1, true, 0, 0, "", ""},
        {"guest into the spectators", false, 1, 1, 1, true, 0, 0, "self 9", ""},
        {"spectator guest onto the host's seat", false, 8, 0, 0, true, 0, 0, "",
         "This room cannot run the match with the host in the spectator table."},
        {"spectator guest onto the host's seat, allowed", false, 8, 0, 0, true, 1, 0, "swap 0", ""},
        {"host moves another", true, 1, 0, 3, true, 0, 0, "move 1 3", ""},
        {"host moves another, refused", true, 1, 0, 3, true, 0, 2, "move 1 3", "Could not move Ivo to P4."},
        {"host drops another onto itself", true, 1, 0, 1, true, 0, 0, "", ""},
        {"guest moves another", false, 0, 0, 3, true, 0, 0, "", ""},
        {"host into the spectators, refused", true, 0, 1, 1, true, 0, 0, "",
         "This room cannot run the match with the host in the spectator table."},
        {"host into the spectators, allowed", true, 0, 1, 1, true, 1, 0, "move 0 9", ""},
        {"host to an empty seat", true, 0, 0, 2, true, 0, 0, "self 2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PsxModel pm;
        LauncherModel* m = pm.model.get();
        g_calls = Calls{};
        g_calls.result = c.result;
        g_calls.host_can_spectate = c.host_can_spectate;
        DoderoLauncherCNetplayCallbacks np = seat_table();
        // A null entry means the service cannot pass on swap requests, so an occupied seat is
        // simply reported as taken.
        if (!c.swap_slot) np.seat_swap_request = nullptr;
        Tables t;
        // Hana in slot 0 is the host in every case. The local player is Hana when local_is_host is
        // set, otherwise Ivo in slot 1, or the watcher when the drag starts at slot 8.
        t.seat(0, person(0, "Hana", c.local_is_host, true));
        t.seat(1, person(1, "Ivo", !c.local_is_host, false));
        t.seat(8, person(8, "Watcher", !c.local_is_host && c.from == 8, false));
        // The line that seated Ivo marked him as local, because the local player is not the host.
        // The watcher plays that part here, so the mark is taken off and one local member remains.
        if (c.from == 8) t.players[1].is_local = 0;
        // For the drag from slot 1 to row 1 of the spectators this is from 1 to slot 8 + 1, and
        // the log reads "self 9".
        lobby_seat_drop(m, &np, t.views, 2, c.from, t.views[c.to_view], c.to_row, c.local_is_host);
        EXPECT_EQ(g_calls.log.empty() ? std::string() : g_calls.log[0], c.call);
        // A drop must not send a second request, for example a move followed by a swap. The
        // comparison above looks at the first entry alone.
        EXPECT_LE(g_calls.log.size(), 1u);
        EXPECT_STREQ(m->lobby_status, c.status);
    }
}

TEST(LobbySeats, DropsFromNowhereAreIgnored) {
    PsxModel pm;
    g_calls = Calls{};
    DoderoLauncherCNetplayCallbacks np = seat_table();
    Tables t;
    t.seat(1, person(1, "Ivo", true, false));
    // Slot 2 is a row without a member, 5 lies between the players' 0 to 3 and the spectators' 8
    // and 9, and 12 and -1 lie outside both. The caller acts as host, so missing rights are not
    // what stops the call.
    for (int from : {2, 5, 12, -1})  // an empty seat, between the tables, beyond them
        lobby_seat_drop(pm.model.get(), &np, t.views, 2, from, t.views[0], 3, true);
    EXPECT_TRUE(g_calls.log.empty());
}

// The last two arguments say whether the row is occupied and whether the local player is the host.
TEST(LobbySeats, WhoCanDrag) {
    DoderoLauncherCNetplayCallbacks np = seat_table();
    DoderoLauncherCNetplayMember me = person(1, "Me", true, false);
    DoderoLauncherCNetplayMember other = person(2, "Other", false, false);
    EXPECT_TRUE(lobby_seat_draggable(&np, me, true, false));
    EXPECT_FALSE(lobby_seat_draggable(&np, other, true, false));
    // The host may drag other people, which relies on move_member. The guest one line above may
    // not.
    EXPECT_TRUE(lobby_seat_draggable(&np, other, true, true));
    EXPECT_FALSE(lobby_seat_draggable(&np, me, false, true));  // an open seat
    // A player's own row needs one of these two calls. With both gone a drag could lead to
    // nothing, so the row stays fixed.
    np.seat_move_self = nullptr;
    np.seat_swap_request = nullptr;
    EXPECT_FALSE(lobby_seat_draggable(&np, me, true, false));
    // Being host is not enough when the service has no way to move others.
    np.move_member = nullptr;
    EXPECT_FALSE(lobby_seat_draggable(&np, other, true, true));
}

// The cases also fix which word wins: host comes before watching, and missing mods come before
// files. In the spectator table the tooltip explains the role instead of naming the BIOS.
TEST(LobbySeats, StatusWordsAndTooltips) {
    PsxModel pm;
    struct Case {
        bool host, spectator_table;
        int ready, needs, mods, files, bios, openbios, scph;
        const char* word;
        const char* tip;
    } cases[] = {
        {true, false, 1, 0, 0, 0, 1, 0, 1, "Host", "BIOS: SCPH-1001"},
        {true, true, 1, 0, 0, 0, 1, 0, 1, "Host",
         "Runs the match in sync. Its controllers do not reach the game."},
        {false, true, 1, 0, 0, 0, 0, 0, 0, "Watching",
         "Runs the match in sync. Its controllers do not reach the game."},
        {false, false, 0, 0, 0, 0, 1, 1, 0, "Not ready", "Has not selected their copy of the game yet."},
        {false, false, 1, 1, 2, 0, 0, 0, 0, "Needs mods", ""},
        {false, false, 1, 1, 0, 1, 0, 0, 0, "Needs files", "Has to select: hd"},
        {false, false, 1, 0, 0, 0, 1, 1, 0, "Connected", "BIOS: OpenBIOS (no SCPH dump)"},
        {false, false, 1, 0, 0, 0, 0, 0, 0, "Connected", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        DoderoLauncherCNetplayMember m = person(1, "Kai", false, c.host);
        m.ready = c.ready;
        m.needs_reported = c.needs;
        m.mods_missing = c.mods;
        m.files_needed = c.files;
        // Filled in for each case, but the tooltip uses it only in the one whose status is "Needs
        // files". The entry pack/hd is shown there by its feature id, hd.
        std::snprintf(m.files_list, sizeof m.files_list, "%s", "pack/hd");
        m.bios_present = c.bios;
        m.prefer_openbios = c.openbios;
        m.can_scph1001 = c.scph;
        EXPECT_STREQ(lobby_seat_status(m, c.spectator_table, nullptr), c.word);
        EXPECT_EQ(lobby_seat_status_tooltip(pm.model.get(), m, c.spectator_table), c.tip);
    }
}

// A player's own row offers or withdraws their card, so it needs a card to be clickable. On a
// guest's row the host switches guest cards for the room, and any other viewer sees a toggle that
// cannot be clicked.
TEST(LobbySeats, SecondPlayerMemoryCardToggle) {
    struct Case {
        bool local, local_is_host;
        int capable, card, offered, guest_cards;
        bool on, clickable;
        const char* click;  // what a click sends; "" when it cannot be clicked
    } cases[] = {
        {true, false, 1, 1, 0, 1, false, true, "offer 1 1"},
        {true, false, 1, 1, 1, 1, true, true, "offer 1 0"},
        {true, false, 1, 0, 0, 1, false, false, ""},
        {false, true, 1, 1, 1, 1, true, true, "guest cards 0"},
        {false, true, 1, 1, 0, 1, false, false, ""},
        {false, true, 0, 0, 0, 0, false, true, "guest cards 1"},
        {false, false, 1, 1, 1, 0, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.local << c.local_is_host << c.capable << c.card << c.offered << c.guest_cards);
        g_calls = Calls{};
        g_calls.guest_cards = c.guest_cards;
        DoderoLauncherCNetplayCallbacks np = seat_table();
        // Slot 1 is the second player, whose card this toggle is about.
        DoderoLauncherCNetplayMember m = person(1, "Lio", c.local, false);
        m.memcard_present = c.capable;
        m.has_card = c.card;
        m.share = c.offered;
        LobbyMemcardToggle t = lobby_memcard_toggle(&np, m, c.local_is_host);
        EXPECT_EQ(t.on, c.on);
        EXPECT_EQ(t.clickable, c.clickable);
        // The click is sent in every case, even on a toggle that is not clickable, so the call
        // itself has to hold back. With a share of 1 the own row sends "offer 1 0", which turns it
        // off.
        lobby_memcard_click(&np, m, t, true);
        EXPECT_EQ(g_calls.log.empty() ? std::string() : g_calls.log[0], c.click);
    }
    DoderoLauncherCNetplayMember old = person(1, "Mo", false, false);
    // Both reasons now apply to this member: no card support, and guest cards turned off by the
    // host. The missing support is the one explained.
    g_calls.guest_cards = 0;
    DoderoLauncherCNetplayCallbacks np = seat_table();
    EXPECT_EQ(lobby_memcard_tooltip(old, lobby_memcard_toggle(&np, old, true), true),
              "Mo's launcher cannot bring a memory card (older build).");
    // With card support present the host's switch becomes the reason, and the text names slot 1 as
    // P2.
    old.memcard_present = 1;
    EXPECT_EQ(
        lobby_memcard_tooltip(old, lobby_memcard_toggle(&np, old, true), true),
        "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot choices "
        "only.\nClick to allow P2's card.");
}

}  // namespace
