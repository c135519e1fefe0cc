// The host's netplay table: the launcher's netplay pages reach the online
// lobby client, the LAN lobby, the account service and this machine's
// match preferences through it.
#pragma once

#include "launcher/launcher_netplay_records.h"
#include "launcher/launcher_netplay_table.h"

// Stores every member this host provides into `table`; the members of
// mod-content negotiation only when `content_negotiation` is set.
void ae_np_fill_table(DoderoLauncherCNetplayCallbacks* table, bool content_negotiation);
