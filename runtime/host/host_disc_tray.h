// The disc tray: every change of the mounted disc (a swap to another
// roster entry or a re-insert of the current one) goes through one call
// that decides, performs and logs it, whoever asks (menu, hotkey, debug
// client). Emulation thread only.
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

// Called after a real disc change (null: none).
void psx_disc_tray_set_changed_callback(void (*callback)(int disc));
