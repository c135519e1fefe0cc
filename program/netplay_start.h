// Match start for the launcher's netplay table: the host's start request,
// the launch record a LAN or online match hands the game session, its
// clean-up after a return to the room, and the answer to a launch query
// from another process (--netplay-query).
#pragma once

#include "launcher/launcher_records.h"

int ae_np_request_start(const DoderoLauncherCSettings* settings);
int ae_np_launch_pending();
void ae_np_clear_launch_pending();
int ae_np_fill_launch(DoderoLauncherCNetplayLaunch* launch);
void ae_np_log_settled_bios(const char* tag);
// Writes "<query_path>.answer" (a JSON object and a newline): 0 when
// written, 1 otherwise.
int ae_np_answer_query(const char* query_path, const DoderoLauncherCSettings* settings,
                       const char* default_disc);
// 1 when an online launch record's match runs through the host's ICE hub:
// the record relays through the host, no LAN room is open and the room's
// join record says the match goes over ICE.
int ae_np_launch_is_ice_hub(const DoderoLauncherCNetplayLaunch* launch);
