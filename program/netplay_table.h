// The host's netplay table: the launcher's netplay pages reach the online
// lobby client, the LAN lobby, the account service and this machine's
// match preferences through it.
#pragma once

#include <cstdint>

#include "launcher/launcher_imgui_netplay.h"
#include "launcher/launcher_netplay_records.h"
#include "launcher/launcher_netplay_table.h"

// Stores every member this host provides into `table`; the members of
// mod-content negotiation only when `content_negotiation` is set.
void ae_np_fill_table(DoderoLauncherCNetplayCallbacks* table, bool content_negotiation);

// The relay status line of an online room into `buffer`: 1 when written.
int ae_np_relay_status(char* buffer, std::uint64_t size);
// Automatch for the launcher: refused in a LAN room and while disconnected.
int ae_np_automatch_available();
int ae_np_automatch_queue(const char* ruleset_id);
int ae_np_automatch_ruleset_get(int index, DoderoLauncherCNetplayRuleset* out);
int ae_np_automatch_found_get(DoderoLauncherCNetplayFound* out);
