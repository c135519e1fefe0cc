// The disc tray's one entry point for disc changes and its 32-record log.

#include "host/host_disc_tray.h"

#include "disc/cdrom.h"
#include "host/rewind.h"
#include "host/savestate_menu_overlay.h"
#include "netplay/netplay_session.h"
#include "psx_cycles.h"

namespace {

constexpr std::uint64_t kTrayLogSize = 32;

PsxDiscTrayEvent s_log[kTrayLogSize];
std::uint64_t s_log_total = 0;
void (*s_changed)(int disc) = nullptr;

int log_change(int origin, int requested, int from, int to, int result, int dropped) {
    const std::uint64_t seq = s_log_total++;
    PsxDiscTrayEvent& e = s_log[seq % kTrayLogSize];
    e.seq = seq;
    e.cycle = psx_cycle_count;
    e.origin = origin;
    e.requested = requested;
    e.from = from;
    e.to = to;
    e.result = result;
    e.rewind_dropped = dropped;
    return result;
}

}  // namespace

int psx_disc_tray_cycle(int n, int origin) {
    const int count = cdrom_disc_roster_count();
    const int from = cdrom_disc_selected();
    if (count < 2) {
        if (n != 0) return log_change(origin, n, from, from, kTrayNoRoster, 0);
        if (psx_netplay_active()) return log_change(origin, n, from, from, kTrayNetplay, 0);
        debug_force_cd_reinsert();
        return log_change(origin, n, from, from, kTrayOk, 0);
    }
    if (n < 0 || n > count) return log_change(origin, n, from, from, kTrayOutOfRange, 0);
    if (psx_netplay_active()) return log_change(origin, n, from, from, kTrayNetplay, 0);
    if (n == 0) {
        debug_force_cd_reinsert();
        return log_change(origin, n, from, from, kTrayOk, 0);
    }
    if (!cdrom_disc_select(n)) {
        // The old image is closed either way: history taken with it no
        // longer matches what is mounted.
        const int dropped = psx_rewind_discard_history();
        return log_change(origin, n, from, cdrom_disc_selected(), kTrayOpenFailed, dropped);
    }
    psx_savestate_menu_note_slots_changed();
    if (n == from) return log_change(origin, n, from, n, kTrayOk, 0);
    const int dropped = psx_rewind_discard_history();
    if (s_changed) s_changed(n);
    return log_change(origin, n, from, n, kTrayOk, dropped);
}

std::uint64_t psx_disc_tray_log(const PsxDiscTrayEvent** out) {
    if (out) *out = s_log;
    return s_log_total;
}

void psx_disc_tray_set_changed_callback(void (*callback)(int disc)) { s_changed = callback; }
