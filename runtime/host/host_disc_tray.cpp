// The disc tray's one entry point for disc changes, its 32-record log and
// the once-per-request handling of a mod's automatic disc request.

#include "host/host_disc_tray.h"

#include "disc/cdrom.h"
#include "host/rewind.h"
#include "host/savestate_menu_overlay.h"
#include "netplay/netplay_session.h"
#include "psx_cycles.h"

namespace {

// Sends disc changes through psx_disc_tray_cycle, where each way out goes through log_change, so
// refusals are recorded as well as successes. psx_disc_tray_auto_poll puts a one-attempt latch in
// front of that same call. The log, hook and latch are plain statics without locks, which is why
// callers must stay on one thread.
constexpr std::uint64_t kTrayLogSize = 32;

PsxDiscTrayEvent s_log[kTrayLogSize];
std::uint64_t s_log_total = 0;
PsxDiscTrayHook s_hook = nullptr;
void* s_hook_ctx = nullptr;
// The number last requested by a mod, paired with s_attempted, which tells whether that request
// has already been tried.
int s_episode_disc = 0;
bool s_attempted = false;
int (*s_tray_netplay)() = nullptr;

int tray_netplay_on() { return s_tray_netplay ? s_tray_netplay() : psx_netplay_active(); }

int log_change(int origin, int requested, int from, int to, int result, int dropped) {
    const std::uint64_t seq = s_log_total++;
    // The counter never wraps back with the ring: record 32 overwrites slot 0 but keeps seq 32, so
    // a reader can tell old from new.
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
    // Taken before any change, since selecting a disc alters what this call returns.
    const int from = cdrom_disc_selected();
    if (count < 2) {
        // A single disc is not a set: it is logged as disc 0 before and after.
        if (n != 0) return log_change(origin, n, 0, 0, kTrayNoRoster, 0);
        if (tray_netplay_on()) return log_change(origin, n, 0, 0, kTrayNetplay, 0);
        debug_force_cd_reinsert();
        return log_change(origin, n, 0, 0, kTrayOk, 0);
    }
    // The range is tested before netplay, so a bad number is reported as out of range even during
    // a match.
    if (n < 0 || n > count) return log_change(origin, n, from, from, kTrayOutOfRange, 0);
    if (tray_netplay_on()) return log_change(origin, n, from, from, kTrayNetplay, 0);
    if (n == 0) {
        debug_force_cd_reinsert();
        return log_change(origin, n, from, from, kTrayOk, 0);
    }
    if (!cdrom_disc_select(n)) {
        // The old image is closed either way: history taken with it no
        // longer matches what is mounted.
        const int dropped = psx_rewind_discard_history();
        // The selection is read again because a failed change may not have left the old disc
        // selected.
        return log_change(origin, n, from, cdrom_disc_selected(), kTrayOpenFailed, dropped);
    }
    psx_savestate_menu_note_slots_changed();
    // Choosing the disc already mounted refreshes the slots but keeps the rewind history and does
    // not call the hook.
    if (n == from) return log_change(origin, n, from, n, kTrayOk, 0);
    const int dropped = psx_rewind_discard_history();
    if (s_hook) s_hook(s_hook_ctx, n, cdrom_disc_roster_path(n));
    return log_change(origin, n, from, n, kTrayOk, dropped);
}

// Hands out the live ring, not a copy. With a total of 40 it holds seq 8 to 39, the newest in slot
// 7.
std::uint64_t psx_disc_tray_log(const PsxDiscTrayEvent** out) {
    if (out) *out = s_log;
    return s_log_total;
}

int psx_disc_tray_disc_count() {
    const int count = cdrom_disc_roster_count();
    return count >= 2 ? count : 0;
}

int psx_disc_tray_mounted_disc() { return psx_disc_tray_disc_count() ? cdrom_disc_selected() : 0; }

const char* psx_disc_tray_disc_path(int n) {
    if (!psx_disc_tray_disc_count() || n < 1 || n > cdrom_disc_roster_count()) return nullptr;
    return cdrom_disc_roster_path(n);
}

int psx_disc_tray_auto_poll(int disc, int allowed) {
    // Any new number, including 0, arms the latch again, so requests of 2, 0 and 2 allow two
    // attempts.
    if (disc != s_episode_disc) {
        s_episode_disc = disc;
        s_attempted = false;
    }
    // Returns before the attempt is marked, so a request that is not allowed yet stays pending.
    if (disc <= 0 || !allowed || s_attempted) return -1;
    // Leaves the attempt unused too: if another disc is mounted later while the request still
    // stands, the swap is made then.
    if (psx_disc_tray_disc_count() && cdrom_disc_selected() == disc) return -1;
    // A failed change is not retried until the request changes.
    s_attempted = true;
    return psx_disc_tray_cycle(disc, kTrayOriginAuto);
}

// Clearing the number as well lets the next session ask for the same disc and have it count as
// new.
void psx_disc_tray_reset_session() {
    s_attempted = false;
    s_episode_disc = 0;
}

void psx_disc_tray_set_host_hook(PsxDiscTrayHook fn, void* ctx) {
    s_hook = fn;
    s_hook_ctx = fn ? ctx : nullptr;
}

const char* psx_disc_tray_result_name(int code) {
    static const char* const kNames[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    // The names follow the order of the result codes, so a new code needs both its name here and a
    // higher bound.
    return code >= 0 && code < 5 ? kNames[code] : "unknown";
}

const char* psx_disc_tray_origin_name(int code) {
    static const char* const kNames[] = {"menu",           "hotkey_reinsert", "debug_select",
                                         "debug_reinsert", "debug_menu",      "auto"};
    // Origin codes start at 1, hence the shift by one: code 6 reads the last name.
    return code >= 1 && code <= 6 ? kNames[code - 1] : "unknown";
}

void psx_disc_tray_set_netplay_probe_for_tests(int (*probe)()) { s_tray_netplay = probe; }
