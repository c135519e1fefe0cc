// The disc tray: every change of the mounted disc (a swap to another
// roster entry or a re-insert of the current one) goes through one call
// that decides, performs and logs it, whoever asks (menu, hotkey, debug
// client, runtime disc menu, a mod's automatic request). Emulation thread
// only.
#pragma once

#include <cstdint>

#include "debug/debug_host_services.h"

// Origin codes of a tray change.
enum HostDiscTrayOrigin {
    kTrayOriginMenu = 1,
    kTrayOriginHotkeyReinsert = 2,
    kTrayOriginDebugSelect = 3,
    kTrayOriginDebugReinsert = 4,
    kTrayOriginDebugMenu = 5,
    kTrayOriginAuto = 6,
};

// Result codes of a tray change.
enum HostDiscTrayResult {
    kTrayOk = 0,
    kTrayNoRoster = 1,
    kTrayOutOfRange = 2,
    kTrayNetplay = 3,
    kTrayOpenFailed = 4,
};

// n = 0 re-inserts the current disc; n = 1..roster size switches to that
// entry (discarding the rewind history and refreshing the save-state slots
// when the disc really changes). Refused during netplay. Every call is
// logged; returns the result code.
int psx_disc_tray_cycle(int n, int origin);

// The log ring (32 records, slot = seq % 32) and the count ever logged.
std::uint64_t psx_disc_tray_log(const PsxDiscTrayEvent** out);

// The disc set as the menus see it: the roster size when it holds two or
// more discs, else 0; the mounted disc (1-based, 0 for a single disc); the
// image path of disc n (null for a single disc or n outside the roster).
int psx_disc_tray_disc_count();
int psx_disc_tray_mounted_disc();
const char* psx_disc_tray_disc_path(int n);

// A mod's automatic request, once per presented frame: `disc` (0 or less:
// none) is acted on at most once until the requested number changes, and
// only while `allowed`; a disc already mounted in a set is left alone.
// -1 when nothing was done, else the change's result.
int psx_disc_tray_auto_poll(int disc, int allowed);
// Forgets the automatic request (a new session starts).
void psx_disc_tray_reset_session();

// Called after a successful change to another disc with its context, the
// disc number and its image path (null fn: none; ctx is kept only with a
// hook).
using PsxDiscTrayHook = void (*)(void* ctx, int disc, const char* path);
void psx_disc_tray_set_host_hook(PsxDiscTrayHook fn, void* ctx);

// "ok", "no_roster", "out_of_range", "netplay", "open_failed", else
// "unknown"; and "menu", "hotkey_reinsert", "debug_select",
// "debug_reinsert", "debug_menu", "auto", else "unknown".
const char* psx_disc_tray_result_name(int code);
const char* psx_disc_tray_origin_name(int code);

// Tests: replaces the netplay query (null restores the session's own).
void psx_disc_tray_set_netplay_probe_for_tests(int (*probe)());
