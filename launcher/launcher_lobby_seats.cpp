// The lobby seat rows' decisions: what a dropped row asks of the host
// service (a move of the local player, a swap request, or the host moving
// another member), which rows can be dragged, the status word with its
// tooltip, and the second player's memory-card toggle. In the member record
// memcard_present means the member's launcher reports a card offer at all,
// has_card that it has a slot-1 card, and share that the card is offered.

#include <cstdio>
#include <string>

#include "launcher_lobby.h"

namespace {

// Shared by the two refusals: the host dragging itself into the table, and a spectator trying to
// take the host's seat.
constexpr const char* kHostSpectatorRefused =
    "This room cannot run the match with the host in the spectator table.";

// Carries one drop through the helpers. It borrows all its pointers, so it must not outlive the
// lobby_seat_drop call that builds it.
struct Drop {
    LauncherModel* model;
    const DoderoLauncherCNetplayCallbacks* np;
    // Room-wide slot number, like `to`; `row` counts inside the target table instead.
    int from;
    const LobbySeatView* target;
    int row;
    int to;
    const DoderoLauncherCNetplayMember* dragged;
};

// Writes a printf-style line into the lobby status, cut to the buffer. The arguments must match
// the format, and strings have to be passed as C strings.
template <class... Args>
void status(LauncherModel* model, const char* format, Args... args) {
    std::snprintf(model->lobby_status, sizeof model->lobby_status, format, args...);
}

bool target_occupied(const Drop& d) { return d.target->present[d.row]; }

// The caller must have checked that move_member is set. A non-zero answer means the move failed;
// success leaves the status line alone.
void move_other(const Drop& d) {
    if (d.np->move_member(d.np->user_data, d.from, d.to) != 0)
        status(d.model, "Could not move %s to %s%d.", d.dragged->name, d.target->prefix, d.row + 1);
}

// Moves the local player. An occupied row turns the drop into a swap request to the person sitting
// there, while an empty row is asked for directly. Only failures write a status.
void plain_move(const Drop& d) {
    void* u = d.np->user_data;
    if (target_occupied(d)) {
        if (d.np->seat_swap_request == nullptr) {
            status(d.model, "%s%d is taken.", d.target->prefix, d.row + 1);
        } else if (d.np->seat_swap_request(u, d.to) != 0) {
            status(d.model, "Could not ask %s to swap seats.", d.target->members[d.row].name);
        }
        return;
    }
    if (d.np->seat_move_self == nullptr || d.np->seat_move_self(u, d.to) != 0)
        status(d.model, "Could not move to %s%d (seat refused by the host).", d.target->prefix, d.row + 1);
}

bool host_can_spectate(const DoderoLauncherCNetplayCallbacks* np) {
    return np->host_can_spectate != nullptr && np->host_can_spectate(np->user_data) != 0;
}

// The local host moves itself into, out of or within the spectator table.
void host_spectator_move(const Drop& d) {
    if (d.from == d.to) return;
    // With permission to spectate, the host uses its own member-moving call when there is one, and
    // otherwise moves like any other player.
    if (host_can_spectate(d.np)) {
        if (d.np->move_member != nullptr)
            move_other(d);
        else
            plain_move(d);
        return;
    }
    // Without permission only the way into the table is refused; a host already watching may still
    // move back to a seat.
    if (d.target->is_spectator)
        status(d.model, "%s", kHostSpectatorRefused);
    else
        plain_move(d);
}

}  // namespace

// Finds who was dragged, then chooses the request by whether that is the local player, whether
// they sit or watch, and whether they are the host. A bad row, an unknown slot or an empty source
// is ignored without a status.
void lobby_seat_drop(LauncherModel* model, const DoderoLauncherCNetplayCallbacks* np,
                     const LobbySeatView* views, int view_count, int from, const LobbySeatView& target,
                     int row, bool local_is_host) {
    if (model == nullptr || np == nullptr || views == nullptr || row < 0 || row >= target.rows) return;
    const LobbySeatView* source = nullptr;
    // Maps the room-wide slot to its table: with base 4 and 3 rows, slot 5 is row 1 of that view.
    // If views overlapped, the last one would win.
    for (int v = 0; v < view_count; ++v)
        if (from - views[v].base >= 0 && from - views[v].base < views[v].rows) source = &views[v];
    if (source == nullptr || !source->present[from - source->base]) return;
    Drop d{model, np, from, &target, row, target.base + row, &source->members[from - source->base]};

    // Other members can be moved by the host alone, and dropping one on its own row does nothing.
    if (d.dragged->is_local == 0) {
        if (d.from != d.to && local_is_host && np->move_member != nullptr) move_other(d);
        return;
    }
    // A seated local player needs special care only when it is the host entering the spectator
    // table; other moves take the plain path.
    if (!source->is_spectator) {
        if (local_is_host && target.is_spectator) {
            host_spectator_move(d);
            return;
        }
        if (d.from == d.to) return;
        plain_move(d);
        return;
    }
    if (local_is_host) {
        host_spectator_move(d);
        return;
    }
    if (d.from == d.to) return;
    // Taking the host's seat would swap the host into the spectator table, so this needs the same
    // permission as the host going there itself. It is checked before any swap request goes out.
    if (target_occupied(d) && target.members[row].is_host != 0 && !host_can_spectate(np)) {
        status(model, "%s", kHostSpectatorRefused);
        return;
    }
    plain_move(d);
}

