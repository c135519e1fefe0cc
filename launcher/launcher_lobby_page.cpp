// The lobby room page's decisions: the local memory-card offer, the BIOS
// agreement line, the seat swap decline countdown and the swap dialog's text.

#include <cmath>
#include <string>

#include "launcher_lobby.h"

// Answers 1 when the local player has a card to bring, 0 otherwise. Slot 1 must be enabled; after
// that the answer leans towards 1, and it takes an inspected card with an empty used mask to turn
// it into 0.
int lobby_local_card(const LauncherModel* model) {
    if (model == nullptr || model->settings.memcard_enabled[0] == 0) return 0;
    // An enabled slot without a path counts as a card before the inspection results are looked at.
    if (model->settings.memcard_path[0][0] == '\0') return 1;
    return !model->memcard_inspected[0] || model->memcard_used_mask[0] != 0 ? 1 : 0;
}

// Walks the present seats once, then picks one of three texts. Without a seated host it returns
// nullptr and leaves *warn untouched, so the caller must set it beforehand.
const char* lobby_bios_line(const LobbySnapshot& snap, bool* warn) {
    bool host_seen = false, host_openbios = false, all_scph = true;
    int counted = 0;
    for (int s = 0; s < snap.seat_count && s < kLobbyMaxSeats; ++s) {
        if (!snap.seat_present[s]) continue;
        const DoderoLauncherCNetplayMember& m = snap.seats[s];
        ++counted;
        // A host without any BIOS is treated like one that chose OpenBIOS, so the host's line wins
        // over the "lacks proprietary BIOS" line and no warning is raised.
        if (m.bios_present == 0) {
            all_scph = false;
            if (m.is_host != 0) host_seen = host_openbios = true;
            continue;
        }
        if (m.can_scph1001 == 0) all_scph = false;
        if (m.is_host != 0) {
            host_seen = true;
            host_openbios = m.prefer_openbios != 0;
        }
    }
    if (counted == 0 || !host_seen) return nullptr;
    if (warn != nullptr) *warn = !host_openbios && !all_scph;
    if (host_openbios)
        return "Host has selected OpenBIOS for this session.\nNote: Save states are not cross compatible "
               "with "
               "SCPH1001 and OpenBIOS sessions";
    if (!all_scph)
        return "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.\nNote: Save "
               "states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    return "All users agree on proprietary BIOS SCPH1001.bin for this session.\nNote: Save states are not "
           "cross "
           "compatible with SCPH1001 and OpenBIOS sessions";
}

bool lobby_swap_declining(double now, double decline_until) { return now < decline_until; }

int lobby_swap_countdown(double now, double decline_until) {
    if (!lobby_swap_declining(now, decline_until)) return 0;
    // Rounding down and adding one keeps the number at 1 or more while declining: 2.3 seconds left
    // shows 3, and 0.1 shows 1.
    return static_cast<int>(std::floor(decline_until - now)) + 1;
}

std::string lobby_swap_where(int slot, const LobbySnapshot& snap) {
    if (slot < 0) return "";
    // Spectator numbers count from spectator_base: with base 4, slot 5 reads S2 and slot 3 reads
    // P4.
    if (snap.spectator_capacity <= 0 || slot < snap.spectator_base)
        return "They are in P" + std::to_string(slot + 1) + "; you would move there.";
    return "They are watching from S" + std::to_string(slot + 1 - snap.spectator_base) +
           "; you would move there and they would take your seat.";
}