// Offers dragging only where lobby_seat_drop has some callback to use: the host needs move_member
// to drag others, while the local player can also rely on moving itself or asking for a swap.
bool lobby_seat_draggable(const DoderoLauncherCNetplayCallbacks* np, const DoderoLauncherCNetplayMember& m,
                          bool occupied, bool local_is_host) {
    if (np == nullptr || !occupied) return false;
    bool host_moves = local_is_host && np->move_member != nullptr;
    if (m.is_local == 0) return host_moves;
    return host_moves || np->seat_move_self != nullptr || np->seat_swap_request != nullptr;
}

// The first matching state gives the word, so a host reads "Host" even in the spectator table, and
// missing mods hide missing files. Colour 0 is the settled state, 1 marks a watcher and 2
// something still outstanding.
const char* lobby_seat_status(const DoderoLauncherCNetplayMember& m, bool spectator_table, int* colour) {
    int c = 0;
    const char* word = nullptr;
    if (m.is_host != 0) {
        word = "Host";
    } else if (spectator_table) {
        word = "Watching";
        c = 1;
    } else if (m.needs_reported != 0 && m.mods_missing > 0) {
        word = "Needs mods";
        c = 2;
    } else if (m.needs_reported != 0 && m.files_needed > 0) {
        word = "Needs files";
        c = 2;
    } else if (m.ready != 0) {
        word = "Connected";
    } else {
        word = "Not ready";
        c = 2;
    }
    if (colour != nullptr) *colour = c;
    return word;
}

// Checks the spectator table before the host flag, the reverse of lobby_seat_status, so a watching
// host gets the watcher's explanation.
std::string lobby_seat_status_tooltip(const LauncherModel* model, const DoderoLauncherCNetplayMember& m,
                                      bool spectator_table) {
    if (spectator_table) return "Runs the match in sync. Its controllers do not reach the game.";
    if (m.is_host == 0) {
        bool needs = m.needs_reported != 0;
        // A member who is not ready but has reported missing mods or files is not blamed for the
        // game copy. Missing files are then listed by name, while missing mods fall through to the
        // BIOS text.
        if (m.ready == 0 && (!needs || (m.mods_missing < 1 && m.files_needed < 1)))
            return "Has not selected their copy of the game yet.";
        if (needs && m.mods_missing == 0 && m.files_needed >= 1)
            return "Has to select: " + lobby_files_labels(model, m.files_list);
    }
    if (m.bios_present == 0) return "";
    return std::string("BIOS: ") + (m.prefer_openbios != 0 ? "OpenBIOS" : "SCPH-1001") +
           (m.can_scph1001 == 0 ? " (no SCPH dump)" : "");
}

// Derives what the toggle shows and whether this user may press it. Without a getter, guest cards
// count as allowed.
LobbyMemcardToggle lobby_memcard_toggle(const DoderoLauncherCNetplayCallbacks* np,
                                        const DoderoLauncherCNetplayMember& m, bool local_is_host) {
    LobbyMemcardToggle t{};
    t.guest_cards_allowed = np->guest_memcard_get == nullptr || np->guest_memcard_get(np->user_data) != 0;
    t.has_card = m.memcard_present != 0 && m.has_card != 0;
    t.on = t.has_card && t.guest_cards_allowed && m.share != 0;
    // The owner can press whenever they have a card. Someone else must be the host, who may lift
    // the ban or turn off an offered card, but cannot offer a card on its owner's behalf.
    if (m.is_local != 0)
        t.clickable = t.has_card;
    else
        t.clickable = local_is_host && (!t.guest_cards_allowed || (t.has_card && m.share != 0));
    return t;
}

// The owner's click flips their own offer; the host's click flips the permission for the room. The
// toggle must come from lobby_memcard_toggle for the same member and role.
void lobby_memcard_click(const DoderoLauncherCNetplayCallbacks* np, const DoderoLauncherCNetplayMember& m,
                         const LobbyMemcardToggle& toggle, bool local_card) {
    if (!toggle.clickable) return;
    if (m.is_local != 0) {
        np->memcard_offer_set(np->user_data, local_card ? 1 : 0, m.share == 0 ? 1 : 0);
    } else if (np->guest_memcard_set != nullptr) {
        // When the host can press and the toggle is off, guest cards must be banned, so sending 1
        // lifts the ban.
        np->guest_memcard_set(np->user_data, toggle.on ? 0 : 1);
    }
}

// Explains the first cause that applies, from the launcher's ability to report a card, through the
// host's ban and the lack of a card, to an offer not made. The last case is thus a member who has
// a card but keeps it back.
std::string lobby_memcard_tooltip(const DoderoLauncherCNetplayMember& m, const LobbyMemcardToggle& toggle,
                                  bool local_is_host) {
    const std::string name = m.name;
    if (toggle.on)
        return "P2's memory card is in: " + name +
               " brings their slot-1 card and it becomes\nslot 2 for everyone this match. The host's slot-2 "
               "card "
               "is not used." +
               (toggle.clickable ? "\nClick to turn it off." : "");
    if (m.memcard_present == 0) return name + "'s launcher cannot bring a memory card (older build).";
    if (!toggle.guest_cards_allowed)
        return std::string(
                   "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's "
                   "slot choices only.") +
               (local_is_host ? "\nClick to allow P2's card." : "");
    if (m.has_card == 0)
        return m.is_local != 0
                   ? "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it "
                     "to the match."
                   : name + " has no slot-1 memory card to bring.";
    return m.is_local != 0
               ? "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match "
                 "(needed for games like Cardwright where each\nplayer duels from their own card). "
                 "Click to turn it on."
               : name + " has a memory card but has not offered it. Only " + name + " can turn\nthat on.";
}
